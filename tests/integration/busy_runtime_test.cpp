// Task commands that wait (a pkexec that takes its time, sign-in requests to a
// server that never answers) leave the run-time's workers to the others.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "casement/app.hpp"
#include "fake_programs.hpp"
#include "harness.hpp"

namespace kivor {
namespace {

using nlohmann::json;

// A TCP port that takes connections and never says a word: requests through it
// wait until their time-outs.
class SilentServer {
 public:
  SilentServer() {
    socket_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(socket_, reinterpret_cast<sockaddr*>(&address), length) == 0 && ::listen(socket_, 128) == 0 &&
        ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
      port_ = ntohs(address.sin_port);
    }
  }
  ~SilentServer() { ::close(socket_); }
  int port() const { return port_; }

 private:
  int socket_ = -1;
  int port_ = 0;
};

// Starts an install that waits for pkexec and, for each worker and more, a
// sign-in hand-off that waits on the server or the device lock; then times a
// trivial task command three times and waits for all of them.
constexpr const char* BUSY_PAGE = R"(
  const call = (command, args) => window.__CASEMENT__.core.invoke(command, args);
  await call('kivor_solvak_begin', {filename: 'tool.deb', total: 4});
  await call('kivor_solvak_chunk', {data: btoa('abcd')});
  let settled = 0;
  const note = promise => promise.then(value => { ++settled; return {ok: value}; },
                                       error => { ++settled; return {error}; });
  const waiting = [note(call('kivor_solvak_install', {}))];
  for (let i = 0; i < WAITING; ++i) waiting.push(note(call('kivor_signin_share', {ticket: 'ticket-0123456789'})));
  await new Promise(resolve => setTimeout(resolve, 300));
  let slowest = 0;
  for (let i = 0; i < 3; ++i) {
    const started = performance.now();
    await call('kivor_solvak_installed', {});
    slowest = Math.max(slowest, performance.now() - started);
  }
  const settledMeanwhile = settled;
  const answers = await Promise.all(waiting);
  return {slowest, settledMeanwhile, install: answers[0], shares: answers.slice(1)};
)";

class BusyRuntime : public test::TempHomeTest, public testing::WithParamInterface<int> {};

TEST_P(BusyRuntime, ATrivialTaskCommandAnswersWithin50msWhileMoreCommandsThanWorkersWait) {
  if (GetParam() > 0) env_.set(casement::WORKER_COUNT_VARIABLE, std::to_string(GetParam()));
  FakePrograms fakes(root_ / "fakes", env_);
  fakes.put_on_path({"pkexec"});
  env_.set("KIVOR_FAKE_SLEEP", "3");
  SilentServer server;
  ASSERT_NE(server.port(), 0);
  const std::string proxy = "http://127.0.0.1:" + std::to_string(server.port());
  for (const char* name : {"https_proxy", "HTTPS_PROXY"}) env_.set(name, proxy);
  for (const char* name : {"no_proxy", "NO_PROXY", "all_proxy", "ALL_PROXY", "KIVOR_SHARED_SIGNIN"})
    env_.set(name, std::nullopt);
  env_.set("KIVOR_SIGNIN_DIR", (root_ / "signin").string());

  test::run_app([&](casement::AppHandle& app) {
    const std::size_t workers = app.runtime().worker_count();
    if (GetParam() > 0) {
      EXPECT_EQ(workers, static_cast<std::size_t>(GetParam()));
    }
    auto main = test::open_page(app, "main", "https://app.kivor.ir/x");
    std::string page = BUSY_PAGE;
    page.replace(page.find("WAITING"), 7, std::to_string(workers * 2));
    const auto result = test::run_script(main, page);
    ASSERT_TRUE(result) << result.error();
    const json& outcome = *result;
    EXPECT_LT(outcome["slowest"].get<double>(), 50) << outcome.dump();
    EXPECT_EQ(outcome["settledMeanwhile"], 0) << "the waits were still going on: " << outcome.dump();
    EXPECT_EQ(outcome["install"], (json{{"ok", {{"exit", 0}}}}));
    for (const json& share : outcome["shares"]) {
      const bool waited_in_vain = share == json{{"error", "busy"}} || share == json{{"error", "unavailable"}};
      EXPECT_TRUE(waited_in_vain) << share.dump();
    }
  });
}

INSTANTIATE_TEST_SUITE_P(Workers, BusyRuntime, testing::Values(0, 2),
                         [](const testing::TestParamInfo<int>& info) {
                           return info.param == 0 ? std::string("AsManyAsCores") : "Two";
                         });

}  // namespace
}  // namespace kivor
