// Speech through speech-dispatcher's command-line client: one child process per
// action, no connection and no queue of our own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kivor {

// Started by name, found through PATH on every start; no path is kept.
inline constexpr const char* SPEECH_PROGRAM = "spd-say";
// Characters are Unicode scalar values.
inline constexpr std::size_t MAX_SPOKEN_CHARACTERS = 400;

// SPEECH_PROGRAM when `which` finds it, else none.
[[nodiscard]] std::optional<std::string> probe_speech_backend();

// The first answer is kept for the life of the process.
[[nodiscard]] bool tts_available();
// Cancels what is being spoken; without a backend it does nothing.
void tts_stop();
// Cancels what is being spoken, then hands `text` to a speaking child that runs on by itself.
[[nodiscard]] std::expected<void, std::string> tts_speak(std::string_view text, const std::optional<std::string>& lang,
                                                         std::optional<float> rate);

// The rate value handed to the backend, -100 ... 100, for a page rate around 1.0.
[[nodiscard]] std::int32_t speech_rate_value(std::optional<float> rate);
// The first `count` characters of UTF-8 `text`.
[[nodiscard]] std::string_view first_characters(std::string_view text, std::size_t count);
// The speaking child's arguments: "-r" R, ["-l" L], "--", `text`.
[[nodiscard]] std::vector<std::string> speak_arguments(std::string_view text, const std::optional<std::string>& lang,
                                                       std::optional<float> rate);

}  // namespace kivor
