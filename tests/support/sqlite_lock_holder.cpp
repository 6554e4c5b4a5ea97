#include "sqlite_lock_holder.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "test_support.h"

extern char** environ;

namespace tbtest {
namespace {

// Takes the lock, says "locked", and holds it until a line arrives on its input or the hold ends.
// It waits as long as it takes for the lock (the test's own wait bounds that); a failure to take
// it goes to standard error, which the test's output shows.
constexpr char kHolder[] = R"(
import select, sqlite3, sys
path, hold = sys.argv[1], float(sys.argv[2])
db = sqlite3.connect(path, timeout=600, isolation_level=None)
db.execute("BEGIN EXCLUSIVE")
sys.stdout.write("locked\n")
sys.stdout.flush()
select.select([sys.stdin], [], [], hold)
db.execute("COMMIT")
db.close()
)";

}  // namespace

SqliteLockHolder::SqliteLockHolder(const std::string& databasePath, int holdSeconds) {
  int in[2], out[2];
  if (::pipe2(in, O_CLOEXEC) != 0) return;
  if (::pipe2(out, O_CLOEXEC) != 0) {
    ::close(in[0]);
    ::close(in[1]);
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  const std::string hold = std::to_string(holdSeconds);
  const char* argv[] = {"python3", "-c", kHolder, databasePath.c_str(), hold.c_str(), nullptr};
  pid_t pid = -1;
  if (posix_spawnp(&pid, "python3", &actions, nullptr, const_cast<char* const*>(argv), environ) == 0) child_ = pid;
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  toChild_ = in[1];
  fromChild_ = out[0];
}

SqliteLockHolder::~SqliteLockHolder() {
  if (child_ > 0 && !Reap(false)) {
    ::kill(child_, SIGKILL);
    Reap(true);
  }
  if (toChild_ >= 0) ::close(toChild_);
  if (fromChild_ >= 0) ::close(fromChild_);
}

bool SqliteLockHolder::WaitLocked(std::chrono::milliseconds timeout) {
  if (child_ <= 0) return false;
  std::string said;
  const auto deadline = std::chrono::steady_clock::now() + PatientLimit(timeout);
  while (said.find("locked\n") == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fromChild_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[64];
    const ssize_t n = ::read(fromChild_, buffer, sizeof buffer);
    if (n <= 0) return false;  // it ended without the lock
    said.append(buffer, static_cast<size_t>(n));
  }
  return true;
}

bool SqliteLockHolder::Reap(bool wait) {
  if (child_ <= 0) return true;
  if (status_ >= 0) return true;
  int status = 0;
  const pid_t done = ::waitpid(child_, &status, wait ? 0 : WNOHANG);
  if (done != child_) return false;
  status_ = status;
  return true;
}

bool SqliteLockHolder::Holding() { return child_ > 0 && !Reap(false); }

bool SqliteLockHolder::Release() {
  if (child_ <= 0) return false;
  if (toChild_ >= 0) {
    [[maybe_unused]] const ssize_t n = ::write(toChild_, "\n", 1);
  }
  Reap(true);
  return WIFEXITED(status_) && WEXITSTATUS(status_) == 0;
}

bool SqliteLockHolder::WaitReleased(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!Reap(false)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return WIFEXITED(status_) && WEXITSTATUS(status_) == 0;
}

}  // namespace tbtest
