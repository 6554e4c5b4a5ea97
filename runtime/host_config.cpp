#include "runtime/host_config.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>

#include "platform/debug_output.h"
#include "platform/host.h"
#include "platform/ini.h"
#include "platform/private_file.h"
#include "platform/text.h"
#include "runtime/log.h"

char g_moduleDirectory[260];
char g_localSN[64];
char g_currentServiceType[256];

namespace {
std::once_flag g_moduleDirectoryOnce;
std::mutex g_localSNLock;          // guards every write and guarded read of g_localSN
std::mutex g_boardSourceLock;      // guards BoardSerialSource()
// Built on first use: the discovery object reads the serial number while the library loads,
// possibly before this file's objects are built.
std::string& BoardSerialSource() {
  static std::string source = "/sys/class/dmi/id/board_serial";
  return source;
}
std::mutex g_serviceTypeLock;      // guards g_currentServiceType and this process's writes of setting.ini

// What setting.ini held when this process last read or wrote it, and the file as it stood then.
// Every request writes its service type there; while the file is unchanged (same identity, size
// and modification time) and already holds the name, it is neither read nor written again.
struct SettingIniMemory {
  bool known = false;
  struct stat file {};
  std::string serviceType;
};
SettingIniMemory& SettingIni() {  // guarded by g_serviceTypeLock
  static SettingIniMemory memory;
  return memory;
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}
}  // namespace

void GetModuleDirectory() {
  std::call_once(g_moduleDirectoryOnce, [] {
    std::string dir = tb::HostProgramDirectory();
    // A folder that does not fit is left empty rather than cut: a cut path names another folder.
    if (dir.size() < sizeof g_moduleDirectory) tb::CopyText(g_moduleDirectory, dir);
  });
}

void ReadDebugIni() {
  if (g_logEnabled.load()) return;
  GetModuleDirectory();
  std::string path = std::string(g_moduleDirectory) + "Debug.ini";
  if (!tb::FileExists(path)) return;
  if (tb::IniReadInt(path, "LOG", "Debug", 0) == 1) SetLogEnabled(true);
}

void ReadDebugIniAtFirstCall() {
  static std::once_flag once;
  std::call_once(once, ReadDebugIni);
}

int WriteDiscoveryServiceType(const char* serviceTypeName) {
  GetModuleDirectory();
  std::lock_guard<std::mutex> guard(g_serviceTypeLock);
  std::memset(g_currentServiceType, 0, sizeof g_currentServiceType);
  tb::CopyText(g_currentServiceType, serviceTypeName);
  std::string path = std::string(g_moduleDirectory) + "setting.ini";
  SettingIniMemory& memory = SettingIni();
  struct stat now {};
  const bool exists = ::lstat(path.c_str(), &now) == 0;
  const bool remembered = exists && memory.known && SameFile(now, memory.file);
  if (remembered && memory.serviceType == g_currentServiceType) return 1;
  // A file this process has not seen yet (one an older version left readable by others) is made
  // private, even when it already holds the name and is not written.
  if (exists && !remembered && !tb::MakeFilePrivate(path)) LogPrintf("%s could not be made private\n", path.c_str());
  memory.known = false;
  if (!tb::IniWriteString(path, "DISCOVERRY", "ServiceType", g_currentServiceType)) return 0;
  if (::lstat(path.c_str(), &memory.file) == 0) {
    memory.known = true;
    memory.serviceType = g_currentServiceType;
  }
  return 1;
}

void SetCurrentServiceType(const char* serviceTypeName) {
  std::lock_guard<std::mutex> guard(g_serviceTypeLock);
  std::memset(g_currentServiceType, 0, sizeof g_currentServiceType);
  tb::CopyText(g_currentServiceType, serviceTypeName);
}

void CopyCurrentServiceType(char* out, size_t outSize) {
  std::lock_guard<std::mutex> guard(g_serviceTypeLock);
  tb::CopyText(out, outSize, tb::FieldView(g_currentServiceType));
}

bool ParseSerialNumberOutput(const char* text, char* out, size_t outSize) {
  if (text == nullptr || out == nullptr || outSize == 0) return false;
  const char* found = std::strstr(text, "SerialNumber");
  if (found == nullptr) return false;
  size_t limit = outSize - 1 < 63 ? outSize - 1 : 63;
  size_t n = 0;
  for (const char* p = found + std::strlen("SerialNumber"); *p && n < limit; ++p) {
    if (*p == ' ' || *p == '\r' || *p == '\n') continue;
    out[n++] = *p;
  }
  out[n] = '\0';
  return true;
}

void SetBoardSerialSource(const char* path) {
  std::lock_guard<std::mutex> guard(g_boardSourceLock);
  BoardSerialSource() = path ? path : "";
}

bool GetBaseboardSerialNumber(char* out) {
  std::string source;
  {
    std::lock_guard<std::mutex> guard(g_boardSourceLock);
    source = BoardSerialSource();
  }
  std::ifstream in(source, std::ios::binary);
  if (!in) {
    LogPrintf("Fail to read %s\n", source.c_str());
    return false;
  }
  char buffer[1001] = {};
  in.read(buffer, 1000);
  // The file holds the bare value; it is read as the management tool's output would present it.
  std::string text = std::string("SerialNumber\r\n") + buffer;
  tb::DebugOutput("BoisID1:" + text);
  LogPrintf("BoisID1:%s", text.c_str());
  char parsed[64] = {};
  if (!ParseSerialNumberOutput(text.c_str(), parsed, sizeof parsed)) {
    LogPrintf("can't find SerialNumber");
    return false;
  }
  std::memcpy(out, parsed, sizeof parsed);
  tb::DebugOutput(std::string("BoisID2:") + parsed);
  LogPrintf("BoisID2:%s", parsed);
  return true;
}

void EnsureLocalSerialNumber(const char* fallback) {
  std::lock_guard<std::mutex> guard(g_localSNLock);
  if (g_localSN[0] != '\0') return;
  char serial[64] = {};
  if (GetBaseboardSerialNumber(serial) && serial[0] != '\0') {
    std::memcpy(g_localSN, serial, sizeof serial);
  } else if (fallback != nullptr) {
    tb::CopyText(g_localSN, fallback);
  }
}

void CopyLocalSerialNumber(char* out, size_t outSize) {
  std::lock_guard<std::mutex> guard(g_localSNLock);
  tb::CopyText(out, outSize, g_localSN);
}
