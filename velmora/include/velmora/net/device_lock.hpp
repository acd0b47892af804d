// The lock file that serialises changes to the shared record among all the
// platform's desktop programs of one user.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <string>

namespace velmora {

// A lock file older than this belongs to a holder that died; it is removed.
inline constexpr std::chrono::seconds kLockStaleAfter{20};
inline constexpr std::chrono::milliseconds kLockRetryInterval{40};

struct LockError {
  enum class Kind { TimedOut, Io };

  Kind kind = Kind::TimedOut;
  std::string io_text;  // the operating system's text of an `Io`

  [[nodiscard]] static LockError timed_out() { return {Kind::TimedOut, {}}; }
  [[nodiscard]] static LockError io(std::string text) { return {Kind::Io, std::move(text)}; }
};

class DeviceLock;

// Creates the directory (mode 0700) and the lock file in it, waiting up to `wait` for
// another holder; at least one attempt is made whatever the wait.
[[nodiscard]] std::expected<DeviceLock, LockError> take_device_lock(const std::filesystem::path& signin_dir,
                                                                    std::chrono::milliseconds wait);

// Removes the lock file if `lock` holds it; harmless on a released lock.
void release_device_lock(DeviceLock& lock);

// Whether a lock file last modified at `modified` is stale at `now`: more than 20 s
// old. A modification time in the future is never stale.
[[nodiscard]] bool is_lock_stale(std::chrono::system_clock::time_point modified,
                                 std::chrono::system_clock::time_point now);

// The held lock. It is released when it is destroyed, so no path of its holder leaves
// the lock file behind.
class DeviceLock {
 public:
  DeviceLock(DeviceLock&& other) noexcept;
  DeviceLock& operator=(DeviceLock&& other) noexcept;
  ~DeviceLock() { release_device_lock(*this); }

  [[nodiscard]] const std::filesystem::path& path() const { return path_; }
  [[nodiscard]] bool held() const { return held_; }

 private:
  explicit DeviceLock(std::filesystem::path path) : path_(std::move(path)), held_(true) {}
  friend std::expected<DeviceLock, LockError> take_device_lock(const std::filesystem::path&,
                                                               std::chrono::milliseconds);
  friend void release_device_lock(DeviceLock& lock);

  std::filesystem::path path_;
  bool held_ = false;
};

}  // namespace velmora
