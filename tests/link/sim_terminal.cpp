#include "sim_terminal.h"

#include <cjson/cJSON.h>
#include <strings.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "test_support.h"

extern char** environ;

namespace linktest {
namespace {

int g_simCounter = 0;

std::string ReadLine(int fd, int timeoutMs) {
  std::string line;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd wait{fd, POLLIN, 0};
    if (::poll(&wait, 1, 50) <= 0) continue;
    char c;
    if (::read(fd, &c, 1) != 1) break;
    if (c == '\n') return line;
    line += c;
  }
  return line;
}

}  // namespace

std::string PythonProgram() { return access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3"; }
std::string SimScript() { return tbtest::SourceDir() + "/tests/sim/simterm.py"; }

SimTerminal::SimTerminal(const std::string& mode, const std::string& script, const std::string& host) {
  const std::string base = tbtest::BinaryDir() + "/sim-" + std::to_string(::getpid()) + "-" +
                           std::to_string(g_simCounter++);
  recordPath_ = base + ".record.jsonl";
  std::remove(recordPath_.c_str());
  std::vector<std::string> args = {PythonProgram(), SimScript(), mode, "--record", recordPath_};
  if (!script.empty()) {
    scriptPath_ = base + ".script.json";
    tbtest::WriteFile(scriptPath_, script);
    args.push_back("--script");
    args.push_back(scriptPath_);
  }
  if (mode != "serial") {
    args.push_back("--host");
    args.push_back(host);
  }
  int out[2], in[2];
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(in, O_CLOEXEC) != 0) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const int spawned = posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  ::close(in[0]);
  stdinFd_ = in[1];
  if (spawned != 0) {
    pid_ = -1;
    ::close(out[0]);
    return;
  }
  // Python's start (the pairing peer loads its cryptography) is slow on a busy machine.
  const std::string line = ReadLine(out[0], static_cast<int>(tbtest::PatientLimit(std::chrono::seconds(10)).count()));
  ::close(out[0]);
  std::istringstream words(line);
  std::string ready, kind;
  words >> ready >> kind;
  if (ready != "READY") return;
  if (kind != "serial") words >> host_ >> port_;
  else words >> pty_;
  ready_ = true;
}

SimTerminal::~SimTerminal() {
  stop();
  std::remove(recordPath_.c_str());
  if (!scriptPath_.empty()) std::remove(scriptPath_.c_str());
}

void SimTerminal::stop() {
  if (stdinFd_ >= 0) {
    ::close(stdinFd_);
    stdinFd_ = -1;
  }
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }
}

void SimTerminal::play(const std::string& step) {
  const std::string line = step + "\n";
  if (stdinFd_ >= 0) {
    ssize_t ignored = ::write(stdinFd_, line.data(), line.size());
    (void)ignored;
  }
}

std::vector<std::string> SimTerminal::records() const {
  std::vector<std::string> lines;
  std::ifstream in(recordPath_);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(line);
  return lines;
}

bool SimTerminal::waitForRecords(size_t count, int timeoutMs) const {
  return static_cast<bool>(
      tbtest::WaitUntil([&] { return records().size() >= count; }, std::chrono::milliseconds(timeoutMs)));
}

std::string JsonString(const std::string& line, const char* name) {
  cJSON* root = cJSON_Parse(line.c_str());
  std::string value;
  if (const cJSON* item = cJSON_GetObjectItemCaseSensitive(root, name); cJSON_IsString(item)) value = item->valuestring;
  cJSON_Delete(root);
  return value;
}

std::string RecordedHeader(const std::string& line, const char* name, int* count) {
  cJSON* root = cJSON_Parse(line.c_str());
  std::string value;
  const cJSON* headers = cJSON_GetObjectItemCaseSensitive(root, "headers");
  if (count != nullptr) *count = cJSON_GetArraySize(headers);
  const cJSON* pair = nullptr;
  cJSON_ArrayForEach(pair, headers) {
    const cJSON* key = cJSON_GetArrayItem(pair, 0);
    const cJSON* val = cJSON_GetArrayItem(pair, 1);
    if (cJSON_IsString(key) && cJSON_IsString(val) && strcasecmp(key->valuestring, name) == 0) {
      value = val->valuestring;
      break;
    }
  }
  cJSON_Delete(root);
  return value;
}

}  // namespace linktest
