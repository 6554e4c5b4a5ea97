// A host folder of its own for the whole test program, and a fixture that empties the journal,
// the channel rows and the local setting row and resets the current-terminal records.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "exchange/casp_header.h"
#include "exchange/journal_keeper.h"
#include "runtime/terminal_records.h"

namespace tbtest {

class JournalTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Runs one query with the sqlite3 command-line program on a database file of the host folder
  // and returns its output rows, columns separated by "|".
  static std::vector<std::string> Sql(const char* file, const std::string& query);
  // The named columns of the casp_exchange row of exchangeId, read with the sqlite3 program.
  static std::map<std::string, std::string> ExchangeRow(const std::string& exchangeId);

  // Makes the current terminal a LAN terminal at address, or a serial one on port.
  static void UseLanTerminal(const char* sn, const char* address);
  static void UseSerialTerminal(const char* sn, const char* port);
  static std::string LocalSN();
};

// A request header for exchangeId, as the request classes fill one (journal_test.cpp).
ST_CaspHeader MakeHeader(const char* exchangeId);

// A document no exchange awaits, of the kind, keyed by key, as it came in on channelSource.
KeptReply UnawaitedDocument(const KeptKind& kind, const char* key, const std::string& text,
                            const char* channelSource = "USB-ttyUSB3");

// A service entry with every field set.
ST_ServiceEntry MakeService(const char* sn, const char* serviceId, const char* serviceType);

}  // namespace tbtest
