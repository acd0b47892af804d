#include "main/speech.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

#include "support/process.hpp"
#include "support/text.hpp"

namespace kivor {

namespace {

constexpr float DEFAULT_RATE = 1.0f;
constexpr float SLOWEST_RATE = 0.1f;
constexpr float FASTEST_RATE = 2.0f;
constexpr std::int32_t RATE_VALUE_LIMIT = 100;
// The commands run on the GUI thread: a probe or a cancel that hangs is left to
// end on its own after this long.
constexpr std::chrono::seconds CHILD_WAIT_LIMIT{1};
// `which` and the speaking child keep only the shell's standard input.
constexpr ProcessOptions INPUT_ONLY{.standard_output = ChildStream::null_device,
                                    .standard_error = ChildStream::null_device};

std::int32_t saturating_int32(float value) {
  if (std::isnan(value)) return 0;
  if (value >= 2147483648.0f) return std::numeric_limits<std::int32_t>::max();
  if (value <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(value);
}

// Cancelling is best effort: neither a failed start, nor the exit code, nor a
// cancel that does not end in time matters.
void cancel_speech() {
  if (auto pid = start_process(SPEECH_PROGRAM, {"-C"})) (void)wait_for_process_at_most(*pid, CHILD_WAIT_LIMIT);
}

}  // namespace

std::optional<std::string> probe_speech_backend() {
  auto pid = start_process("which", {SPEECH_PROGRAM}, INPUT_ONLY);
  if (!pid) return std::nullopt;
  // A `which` that does not end in time counts as not finding it.
  auto code = wait_for_process_at_most(*pid, CHILD_WAIT_LIMIT);
  if (!code || *code != 0) return std::nullopt;
  return SPEECH_PROGRAM;
}

bool tts_available() {
  // Only the speech commands touch it, and they all run on the GUI thread.
  static std::optional<bool> remembered;
  if (!remembered) remembered = probe_speech_backend().has_value();
  return *remembered;
}

void tts_stop() {
  if (probe_speech_backend()) cancel_speech();
}

std::expected<void, std::string> tts_speak(std::string_view text, const std::optional<std::string>& lang,
                                           std::optional<float> rate) {
  auto program = probe_speech_backend();
  if (!program) return std::unexpected("no tts backend");
  const std::string_view spoken = first_characters(text, MAX_SPOKEN_CHARACTERS);
  // Blank text leaves the speech in progress alone.
  if (trim_unicode_space(spoken).empty()) return {};
  cancel_speech();
  auto pid = start_process(*program, speak_arguments(spoken, lang, rate), INPUT_ONLY);
  if (!pid) return std::unexpected(pid.error());
  detach_process(*pid);
  return {};
}

std::int32_t speech_rate_value(std::optional<float> rate) {
  const float clamped = std::clamp(rate.value_or(DEFAULT_RATE), SLOWEST_RATE, FASTEST_RATE);
  const float value = std::round((clamped - 1.0f) * 100.0f);  // halves away from zero
  return std::clamp(saturating_int32(value), -RATE_VALUE_LIMIT, RATE_VALUE_LIMIT);
}

std::string_view first_characters(std::string_view text, std::size_t count) {
  std::size_t end = 0;
  for (std::size_t taken = 0; taken < count && end < text.size(); ++taken) (void)next_code_point(text, end);
  return text.substr(0, end);
}

std::vector<std::string> speak_arguments(std::string_view text, const std::optional<std::string>& lang,
                                         std::optional<float> rate) {
  std::vector<std::string> arguments{"-r", std::to_string(speech_rate_value(rate))};
  if (lang) {
    arguments.push_back("-l");
    arguments.emplace_back(before_first_of(*lang, "-_"));
  }
  arguments.push_back("--");  // the text is never read as an option
  arguments.emplace_back(text);
  return arguments;
}

}  // namespace kivor
