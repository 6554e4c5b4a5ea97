// Runs LAN discovery as a register would, with no test address: every local address is bound and
// announcements go to the real broadcast address. Started by netns_test.py inside a network
// namespace it created. Prints "stored <address> <channel>" once the terminal named on the command
// line is in the store, keeps discovery running until its standard input ends (the test closes it
// once the terminal has seen both directions), and exits 0; exits 1 when the terminal is not
// stored within the time given.
//   netns_probe <terminal serial number> <seconds>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "discovery/lan_discovery.h"
#include "platform/text.h"
#include "runtime/host_config.h"
#include "store/terminal_db.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: netns_probe <terminal serial number> <seconds>\n");
    return 2;
  }
  tb::CopyText(g_localSN, "REGISTER-NS");
  if (!g_udpServer.StartLANThread()) {
    std::fprintf(stderr, "LAN discovery did not start\n");
    return 1;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(std::atoi(argv[2]));
  char address[64] = {}, parameter[64] = {}, channel[16] = {}, status[16] = {}, failCount[16] = {}, time[32] = {};
  bool stored = false;
  while (!stored && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    stored = CTerminalDB::GetInstance()->SelectTerminalChannelFromSN(argv[1], address, parameter, channel, status,
                                                                      failCount, time) == 0;
  }
  if (stored) {
    std::printf("stored %s %s\n", address, channel);
    std::fflush(stdout);
    while (std::getchar() != EOF) {
    }
  }
  g_udpServer.StopLANThread();
  return stored ? 0 : 1;
}
