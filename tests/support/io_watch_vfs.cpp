#include "io_watch_vfs.h"

#include <cstring>

namespace tbtest {
namespace {

sqlite3_vfs* g_real = nullptr;

// A file opened through the watch: the real file's structure follows this one in the same
// allocation (szOsFile covers both).
struct WatchedFile {
  sqlite3_file base;
  bool main;
  std::string* path;
  sqlite3_file* real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
};

WatchedFile* Watched(sqlite3_file* file) { return reinterpret_cast<WatchedFile*>(file); }

int Close(sqlite3_file* f) {
  const int rc = Watched(f)->real()->pMethods->xClose(Watched(f)->real());
  delete Watched(f)->path;
  return rc;
}
int Read(sqlite3_file* f, void* b, int n, sqlite3_int64 o) { return Watched(f)->real()->pMethods->xRead(Watched(f)->real(), b, n, o); }
int Write(sqlite3_file* f, const void* b, int n, sqlite3_int64 o) {
  if (Watched(f)->main) IoWatch::Install().NoteMainWrite(*Watched(f)->path);
  if (IoWatch::Install().BeyondRoom(*Watched(f)->path, o + n)) return SQLITE_FULL;
  return Watched(f)->real()->pMethods->xWrite(Watched(f)->real(), b, n, o);
}
int Truncate(sqlite3_file* f, sqlite3_int64 s) { return Watched(f)->real()->pMethods->xTruncate(Watched(f)->real(), s); }
int Sync(sqlite3_file* f, int flags) {
  IoWatch::Install().NoteSync(*Watched(f)->path);
  return Watched(f)->real()->pMethods->xSync(Watched(f)->real(), flags);
}
int FileSize(sqlite3_file* f, sqlite3_int64* s) { return Watched(f)->real()->pMethods->xFileSize(Watched(f)->real(), s); }
int Lock(sqlite3_file* f, int l) { return Watched(f)->real()->pMethods->xLock(Watched(f)->real(), l); }
int Unlock(sqlite3_file* f, int l) { return Watched(f)->real()->pMethods->xUnlock(Watched(f)->real(), l); }
int CheckReserved(sqlite3_file* f, int* r) { return Watched(f)->real()->pMethods->xCheckReservedLock(Watched(f)->real(), r); }
int FileControl(sqlite3_file* f, int op, void* a) { return Watched(f)->real()->pMethods->xFileControl(Watched(f)->real(), op, a); }
int SectorSize(sqlite3_file* f) { return Watched(f)->real()->pMethods->xSectorSize(Watched(f)->real()); }
int Characteristics(sqlite3_file* f) { return Watched(f)->real()->pMethods->xDeviceCharacteristics(Watched(f)->real()); }
int ShmMap(sqlite3_file* f, int i, int s, int e, void volatile** p) { return Watched(f)->real()->pMethods->xShmMap(Watched(f)->real(), i, s, e, p); }
int ShmLock(sqlite3_file* f, int o, int n, int fl) { return Watched(f)->real()->pMethods->xShmLock(Watched(f)->real(), o, n, fl); }
void ShmBarrier(sqlite3_file* f) { Watched(f)->real()->pMethods->xShmBarrier(Watched(f)->real()); }
int ShmUnmap(sqlite3_file* f, int d) { return Watched(f)->real()->pMethods->xShmUnmap(Watched(f)->real(), d); }
int Fetch(sqlite3_file* f, sqlite3_int64 o, int n, void** p) { return Watched(f)->real()->pMethods->xFetch(Watched(f)->real(), o, n, p); }
int Unfetch(sqlite3_file* f, sqlite3_int64 o, void* p) { return Watched(f)->real()->pMethods->xUnfetch(Watched(f)->real(), o, p); }

const sqlite3_io_methods kMethods = {3,       Close,     Read,     Write,     Truncate,    Sync,       FileSize,
                                     Lock,    Unlock,    CheckReserved,      FileControl, SectorSize, Characteristics,
                                     ShmMap,  ShmLock,   ShmBarrier,         ShmUnmap,    Fetch,      Unfetch};

int Open(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* outFlags) {
  WatchedFile* watched = Watched(file);
  watched->base.pMethods = nullptr;
  const int rc = g_real->xOpen(g_real, name, watched->real(), flags, outFlags);
  if (rc != SQLITE_OK || watched->real()->pMethods == nullptr) return rc;
  watched->main = (flags & SQLITE_OPEN_MAIN_DB) != 0;
  watched->path = new std::string(name != nullptr ? name : "");
  watched->base.pMethods = &kMethods;
  IoWatch::Install().NoteOpen(*watched->path);
  return rc;
}

int Delete(sqlite3_vfs*, const char* n, int s) { return g_real->xDelete(g_real, n, s); }
int Access(sqlite3_vfs*, const char* n, int f, int* r) { return g_real->xAccess(g_real, n, f, r); }
int FullPathname(sqlite3_vfs*, const char* n, int size, char* out) { return g_real->xFullPathname(g_real, n, size, out); }
void* DlOpen(sqlite3_vfs*, const char* n) { return g_real->xDlOpen(g_real, n); }
void DlError(sqlite3_vfs*, int n, char* m) { g_real->xDlError(g_real, n, m); }
void (*DlSym(sqlite3_vfs*, void* h, const char* s))(void) { return g_real->xDlSym(g_real, h, s); }
void DlClose(sqlite3_vfs*, void* h) { g_real->xDlClose(g_real, h); }
int Randomness(sqlite3_vfs*, int n, char* out) { return g_real->xRandomness(g_real, n, out); }
int Sleep(sqlite3_vfs*, int us) { return g_real->xSleep(g_real, us); }
int CurrentTime(sqlite3_vfs*, double* t) { return g_real->xCurrentTime(g_real, t); }
int LastError(sqlite3_vfs*, int n, char* m) { return g_real->xGetLastError(g_real, n, m); }
int CurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* t) { return g_real->xCurrentTimeInt64(g_real, t); }

sqlite3_vfs g_watch;

}  // namespace

IoWatch& IoWatch::Install() {
  static IoWatch* watch = [] {
    g_real = sqlite3_vfs_find(nullptr);
    g_watch = sqlite3_vfs{2,      static_cast<int>(sizeof(WatchedFile)) + g_real->szOsFile,
                          g_real->mxPathname, nullptr, "tallybrook-io-watch", nullptr, Open, Delete, Access,
                          FullPathname, DlOpen, DlError, DlSym, DlClose, Randomness, Sleep, CurrentTime, LastError,
                          CurrentTimeInt64, nullptr, nullptr, nullptr};
    auto* created = new IoWatch;
    sqlite3_vfs_register(&g_watch, 1);
    return created;
  }();
  return *watch;
}

int IoWatch::syncs(const std::string& path) {
  std::lock_guard<std::mutex> hold(lock_);
  return static_cast<int>(syncs_.count(path));
}

bool IoWatch::opened(const std::string& path) {
  std::lock_guard<std::mutex> hold(lock_);
  return opened_.count(path) > 0;
}

std::set<std::thread::id> IoWatch::mainWriters(const std::string& path) {
  std::lock_guard<std::mutex> hold(lock_);
  std::set<std::thread::id> writers;
  for (const auto& write : mainWrites_)
    if (write.first == path) writers.insert(write.second);
  return writers;
}

void IoWatch::Reset() {
  std::lock_guard<std::mutex> hold(lock_);
  syncs_.clear();
  mainWrites_.clear();
}

void IoWatch::LimitRoom(const std::string& path, long long bytes) {
  std::lock_guard<std::mutex> hold(lock_);
  if (bytes < 0) {
    rooms_.erase(path);
  } else {
    rooms_[path] = bytes;
  }
}

bool IoWatch::BeyondRoom(const std::string& path, long long end) {
  std::lock_guard<std::mutex> hold(lock_);
  const auto room = rooms_.find(path);
  return room != rooms_.end() && end > room->second;
}

void IoWatch::NoteOpen(const std::string& path) {
  std::lock_guard<std::mutex> hold(lock_);
  opened_.insert(path);
}

void IoWatch::NoteSync(const std::string& path) {
  std::unique_lock<std::mutex> hold(lock_);
  syncs_.insert(path);
  if (heldSyncs_.empty() || heldSyncs_ != path) return;
  ++syncsWaiting_;
  syncsChanged_.notify_all();
  syncsChanged_.wait(hold, [&] { return heldSyncs_ != path; });
  --syncsWaiting_;
}

void IoWatch::HoldSyncs(const std::string& path) {
  std::lock_guard<std::mutex> hold(lock_);
  heldSyncs_ = path;
}

void IoWatch::ReleaseSyncs() {
  std::lock_guard<std::mutex> hold(lock_);
  heldSyncs_.clear();
  syncsChanged_.notify_all();
}

bool IoWatch::WaitSyncHeld(std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> hold(lock_);
  return syncsChanged_.wait_for(hold, limit, [&] { return syncsWaiting_ > 0; });
}

void IoWatch::NoteMainWrite(const std::string& path) {
  std::lock_guard<std::mutex> hold(lock_);
  mainWrites_.insert({path, std::this_thread::get_id()});
}

}  // namespace tbtest
