// Helpers shared by the tests.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace tbtest {

// A fresh empty folder under the build tree's temp area, removed with the object.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Runs the test body with the current directory changed, restoring it afterwards.
class ScopedCurrentDir {
 public:
  explicit ScopedCurrentDir(const std::string& dir);
  ~ScopedCurrentDir();

 private:
  std::string previous_;
};

// Collects every text sent to the debugger output while it lives.
class DebugOutputCapture {
 public:
  DebugOutputCapture();
  ~DebugOutputCapture();
  std::vector<std::string> texts();
  std::string joined();

 private:
  std::mutex lock_;  // guards texts_
  std::vector<std::string> texts_;
};

// Gives the test program a host folder and a shared section of its own, set in the environment
// before anything of the library reads them; the section is removed when the program ends.
class HostEnvironment : public ::testing::Environment {
 public:
  HostEnvironment();
  ~HostEnvironment() override;
  const TempDir& folder() const { return folder_; }

 private:
  TempDir folder_;
  std::string section_;
};

// The program's one HostEnvironment, registered with GoogleTest at the first call. Test programs
// call it at namespace scope, so it runs before main.
HostEnvironment& IsolatedHost();

// Polls done every 5 ms until it is true (true) or timeout has passed (false).
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(10));

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& contents);
std::string SourceDir();   // TALLYBROOK_SOURCE_DIR
std::string BinaryDir();   // TALLYBROOK_BINARY_DIR

}  // namespace tbtest
