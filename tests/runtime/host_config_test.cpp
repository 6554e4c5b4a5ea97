#include "runtime/host_config.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/ini.h"
#include "runtime/log.h"
#include "test_support.h"

namespace {

// One host folder for the whole program: the folder is fixed at its first use in a process.
const tbtest::TempDir& g_hostDir = tbtest::IsolatedHost().folder();

TEST(HostFolder, IsTheOverriddenFolderWithATrailingSlash) {
  GetModuleDirectory();
  EXPECT_EQ(std::string(g_moduleDirectory), g_hostDir.path() + "/");
}

TEST(SerialNumberOutput, ParsesTheManagementToolText) {
  struct Case {
    const char* output;
    bool found;
    const char* serial;
  } cases[] = {
      {"SerialNumber  \r\r\n  AB12CD34  \r\r\n\r\r\n", true, "AB12CD34"},
      {"SerialNumber\r\nAB 12\tCD\r\n", true, "AB12\tCD"},  // blanks go, tabs stay
      {"SerialNumber  \r\n\r\n", true, ""},
      {"Caption\r\nnothing here\r\n", false, "untouched"},
  };
  for (const auto& c : cases) {
    char out[64] = "untouched";
    EXPECT_EQ(ParseSerialNumberOutput(c.output, out, sizeof out), c.found) << c.output;
    EXPECT_STREQ(out, c.serial) << c.output;
  }
  char out[64];
  std::string longOutput = "SerialNumber\n" + std::string(80, '9');
  ASSERT_TRUE(ParseSerialNumberOutput(longOutput.c_str(), out, sizeof out));
  EXPECT_EQ(std::string(out), std::string(63, '9'));
}

TEST(SerialNumber, ReadFromTheBoardSourceOrLeftForTheFallback) {
  std::string source = g_hostDir.file("board_serial");
  tbtest::WriteFile(source, "HQ 0042\n");
  SetBoardSerialSource(source.c_str());
  char out[64] = "untouched";
  ASSERT_TRUE(GetBaseboardSerialNumber(out));
  EXPECT_STREQ(out, "HQ0042");

  SetBoardSerialSource(g_hostDir.file("missing").c_str());
  char kept[64] = "untouched";
  EXPECT_FALSE(GetBaseboardSerialNumber(kept));
  EXPECT_STREQ(kept, "untouched");

  // An empty board value leaves the register to the caller's fallback; a value once set stays.
  tbtest::WriteFile(source, "   \n");
  SetBoardSerialSource(source.c_str());
  EnsureLocalSerialNumber("HKF511625376");
  char copy[64];
  CopyLocalSerialNumber(copy, sizeof copy);
  EXPECT_STREQ(copy, "HKF511625376");
  tbtest::WriteFile(source, "OTHER\n");
  EnsureLocalSerialNumber(nullptr);
  CopyLocalSerialNumber(copy, sizeof copy);
  EXPECT_STREQ(copy, "HKF511625376");
}

TEST(DebugIni, OnlyDebugEqualsOneSwitchesLoggingOn) {
  const std::string ini = g_hostDir.file("Debug.ini");
  struct Case {
    const char* contents;  // null: no file
    bool on;
  } cases[] = {
      {nullptr, false},          {"[LOG]\r\nDebug=0\r\n", false}, {"[LOG]\r\nDebug=2\r\n", false},
      {"[LOG]\r\n", false},      {"[OTHER]\r\nDebug=1\r\n", false}, {"[log]\r\n debug = 1 \r\n", true},
  };
  for (const auto& c : cases) {
    SetLogEnabled(false);
    std::remove(ini.c_str());
    if (c.contents) tbtest::WriteFile(ini, c.contents);
    ReadDebugIni();
    EXPECT_EQ(g_logEnabled.load(), c.on) << (c.contents ? c.contents : "(no file)");
  }
  // Once on, a file that says 0 changes nothing.
  tbtest::WriteFile(ini, "[LOG]\nDebug=0\n");
  ReadDebugIni();
  EXPECT_TRUE(g_logEnabled.load());
  SetLogEnabled(false);
}

TEST(SettingIni, HoldsTheLastServiceType) {
  WriteDiscoveryServiceType("Refund");
  EXPECT_NE(WriteDiscoveryServiceType("Purchase"), 0);
  EXPECT_STREQ(g_currentServiceType, "Purchase");
  EXPECT_EQ(tb::IniReadString(g_hostDir.file("setting.ini"), "DISCOVERRY", "ServiceType", ""), "Purchase");
  EXPECT_EQ(tbtest::ReadFile(g_hostDir.file("setting.ini")), "[DISCOVERRY]\r\nServiceType=Purchase\r\n");
}

// A setting.ini an older version left readable by others comes out private, even when it already
// holds the name and so is not written again.
TEST(SettingIni, AnOlderRunsReadableFileIsMadePrivate) {
  const std::string path = g_hostDir.file("setting.ini");
  std::remove(path.c_str());
  tbtest::WriteFile(path, "[DISCOVERRY]\r\nServiceType=Purchase\r\n");
  ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
  EXPECT_NE(WriteDiscoveryServiceType("Purchase"), 0);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(tbtest::ReadFile(path), "[DISCOVERRY]\r\nServiceType=Purchase\r\n");
}

// Opens of setting.ini while it lives, seen through inotify.
class SettingIniOpens {
 public:
  SettingIniOpens() : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    inotify_add_watch(fd_, g_hostDir.path().c_str(), IN_OPEN);
  }
  ~SettingIniOpens() { close(fd_); }
  int count() {
    int opens = 0;
    alignas(inotify_event) char buffer[4096];
    for (ssize_t n; (n = read(fd_, buffer, sizeof buffer)) > 0;) {
      for (char* at = buffer; at < buffer + n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(at);
        if (event->len > 0 && std::strcmp(event->name, "setting.ini") == 0) ++opens;
        at += sizeof(inotify_event) + event->len;
      }
    }
    return opens;
  }

 private:
  int fd_;
};

// Every request writes its service type; the file is read again only when it changed, and a
// change of any kind (size, modification time, a new file in its place) is seen.
TEST(SettingIni, IsReadAgainOnlyWhenTheFileChanged) {
  const std::string ini = g_hostDir.file("setting.ini");
  const std::string other = g_hostDir.file("other.ini");
  ASSERT_NE(WriteDiscoveryServiceType("Purchase"), 0);
  {
    SettingIniOpens opens;
    for (int i = 0; i < 3; ++i) EXPECT_NE(WriteDiscoveryServiceType("Purchase"), 0);
    EXPECT_EQ(opens.count(), 0);
  }
  auto modifiedAt = [](const std::string& path) {
    struct stat info {};
    stat(path.c_str(), &info);
    return info.st_mtim;
  };
  auto setModified = [](const std::string& path, timespec when) {
    const timespec times[2] = {when, when};
    utimensat(AT_FDCWD, path.c_str(), times, 0);
  };
  struct Change {
    const char* what;
    std::function<void()> make;
  };
  const Change changes[] = {
      {"edited to another length", [&] { tbtest::WriteFile(ini, "[DISCOVERRY]\r\nServiceType=Refund\r\n"); }},
      {"edited to the same length at another time",
       [&] {
         timespec earlier = modifiedAt(ini);
         earlier.tv_sec -= 1;
         tbtest::WriteFile(ini, "[DISCOVERRY]\r\nServiceType=Reversal\r\n");
         setModified(ini, earlier);
       }},
      {"replaced by another file of the same length and time",
       [&] {
         const timespec same = modifiedAt(ini);
         tbtest::WriteFile(other, "[DISCOVERRY]\r\nServiceType=Reversal\r\n");
         setModified(other, same);
         std::rename(other.c_str(), ini.c_str());
       }},
      {"removed", [&] { std::remove(ini.c_str()); }},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.what);
    ASSERT_NE(WriteDiscoveryServiceType("Purchase"), 0);
    change.make();
    ASSERT_NE(WriteDiscoveryServiceType("Purchase"), 0);
    EXPECT_EQ(tb::IniReadString(ini, "DISCOVERRY", "ServiceType", ""), "Purchase");
  }
}

// setting.ini is private, and its writing follows no link planted under a name it might use.
TEST(SettingIni, IsPrivateAndFollowsNoPlantedLink) {
  namespace fs = std::filesystem;
  tbtest::TempDir elsewhere;
  const std::string victim = elsewhere.file("victim.txt");
  tbtest::WriteFile(victim, "untouched");
  const std::string ini = g_hostDir.file("setting.ini");
  fs::remove(ini);
  fs::create_symlink(victim, ini + ".tmp");
  const mode_t previous = ::umask(0);
  EXPECT_NE(WriteDiscoveryServiceType("Refund"), 0);
  ::umask(previous);
  EXPECT_EQ(fs::status(ini).permissions(), fs::perms(0600));
  EXPECT_EQ(tbtest::ReadFile(victim), "untouched");

  // A link in the file's own place is replaced by the new file, not written through.
  fs::remove(ini);
  fs::create_symlink(victim, ini);
  EXPECT_NE(WriteDiscoveryServiceType("Purchase"), 0);
  EXPECT_EQ(tbtest::ReadFile(victim), "untouched");
  EXPECT_FALSE(fs::is_symlink(ini));
  EXPECT_EQ(tb::IniReadString(ini, "DISCOVERRY", "ServiceType", ""), "Purchase");
  EXPECT_EQ(fs::status(ini).permissions(), fs::perms(0600));
  fs::remove(ini + ".tmp");
  for (const auto& entry : fs::directory_iterator(g_hostDir.path())) {
    EXPECT_EQ(std::string::npos, entry.path().filename().string().find(".tmp")) << entry.path();
  }
}

}  // namespace
