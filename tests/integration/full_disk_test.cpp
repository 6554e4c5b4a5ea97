// Payments whose journal runs out of room: the host folder is a small tmpfs of its own (in a
// mount namespace of this test program only), and payments go to a LAN peer until the journal can
// no longer be written. Every payment either has its journal row, or was never sent and said so,
// to the host and on the log, with the full disk as the cause; no request reaches the terminal
// without its row.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "api/request_registry.h"
#include "exchange/current_terminal.h"
#include "exchange/journal.h"
#include "hostile_peers.h"
#include "runtime/log.h"
#include "store/setting_options.h"
#include "tallybrook/tallybrook.h"
#include "test_support.h"

namespace {

constexpr char kNotSent[] = "not sent: the journal cannot be written (";

// Made before main, while the program has one thread, so every thread it starts later shares the
// mount namespace with the tmpfs in it.
struct SmallDiskHost {
  std::string folder;
  std::string why;  // empty when the tmpfs is in place

  SmallDiskHost() {
    folder = tbtest::IsolatedHost().folder().path() + "/disk";
    ::mkdir(folder.c_str(), 0700);
    if (::unshare(CLONE_NEWNS) != 0) {
      why = std::string("no mount namespace: ") + std::strerror(errno);
      return;
    }
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=600k,mode=0700") != 0) {
      why = std::string("no tmpfs: ") + std::strerror(errno);
      return;
    }
    ::setenv("TALLYBROOK_HOST_DIR", folder.c_str(), 1);
  }
  ~SmallDiskHost() {
    if (why.empty()) ::umount2(folder.c_str(), MNT_DETACH);
  }
};
const SmallDiskHost g_disk;

std::mutex g_heardLock;  // guards g_heard
struct Heard {
  int results = 0;
  int errors = 0;
  std::string text;
} g_heard;

void OnError(int, const char* text) {
  std::lock_guard<std::mutex> hold(g_heardLock);
  ++g_heard.errors;
  g_heard.text = text != nullptr ? text : "";
}
void OnResult(ST_Payment_Result) {
  std::lock_guard<std::mutex> hold(g_heardLock);
  ++g_heard.results;
}
Heard TakeHeard() {
  std::lock_guard<std::mutex> hold(g_heardLock);
  Heard heard = g_heard;
  g_heard = Heard{};
  return heard;
}

bool Journalled(const std::string& exchangeId) {
  ST_CaspExchange row{};
  return GetCaspExchange(exchangeId.c_str(), &row) == 0;
}

// Everything the log wrote into folder.
std::string LogText(const tbtest::TempDir& folder) {
  std::string all;
  for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
    all += tbtest::ReadFile(entry.path().string());
  return all;
}

TEST(FullDiskTest, APaymentWithoutItsJournalRowIsNeverSent) {
  if (!g_disk.why.empty()) GTEST_SKIP() << "the small host folder cannot be made here: " << g_disk.why;
  g_settingOption = ST_SettingOption{};
  const std::string reply =
      "<?xml version=\"1.0\"?><Document><SaleToPOISvcRspn><Hdr><MsgFctn>SFSP</MsgFctn><XchgId>{{XchgId}}</XchgId>"
      "</Hdr><SvcRspn><PmtRspn/><Rspn><Rspn>SUCC</Rspn></Rspn></SvcRspn></SaleToPOISvcRspn></Document>";
  hostile::Step answer;
  answer.writes.push_back(hostile::HttpResponse(reply));
  hostile::LanPeer peer({answer});
  const std::string port = std::to_string(peer.port());
  const ST_Payment_Callback_Func callbacks = {OnError, OnResult};
  tbtest::TempDir logFolder;
  tbtest::ScopedCurrentDir inLogFolder(logFolder.path());
  SetLogEnabled(true);

  int sent = 0, notSent = 0, notSentInARow = 0;
  std::vector<std::string> notSentIds;
  for (int i = 0; i < 600 && notSentInARow < 10; ++i) {
    SCOPED_TRACE(i);
    CPayment* payment = CreatePayment();
    ASSERT_TRUE(Payment_terminalOnLan(payment, "127.0.0.1", port.c_str()));
    ASSERT_TRUE(Payment_totalAmount(payment, "1.00"));
    ASSERT_TRUE(Payment_startAsyncExchange(payment, &callbacks));
    ASSERT_TRUE(tb::WaitForRequestWorkers(std::chrono::seconds(30)));
    const Heard heard = TakeHeard();
    char exchangeId[64] = {};
    Payment_exchangeIdentification(payment, exchangeId);
    DestroyPayment(payment);
    ASSERT_EQ(1, heard.results + heard.errors);
    ASSERT_EQ(32u, strlen(exchangeId));
    if (heard.errors == 1 && heard.text.rfind(kNotSent, 0) == 0) {
      ++notSent;
      ++notSentInARow;
      notSentIds.push_back(exchangeId);
      EXPECT_NE(std::string::npos, heard.text.find("full")) << heard.text;
    } else {
      ++sent;
      notSentInARow = 0;
      EXPECT_TRUE(Journalled(exchangeId)) << exchangeId << " was answered (" << heard.text << ") without its row";
    }
  }
  SetLogEnabled(false);
  EXPECT_GT(sent, 0);
  EXPECT_GT(notSent, 0) << "the disk never filled";

  // Each refusal is on the log with its own cause, not that of a rollback with nothing left to undo.
  const std::string log = LogText(logFolder);
  for (const std::string& id : notSentIds) {
    const std::string said = "journal write failed: request of exchange " + id + " not stored: ";
    const size_t at = log.find(said);
    ASSERT_NE(std::string::npos, at) << id << " was refused without a word on the log";
    EXPECT_EQ(at + said.size(), log.find("database or disk is full", at)) << log.substr(at, log.find('\r', at) - at);
  }
  EXPECT_EQ(std::string::npos, log.find("cannot rollback")) << "a rollback after the failure was logged as failing";

  // The terminal received exactly the payments that were journalled, and none of the others.
  const std::vector<std::string> received = peer.exchangeIds();
  EXPECT_EQ(static_cast<size_t>(sent), received.size());
  for (const std::string& id : received) EXPECT_TRUE(Journalled(id)) << id << " reached the terminal without its row";
  for (const std::string& id : notSentIds) {
    EXPECT_EQ(received.end(), std::find(received.begin(), received.end(), id)) << id << " was said not sent";
  }
}

}  // namespace
