/*
 * Keeps the process-wide option record and the rows of table setting in step. Loading fills a
 * local copy through the database reads and then stores it whole under g_settingOptionLock; a
 * single text option goes the other way, first into the record and then into its row. Static
 * tables pair keys with fields, so loading, lookup and the fit test share one list for the
 * remembered texts. Two locks are in play, g_settingOptionLock for the record and g_csSettingDB
 * for lookup-then-write, and no code here holds both at once.
 */
#include "store/setting_options.h"

#include <cstddef>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/text.h"
#include "runtime/log.h"
#include "runtime/process_objects.h"
#include "store/setting_db.h"
#include "store/setting_rows.h"

using namespace tb::settings;  // NOLINT: the helpers of this file's own module

ST_SettingOption g_settingOption{};
std::mutex g_settingOptionLock;

ST_SettingOption SettingOptionsSnapshot() {
  std::lock_guard<std::mutex> hold(g_settingOptionLock);
  return g_settingOption;
}

namespace {

constexpr char kDefaultRememberStrategy[] = "3";

// The flags and texts of the record, in the order the loader reads them.
struct FlagOption {
  const char* key;
  bool ST_SettingOption::*field;
};
struct TextOption {
  const char* key;
  // Added to the start of the record as a byte offset and written as text, so a listed field has
  // to be a char array.
  size_t offset;  // of the field in ST_SettingOption
  size_t width;
};

const FlagOption kLeadingFlags[] = {
    {"SHOW_SETTING", &ST_SettingOption::showSetting},
    {"SHOW_REMEMBER", &ST_SettingOption::showRemember},
    {"CLEAR_REMEMBER", &ST_SettingOption::clearRemember},
};
const FlagOption kTrailingFlags[] = {
    {"SHOW_ROUTE", &ST_SettingOption::showRoute},
    {"USB_ONE_TO_ONE", &ST_SettingOption::usbOneToOne},
};

#define TB_TEXT_OPTION(key, field) {key, offsetof(ST_SettingOption, field), sizeof(ST_SettingOption::field)}
const TextOption kTextOptions[] = {
    TB_TEXT_OPTION("REMEMBER_SERVICE", rememberService),
    TB_TEXT_OPTION("REMEMBER_ADDRESS_IP", rememberAddressIp),
    TB_TEXT_OPTION("REMEMBER_NET_ADDRESS_PORT", rememberNetAddressPort),
    TB_TEXT_OPTION("REMEMBER_UART_ADDRESS_PORT", rememberUartAddressPort),
    TB_TEXT_OPTION("REMEMBER_USB_ADDRESS_PORT", rememberUsbAddressPort),
    TB_TEXT_OPTION("REMEMBER_ADDRESS_BLUETOOTH", rememberAddressBluetooth),
};
#undef TB_TEXT_OPTION

const tb::store::UpsertColumn kSettingColumns[] = {{"key"}, {"value"}};
const size_t kSettingKey[] = {0};
const tb::store::UpsertTable kSettingTable = {"setting", kSettingColumns, 2, kSettingKey, 1, false};

const std::string kSelectByKey = "SELECT value FROM setting WHERE \"key\" = ?;";

// The zeroed buffer makes a missing row and an empty value look alike: GetSetting leaves it
// untouched on -100, so ParseSettingFlag sees empty text and gives whenEmpty. The flag is
// therefore written on failure too, and only the return code tells the two apart.
int ReadFlag(const char* key, bool whenEmpty, bool* flag) {
  char value[128] = {};
  int rc = CSettingDB::GetInstance()->GetSetting(key, {value, sizeof value});
  if (flag != nullptr) *flag = ParseSettingFlag(value, whenEmpty);
  return rc;
}

}  // namespace

// -100 covers both a failed query and a key without a row. In both cases value keeps its old
// content, which LoadSettingOptionsInto relies on for its text fields.
int CSettingDB::GetSetting(const char* key, TextOut value) {
  ResultTable found;
  if (Query(kSelectByKey, {Text(key)}, found) != 0 || found.rows() == 0) return -100;
  Put(value, found.cell(0, 0));
  return 0;
}

int CSettingDB::SetSetting(const char* key, const char* value) {
  const char* pair[] = {Text(key), Text(value)};
  return db_.Upsert(kSettingTable, tb::store::SqlArgs(pair, 2));
}

int CSettingDB::StoreSetting(const char* key, const char* value) {
  key = Text(key);
  value = Text(value);
  std::lock_guard<tb::CriticalSection> hold(g_csSettingDB);  // lookup and write as one
  ResultTable found;
  if (Query(kSelectByKey, {key}, found) != 0) return -3004;
  // LockedWrite enters g_csSettingDB again on this thread, so that lock has to be re-entrant.
  if (found.rows() == 0) return LockedWrite("INSERT INTO setting (\"key\", value) VALUES (?, ?);", {key, value});
  // An unchanged value costs one read and no write.
  if (std::strcmp(found.cell(0, 0), value) == 0) return 0;
  return LockedWrite("UPDATE setting SET value = ? WHERE \"key\" = ?;", {value, key});
}

int CSettingDB::ClearSetting() { return LockedWrite("DELETE FROM setting ;", {}); }

// The match is exact: "True" and "1" come out false, not whenEmpty.
bool ParseSettingFlag(const char* text, bool whenEmpty) {
  if (text == nullptr || text[0] == '\0') return whenEmpty;
  return std::strcmp(text, "true") == 0 || std::strcmp(text, "TRUE") == 0;
}

int SetSettingValue(const char* key, const char* value) { return CSettingDB::GetInstance()->SetSetting(key, value); }

int GetSettingValue(const char* key, char* value, size_t size) {
  return CSettingDB::GetInstance()->GetSetting(key, {value, size});
}

int GetSettingFlag(const char* key, bool* flag) { return ReadFlag(key, true, flag); }

int GetAllowDeviceList(bool* flag) { return ReadFlag(kAllowDeviceListKey, false, flag); }

// REMEMBER_STRATEGY is not in the list, so it gets width 0 and SetTextOption refuses it.
TextOptionField FindTextOption(const char* key) {
  if (key == nullptr) return {0, 0};
  for (const TextOption& option : kTextOptions) {
    if (std::strcmp(option.key, key) == 0) return {option.offset, option.width};
  }
  return {0, 0};
}

bool TextOptionFits(const char* key, const char* value) {
  const TextOptionField option = FindTextOption(key);
  // Strictly less leaves room for the terminator: REMEMBER_USB_ADDRESS_PORT is 16 wide, so 15
  // bytes fit and 16 do not.
  return option.width != 0 && value != nullptr && strnlen(value, option.width) < option.width;
}

bool SetTextOption(const char* key, const char* value) {
  if (!TextOptionFits(key, value)) return false;
  const TextOptionField option = FindTextOption(key);
  // The record's lock is released when this call returns, before the store call below.
  ChangeSettingOptions([&](ST_SettingOption& options) {
    tb::StoreWholeText(reinterpret_cast<char*>(&options) + option.offset, option.width, option.width, value);
  });
  if (int rc = CSettingDB::GetInstance()->StoreSetting(key, value); rc != 0) {
    LogPrintf("StoreSetting(%s) failed (%d)\n", key, rc);
  }
  return true;
}

void LoadSettingOptionsInto(ST_SettingOption& record) {
  GetAllowDeviceList(&record.allowDeviceList);
  for (const FlagOption& option : kLeadingFlags) GetSettingFlag(option.key, &(record.*option.field));
  GetSettingValue("REMEMBER_STRATEGY", record.rememberStrategy);
  // Reached when the row holds empty text, or when there is no row and the field was empty before.
  // The copy takes the digit and its terminator, 2 bytes.
  if (record.rememberStrategy[0] == '\0') {
    std::memcpy(record.rememberStrategy, kDefaultRememberStrategy, sizeof kDefaultRememberStrategy);
  }
  for (const TextOption& option : kTextOptions)
    GetSettingValue(option.key, reinterpret_cast<char*>(&record) + option.offset, option.width);
  for (const FlagOption& option : kTrailingFlags) GetSettingFlag(option.key, &(record.*option.field));
}

void LoadSettingOptions() {
  // Starting from the current record rather than a blank one keeps the text fields whose key has
  // no row.
  ST_SettingOption loaded = SettingOptionsSnapshot();
  LoadSettingOptionsInto(loaded);
  ChangeSettingOptions([&](ST_SettingOption& options) { options = loaded; });
}
