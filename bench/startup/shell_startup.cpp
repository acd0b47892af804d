// The shell's own start-up as kivor::shell_main runs it, with one addition to
// the set-up hook: after the shell's own hook it watches the main window's
// first load and reports it (see first_load.hpp).
#include "first_load.hpp"
#include "main/setup.hpp"
#include "main/shell_main.hpp"

namespace {

std::expected<void, std::string> report_main_window_load(casement::AppHandle& app) {
  auto main = app.get_window(kivor::MAIN_WINDOW_LABEL);
  if (!main) return std::unexpected("the set-up hook made no main window");
  return main->with_webview(kivor::bench::report_first_load);
}

}  // namespace

int main(int argc, char** argv) {
  kivor::ShellStart start = kivor::prepare_shell_start(argc, argv);
  auto setup = kivor::shell_setup_hook(std::move(start.title), std::move(start.panel_url));
  kivor::run_shell(std::move(start.context), [setup](casement::AppHandle& handle) mutable {
    auto ready = setup(handle);
    if (!ready) return ready;
    return report_main_window_load(handle);
  });
}
