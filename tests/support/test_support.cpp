#include "test_support.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "discovery/subnet_purge.h"
#include "exchange/target_choice.h"
#include "platform/debug_output.h"

extern char** environ;

namespace tbtest {

TempDir::TempDir() {
  std::string base = std::filesystem::temp_directory_path().string() + "/tallybrook-test-XXXXXX";
  std::vector<char> buffer(base.begin(), base.end());
  buffer.push_back('\0');
  if (mkdtemp(buffer.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = buffer.data();
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

ScopedCurrentDir::ScopedCurrentDir(const std::string& dir) {
  previous_ = std::filesystem::current_path().string();
  std::filesystem::current_path(dir);
}

ScopedCurrentDir::~ScopedCurrentDir() {
  std::error_code ignored;
  std::filesystem::current_path(previous_, ignored);
}

DebugOutputCapture::DebugOutputCapture() {
  tb::SetDebugOutputCapture([this](std::string_view text) {
    std::lock_guard<std::mutex> guard(lock_);
    texts_.emplace_back(text);
  });
}

DebugOutputCapture::~DebugOutputCapture() { tb::SetDebugOutputCapture(nullptr); }

std::vector<std::string> DebugOutputCapture::texts() {
  std::lock_guard<std::mutex> guard(lock_);
  return texts_;
}

std::string DebugOutputCapture::joined() {
  std::string all;
  for (const auto& t : texts()) all += t;
  return all;
}

HostEnvironment::HostEnvironment() : section_("/tallybrook-test-" + std::to_string(getpid())) {
  setenv("TALLYBROOK_HOST_DIR", folder_.path().c_str(), 1);
  setenv("TALLYBROOK_SHARED_SECTION", section_.c_str(), 1);
}

HostEnvironment::~HostEnvironment() { shm_unlink(section_.c_str()); }

HostEnvironment& IsolatedHost() {
  static HostEnvironment* const environment = [] {
    auto* created = new HostEnvironment();
    ::testing::AddGlobalTestEnvironment(created);  // GoogleTest owns and deletes it
    return created;
  }();
  return *environment;
}

HostProcessEnvironment::HostProcessEnvironment(const std::string& hostFolder, const std::vector<std::string>& more) {
  variables_.push_back("TALLYBROOK_HOST_DIR=" + hostFolder);
  variables_.insert(variables_.end(), more.begin(), more.end());
  const size_t set = variables_.size();
  // This process's variables but those set above.
  const auto setAbove = [&](std::string_view variable) {
    for (size_t i = 0; i < set; ++i) {
      const std::string_view name = std::string_view(variables_[i]).substr(0, variables_[i].find('=') + 1);
      if (variable.substr(0, name.size()) == name) return true;
    }
    return false;
  };
  for (char** variable = environ; *variable != nullptr; ++variable)
    if (!setAbove(*variable)) variables_.emplace_back(*variable);
  for (std::string& variable : variables_) envp_.push_back(variable.data());
  envp_.push_back(nullptr);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const std::string& contents) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << contents;
}

std::string SourceDir() {
  const char* v = std::getenv("TALLYBROOK_SOURCE_DIR");
  return v ? v : ".";
}

std::string BinaryDir() {
  const char* v = std::getenv("TALLYBROOK_BINARY_DIR");
  return v ? v : ".";
}

namespace {

// Discovery installs the purge of LAN terminals on other subnets when the library loads, from its
// process-wide objects; a test program links those only when it uses discovery. The purge is
// installed here for every test program, as the library has it whatever it is used for.
const bool g_foreignSubnetPurgeInstalled = [] {
  SetForeignSubnetPurge([] { PurgeForeignSubnetTerminals(); });
  return true;
}();

}  // namespace

double Patience() {
#if defined(__SANITIZE_THREAD__)
  constexpr double kBuild = 5;
#elif defined(__SANITIZE_ADDRESS__)
  constexpr double kBuild = 3;
#else
  constexpr double kBuild = 1;
#endif
  double load = 0;
  if (FILE* f = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(f, "%lf", &load) != 1) load = 0;
    std::fclose(f);
  }
  const double cores = std::max(1u, std::thread::hardware_concurrency());
  return std::min(8.0, kBuild * std::clamp(load / cores, 1.0, 4.0));
}

std::chrono::milliseconds PatientLimit(std::chrono::milliseconds limit) {
  return std::chrono::milliseconds(static_cast<int64_t>(static_cast<double>(limit.count()) * Patience()));
}

namespace {

std::mutex g_giveUpReportLock;  // guards GiveUpReport()
std::function<std::string()>& GiveUpReport() {
  static std::function<std::string()> report;
  return report;
}

}  // namespace

void SetGiveUpReport(std::function<std::string()> report) {
  std::lock_guard<std::mutex> hold(g_giveUpReportLock);
  GiveUpReport() = std::move(report);
}

::testing::AssertionResult WaitUntil(std::string_view what, const std::function<bool()>& done,
                                     std::chrono::milliseconds limit, std::source_location where) {
  const auto start = std::chrono::steady_clock::now();
  const auto scaled = PatientLimit(limit);
  while (!done()) {
    const auto waited = std::chrono::steady_clock::now() - start;
    if (waited > scaled) {
      ::testing::AssertionResult gaveUp = ::testing::AssertionFailure();
      gaveUp << "gave up after " << std::chrono::duration_cast<std::chrono::milliseconds>(waited).count()
             << " ms waiting for ";
      if (what.empty()) gaveUp << "the condition at " << where.file_name() << ":" << where.line();
      else gaveUp << what;
      std::function<std::string()> report;
      {
        std::lock_guard<std::mutex> hold(g_giveUpReportLock);
        report = GiveUpReport();
      }
      if (report) gaveUp << "\nmeanwhile " << report();
      return gaveUp;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit,
                                     std::source_location where) {
  return WaitUntil(std::string_view(), done, limit, where);
}

}  // namespace tbtest
