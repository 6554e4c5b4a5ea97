// One host folder for the whole test program (the settings file is opened once per process), and
// a fixture that empties the settings tables and the in-memory state before each test.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "store/setting_db.h"

namespace tbtest {

class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  static CSettingDB& db() { return *CSettingDB::GetInstance(); }
  // Rows of a settings table (a bound-free count query).
  static int CountRows(const char* table);
  // The stored text of one cell, "" when there is no such row.
  static std::string StoredText(const std::string& sql, const char* key);
};

}  // namespace tbtest
