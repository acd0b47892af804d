#include "main/speech_commands.hpp"

namespace kivor {

CommandAnswer run_tts_speak(CommandCall& call) {
  ArgReader args(call.payload, call.command);
  return not_implemented_after_reading([&] { return args.text("text"); }, [&] { return args.optional_text("lang"); },
                                       [&] { return args.optional_single("rate"); });
}

CommandAnswer run_tts_stop(CommandCall&) { return not_implemented(); }

CommandAnswer run_tts_available(CommandCall&) { return not_implemented(); }

}  // namespace kivor
