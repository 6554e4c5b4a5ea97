// What the abort, device content and event notification tests add to the request exchange
// harness: scripts of several steps, the n-th document the terminal received, and a clean
// exchange state around each test.
#pragma once

#include <cstring>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "request_exchange_harness.h"
#include "tests/link/sim_terminal.h"

namespace exchangetest {

// A script of several steps, one per request: each a JSON object without its braces.
std::string ScriptOfSteps(const std::vector<std::string>& steps);
// A script that answers every request with document on either channel.
std::string ScriptAnswering(const std::string& document);
// The document of the n-th request the terminal received (body over LAN, payload on the line).
std::string SentDocument(const linktest::SimTerminal& sim, size_t n = 0);

// A copy of what a class's callbacks received so far.
template <class Result>
struct Reported {
  std::vector<Result> results;
  std::vector<std::pair<int, std::string>> errors;
};
template <class Result>
Reported<Result> ReportsOf() {
  std::lock_guard<std::mutex> hold(Recorder<Result>::lock);
  return {Recorder<Result>::results, Recorder<Result>::errors};
}

// A fixed text field as a string.
template <size_t N>
std::string Text(const char (&field)[N]) {
  return std::string(field, strnlen(field, N));
}

// Each test starts from a clean exchange state (no current terminal, no remembered routes, every
// class's callbacks recording) and ends with every worker done, the serial link closed and the USB port list restored.
class ExchangeTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Makes the simulated terminal's pseudo-terminal count as a present USB terminal port.
  static void PresentPort(const std::string& ptyName);
};

}  // namespace exchangetest
