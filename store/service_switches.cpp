#include "store/service_switches.h"

#include <mutex>
#include <set>
#include <string>
#include <utility>

#include "runtime/library_residence.h"
#include "runtime/log.h"
#include "store/database.h"
#include "store/terminal_db.h"

namespace tb::store {
namespace {

// Only what the user switched off is kept, so the set grows with the user's own choices; the
// bound keeps a flood of purged terminals from growing it without end.
constexpr size_t kMaxKeptSwitches = 4096;

struct KeptSwitches {
  std::mutex lock;  // guards off
  std::set<std::pair<std::string, std::string>> off;  // (sn, serviceId) switched off when purged
};

tb::ProcessWide<KeptSwitches> g_keptSwitches;

}  // namespace

int DeleteTerminalServiceKeepingSwitches(CTerminalDB& db, const char* sn) {
  if (sn == nullptr) return db.DeleteTerminalService(sn);
  ResultTable rows;
  if (db.QueryTable("SELECT serviceId, isEnabled FROM terminal_service WHERE sn = ?;", {sn}, rows) == 0) {
    KeptSwitches& kept = *g_keptSwitches;
    std::lock_guard<std::mutex> hold(kept.lock);
    for (int i = 0; i < rows.rows(); ++i) {
      const char* isEnabled = rows.cell(i, 1);
      std::pair<std::string, std::string> key(sn, rows.cell(i, 0));
      if (isEnabled[0] == '\0' || ParseMillis(isEnabled) != 0) {
        kept.off.erase(key);
      } else if (kept.off.size() < kMaxKeptSwitches) {
        kept.off.insert(std::move(key));
      } else {
        LogPrintf("service %s of %s: switch not kept, %zu kept already\n", rows.cell(i, 0), sn, kept.off.size());
      }
    }
  }
  return db.DeleteTerminalService(sn);
}

const char* KeptServiceSwitch(const char* sn, const char* serviceId) {
  if (sn == nullptr || serviceId == nullptr) return nullptr;
  KeptSwitches& kept = *g_keptSwitches;
  std::lock_guard<std::mutex> hold(kept.lock);
  return kept.off.count({sn, serviceId}) != 0 ? "0" : nullptr;
}

void ForgetServiceSwitch(const char* sn, const char* serviceId) {
  if (sn == nullptr || serviceId == nullptr) return;
  KeptSwitches& kept = *g_keptSwitches;
  std::lock_guard<std::mutex> hold(kept.lock);
  kept.off.erase({sn, serviceId});
}

}  // namespace tb::store
