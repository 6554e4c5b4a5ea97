// Helpers shared by the tests.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <source_location>
#include <string>
#include <string_view>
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

// The environment of this process with TALLYBROOK_HOST_DIR set to hostFolder, for a host program
// that a test starts in a host folder of its own, and the variables of `more` ("NAME=value") set.
class HostProcessEnvironment {
 public:
  explicit HostProcessEnvironment(const std::string& hostFolder, const std::vector<std::string>& more = {});
  HostProcessEnvironment(const HostProcessEnvironment&) = delete;
  HostProcessEnvironment& operator=(const HostProcessEnvironment&) = delete;
  // A null-terminated array for posix_spawn, valid while this lives.
  char** envp() { return envp_.data(); }

 private:
  std::vector<std::string> variables_;
  std::vector<char*> envp_;
};

// How many times longer than in a plain build on an idle machine the events a test waits for may
// take here: a sanitizer build runs the library several times slower (ASan 3, TSan 5), and a busy
// machine slower again (the load average per core, read at each call, 1 to 4); 8 at most. Limits
// scaled by it are hang guards, never measures of speed.
double Patience();
// limit scaled by Patience().
std::chrono::milliseconds PatientLimit(std::chrono::milliseconds limit);

// Polls done every 5 ms until it is true, or until limit, scaled by Patience(), has passed. When it
// gives up, the result says what it waited for (what, or the caller's file and line), how long,
// and what the library was doing (SetGiveUpReport); EXPECT_TRUE / ASSERT_TRUE print that.
::testing::AssertionResult WaitUntil(const std::function<bool()>& done,
                                     std::chrono::milliseconds limit = std::chrono::seconds(10),
                                     std::source_location where = std::source_location::current());
::testing::AssertionResult WaitUntil(std::string_view what, const std::function<bool()>& done,
                                     std::chrono::milliseconds limit = std::chrono::seconds(10),
                                     std::source_location where = std::source_location::current());

// What WaitUntil adds when it gives up: the state of the library the test program waits on. A
// fixture sets it once (discovery's: tests/support/discovery_report.h); none is set at first.
void SetGiveUpReport(std::function<std::string()> report);

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& contents);
std::string SourceDir();   // TALLYBROOK_SOURCE_DIR
std::string BinaryDir();   // TALLYBROOK_BINARY_DIR

}  // namespace tbtest
