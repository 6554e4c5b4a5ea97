// A serial port is one program's at a time, root's programs too: an opening finds a port that
// another port object or another process holds held, the link's openings wait for it as long as
// they are told and then give up with nothing written, a probe gives back a port it alone used,
// and an exchange's port stays open.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <ostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "exchange/link/link_hooks.h"
#include "exchange/link/serial_link.h"
#include "exchange/link/serial_port.h"
#include "platform/text.h"
#include "tallybrook/tallybrook_link.h"
#include "test_support.h"

using namespace tb::link;
using namespace std::chrono_literals;

namespace tb::link {

// Names in the failure messages.
void PrintTo(PortOpening opening, std::ostream* out) {
  *out << (opening == PortOpening::kOpened ? "opened" : opening == PortOpening::kHeldElsewhere ? "held elsewhere"
                                                                                                : "failed");
}

}  // namespace tb::link

namespace porthold {

// A pseudo-terminal whose slave stands in for a terminal's port. The test keeps the master, where
// whatever is written to the port arrives, and a slave descriptor of its own (as a terminal's line
// stays up while registers come and go), which takes no lock.
class Line {
 public:
  Line() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return;
    char path[64];
    if (::ptsname_r(master_, path, sizeof path) != 0) return;
    keeper_ = ::open(path, O_RDWR | O_NOCTTY | O_CLOEXEC);
    name_ = std::string(path).substr(std::string("/dev/").size());
  }
  ~Line() {
    for (int fd : {keeper_, master_})
      if (fd >= 0) ::close(fd);
  }
  bool ready() const { return keeper_ >= 0 && !name_.empty(); }
  const std::string& name() const { return name_; }
  ST_CommChannel channel() const {
    ST_CommChannel c{};
    c.commType = COMM_TYPE_SERIAL;
    tb::CopyText(c.portName, name_);
    c.baudRate = 115200;
    c.dataBits = 8;
    return c;
  }
  // Whether anything has been written to the port (asked once every writer has returned).
  bool written() const {
    pollfd waiting{master_, POLLIN, 0};
    return ::poll(&waiting, 1, 0) > 0 && (waiting.revents & POLLIN) != 0;
  }

 private:
  int master_ = -1;
  int keeper_ = -1;
  std::string name_;
};

// Another program of this library holding the port: a process of its own that opens the device
// and takes its lock, as the library's opening does, until it is let go.
class OtherProgram {
 public:
  explicit OtherProgram(const std::string& port) {
    const std::string path = "/dev/" + port;  // made before the fork: the child only makes calls
    int ready[2], letGo[2];
    if (::pipe2(ready, O_CLOEXEC) != 0) return;
    if (::pipe2(letGo, O_CLOEXEC) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(letGo[1]);  // so that the test's closing of it ends the read below
      ::close(ready[0]);
      const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
      const char held = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 'y' : 'n';
      ssize_t ignored = ::write(ready[1], &held, 1);
      char go;
      ignored = ::read(letGo[0], &go, 1);  // until the test lets go (or ends)
      (void)ignored;
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(letGo[0]);
    letGo_ = letGo[1];
    char held = 'n';
    held_ = pid_ > 0 && ::read(ready[0], &held, 1) == 1 && held == 'y';
    ::close(ready[0]);
  }
  ~OtherProgram() { LetGo(); }
  bool holds() const { return held_; }
  // Ends the process, and its hold with it.
  void LetGo() {
    if (letGo_ >= 0) ::close(letGo_);
    letGo_ = -1;
    if (pid_ > 0) {
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int letGo_ = -1;
  bool held_ = false;
};

// Restores the wait for a held port and closes the link after each test.
class SerialPortHold : public ::testing::Test {
 protected:
  void TearDown() override {
    SetHeldPortWait(0ms);
    CloseSerialPort();
    SetLineClosedReceiver(nullptr);
  }
};

}  // namespace porthold

using porthold::Line;
using porthold::SerialPortHold;
using porthold::OtherProgram;

TEST_F(SerialPortHold, ASecondOpeningFindsThePortHeldUntilTheHolderLetsGo) {
  enum class Holder { kNobody, kPortObjectHere, kOtherProcess };
  const struct {
    const char* name;
    Holder holder;
    PortOpening expected;
  } cases[] = {
      {"nobody holds it", Holder::kNobody, PortOpening::kOpened},
      {"another port object of this program", Holder::kPortObjectHere, PortOpening::kHeldElsewhere},
      {"another process (both run by the same user; root passes TIOCEXCL)", Holder::kOtherProcess,
       PortOpening::kHeldElsewhere},
  };
  RecordProperty("run_as_root", ::geteuid() == 0 ? "yes" : "no");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Line line;
    ASSERT_TRUE(line.ready());
    std::shared_ptr<Serial> firstObject;
    std::unique_ptr<OtherProgram> otherProgram;
    if (c.holder == Holder::kPortObjectHere) {
      firstObject = Serial::Create(false);
      ASSERT_EQ(firstObject->Open(line.name().c_str()), PortOpening::kOpened);
    } else if (c.holder == Holder::kOtherProcess) {
      otherProgram = std::make_unique<OtherProgram>(line.name());
      ASSERT_TRUE(otherProgram->holds());
    }
    auto second = Serial::Create(true);
    EXPECT_EQ(second->Open(line.name().c_str()), c.expected);
    EXPECT_EQ(second->IsOpen(), c.expected == PortOpening::kOpened);
    EXPECT_EQ(second->running(), c.expected == PortOpening::kOpened);  // no receive thread on a held port
    second->Close();
    // Once the holder has let go, the port opens.
    if (firstObject) firstObject->Close();
    if (otherProgram) otherProgram->LetGo();
    EXPECT_EQ(second->Open(line.name().c_str()), PortOpening::kOpened);
    second->Close();
  }
}

// Every way into the port while another process holds it: what it comes to, whether it said it
// waited, and that nothing reached the line when it gave up.
TEST_F(SerialPortHold, OpeningsWaitForAHeldPortAsLongAsTheyAreToldAndSendNothingWhenTheyGiveUp) {
  const auto kHangGuard = tbtest::PatientLimit(60s);
  using Attempt = std::function<std::string(const ST_CommChannel&)>;
  const auto use = [](PortUse purpose) {
    return [purpose](const ST_CommChannel& c) {
      SerialUse held;
      const SerialClaim claim = UseSerialPort(&c, purpose, &held);
      return std::string(claim == SerialClaim::kHeld            ? "held"
                         : claim == SerialClaim::kHeldElsewhere ? "held elsewhere"
                                                                : "other");
    };
  };
  const Attempt exchange = use(PortUse::kExchange);
  const Attempt probe = use(PortUse::kProbe);
  const Attempt singleWrite = use(PortUse::kSingleWrite);
  const Attempt plainSend = [](const ST_CommChannel& c) {
    return "sent " + std::to_string(SendSerialMessage(&c, kMarkerCaspRequest, "<R/>", 4));
  };
  const Attempt sendAndRecv = [](const ST_CommChannel& c) {
    ST_CommChannel channel = c;
    std::vector<char> receive(16384, 0);
    int length = -1;
    const int result = SendAndRecvMessage(&channel, "/*caspReq*/", "<R/>", 4, receive.data(), &length, true, 100);
    return std::to_string(result) + " " + receive.data();
  };
  const struct {
    const char* name;
    Attempt attempt;
    std::chrono::milliseconds wait;
    bool letGoOnceWaiting;  // the other program lets go once the opening says it waits
    std::string expected;   // "{port}" stands for the port's name
    bool saysItWaits;
  } cases[] = {
      {"an exchange, the port let go during its wait", exchange, kHangGuard, true, "held", true},
      {"an exchange, the port held for the whole wait", exchange, 100ms, false, "held elsewhere", true},
      {"a probe does not wait", probe, kHangGuard, false, "held elsewhere", false},
      {"a single write, held for the whole wait", singleWrite, 100ms, false, "held elsewhere", true},
      {"a plain send, held for the whole wait", plainSend, 100ms, false, "sent 0", true},
      {"SendAndRecvMessage, held for the whole wait", sendAndRecv, 100ms, false,
       "-1 not sent: another program holds the serial port ({port})", true},
      {"SendAndRecvMessage, the port let go during its wait", sendAndRecv, kHangGuard, true, "-1 ", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Line line;
    ASSERT_TRUE(line.ready());
    OtherProgram other(line.name());
    ASSERT_TRUE(other.holds());
    SetHeldPortWait(c.wait);
    tbtest::DebugOutputCapture said;
    const std::string waiting = "serial port " + line.name() + " is held by another program: waiting";
    std::string result;
    std::chrono::steady_clock::duration took{};
    std::thread attempt([&] {
      const auto start = std::chrono::steady_clock::now();
      result = c.attempt(line.channel());
      took = std::chrono::steady_clock::now() - start;
    });
    if (c.letGoOnceWaiting) {
      EXPECT_TRUE(tbtest::WaitUntil("the opening to wait",
                                    [&] { return said.joined().find(waiting) != std::string::npos; }));
      other.LetGo();
    }
    attempt.join();
    std::string expected = c.expected;
    if (const size_t at = expected.find("{port}"); at != std::string::npos) expected.replace(at, 6, line.name());
    EXPECT_EQ(result, expected);
    EXPECT_EQ(said.joined().find(waiting) != std::string::npos, c.saysItWaits);
    if (!c.letGoOnceWaiting) {
      EXPECT_FALSE(line.written());  // nothing reached the line
      if (c.saysItWaits) {
        EXPECT_GE(took, c.wait);  // it gave up only once the wait had passed
      }
    }
    CloseSerialPort();
  }
}

// A port that only probes used is given back when the last of them ends, without telling exchanges
// on the line that it closed; a port that an exchange or a plain send used stays open (the
// terminal's late replies and notifications come on it) until the link is closed.
TEST_F(SerialPortHold, AProbeGivesBackAPortItAloneUsedAndAnExchangesPortStays) {
  Line line;
  ASSERT_TRUE(line.ready());
  const ST_CommChannel channel = line.channel();
  std::atomic<int> linesClosed{0};
  SetLineClosedReceiver([&](const char*) { ++linesClosed; });
  const auto heldHere = [&] { return !OtherProgram(line.name()).holds(); };

  SerialUse probe, singleWrite;
  ASSERT_EQ(UseSerialPort(&channel, PortUse::kProbe, &probe), SerialClaim::kHeld);
  ASSERT_EQ(UseSerialPort(&channel, PortUse::kSingleWrite, &singleWrite), SerialClaim::kHeld);
  EXPECT_EQ(probe.port(), singleWrite.port());  // one port object, one receive thread
  probe.End();
  EXPECT_TRUE(heldHere());  // the other use keeps it
  singleWrite.End();
  EXPECT_EQ(CurrentSerial(), nullptr);
  EXPECT_FALSE(heldHere());  // given back
  EXPECT_EQ(linesClosed.load(), 0);

  const struct {
    const char* name;
    std::function<bool()> keep;  // true when it had the port
  } keepers[] = {
      {"an exchange", [&] {
         SerialUse exchange;
         return UseSerialPort(&channel, PortUse::kExchange, &exchange) == SerialClaim::kHeld;
       }},
      {"a plain send", [&] { return SendSerialMessage(&channel, kMarkerCaspRequest, "<R/>", 4) == 1; }},
      {"a plain opening", [&] { return OpenSerialPort(&channel) == 0; }},
  };
  for (const auto& keeper : keepers) {
    SCOPED_TRACE(keeper.name);
    ASSERT_TRUE(keeper.keep());
    EXPECT_TRUE(heldHere());
    // A probe on the kept port leaves it open.
    ASSERT_EQ(UseSerialPort(&channel, PortUse::kProbe, &probe), SerialClaim::kHeld);
    probe.End();
    EXPECT_NE(CurrentSerial(), nullptr);
    EXPECT_TRUE(heldHere());
    CloseSerialPort();
    EXPECT_FALSE(heldHere());
  }

  // A probe leaves this program's link on another port alone while it is used.
  SerialUse exchange, elsewhere;
  ASSERT_EQ(UseSerialPort(&channel, PortUse::kExchange, &exchange), SerialClaim::kHeld);
  Line another;
  ASSERT_TRUE(another.ready());
  const ST_CommChannel anotherChannel = another.channel();
  EXPECT_EQ(UseSerialPort(&anotherChannel, PortUse::kProbe, &elsewhere), SerialClaim::kBusyHere);
  EXPECT_FALSE(another.written());
  EXPECT_STREQ(CurrentSerial()->portName(), line.name().c_str());
  // Closing the link is told to the exchanges on the line.
  const int closedBefore = linesClosed.load();
  CloseSerialPort();
  EXPECT_TRUE(tbtest::WaitUntil("the closing to be told", [&] { return linesClosed.load() == closedBefore + 1; }));
  exchange.End();  // a use of a port object closed meanwhile changes nothing
  EXPECT_EQ(CurrentSerial(), nullptr);
}
