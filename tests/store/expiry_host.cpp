// A host that expires the journal of a host folder when it is told to, the second process of the
// expiry tests. It loads the library as a host does (linked to libTallybrook.so, public header
// only), opens the journal in HOST_FOLDER, says "ready PID" on its standard output, and at SIGUSR1
// calls ClearExpiredRecord(DAYS) and ends with 0.
//   expiry_host HOST_FOLDER DAYS
#include <signal.h>

#include <cstdio>
#include <cstdlib>

#include <unistd.h>

#include "tallybrook/tallybrook.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s HOST_FOLDER DAYS\n", argv[0]);
    return 2;
  }
  // Blocked before the library starts a thread, so every thread leaves the signal to sigwait.
  sigset_t go;
  sigemptyset(&go);
  sigaddset(&go, SIGUSR1);
  if (sigprocmask(SIG_BLOCK, &go, nullptr) != 0) return 1;
  setenv("TALLYBROOK_HOST_DIR", argv[1], 1);
  const int days = std::atoi(argv[2]);
  // Any database function opens the journal: done before the word to go, so the run starts at once.
  IsEnableTerminalService("", "", "", "");
  std::printf("ready %d\n", static_cast<int>(getpid()));
  std::fflush(stdout);
  int signal = 0;
  if (sigwait(&go, &signal) != 0) return 1;
  ClearExpiredRecord(days);
  return 0;
}
