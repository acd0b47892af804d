/*
 * Exercises the lock file device.lock on real files in temporary directories: taking, releasing,
 * moving, waiting and replacing a stale one. Most cases pass a zero wait, so the result comes from
 * the state of the directory and not from timing. The contention case runs this test program again
 * as a helper process, which takes the lock, reports on standard output and lets go when its
 * standard input is closed. The stale cases forge a lock file with a chosen modification time
 * instead.
 */
#include "velmora/net/device_lock.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "test_support.hpp"
#include "velmora/signin_context.hpp"

namespace velmora {
namespace {

using namespace std::chrono_literals;
using std::chrono::system_clock;
using velmora_test::read_file;
using velmora_test::TempDir;
using velmora_test::write_file;
namespace fs = std::filesystem;

constexpr const char* kLockDirVariable = "VELMORA_TEST_LOCK_DIR";

// The second process: takes the lock in the directory it is given, says whether it
// got it, and holds it until its standard input ends.
const velmora_test::HelperMode kHoldLock("hold-lock", [] {
  auto lock = take_device_lock(std::getenv(kLockDirVariable), kSigninLockWait);
  // The flush of std::endl matters: the parent blocks until it reads "held", while this process
  // goes on to wait for its input, so an unflushed line would leave both waiting.
  std::cout << (lock ? "held" : "not held") << std::endl;
  while (std::cin.get() != EOF) {
  }
  // The lock is destroyed as the lambda returns, so its file is gone before the parent sees the
  // process end.
  return lock ? 0 : 1;
});

unsigned mode_of(const fs::path& path) {
  struct stat status {};
  // lstat reports a symbolic link itself, not its target. A failed call gives 0, which cannot
  // match the 0700 the tests expect.
  if (::lstat(path.c_str(), &status) != 0) return 0;
  // The mask drops the file type but keeps the setuid, setgid and sticky bits, so a comparison
  // with 0700 also rules those out.
  return status.st_mode & 07777;
}

void set_modified_time(const fs::path& path, system_clock::time_point time) {
  const auto since_epoch = time.time_since_epoch();
  // floor, not truncation, keeps the nanoseconds from going negative, which utimensat would
  // reject: 0.25 s before the epoch becomes -1 s plus 750000000 ns.
  const auto seconds = std::chrono::floor<std::chrono::seconds>(since_epoch);
  const timespec stamp{seconds.count(), std::chrono::nanoseconds(since_epoch - seconds).count()};
  const timespec times[2] = {stamp, stamp};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

std::string pid_line(pid_t pid) { return std::to_string(pid) + "\n"; }

TEST(DeviceLockTest, TakesTheLockInANewPrivateDirectoryWithThePidLine) {
  TempDir temp;
  const fs::path dir = temp.path() / "missing" / "signin";
  // Neither "missing" nor "signin" exists yet, so the call has to create the parent directory too.
  auto lock = take_device_lock(dir, 0ms);
  ASSERT_TRUE(lock.has_value());
  EXPECT_TRUE(lock->held());
  EXPECT_EQ(lock->path(), dir / "device.lock");
  EXPECT_EQ(read_file(lock->path()), pid_line(::getpid()));
  EXPECT_EQ(mode_of(dir), 0700u);
}

TEST(DeviceLockTest, MakesAnExistingDirectoryPrivate) {
  TempDir temp;
  const fs::path dir = temp.path() / "chosen";
  fs::create_directory(dir);
  ::chmod(dir.c_str(), 0755);
  // The returned lock is a temporary that dies at the end of this statement, so the mode below is
  // the one left after the release.
  ASSERT_TRUE(take_device_lock(dir, 0ms).has_value());
  EXPECT_EQ(mode_of(dir), 0700u);
}

TEST(DeviceLockTest, ReleaseRemovesTheFileOnceAndIsHarmlessTwice) {
  TempDir temp;
  auto lock = take_device_lock(temp.path(), 0ms);
  ASSERT_TRUE(lock.has_value());
  release_device_lock(*lock);
  EXPECT_FALSE(lock->held());
  EXPECT_FALSE(fs::exists(temp.path() / "device.lock"));
  // A file another program made since is not ours to remove.
  write_file(temp.path() / "device.lock", "1\n");
  // The path holds a file again, so this release must go by the state of the lock object, not by
  // whether the file exists.
  release_device_lock(*lock);
  EXPECT_TRUE(fs::exists(temp.path() / "device.lock"));
}

// A holder with two ways out, as a sign-in step whose request may fail.
bool sign_in_step(const fs::path& dir, bool request_fails) {
  auto lock = take_device_lock(dir, 0ms);
  if (!lock) return false;
  // No release call is needed on either way out, because the destructor of the local lock does it.
  if (request_fails) return false;
  return true;
}

TEST(DeviceLockTest, EveryWayOutReleasesTheLock) {
  TempDir temp;
  EXPECT_FALSE(sign_in_step(temp.path(), /*request_fails=*/true));
  EXPECT_FALSE(fs::exists(temp.path() / "device.lock"));
  EXPECT_TRUE(sign_in_step(temp.path(), /*request_fails=*/false));
  EXPECT_FALSE(fs::exists(temp.path() / "device.lock"));
}

TEST(DeviceLockTest, AMovedLockIsReleasedOnlyByItsNewOwner) {
  TempDir temp;
  auto taken = take_device_lock(temp.path(), 0ms);
  ASSERT_TRUE(taken.has_value());
  {
    // Ownership passes to the inner object, while the emptied one stays alive inside `taken`.
    // Destroying the emptied one must leave the file, and the end of this block must remove it.
    DeviceLock moved = std::move(*taken);
    EXPECT_FALSE(taken->held());
    taken = std::unexpected(LockError::timed_out());  // destroys the moved-from lock
    EXPECT_TRUE(fs::exists(temp.path() / "device.lock"));
  }
  EXPECT_FALSE(fs::exists(temp.path() / "device.lock"));
}

TEST(DeviceLockTest, ALockHeldByAnotherProcessTimesOutAfterTheWait) {
  TempDir temp;
  auto command = velmora_test::helper_command("hold-lock", {{kLockDirVariable, temp.path().string()}});
  command.pipe_stdin = command.capture_output = true;
  velmora_test::ChildProcess holder(command);
  // Reading "held" first makes sure the other process owns the lock before the clock starts.
  ASSERT_EQ(holder.read_line(), "held");

  const auto start = std::chrono::steady_clock::now();
  const auto lock = take_device_lock(temp.path(), kSigninLockWait);
  const auto waited = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(lock.has_value());
  EXPECT_EQ(lock.error().kind, LockError::Kind::TimedOut);
  EXPECT_GE(waited, kSigninLockWait);
  EXPECT_LT(waited, kSigninLockWait + 2s) << "it should give up soon after the wait";
  // The failed attempt must leave the holder's file as it was, with the holder's pid in it.
  EXPECT_EQ(read_file(temp.path() / "device.lock"), pid_line(holder.pid()));

  // End of input is the holder's signal to finish. Waiting for its exit before looking at the file
  // avoids a race with its release.
  holder.close_stdin();
  EXPECT_EQ(holder.wait(), 0);
  EXPECT_FALSE(fs::exists(temp.path() / "device.lock")) << "the holder removes its file when it ends";
  EXPECT_TRUE(take_device_lock(temp.path(), 0ms).has_value());
}

struct LockAgeCase : velmora_test::NamedCase {
  system_clock::duration age;  // negative: modified in the future
  bool taken;
};

class LockAgeTest : public testing::TestWithParam<LockAgeCase> {};

// A zero wait allows one attempt at a fresh lock, so a stale one is taken only
// because it is replaced at once.
TEST_P(LockAgeTest, AStaleLockIsReplacedWithoutWaiting) {
  TempDir temp;
  const fs::path lock_path = temp.path() / "device.lock";
  write_file(lock_path, "4242\n");
  set_modified_time(lock_path, system_clock::now() - GetParam().age);

  const auto lock = take_device_lock(temp.path(), 0ms);
  ASSERT_EQ(lock.has_value(), GetParam().taken);
  if (GetParam().taken) {
    EXPECT_EQ(read_file(lock_path), pid_line(::getpid()));
  } else {
    EXPECT_EQ(lock.error().kind, LockError::Kind::TimedOut);
    EXPECT_EQ(read_file(lock_path), "4242\n");
  }
}

// The fresh case uses 19 s because time passes between stamping the file and taking the lock, so a
// file stamped exactly 20 s old would already be over the limit. The exact limit is tested on
// is_lock_stale below.
INSTANTIATE_TEST_SUITE_P(Ages, LockAgeTest,
                         testing::Values(LockAgeCase{"TwentySecondsAndOneNanosecond", 20s + 1ns, true},
                                         LockAgeCase{"AnHour", 1h, true},
                                         LockAgeCase{"NineteenSeconds", 19s, false},
                                         LockAgeCase{"InTheFuture", -1h, false}),
                         velmora_test::CaseName());

struct StalenessCase : velmora_test::NamedCase {
  system_clock::duration age;
  bool stale;
};

class StalenessTest : public testing::TestWithParam<StalenessCase> {};

// Both arguments derive from one clock reading, so the limit is exact: an age of 20 s is still
// fresh and 20 s plus 1 ns is stale.
TEST_P(StalenessTest, OnlyMoreThanTwentySecondsIsStale) {
  const auto now = system_clock::now();
  EXPECT_EQ(is_lock_stale(now - GetParam().age, now), GetParam().stale);
}

INSTANTIATE_TEST_SUITE_P(Ages, StalenessTest,
                         testing::Values(StalenessCase{"Now", 0s, false},
                                         StalenessCase{"ExactlyTwentySeconds", 20s, false},
                                         StalenessCase{"TwentySecondsAndOneNanosecond", 20s + 1ns, true},
                                         StalenessCase{"OneNanosecondInTheFuture", -1ns, false},
                                         StalenessCase{"AMinuteInTheFuture", -60s, false}),
                         velmora_test::CaseName());

TEST(DeviceLockTest, AStaleLockThatCannotBeRemovedStillTimesOut) {
  TempDir temp;
  // A directory in the lock file's place: it is "there", it is old, and unlink refuses it.
  const fs::path lock_path = temp.path() / "device.lock";
  fs::create_directory(lock_path);
  write_file(lock_path / "inside", "");
  // This must come after the file inside is written, since adding an entry renews the directory's
  // own modification time.
  set_modified_time(lock_path, system_clock::now() - 1h);

  const auto lock = take_device_lock(temp.path(), 200ms);
  ASSERT_FALSE(lock.has_value());
  EXPECT_EQ(lock.error().kind, LockError::Kind::TimedOut);
}

TEST(DeviceLockTest, ADirectoryThatCannotBeMadeIsAnIoError) {
  TempDir temp;
  // A regular file stands where a parent directory is needed, so creating "signin" below it fails
  // with ENOTDIR, which is error 20 on Linux.
  write_file(temp.path() / "file", "");
  const auto lock = take_device_lock(temp.path() / "file" / "signin", 0ms);
  ASSERT_FALSE(lock.has_value());
  EXPECT_EQ(lock.error().kind, LockError::Kind::Io);
  EXPECT_EQ(lock.error().io_text, "Not a directory (os error 20)");
}

}  // namespace
}  // namespace velmora
