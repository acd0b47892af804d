// Downloads streamed from a page into the shell, and what is done with them.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "scoped_env.hpp"
#include "fake_programs.hpp"
#include "harness.hpp"
#include "downloads/downloads.hpp"

namespace kivor {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::open_window;
using test::read_file;
using test::run_app;
using test::run_script;
using test::wait_for;
using test::wait_for_page;

// The same bytes as the page's `pattern` below.
std::string pattern_bytes(std::size_t size) {
  std::string bytes(size, '\0');
  std::uint32_t x = 7;
  for (auto& byte : bytes) {
    x = x * 1103515245u + 12345u;
    byte = static_cast<char>(x >> 24);
  }
  return bytes;
}

const char* PAGE_HELPERS = R"(
  window.pattern = size => {
    const bytes = new Uint8Array(size);
    let x = 7;
    for (let i = 0; i < size; ++i) { x = (Math.imul(x, 1103515245) + 12345) >>> 0; bytes[i] = x >>> 24; }
    return bytes;
  };
  window.base64 = bytes => {
    let text = '';
    for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    return btoa(text);
  };
  window.call = (command, args) => window.__CASEMENT__.core.invoke(command, args);
  window.stream = async (prefix, filename, bytes, chunk) => {
    const path = await call(prefix + '_begin', {filename, total: bytes.length});
    const answers = [];
    for (let at = 0; at < bytes.length; at += chunk) {
      answers.push(await call(prefix + '_chunk', {data: base64(bytes.subarray(at, at + chunk))}));
    }
    return {path, answers};
  };
  return true;)";

class Downloads : public test::TempHomeTest {
 protected:
  // Runs `body` with a window `main` on the panel host.
  void run(std::function<void(casement::AppHandle&, casement::Window&)> body) {
    run_code_ = run_app([&](casement::AppHandle& app) {
      auto main = open_window(app, "main", "https://app.kivor.ir/x");
      ASSERT_TRUE(wait_for_page(main, "https://app.kivor.ir/x"));
      ASSERT_EQ(run_script(main, PAGE_HELPERS).value(), true);
      body(app, main);
    });
  }

  int run_code_ = -1;
};

TEST_F(Downloads, SeveralMegabytesArriveByteForByte) {
  run([&](casement::AppHandle&, casement::Window& main) {
    const std::size_t size = 5 * 1024 * 1024 + 17;
    auto result = run_script(main, "return await stream('kivor_solvak', 'Chat-1.0.AppImage', pattern(" +
                                       std::to_string(size) + "), 1 << 20);");
    ASSERT_TRUE(result) << result.error();
    const fs::path file = root_ / "tmp" / "kivor-solvak" / "Chat-1.0.AppImage";
    EXPECT_EQ((*result)["path"], file.string());
    EXPECT_EQ((*result)["answers"].back(), size);
    EXPECT_EQ(read_file(file), pattern_bytes(size));
    struct stat info {};
    ASSERT_EQ(stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0111, 0u);  // never executable as a download

    auto installed = run_script(main, "return await call('kivor_solvak_install', {kind: null});");
    ASSERT_TRUE(installed) << installed.error();
    const fs::path target = root_ / "home" / "Applications" / "Chat-1.0.AppImage";
    EXPECT_EQ(*installed, json({{"exit", 0}, {"path", target.string()}}));
    ASSERT_EQ(stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0755u);
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(run_script(main, "return await call('kivor_solvak_installed', {});").value(),
              json::array({{{"key", "Chat-1.0.AppImage"},
                            {"location", target.string()},
                            {"name", "Chat-1.0"},
                            {"version", "1.0"}}}));
    EXPECT_EQ(run_script(main, "return await call('kivor_solvak_install', {}).catch(e => e);").value(),
              "no download in progress");
  });
}

TEST_F(Downloads, UpdateChunksRaiseProgressEventsInEveryWindow) {
  run([&](casement::AppHandle& app, casement::Window& main) {
    auto other = open_window(app, "private-x", "https://app.kivor.ir/y");
    ASSERT_TRUE(wait_for_page(other, "https://app.kivor.ir/y"));
    ASSERT_TRUE(run_script(other, R"(
      window.__progress = [];
      await window.__CASEMENT__.event.listen('kivor://update-progress', e => window.__progress.push(JSON.stringify(e.payload)));
      return 1;)"));
    auto result = run_script(main, "return await stream('kivor_update', 'Shell-2.0.AppImage', pattern(3000), 1000);");
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ((*result)["answers"], json::array({1000, 2000, 3000}));
    ASSERT_TRUE(wait_for(other, "window.__progress.length === 3"));
    EXPECT_EQ(run_script(other, "return window.__progress;").value(),
              json::array({R"({"received":1000,"total":3000,"percent":33})",
                           R"({"received":2000,"total":3000,"percent":67})",
                           R"({"received":3000,"total":3000,"percent":100})"}));
    EXPECT_EQ(run_script(main, "return await call('kivor_update_chunk', {data: 'QU-D'}).catch(e => e);").value(),
              "bad base64");
  });
}

TEST_F(Downloads, AStartedUpdateEndsTheShellWithZero) {
  FakePrograms fakes(root_ / "fakes", env_);
  fakes.put_on_path({"xdg-open"});
  std::optional<json> answer;
  std::chrono::steady_clock::duration waited{};
  run([&](casement::AppHandle&, casement::Window& main) {
    ASSERT_TRUE(run_script(main, "return await stream('kivor_update', 'shell.deb', pattern(10), 10);"));
    const auto asked = std::chrono::steady_clock::now();
    answer = run_script(main, "return await call('kivor_update_install', {});").value();
    // The shell ends on its own, a little later; once it has, the window answers no more.
    while (main.title() && std::chrono::steady_clock::now() - asked < std::chrono::seconds(10)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    waited = std::chrono::steady_clock::now() - asked;
  });
  const fs::path download = root_ / "tmp" / "kivor-update" / "shell.deb";
  EXPECT_EQ(answer, json(download.string()));
  EXPECT_EQ(run_code_, 0);
  EXPECT_GE(waited, std::chrono::milliseconds(850));
  EXPECT_LT(waited, std::chrono::seconds(10));
  EXPECT_EQ(fakes.calls(1), std::vector<std::string>{"xdg-open [" + download.string() + "]"});
}

// An install called just before the next begin takes its own download, not the next one.
TEST_F(Downloads, AnInstallCalledBeforeTheNextBeginInstallsItsOwnDownload) {
  run([&](casement::AppHandle&, casement::Window& main) {
    auto result = run_script(main, R"(
      await stream('kivor_solvak', 'First.AppImage', pattern(5000), 5000);
      const installing = call('kivor_solvak_install', {});
      const next = call('kivor_solvak_begin', {filename: 'Second.AppImage', total: 3});
      return {installed: await installing, next: await next};)");
    ASSERT_TRUE(result) << result.error();
    const fs::path first = root_ / "home" / "Applications" / "First.AppImage";
    const fs::path second = root_ / "tmp" / "kivor-solvak" / "Second.AppImage";
    EXPECT_EQ(*result, json({{"installed", {{"exit", 0}, {"path", first.string()}}}, {"next", second.string()}}));
    EXPECT_EQ(read_file(first), pattern_bytes(5000));
    ASSERT_TRUE(fs::exists(second)) << "the next download is still there, empty";
    EXPECT_EQ(fs::file_size(second), 0u);
    EXPECT_EQ(run_script(main, "return await call('kivor_solvak_chunk', {data: 'QUJD'});").value(), 3);
    EXPECT_EQ(run_script(main, "return (await call('kivor_solvak_install', {})).exit;").value(), 0);
    EXPECT_EQ(read_file(root_ / "home" / "Applications" / "Second.AppImage"), "ABC");
  });
}

// A begin of the same name while the package tool still has the first file: neither touches the other.
TEST_F(Downloads, ABeginOfTheSameNameLeavesTheRunningInstallsFileAlone) {
  const fs::path bin = root_ / "bin";
  fs::create_directories(bin);
  const fs::path gate = root_ / "gate";
  const fs::path installed = root_ / "installed";
  // Holds on until the test opens the gate, then keeps what it was given to install.
  std::ofstream(bin / "pkexec") << "#!/bin/sh\nwhile [ ! -e '" << gate.string() << "' ]; do sleep 0.02; done\n"
                                << "cat \"$4\" >> '" << installed.string() << "'\n";
  fs::permissions(bin / "pkexec", fs::perms::owner_all);
  env_.set("PATH", bin.string() + ":/usr/bin:/bin");
  run([&](casement::AppHandle&, casement::Window& main) {
    ASSERT_TRUE(run_script(main, R"(
      await call('kivor_solvak_begin', {filename: 'tool.deb', total: 5});
      await call('kivor_solvak_chunk', {data: btoa('first')});
      window.firstInstall = call('kivor_solvak_install', {});
      await call('kivor_solvak_begin', {filename: 'tool.deb', total: 6});
      await call('kivor_solvak_chunk', {data: btoa('second')});
      return 1;)"));
    const fs::path download = root_ / "tmp" / "kivor-solvak" / "tool.deb";
    EXPECT_EQ(read_file(download), "second");
    std::ofstream(gate) << "open";
    EXPECT_EQ(run_script(main, "return await firstInstall;").value(), json({{"exit", 0}}));
    EXPECT_EQ(read_file(installed), "first");
    EXPECT_EQ(read_file(download), "second") << "the first install removes only the file it took";
    EXPECT_EQ(run_script(main, "return await call('kivor_solvak_install', {});").value(), json({{"exit", 0}}));
    EXPECT_EQ(read_file(installed), "firstsecond");
    EXPECT_FALSE(fs::exists(download));
    EXPECT_TRUE(fs::is_empty(root_ / "tmp" / "kivor-solvak"));
  });
}

// Two windows at once: the second is refused while the first one's download runs, and the first ends whole.
TEST_F(Downloads, AnotherWindowCannotTouchTheDownloadInProgress) {
  run([&](casement::AppHandle& app, casement::Window& main) {
    auto other = open_window(app, "private-x", "https://app.kivor.ir/y");
    ASSERT_TRUE(wait_for_page(other, "https://app.kivor.ir/y"));
    ASSERT_EQ(run_script(other, PAGE_HELPERS).value(), true);
    ASSERT_TRUE(run_script(main, "await call('kivor_solvak_begin', {filename: 'Mine.AppImage'});"
                                 "return await call('kivor_solvak_chunk', {data: base64(pattern(1000))});"));
    const json refusal = std::string(OTHER_WINDOWS_DOWNLOAD);
    for (const char* script : {"call('kivor_solvak_begin', {filename: 'Mine.AppImage'})",
                               "call('kivor_solvak_begin', {filename: 'Theirs.AppImage'})",
                               "call('kivor_solvak_chunk', {data: 'QUJD'})", "call('kivor_solvak_cancel', {})",
                               "call('kivor_solvak_install', {})"}) {
      EXPECT_EQ(run_script(other, std::string("return await ") + script + ".catch(e => e);").value(), refusal)
          << script;
    }
    EXPECT_EQ(run_script(main, "return await call('kivor_solvak_chunk', {data: base64(pattern(1000).subarray(0, 500))});")
                  .value(),
              1500);
    EXPECT_EQ(run_script(main, "return (await call('kivor_solvak_install', {})).exit;").value(), 0);
    std::string expected = pattern_bytes(1000) + pattern_bytes(500);
    EXPECT_EQ(read_file(root_ / "home" / "Applications" / "Mine.AppImage"), expected);
    // Once it is installed, the slot is free for the other window.
    auto theirs = run_script(other, "return await stream('kivor_solvak', 'Theirs.AppImage', pattern(10), 10);");
    ASSERT_TRUE(theirs) << theirs.error();
    EXPECT_EQ((*theirs)["answers"], json::array({10}));
  });
}

}  // namespace
}  // namespace kivor
