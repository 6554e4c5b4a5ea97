// Both files carry exactly the tables their format declares, whatever opened them before.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

#include "runtime/process_objects.h"
#include "store/database.h"
#include "store/schema.h"
#include "store_fixture.h"

namespace {

using storetest::SecondConnection;

// The tables (no indexes) of a file as the sqlite3 shell's ".schema" prints them.
std::string ShellTableSchema(const std::string& path) {
  // The path goes to the shell in single quotes, so a folder name with blanks stays one argument.
  std::string command = std::string(TB_SQLITE3_SHELL) + " '" + path + "' .schema";
  FILE* pipe = popen(command.c_str(), "r");
  EXPECT_NE(pipe, nullptr);
  std::string output;
  char buffer[4096];
  while (pipe != nullptr && fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
  if (pipe != nullptr) pclose(pipe);
  std::istringstream lines(output);
  std::string line, tables;
  while (std::getline(lines, line)) {
    // Only lines that start a table declaration are kept, so indexes drop out. A declaration must
    // stand on one line to be compared whole.
    if (line.rfind("CREATE TABLE", 0) == 0) tables += line + "\n";
  }
  return tables;
}

std::string Golden(const char* name) { return tbtest::ReadFile(tbtest::SourceDir() + "/tests/golden/store/" + name); }

// One database file to test. Schema and lock are pointers to objects that must outlive the test
// run.
struct SchemaCase {
  const char* fileName;
  const tb::store::FileSchema* schema;
  tb::CriticalSection* writeLock;
  const char* golden;
};

class SchemaTest : public ::testing::TestWithParam<SchemaCase> {};

TEST_P(SchemaTest, NewFileHasExactlyTheDeclaredTables) {
  tbtest::TempDir dir;
  const SchemaCase& c = GetParam();
  std::string path = dir.file(c.fileName);
  { tb::store::Database db(path, c.fileName, *c.schema, *c.writeLock, nullptr); ASSERT_TRUE(db.isOpen()); }
  std::string golden = Golden(c.golden);
  // Without this check an empty golden text would equal the output for a file with no tables, and
  // the comparison below would prove nothing.
  ASSERT_FALSE(golden.empty());
  EXPECT_EQ(ShellTableSchema(path), golden);
  // WAL mode is recorded in the file itself, so a new connection that sets no mode still reports
  // it.
  EXPECT_EQ(SecondConnection(path).scalar("PRAGMA journal_mode"), "wal");

  // Opening again creates nothing and keeps the rows.
  SecondConnection(path).exec("INSERT INTO " + std::string(c.schema->tables[0].name) + " DEFAULT VALUES");
  { tb::store::Database again(path, c.fileName, *c.schema, *c.writeLock, nullptr); }
  EXPECT_EQ(ShellTableSchema(path), golden);
  // The one row put in before the second opening is still there; a table dropped and made anew
  // would count 0.
  EXPECT_EQ(SecondConnection(path).count(c.schema->tables[0].name), 1);
}

// The test's name suffix is the golden name up to its dot, "VentraTerminal.schema" giving
// VentraTerminal, because gtest allows no dot in a name.
INSTANTIATE_TEST_SUITE_P(
    BothFiles, SchemaTest,
    ::testing::Values(SchemaCase{"VentraTerminal.db", &tb::store::kTerminalDbSchema, &g_csTerminalDB, "VentraTerminal.schema"},
                      SchemaCase{"VentraSetting.db", &tb::store::kSettingDbSchema, &g_csSettingDB, "VentraSetting.schema"}),
    [](const auto& param) { return std::string(param.param.golden).substr(0, std::string(param.param.golden).find('.')); });

TEST(SchemaOlderFile, MissingTablesAreAddedAndPresentOnesKeepTheirColumns) {
  tbtest::TempDir dir;
  std::string path = dir.file("VentraTerminal.db");
  {
    // The inner scope closes this connection before CTerminalDB opens the same file.
    SecondConnection old(path);
    ASSERT_EQ(old.exec("CREATE TABLE discovered_terminal(sn char(64), model char(8), legacyColumn char(8))"), SQLITE_OK);
    ASSERT_EQ(old.exec("INSERT INTO discovered_terminal VALUES('SN1', 'M1', 'x')"), SQLITE_OK);
  }
  CTerminalDB db(path);
  SecondConnection check(path);
  // SQLite's own sqlite_ tables are left out. The 8 are the old table and the seven added beside
  // it.
  EXPECT_EQ(check.scalar("SELECT count(*) FROM sqlite_schema WHERE type = 'table' AND name NOT LIKE 'sqlite_%'"), "8");
  EXPECT_EQ(check.scalar("SELECT legacyColumn FROM discovered_terminal"), "x");
  // The word stands in the buffer so that a write by the failing reader would show.
  char model[8] = "keep";
  // The reader names a column the old table lacks: it fails cleanly and writes nothing.
  EXPECT_EQ(db.SelectDiscoverTerminalFromSN("SN1", model, nullptr, nullptr, nullptr, nullptr, nullptr), tb::store::kNoRow);
  EXPECT_STREQ(model, "keep");
}

}  // namespace
