// Remember rules: which terminal (and optionally which of its services) serves a service type
// without asking the user. Every operation works on table remember_service; nothing is cached.
#include <mutex>
#include <string>
#include <initializer_list>
#include <string_view>

#include "runtime/log.h"
#include "runtime/process_objects.h"
#include "store/setting_db.h"
#include "store/setting_rows.h"

using namespace tb::settings;  // NOLINT: the helpers of this file's own module

namespace {

constexpr int kNoRule = -100;
constexpr int kQueryFailed = -3004;
constexpr char kDesignatedStrategy[] = "3";  // one terminal for every service type without a rule

// Column positions of "SELECT * FROM remember_service".
enum RuleColumn { kRsId, kSn, kServiceType, kPackageName, kServiceId, kScreenId, kStrategy, kCreateTime };

const std::string kSelectRules = "SELECT * FROM remember_service";
const std::string kInRuleOrder = " ORDER BY rsId;";

// The four keys a rule is matched on; only the non-empty ones form a condition.
Condition KeyCondition(const char* sn, const char* serviceType, const char* packageName, const char* serviceId) {
  Condition condition;
  if (!IsEmpty(sn)) condition.add("sn", sn);
  if (!IsEmpty(serviceType)) condition.add("serviceType", serviceType);
  if (!IsEmpty(packageName)) condition.add("packageName", packageName);
  if (!IsEmpty(serviceId)) condition.add("serviceId", serviceId);
  return condition;
}

// One output of a rule reader: which column goes into which buffer.
struct RuleOutput {
  RuleColumn column;
  tb::store::TextOut out;
};

// Reads the rules meeting condition, in rsId order, and copies the columns of the first one (or,
// with needTerminal, of the first one that names a terminal) into outputs. Returns the number of
// matching rules; -100 when there is none or the query failed.
int ReadRule(const Condition& condition, bool needTerminal, std::initializer_list<RuleOutput> outputs) {
  ResultTable rules;
  if (Query(kSelectRules + condition.where() + kInRuleOrder, condition.values, rules) != 0 || rules.rows() == 0) {
    return kNoRule;
  }
  for (int row = 0; row < rules.rows(); ++row) {
    if (needTerminal && rules.cell(row, kSn)[0] == '\0') continue;
    for (const RuleOutput& output : outputs) Put(output.out, rules.cell(row, output.column));
    break;
  }
  return rules.rows();
}

Condition Where(const char* column, const char* value) {
  Condition condition;
  condition.add(column, value);
  return condition;
}

}  // namespace

int CSettingDB::SelectAllRememberService(char*** table, int* rows, int* columns) {
  return QueryTable((kSelectRules + kInRuleOrder).c_str(), {}, table, rows, columns);
}

int CSettingDB::SelectRememberServiceUnique(const char* sn, const char* serviceType, const char* packageName,
                                            const char* serviceId) {
  Condition condition = KeyCondition(sn, serviceType, packageName, serviceId);
  ResultTable found;
  if (Query("SELECT rsId FROM remember_service" + condition.where() + " LIMIT 1;", condition.values, found) != 0) {
    return kNoRule;
  }
  return found.rows() > 0 ? 0 : kNoRule;
}

int CSettingDB::SelectRememberServiceFromServiceType(const char* serviceType, TextOut sn, TextOut packageName,
                                                     TextOut serviceId, TextOut screenId,
                                                     TextOut rememberStrategy, TextOut createTime) {
  int found = ReadRule(Where("serviceType", serviceType), false,
                       {{kSn, sn}, {kPackageName, packageName}, {kServiceId, serviceId}, {kScreenId, screenId},
                        {kStrategy, rememberStrategy}, {kCreateTime, createTime}});
  return found > 0 ? 0 : kNoRule;
}

int CSettingDB::GetRememberServiceInfoFromServiceType(const char* serviceType, TextOut sn, TextOut packageName,
                                                      TextOut serviceId, TextOut rememberStrategy) {
  int found = ReadRule(Where("serviceType", serviceType), true,
                       {{kSn, sn}, {kPackageName, packageName}, {kServiceId, serviceId}, {kStrategy, rememberStrategy}});
  return found > 0 ? 0 : kNoRule;
}

int CSettingDB::GetRememberServiceByStrategy(TextOut serviceType, TextOut sn, TextOut packageName,
                                             TextOut serviceId) {
  int found = ReadRule(Where("rememberStrategy", kDesignatedStrategy), true,
                       {{kServiceType, serviceType}, {kSn, sn}, {kPackageName, packageName}, {kServiceId, serviceId}});
  return found > 0 ? 0 : kNoRule;
}

int CSettingDB::FindRememberService(const char* serviceType, TextOut rememberStrategy, TextOut sn,
                                    TextOut packageName, TextOut serviceId) {
  const bool strategyGiven = !IsEmpty(rememberStrategy.buffer);
  Condition condition;
  if (!IsEmpty(serviceType)) condition.add("serviceType", serviceType);
  if (strategyGiven) condition.add("rememberStrategy", rememberStrategy.buffer);
  // A given strategy is an input only; an empty one receives the rule's.
  const TextOut strategyOut = strategyGiven ? TextOut{nullptr, 0} : rememberStrategy;
  return ReadRule(condition, true,
                  {{kSn, sn}, {kPackageName, packageName}, {kServiceId, serviceId}, {kStrategy, strategyOut}});
}

int CSettingDB::ClearRememberService() { return LockedWrite("DELETE FROM remember_service ;", {}); }

int CSettingDB::DeleteRememberServiceBySN(const char* sn) {
  return LockedWrite("DELETE FROM remember_service WHERE sn = ?;", {Text(sn)});
}

int CSettingDB::DeleteRememberServiceByServiceType(const char* serviceType) {
  return LockedWrite("DELETE FROM remember_service WHERE serviceType = ?;", {Text(serviceType)});
}

int CSettingDB::DeleteRememberServiceUnique(const char* sn, const char* serviceType, const char* packageName,
                                            const char* serviceId) {
  // Deletes only when the service type has a rule; an empty type matches rules with an empty type.
  ResultTable rules;
  if (Query("SELECT rsId FROM remember_service WHERE serviceType = ? LIMIT 1;", {Text(serviceType)}, rules) != 0) {
    return kQueryFailed;
  }
  if (rules.rows() == 0) return 0;
  Condition condition = KeyCondition(sn, serviceType, packageName, serviceId);
  if (condition.empty()) return 0;
  // The log line shows the keys in place so a support engineer can see what went.
  std::string shown = "DELETE FROM remember_service WHERE ";
  const char* columns[] = {"sn", "serviceType", "packageName", "serviceId"};
  const char* keys[] = {sn, serviceType, packageName, serviceId};
  bool first = true;
  for (int i = 0; i < 4; ++i) {
    if (IsEmpty(keys[i])) continue;
    shown += std::string(first ? "" : " AND ") + columns[i] + " = '" + keys[i] + "'";
    first = false;
  }
  LogPrintf("%s\n", shown.c_str());
  return LockedWrite("DELETE FROM remember_service" + condition.where() + ";", condition.values);
}

int CSettingDB::InsertRememberService(const char* sn, const char* serviceType, const char* packageName,
                                      const char* serviceId, const char* screenId, const char* rememberStrategy,
                                      const char* createTime) {
  sn = Text(sn);
  serviceType = Text(serviceType);
  packageName = Text(packageName);
  serviceId = Text(serviceId);
  screenId = Text(screenId);
  rememberStrategy = Text(rememberStrategy);
  const std::string timeText = IsEmpty(createTime) ? tb::settings::NowMillisText() : std::string(createTime);

  // Lookup and write under one hold of the write lock, so two stores of a new rule cannot both
  // insert it.
  std::lock_guard<tb::CriticalSection> hold(g_csSettingDB);
  const bool designated = std::string_view(rememberStrategy) == kDesignatedStrategy;
  ResultTable rules;
  int rc = designated
               ? Query(kSelectRules + " WHERE rememberStrategy = ?" + kInRuleOrder, {kDesignatedStrategy}, rules)
               : Query(kSelectRules + " WHERE serviceType = ?" + kInRuleOrder, {serviceType}, rules);
  if (rc != 0) return kQueryFailed;

  if (rules.rows() == 0) {
    return LockedWrite(
        "INSERT INTO remember_service (sn, serviceType, packageName, serviceId, screenId, rememberStrategy, "
        "createTime) VALUES (?, ?, ?, ?, ?, ?, ?);",
        {sn, serviceType, packageName, serviceId, screenId, rememberStrategy, timeText.c_str()});
  }

  // A rule that moves to another terminal takes the service as given: the old terminal's package
  // and service id mean nothing on the new one.
  const bool terminalChanges = Differs(rules.cell(0, kSn), sn);
  struct Change {
    const char* column;
    RuleColumn stored;
    const char* value;
    bool always;
  };
  const Change changes[] = {
      {"sn", kSn, sn, false},
      {"serviceType", kServiceType, serviceType, false},
      {"packageName", kPackageName, packageName, terminalChanges},
      {"serviceId", kServiceId, serviceId, terminalChanges},
      {"screenId", kScreenId, screenId, false},
      {"rememberStrategy", kStrategy, rememberStrategy, false},
      {"createTime", kCreateTime, timeText.c_str(), false},
  };
  Assignments set;
  for (const Change& change : changes) {
    const bool write = change.always ? std::string_view(rules.cell(0, change.stored)) != change.value
                                     : Differs(rules.cell(0, change.stored), change.value);
    if (write) set.add(change.column, change.value);
  }
  if (set.empty()) return 0;
  Values values = set.values;
  for (RuleColumn key : {kSn, kServiceType, kPackageName, kServiceId}) values.push_back(rules.cell(0, key));
  return LockedWrite("UPDATE remember_service SET " + set.text +
                         " WHERE sn = ? AND serviceType = ? AND packageName = ? AND serviceId = ?;",
                     values);
}
