// A fresh folder under the temporary directory, removed with everything in it.
#pragma once

#include <filesystem>
#include <string>

class TempDir {
 public:
  // The folder's name begins with `prefix`; throws when none can be made.
  explicit TempDir(const std::string& prefix = "kivor-test");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  [[nodiscard]] const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};
