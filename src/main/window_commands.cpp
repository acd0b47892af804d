/*
 * Turns page commands into calls of the window control functions. Commands with arguments read
 * them one by one and answer the first reading error, so nothing happens to a window until all of
 * them are read. null_or_error then makes the outcome the answer.
 */
#include "main/window_commands.hpp"

#include "main/window_control.hpp"

namespace kivor {

namespace {

// Success carries no value, so the page gets null; an error text is passed on unchanged.
CommandAnswer null_or_error(const std::expected<void, std::string>& outcome) {
  if (!outcome) return std::unexpected(outcome.error());
  return nullptr;
}

}  // namespace

CommandAnswer run_kivor_window_ctl(CommandCall& call) {
  ArgReader args(call.payload, call.command);
  auto op = args.text("op");
  if (!op) return std::unexpected(op.error());
  // Two layers: the outer one fails on a reading error, the inner one is empty when no width was
  // given, and the default is chosen later by bounded_size.
  auto width = args.optional_double("width");
  if (!width) return std::unexpected(width.error());
  auto height = args.optional_double("height");
  if (!height) return std::unexpected(height.error());
  return null_or_error(kivor_window_ctl(call.window, *op, *width, *height));
}

CommandAnswer run_kivor_open_window(CommandCall& call) {
  ArgReader args(call.payload, call.command);
  auto url = args.text("url");
  if (!url) return std::unexpected(url.error());
  auto width = args.optional_double("width");
  if (!width) return std::unexpected(width.error());
  auto height = args.optional_double("height");
  if (!height) return std::unexpected(height.error());
  auto label = args.optional_text("label");
  if (!label) return std::unexpected(label.error());
  auto title = args.optional_text("title");
  if (!title) return std::unexpected(title.error());
  return null_or_error(
      kivor_open_window(call.app, {std::move(*url), *width, *height, std::move(*label), std::move(*title)}));
}

CommandAnswer run_kivor_open_app_window(CommandCall& call) {
  auto url = ArgReader(call.payload, call.command).text("url");
  if (!url) return std::unexpected(url.error());
  // The locator is passed uncalled; it runs only once the address has been accepted.
  return null_or_error(kivor_open_app_window(*url, running_program_path));
}

// The two gate commands are one behaviour under two names.
CommandAnswer run_kivor_gate_open(CommandCall& call) { return null_or_error(kivor_gate_show(call.window)); }
CommandAnswer run_kivor_gate_show(CommandCall& call) { return null_or_error(kivor_gate_show(call.window)); }

CommandAnswer run_kivor_app_ready(CommandCall& call) { return null_or_error(kivor_app_ready(call.window)); }

}  // namespace kivor
