// What the pairing tests share: the installation's pairing constants of the tests, the simulated
// terminal's independent derivations, the stored pairing of a terminal, and a log kept in a
// folder of its own.
#pragma once

#include <string>

#include "discovery/installation_constants.h"
#include "test_support.h"

namespace pairingtest {

// The tests' own constants (not the installation defaults), written to tallybrook.conf in the
// host folder by WriteTestConstants and handed to the simulated terminal by SimConstants.
inline constexpr char kMasterKeyHex[] = "00112233445566778899AABBCCDDEEFF0F1E2D3C4B5A69788796A5B4C3D2E1F0";
inline constexpr char kDataMaskHex[] = "A5";
inline constexpr char kHmacMaskHex[] = "3C";
InstallationConstants TestConstants();
void WriteTestConstants();
void RemoveTestConstants();
// "master_key", "data_mask" and "hmac_mask" members for the simulated terminal's configuration.
std::string SimConstants();

// Runs the simulated terminal's known-answer mode on inputs (a JSON object's text) and returns
// its output line.
std::string SimKnownAnswers(const std::string& inputs);

// A member of a JSON object's text: a text, or a true/false as "true"/"false" ("" when absent).
std::string Member(const std::string& json, const char* name);

struct StoredPairing {
  std::string status;      // T_DEVICE_AUTH_NIFO
  std::string dataKey, hmacKey, random1, random2, eccPublickey;  // in clear, as the library reads them
  bool keysRead = false;
};
StoredPairing StoredPairingOf(const std::string& sn);

// Empties the pairing rows and ends any pairing session.
void ResetPairingState();

// The debug log written into a folder of its own while it lives.
class LogInFolder {
 public:
  LogInFolder();
  ~LogInFolder();
  std::string text();  // the daily log files' text

 private:
  tbtest::TempDir dir_;
  tbtest::ScopedCurrentDir cwd_;
};

// Every byte of the terminal database's files (main file and write-ahead log).
std::string TerminalDatabaseBytes();

}  // namespace pairingtest
