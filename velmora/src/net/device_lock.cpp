/*
 * Uses the existence of one file as a lock between processes: whoever creates device.lock holds
 * it, and unlinking the file frees it. take_device_lock loops over create, stale check and sleep
 * until it can return a DeviceLock. The held flag moves along with the object, so a moved-from
 * lock no longer unlinks anything.
 */
#include "velmora/net/device_lock.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "text.hpp"

namespace velmora {

namespace {

using std::chrono::steady_clock;
using std::chrono::system_clock;

system_clock::time_point to_time_point(const timespec& time) {
  return system_clock::time_point(std::chrono::duration_cast<system_clock::duration>(
      std::chrono::seconds(time.tv_sec) + std::chrono::nanoseconds(time.tv_nsec)));
}

// The directory may sit in a shared temporary folder, so a symbolic link planted in
// its place is left alone rather than followed.
void restrict_to_owner(const std::filesystem::path& directory) {
  const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fchmod(fd, 0700);
  ::close(fd);
}

bool lock_file_is_stale(const std::filesystem::path& lock_path) {
  struct stat status {};
  // lstat looks at the entry itself, not at a link's target. A file that has just vanished counts
  // as not stale, so the caller goes on to its time check.
  if (::lstat(lock_path.c_str(), &status) != 0) return false;
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return is_lock_stale(to_time_point(status.st_mtim), to_time_point(now));
}

// Another waiting program may have removed it first; that counts as removed.
bool remove_lock_file(const std::filesystem::path& lock_path) {
  return ::unlink(lock_path.c_str()) == 0 || errno == ENOENT;
}

void write_pid_line(int fd) {
  const std::string line = std::to_string(::getpid()) + "\n";
  (void)!::write(fd, line.data(), line.size());
}

}  // namespace

// Exactly 20 s is still fresh: a file modified at 100 s is kept at 120 s and stale at 120.001 s.
bool is_lock_stale(system_clock::time_point modified, system_clock::time_point now) {
  return now >= modified && now - modified > kLockStaleAfter;
}

std::expected<DeviceLock, LockError> take_device_lock(const std::filesystem::path& signin_dir,
                                                      std::chrono::milliseconds wait) {
  std::error_code error;
  std::filesystem::create_directories(signin_dir, error);
  if (error) return std::unexpected(LockError::io(detail::os_error_text(error.value())));
  restrict_to_owner(signin_dir);

  const std::filesystem::path lock_path = signin_dir / "device.lock";
  // With a wait of 100 ms the tries fall at about 0, 40, 80 and 120 ms, and the last one times
  // out.
  const auto start = steady_clock::now();
  for (;;) {
    // O_EXCL makes the open fail when the file exists, so the check and the creation are one
    // atomic step.
    const int fd = ::open(lock_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      write_pid_line(fd);
      ::close(fd);
      return DeviceLock(lock_path);
    }
    if (errno != EEXIST) return std::unexpected(LockError::io(detail::os_error_text(errno)));
    // A stale lock that cannot be removed is waited on like a fresh one; retrying it at
    // once would never end.
    if (lock_file_is_stale(lock_path) && remove_lock_file(lock_path)) continue;
    if (steady_clock::now() - start >= wait) return std::unexpected(LockError::timed_out());
    std::this_thread::sleep_for(kLockRetryInterval);
  }
}

void release_device_lock(DeviceLock& lock) {
  if (!lock.held_) return;
  (void)::unlink(lock.path_.c_str());
  lock.held_ = false;
}

DeviceLock::DeviceLock(DeviceLock&& other) noexcept
    : path_(std::move(other.path_)), held_(std::exchange(other.held_, false)) {}

DeviceLock& DeviceLock::operator=(DeviceLock&& other) noexcept {
  if (this != &other) {
    // The old lock must go before path_ is overwritten, or its file would stay behind.
    release_device_lock(*this);
    path_ = std::move(other.path_);
    held_ = std::exchange(other.held_, false);
  }
  return *this;
}

}  // namespace velmora
