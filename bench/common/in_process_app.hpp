// The shell's application run in-process for a benchmark: the real context
// and command handler, the bare scheme in the same web context, and page
// scripts driven from a thread of the benchmark's own.
#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "casement/app.hpp"

namespace kivor::bench {

// Answers the exit code of the benchmark.
using Body = std::function<int(casement::AppHandle&)>;

// Builds the application with generate_app_context() and handle_invoke, with
// a set-up hook that makes the catalogue download slot only, then runs `body`
// on a thread of its own while the event loop runs; the loop ends with the
// body's code, which this answers.
int run_app(Body body);

// A window labelled "main" on the local content page, once its page API is there.
[[nodiscard]] std::expected<casement::Window, std::string> open_local_main_window(casement::AppHandle& app);

// The text of a file compiled in with embed_file().
[[nodiscard]] inline std::string_view embedded_text(const unsigned char* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

}  // namespace kivor::bench
