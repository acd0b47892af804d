/*
 * Runs the application inside a test program against a local page server. run_app keeps the event
 * loop on the calling thread and starts the test body on a driver thread, which asks for exit once
 * the body returns. The page helpers block until a script answers or time runs out, so they belong
 * on that driver thread. Loading is noticed by polling: show, wait_for_page and open_page all come
 * down to wait_for. One server process serves the whole test program, and its proxy and
 * certificate reach each application through the web context hook.
 */
#include "harness.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <fstream>
#include <condition_variable>
#include <mutex>
#include <sstream>
#include <thread>

#include "main/commands.hpp"
#include "main/context.hpp"
#include "downloads/downloads.hpp"

extern char** environ;

namespace kivor::test {

namespace {

// Host names that the tests visit; the fixture's certificate is trusted for them only.
const char* const TEST_HOSTS[] = {"app.kivor.ir",  "standalone.kivor.ir", "kivor.ir",      "deep.sub.kivor.ir",
                                  "a.b.c.kivor.ir", "game.kivor.ir",       "evilkivor.ir", "other.example"};

// Takes one byte at a time, so nothing after the newline is consumed. End of file or a read error
// also ends the line, which may then be partial or empty.
std::string read_line(int fd) {
  std::string line;
  char c;
  while (read(fd, &c, 1) == 1 && c != '\n') line.push_back(c);
  return line;
}

}  // namespace

// Starts the server with its standard input and output on two pipes, then blocks until it prints
// one line: the word "ready", the proxy port and the path of the certificate file, parted by
// blanks.
PageServer::PageServer() {
  int to_child[2], from_child[2];
  if (pipe(to_child) != 0 || pipe(from_child) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
  posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);
  // The child must not keep the parent's ends: holding the write end of its own input, it would
  // never see end of file there.
  posix_spawn_file_actions_addclose(&actions, to_child[1]);
  posix_spawn_file_actions_addclose(&actions, from_child[0]);
  std::string script = KIVOR_FIXTURES_DIR "/page_server.py";
  char* argv[] = {const_cast<char*>("python3"), script.data(), nullptr};
  if (posix_spawnp(&pid_, "python3", &actions, nullptr, argv, environ) != 0) {
    throw std::runtime_error("cannot start the page server");
  }
  posix_spawn_file_actions_destroy(&actions);
  close(to_child[0]);
  // Once the parent's copy of the write end is closed, a child that dies before reporting gives
  // read_line an end of file instead of an endless wait.
  close(from_child[1]);
  stdin_fd_ = to_child[1];
  std::istringstream ready(read_line(from_child[0]));
  close(from_child[0]);
  std::string word;
  std::string certificate_file;
  ready >> word >> proxy_port_ >> certificate_file;
  if (word != "ready") throw std::runtime_error("the page server did not start");
  // Kept in memory: a test may remove the temporary folder it lives in.
  std::ifstream pem(certificate_file);
  certificate_pem_.assign(std::istreambuf_iterator<char>(pem), {});
}

PageServer::~PageServer() {
  if (stdin_fd_ >= 0) close(stdin_fd_);
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    // Waits for the process to end and reaps it, so that no zombie stays behind.
    waitpid(pid_, nullptr, 0);
  }
}

void PageServer::configure(WebKitWebContext* context) const {
  const std::string proxy = "http://127.0.0.1:" + std::to_string(proxy_port_);
  WebKitNetworkProxySettings* settings = webkit_network_proxy_settings_new(proxy.c_str(), nullptr);
  webkit_website_data_manager_set_network_proxy_settings(webkit_web_context_get_website_data_manager(context),
                                                         WEBKIT_NETWORK_PROXY_MODE_CUSTOM, settings);
  webkit_network_proxy_settings_free(settings);
  GError* error = nullptr;
  GTlsCertificate* certificate =
      g_tls_certificate_new_from_pem(certificate_pem_.c_str(), static_cast<gssize>(certificate_pem_.size()), &error);
  if (!certificate) {
    ADD_FAILURE() << "cannot read the fixture certificate: " << error->message;
    g_error_free(error);
    return;
  }
  // The certificate is allowed host by host, so a new test host must also be added to TEST_HOSTS.
  for (const char* host : TEST_HOSTS) webkit_web_context_allow_tls_certificate_for_host(context, certificate, host);
  g_object_unref(certificate);
}

PageServer& page_server() {
  // A function-local static is built once even when threads race to the first call, and is
  // destroyed at normal program exit, which stops the server.
  static PageServer server;
  return server;
}

// Ends the test program with a message when one application run hangs, so
// that a stuck test fails at once instead of at the test runner's time-out.
class Watchdog {
 public:
  Watchdog()
      : thread_([this] {
          std::unique_lock lock(mutex_);
          // The predicate handles spurious wake-ups and a destructor that set done_ before the
          // wait began. The wait gives false only when the limit passes with done_ still unset.
          if (!ended_.wait_for(lock, APP_RUN_LIMIT, [this] { return done_; })) {
            std::fprintf(stderr, "the application of %s did not end within %lld s\n",
                         ::testing::UnitTest::GetInstance()->current_test_info()->name(),
                         static_cast<long long>(APP_RUN_LIMIT.count()));
            std::abort();
          }
        }) {}
  ~Watchdog() {
    {
      // done_ changes under the mutex, so the notification cannot slip in between the thread's
      // look at done_ and its going to sleep.
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    ended_.notify_one();
    thread_.join();
  }

 private:
  static constexpr std::chrono::seconds APP_RUN_LIMIT{180};
  std::mutex mutex_;
  std::condition_variable ended_;
  bool done_ = false;
  // Declared last because members are built in order: the thread uses the mutex, the condition
  // variable and done_ as soon as it starts.
  std::thread thread_;
};

// Answers -1, with a test failure recorded, when the context or the application cannot be built;
// the body does not run then.
int run_app(const casement::CommandHandler& handler, casement::SetupHook setup, Body body) {
  auto context = generate_app_context();
  if (!context) {
    ADD_FAILURE() << context.error();
    return -1;
  }
  casement::AppOptions options;
  options.configure_web_context = [](WebKitWebContext* web_context) { page_server().configure(web_context); };
  std::thread driver;
  auto app = casement::App::build(std::move(*context), handler,
                                  [&driver, setup = std::move(setup), body = std::move(body)](casement::AppHandle& handle) {
                                    auto ready = setup(handle);
                                    // A refused set-up is passed on before any driver exists,
                                    // which is why the join below first asks joinable.
                                    if (!ready) return ready;
                                    // The thread outlives this hook call, so it takes its own
                                    // copies of the handle and the body.
                                    driver = std::thread([handle, body]() mutable {
                                      body(handle);
                                      handle.request_exit(0);
                                    });
                                    return ready;
                                  },
                                  std::move(options));
  if (!app) {
    ADD_FAILURE() << app.error();
    return -1;
  }
  // Made after the build and destroyed after the join, so its limit covers both the event loop and
  // a body that is slow to finish.
  Watchdog watchdog;
  const int code = app->run();
  if (driver.joinable()) driver.join();
  return code;
}

std::expected<void, std::string> manage_download_slots(casement::AppHandle& app) {
  app.manage<UpdateSlot>();
  app.manage<SolvakSlot>();
  return {};
}

int run_app(Body body) { return run_app(handle_invoke, manage_download_slots, std::move(body)); }

std::expected<nlohmann::json, std::string> run_script(const casement::Window& window,
                                                      const std::string& function_body) {
  return window.evaluate(function_body, SCRIPT_TIMEOUT);
}

// A script error counts as "not yet", since the page may be between documents. The deadline is
// looked at only between tries, so one slow evaluation can carry the wait past timeout.
bool wait_for(const casement::Window& window, const std::string& condition, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    // Boolean turns a truthy value such as an object or 1 into a JSON true, the one value the
    // comparison below accepts.
    auto result = run_script(window, "return Boolean(" + condition + ");");
    if (result && *result == true) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

bool wait_for_page(const casement::Window& window, const std::string& url) {
  // dump quotes and escapes the address, which makes it a string literal in the script.
  return wait_for(window, "location.href === " + nlohmann::json(url).dump() + " && document.readyState === 'complete'");
}

nlohmann::json invoke_script(const casement::Window& window, const std::string& command,
                             const std::string& args_script) {
  // The catch turns a rejection into an ordinary answer. A script that could not be run at all
  // comes back under "script" instead, so a test cannot take it for a refusal by the command.
  auto result = run_script(window, "try { return {ok: await window.__CASEMENT__.core.invoke(" +
                                       nlohmann::json(command).dump() + ", " + args_script +
                                       ")}; } catch (e) { return typeof e === 'string' ? {error: e} : "
                                       "{error: e, type: typeof e}; }");
  return result ? *result : nlohmann::json{{"script", result.error()}};
}

nlohmann::json invoke(const casement::Window& window, const std::string& command, const nlohmann::json& args) {
  return invoke_script(window, command, args.dump());  // JSON text is a script expression
}

// A failed ASSERT leaves only this function; the caller's body goes on unless it checks for the
// failure itself.
void show(const casement::Window& window, const std::string& url, const std::string& expected) {
  // The old document is marked, so that a reload of the same address is not taken for the new one.
  ASSERT_TRUE(run_script(window, "window.__kvLeft = true; return true;"));
  ASSERT_TRUE(window.navigate(url));
  ASSERT_TRUE(wait_for(window, "!window.__kvLeft && location.href === " + nlohmann::json(expected).dump() +
                                   " && document.readyState === 'complete'"))
      << url << " did not end at " << expected << " but at "
      << run_script(window, "return location.href;").value_or("?");
}

void show(const casement::Window& window, const std::string& url) { show(window, url, url); }

// A file that cannot be opened reads as an empty string.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void TempHomeTest::SetUp() {
  std::filesystem::create_directories(root_ / "tmp");
  std::filesystem::create_directories(root_ / "home");
  env_.set("TMPDIR", (root_ / "tmp").string());
  env_.set("HOME", (root_ / "home").string());
}

// Restored here, while temp_ still exists, so HOME and TMPDIR do not go on naming a removed
// folder.
void TempHomeTest::TearDown() { env_.restore(); }

casement::Window open_window(casement::AppHandle& app, const std::string& label, const std::string& url) {
  auto window = app.build_window(casement::WindowBuilder(label, casement::ExternalUrl{url}).title(label));
  if (!window) throw std::runtime_error("cannot open window " + label + ": " + window.error());
  return *window;
}

casement::Window open_page(casement::AppHandle& app, const std::string& label, const std::string& url) {
  auto window = open_window(app, label, url);
  // EXPECT records the failure and goes on, so the window is returned even when its page did not
  // load in time.
  EXPECT_TRUE(wait_for_page(window, url)) << url;
  return window;
}

}  // namespace kivor::test
