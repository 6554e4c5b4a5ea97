#include <array>
#include <string>

#include "settings_fixture.h"

namespace tbtest {
namespace {

using LocalSettingRowTest = SettingsTest;

using Row = std::array<std::string, kLocalSettingColumnCount>;

int Save(const Row& row) {
  const char* values[kLocalSettingColumnCount];
  for (int i = 0; i < kLocalSettingColumnCount; ++i) values[i] = row[i].c_str();
  return CSettingDB::GetInstance()->InsertLocalSetting(values);
}

// The 20 values after mySn, through one of the two readers.
template <typename Reader>
std::array<std::string, kLocalSettingColumnCount - 1> Read(Reader reader, const char* mySn, int* rc) {
  char buffers[kLocalSettingColumnCount - 1][64];
  CSettingDB::TextOut outputs[kLocalSettingColumnCount - 1];
  for (int i = 0; i < kLocalSettingColumnCount - 1; ++i) {
    std::snprintf(buffers[i], sizeof buffers[i], "before%d", i);
    outputs[i] = {buffers[i], kLocalSettingWidths[i + 1]};
  }
  *rc = (CSettingDB::GetInstance()->*reader)(mySn, outputs);
  std::array<std::string, kLocalSettingColumnCount - 1> values;
  for (int i = 0; i < kLocalSettingColumnCount - 1; ++i) values[i] = buffers[i];
  return values;
}

Row FullRow() {
  Row row;
  for (int i = 0; i < kLocalSettingColumnCount; ++i) row[i] = "v" + std::to_string(i);
  row[0] = "REG-1";
  row[2] = "COM3";
  return row;
}

TEST_F(LocalSettingRowTest, FirstSaveInsertsAndBothReadersAgree) {
  Row row{};
  row[0] = "REG-1";
  row[1] = "2";
  row[20] = std::string(40, 't');  // transactionId is 32 wide
  ASSERT_EQ(0, Save(row));
  EXPECT_EQ(1, CountRows("local_setting"));
  int rc = 1;
  auto selected = Read(&CSettingDB::SelectLocalSettingFromSN, "REG-1", &rc);
  EXPECT_EQ(0, rc);
  auto got = Read(&CSettingDB::GetLocalSetting, "REG-1", &rc);
  EXPECT_EQ(0, rc);
  EXPECT_EQ(selected, got);
  EXPECT_EQ("2", got[0]);
  for (int i = 1; i < 19; ++i) EXPECT_EQ("", got[i]) << i;
  EXPECT_EQ(std::string(31, 't'), got[19]);
}

TEST_F(LocalSettingRowTest, LaterSavesChangeOnlyNonEmptyDifferingValues) {
  ASSERT_EQ(0, Save(FullRow()));
  Row sparse{};
  sparse[0] = "REG-1";
  sparse[9] = "SN-NEW";
  ASSERT_EQ(0, Save(sparse));
  EXPECT_EQ(0, Save(sparse));  // nothing left to change

  int rc = 1;
  auto got = Read(&CSettingDB::GetLocalSetting, "REG-1", &rc);
  ASSERT_EQ(0, rc);
  EXPECT_EQ("COM3", got[1]);
  EXPECT_EQ("SN-NEW", got[8]);
  EXPECT_EQ("v20", got[19]);

  // Whole texts are compared: a port name that begins the stored one replaces it.
  for (const char* port : {"COM10", "COM1", "COM10"}) {
    Row portOnly{};
    portOnly[0] = "REG-1";
    portOnly[2] = port;
    ASSERT_EQ(0, Save(portOnly));
    EXPECT_EQ(port, Read(&CSettingDB::GetLocalSetting, "REG-1", &rc)[1]);
  }
  EXPECT_EQ(1, CountRows("local_setting"));
}

TEST_F(LocalSettingRowTest, MissingRowLeavesEveryBufferAlone) {
  ASSERT_EQ(0, Save(FullRow()));
  int rc = 0;
  auto got = Read(&CSettingDB::SelectLocalSettingFromSN, "REG-2", &rc);
  EXPECT_EQ(-100, rc);
  for (int i = 0; i < kLocalSettingColumnCount - 1; ++i) EXPECT_EQ("before" + std::to_string(i), got[i]);
}

}  // namespace
}  // namespace tbtest
