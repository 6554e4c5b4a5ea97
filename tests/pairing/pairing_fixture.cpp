/*
 * Backs the pairing tests by giving both sides the same secrets: one set of constants goes into
 * the host's configuration file and, as JSON members, to the simulated terminal. Other helpers
 * then read back what each side produced, from the terminal's JSON, the database rows and the raw
 * files. Tests write the constants before pairing and remove them afterwards.
 */
#include "pairing_fixture.h"

#include <cjson/cJSON.h>

#include <cstdio>
#include <filesystem>

#include "../link/sim_terminal.h"
#include "pairing/pairing_session.h"
#include "runtime/host_config.h"
#include "runtime/log.h"
#include "store/terminal_db.h"

namespace pairingtest {

namespace {

std::string ConfPath() {
  GetModuleDirectory();
  return std::string(g_moduleDirectory) + kInstallationConstantsFile;
}

std::string TestConstantsText() {
  std::string text = DefaultInstallationConstantsText();
  // Each value is overwritten in place, so the default text must hold every label followed by a
  // value of the same length: "MasterKey=" is 10 characters, then 64 hex digits.
  text.replace(text.find("MasterKey=") + 10, 64, kMasterKeyHex);
  text.replace(text.find("DataKeyMask=") + 12, 2, kDataMaskHex);
  text.replace(text.find("HmacKeyMask=") + 12, 2, kHmacMaskHex);
  return text;
}

}  // namespace

InstallationConstants TestConstants() {
  InstallationConstants constants{};
  std::string error;
  EXPECT_TRUE(ParseInstallationConstants(TestConstantsText(), &constants, &error)) << error;
  return constants;
}

void WriteTestConstants() {
  std::remove(ConfPath().c_str());
  tbtest::WriteFile(ConfPath(), TestConstantsText());
}

void RemoveTestConstants() { std::remove(ConfPath().c_str()); }

std::string SimConstants() {
  return std::string("\"master_key\":\"") + kMasterKeyHex + "\",\"data_mask\":\"" + kDataMaskHex +
         "\",\"hmac_mask\":\"" + kHmacMaskHex + "\"";
}

std::string SimKnownAnswers(const std::string& inputs) {
  tbtest::TempDir dir;
  const std::string file = dir.file("kat.json");
  tbtest::WriteFile(file, inputs);
  const std::string command = linktest::PythonProgram() + " " + linktest::SimScript() + " pairing --kat " + file;
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t n = 0;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    // Waits for the simulator to exit, while dir still keeps its input file in place.
    pclose(pipe);
  }
  return out;
}

// Unparsable text, a missing member and a number all give "", since cJSON's lookups accept null.
std::string Member(const std::string& json, const char* name) {
  cJSON* root = cJSON_Parse(json.c_str());
  std::string value;
  const cJSON* item = cJSON_GetObjectItemCaseSensitive(root, name);
  if (cJSON_IsString(item)) value = item->valuestring;
  else if (cJSON_IsBool(item)) value = cJSON_IsTrue(item) ? "true" : "false";
  // The tree owns item and its text, so value is copied before this.
  cJSON_Delete(root);
  return value;
}

StoredPairing StoredPairingOf(const std::string& sn) {
  StoredPairing s;
  CTerminalDB* db = CTerminalDB::GetInstance();
  char status[16] = {}, authType[16] = {}, support[16] = {}, time[32] = {};
  if (db->SelectTerminalAuthInfoFromSN(sn.c_str(), status, authType, support, time) == 0) s.status = status;
  tb::store::TerminalKeys keys;
  if (db->SelectTerminalKeysFromSN(sn.c_str(), &keys) == 0) {
    // Tells a stored row with empty keys from no row at all.
    s.keysRead = true;
    s.dataKey = keys.dataKey;
    s.hmacKey = keys.hmacKey;
    s.random1 = keys.random1;
    s.random2 = keys.random2;
    s.eccPublickey = keys.eccPublickey;
  }
  return s;
}

void ResetPairingState() {
  CTerminalDB* db = CTerminalDB::GetInstance();
  db->ClearTerminalAuthInfo();
  db->ClearTerminalCertKeyInfo();
  // A session number that is not the current one is ignored, so the current one is looked up here.
  EndPairingSession(CurrentPairingSession());
}

LogInFolder::LogInFolder() : cwd_(dir_.path()) { SetLogEnabled(true); }
// Logging stops before the members restore the working directory and then drop the folder, in
// reverse order of declaration.
LogInFolder::~LogInFolder() { SetLogEnabled(false); }

std::string LogInFolder::text() {
  std::string all;
  // Directory order is unspecified, so search this text rather than rely on its sequence.
  for (const auto& entry : std::filesystem::directory_iterator(dir_.path()))
    if (entry.path().filename().string().rfind("Log", 0) == 0) all += tbtest::ReadFile(entry.path().string());
  return all;
}

std::string TerminalDatabaseBytes() {
  const std::string path = CTerminalDB::GetInstance()->path();
  // Recent commits may still be only in the write-ahead log.
  return tbtest::ReadFile(path) + tbtest::ReadFile(path + "-wal");
}

}  // namespace pairingtest
