// The library's own reading of stored key material, opened from its sealed form.
#include <openssl/crypto.h>
#include <sqlite3.h>

#include "store/terminal_db.h"

namespace tb::store {

// Wipes the values before the strings release their memory; OPENSSL_cleanse is used because a
// compiler may drop a plain memset on storage about to die.
TerminalKeys::~TerminalKeys() {
  for (std::string* text : {&eccPrivate, &eccPublickey, &random1, &random2, &dataKey, &hmacKey})
    OPENSSL_cleanse(text->data(), text->size());
}

}  // namespace tb::store

int CTerminalDB::SelectTerminalKeysFromSN(const char* sn, tb::store::TerminalKeys* keys) {
  tb::store::ResultTable found;
  // A null sn is looked up as the empty string; without a row, keys keeps whatever it held.
  if (QueryTable("SELECT eccPrivate, eccPublickey, random1, random2, dataKey, hmacKey FROM T_DEVICE_CERT_KEY_INFO "
                 "WHERE sn = ? LIMIT 1;",
                 {sn != nullptr ? sn : ""}, found) != tb::store::kOk ||
      found.rows() == 0)
    return tb::store::kNoRow;
  struct Column {
    const char* name;
    std::string* clear;
  };
  // Same order as the SELECT list, since cell(0, i) is matched to columns[i] by position alone.
  const Column columns[] = {{"eccPrivate", &keys->eccPrivate}, {"eccPublickey", &keys->eccPublickey},
                            {"random1", &keys->random1},       {"random2", &keys->random2},
                            {"dataKey", &keys->dataKey},       {"hmacKey", &keys->hmacKey}};
  for (int i = 0; i < 6; ++i) {
    if (!cipher_.Open(columns[i].name, found.cell(0, i), columns[i].clear)) {
      // Wipes all six, as earlier columns are already open: a failure at dataKey (i = 4) follows
      // four opened values.
      for (const Column& c : columns) {
        OPENSSL_cleanse(c.clear->data(), c.clear->size());
        c.clear->clear();
      }
      return SQLITE_AUTH;
    }
  }
  return tb::store::kOk;
}
