// Helpers shared by the row operations of CSettingDB: bound queries and locked writes on the
// settings file, and the few text rules every operation uses.
#pragma once

#include <string>
#include <vector>

#include "store/database.h"

namespace tb::settings {

using tb::store::ResultTable;
using Values = std::vector<const char*>;

// A bound query on the settings file: 0, or -3004 when it failed (logged by the core).
int Query(const std::string& sql, tb::store::SqlArgs values, ResultTable& out);
// One write statement in its own transaction under g_csSettingDB; its SQLite code.
int LockedWrite(const std::string& sql, tb::store::SqlArgs values);

// A host may pass null for a text; it counts as empty.
inline const char* Text(const char* text) { return text != nullptr ? text : ""; }
inline bool IsEmpty(const char* text) { return text == nullptr || text[0] == '\0'; }

// The change test of a store: a non-empty input that differs from the stored text as a whole.
bool Differs(const char* stored, const char* input);

// Copies a value into a caller's buffer, cut to fit; a null buffer is skipped.
void Put(const tb::store::TextOut& out, const char* value);

// The current time as decimal milliseconds since 1970.
std::string NowMillisText();

// "a = ? AND b = ?" over fixed column names; the values are bound in the same order.
struct Condition {
  std::string text;
  Values values;
  void add(const char* column, const char* value);
  bool empty() const { return values.empty(); }
  std::string where() const { return empty() ? std::string() : " WHERE " + text; }
};

// "a = ?, b = ?" for an UPDATE, with its values.
struct Assignments {
  std::string text;
  Values values;
  void add(const char* column, const char* value);
  bool empty() const { return values.empty(); }
};

}  // namespace tb::settings
