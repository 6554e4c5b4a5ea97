// The format of the two database files: their names, the tables of each in creation order, and
// the lookup indexes that keep a row's lookup by its logical key fast on a large file.
#pragma once

#include <cstddef>

namespace tb::store {

inline constexpr const char kTerminalDbFileName[] = "VentraTerminal.db";
inline constexpr const char kSettingDbFileName[] = "VentraSetting.db";

// One table: its name and the statement that creates it when it is missing. Existing tables are
// never altered, whatever columns they hold.
struct TableSchema {
  const char* name;
  const char* createSql;
};

// A file's tables in creation order, then the indexes created after them. An index changes no
// table: older files get it on their next open, and nothing depends on it being there.
struct FileSchema {
  const TableSchema* tables;
  size_t tableCount;
  const char* const* indexSql;
  size_t indexCount;
};

extern const FileSchema kTerminalDbSchema;  // VentraTerminal.db: seven tables
extern const FileSchema kSettingDbSchema;   // VentraSetting.db: four tables

}  // namespace tb::store
