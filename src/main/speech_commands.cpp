/*
 * Reads the arguments of the speech commands and passes them on; a reading error is answered
 * before any speech is touched.
 */
#include "main/speech_commands.hpp"

#include "main/speech.hpp"

namespace kivor {

CommandAnswer run_tts_speak(CommandCall& call) {
  ArgReader args(call.payload, call.command);
  auto text = args.text("text");
  if (!text) return std::unexpected(text.error());
  // The outer result holds a reading error, the inner optional is empty when no value was given.
  auto lang = args.optional_text("lang");
  if (!lang) return std::unexpected(lang.error());
  auto rate = args.optional_single("rate");
  if (!rate) return std::unexpected(rate.error());
  if (auto spoken = tts_speak(*text, *lang, *rate); !spoken) return std::unexpected(spoken.error());
  return nullptr;
}

CommandAnswer run_tts_stop(CommandCall&) {
  tts_stop();
  return nullptr;
}

CommandAnswer run_tts_available(CommandCall&) { return tts_available(); }

}  // namespace kivor
