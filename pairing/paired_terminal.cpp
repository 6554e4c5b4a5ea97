/*
 * Saves a completed pairing in two database writes, keys first and status second, so that a failed
 * key write leaves the status alone. The selected terminal is compared by sn twice: before the
 * status write to take its authTypes, and after it to set authStatus in memory. Either write
 * failing ends the call with false.
 */
#include "pairing/paired_terminal.h"

#include <openssl/crypto.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "exchange/current_terminal.h"
#include "platform/clock.h"
#include "platform/text.h"
#include "runtime/log.h"
#include "store/terminal_db.h"

namespace {

// Clears the hex copies of the keys on each return from StorePairedTerminal once they exist, early
// returns included.
struct WipedText {
  std::string text;
  ~WipedText() { OPENSSL_cleanse(text.data(), text.size()); }
};

}  // namespace

bool StorePairedTerminal(const ST_AuthItem& item, const SessionKeys& keys) {
  if (item.sn[0] == '\0') return false;
  CTerminalDB* db = CTerminalDB::GetInstance();
  WipedText dataKey{UpperHex(keys.data, sizeof keys.data)};
  WipedText hmacKey{UpperHex(keys.hmac, sizeof keys.hmac)};
  if (db->InsertTerminalCertKeyInfo(item.sn, item.eccPri, item.eccPubResponder, item.random1, item.random2,
                                    dataKey.text.c_str(), hmacKey.text.c_str()) != 0) {
    LogPrintf("pairing with %s: the keys could not be stored\n", item.sn);
    return false;
  }
  char authTypes[sizeof(ST_TerminalInfo::authTypes)] = {};
  const bool selected = WithSelectedTerminal([&](ST_TerminalInfo& terminal) {
    if (std::strcmp(terminal.sn, item.sn) != 0) return false;
    tb::CopyText(authTypes, terminal.authTypes);
    return true;
  });
  if (!selected) tb::CopyText(authTypes, item.authType);
  char now[32];
  std::snprintf(now, sizeof now, "%" PRId64, tb::NowMillis());
  if (db->InsertTerminalAuthInfo(item.sn, "1", authTypes, authTypes, now) != 0) {
    LogPrintf("pairing with %s: the status could not be stored\n", item.sn);
    return false;
  }
  if (selected)
    WithSelectedTerminal([&](ST_TerminalInfo& terminal) {
      // Compared again, since another terminal may have been selected while the database was
      // written.
      if (std::strcmp(terminal.sn, item.sn) == 0) tb::CopyText(terminal.authStatus, "1");
    });
  return true;
}
