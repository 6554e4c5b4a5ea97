// Runs the simulated terminal (tests/sim/simterm.py) as a child process for one test.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace linktest {

class SimTerminal {
 public:
  // mode "http", "serial" or "discovery"; script is the JSON text of the scripted replies or of
  // the discovery peer's configuration (may be empty).
  SimTerminal(const std::string& mode, const std::string& script, const std::string& host = "127.0.0.1");
  ~SimTerminal();
  SimTerminal(const SimTerminal&) = delete;
  SimTerminal& operator=(const SimTerminal&) = delete;

  bool ready() const { return ready_; }
  const std::string& host() const { return host_; }
  int port() const { return port_; }
  const std::string& ptyName() const { return pty_; }  // "pts/N"
  // Every request the terminal received so far, as JSON lines.
  std::vector<std::string> records() const;
  // Waits up to timeoutMs until at least count requests are recorded.
  bool waitForRecords(size_t count, int timeoutMs) const;
  // Plays one serial step at once (a JSON object).
  void play(const std::string& step);
  void stop();

 private:
  pid_t pid_ = -1;
  int stdinFd_ = -1;
  bool ready_ = false;
  std::string host_;
  int port_ = 0;
  std::string pty_;
  std::string recordPath_;
  std::string scriptPath_;
};

// The text of a string member of a JSON object line ("" when absent).
std::string JsonString(const std::string& line, const char* name);
// The value of header name in a recorded HTTP request ("" when absent); count receives how many
// headers the request had.
std::string RecordedHeader(const std::string& line, const char* name, int* count = nullptr);
std::string PythonProgram();
std::string SimScript();

}  // namespace linktest
