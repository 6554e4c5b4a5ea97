/*
 * Builds a new SQLite journal of made-up payment exchanges and later reads counts back from it.
 * Generation runs on one connection: the tables are created, then each exchange's row is inserted
 * with its two message rows, whose texts come from two templates patched in place, and the indexes
 * follow before the commit. Creation times are offsets from a single reading of the clock, and the
 * bounds returned with the result are what a caller can use as cut-offs for the counts. Each count
 * call opens its own read-only connection and needs a file that already exists. Failures come back
 * as text, and an empty error means success.
 */
#include "generated_journal.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "store/schema.h"

namespace upkeeptest {
namespace {

// The 64-bit type carries into the products with a number of days: 60 days are 5,184,000,000 ms,
// which no longer fits a 32-bit int.
constexpr int64_t kDayMs = 24LL * 60 * 60 * 1000;
// At this spacing a day holds 17,280 exchanges. With the default ages the old group can grow to
// 864,000 exchanges (50 days) before its times reach the first young one.
constexpr int64_t kExchangeSpacingMs = 5000;

// 64 well-mixed bits of n (splitmix64): the identifications look as random as the library's.
uint64_t Mixed(uint64_t n) {
  // Every step can be reversed modulo 2^64 (an addition, xor-shifts, odd multipliers), so
  // different n never give the same result. Unsigned wrap-around is part of the arithmetic.
  n += 0x9E3779B97F4A7C15ULL;
  n = (n ^ (n >> 30)) * 0xBF58476D1CE4E5B9ULL;
  n = (n ^ (n >> 27)) * 0x94D049BB133111EBULL;
  return n ^ (n >> 31);
}

// 32 lowercase hexadecimal characters, as CreateExchangeId writes them.
void Identification(uint64_t n, uint64_t salt, char (&out)[40]) {
  // The halves mix 2n and 2n + 1, so under one salt no two exchanges share a half. The multiplier
  // puts the inputs of the two salts used below far apart, which keeps request and exchange
  // identifications distinct. Zero padding holds the length at 32, the number of bytes later
  // copied into the slot.
  std::snprintf(out, sizeof out, "%016" PRIx64 "%016" PRIx64, Mixed(salt * 1000003 + 2 * n), Mixed(salt * 1000003 + 2 * n + 1));
}

// A document written once with its varying fields as slots of their exact width, each field then
// copied into its slots for every row: a quarter of a million rows take no formatting of their own.
class Document {
 public:
  // The slots in text are the keys, each as long as the values it takes.
  Document(std::string text, std::initializer_list<const char*> keys) : text_(std::move(text)) {
    // All positions are found now because the first Put overwrites the keys. A key that the text
    // lacks still gets an empty list, so indexes stay in step with Slot.
    for (const char* key : keys) {
      std::vector<size_t>& at = slots_.emplace_back();
      for (size_t found = text_.find(key); found != std::string::npos; found = text_.find(key, found + 1))
        at.push_back(found);
    }
  }
  // Nothing is checked here: length must equal the key's width and value must hold that many
  // bytes. A shorter copy would leave characters of the previous row behind, a longer one would
  // overwrite markup. The size of the text never changes, so the stored positions stay valid.
  void Put(size_t key, const char* value, size_t length) {
    for (size_t at : slots_[key]) std::memcpy(&text_[at], value, length);
  }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
  std::vector<std::vector<size_t>> slots_;
};

// The slots of both documents, in the order of their keys.
enum Slot : size_t { kXchgId, kWhen, kReference, kAmount, kAuthorization };
// The widths are 32, 28, 6, 6 and 6 characters, the same lengths Fill passes to Put. No key occurs
// inside another, so a search for one cannot hit another's slot.
const std::initializer_list<const char*> kSlotKeys = {"@XCHGID@@@@@@@@@@@@@@@@@@@@@@@@@", "@WHEN@@@@@@@@@@@@@@@@@@@@@@@",
                                                       "@REF@@", "@AMT@@", "@AUTH@"};

// A payment request as the message row keeps it (from "<Document>" on), about 1 KB.
Document RequestDocument() {
  return Document(
      "<Document><SaleToPOISvcReq><Hdr><CreDtTm>@WHEN@@@@@@@@@@@@@@@@@@@@@@@</CreDtTm><endFlag>true</endFlag><XchgId>"
      "@XCHGID@@@@@@@@@@@@@@@@@@@@@@@@@</XchgId><InitgPty><Id>HKF511625376</Id><Tp>MERC</Tp></InitgPty><MsgFctn>SFSQ"
      "</MsgFctn><PrtcolVrsn>5.0</PrtcolVrsn><RcptPty><RmotAccs><Adr><AdrVal>192.168.20.31</AdrVal><NtwkTp>IPNW"
      "</NtwkTp></Adr></RmotAccs></RcptPty><serviceType>Purchase</serviceType></Hdr><SctyTrlr><CnttTp>DATA</CnttTp>"
      "</SctyTrlr><SvcReq><Cntxt><SaleCntxt><SaleId>REG-01</SaleId><CshrId>C-12</CshrId><ShftNb>3</ShftNb></SaleCntxt>"
      "</Cntxt><Envt><Mrchnt><Id><Id>M-1001</Id></Id></Mrchnt></Envt><PmtReq><PmtTx><SaleRefId>REG1-@REF@@"
      "</SaleRefId><TxDtls><Ccy>EUR</Ccy><TtlAmt>@AMT@@</TtlAmt><DtldAmt><AmtGoodsAndSvcs>@AMT@@</AmtGoodsAndSvcs>"
      "</DtldAmt></TxDtls><TxId><TxDtTm>@WHEN@@@@@@@@@@@@@@@@@@@@@@@</TxDtTm><TxRef>REG1-@REF@@</TxRef></TxId></PmtTx>"
      "</PmtReq><SvcCntt>FSPQ</SvcCntt></SvcReq></SaleToPOISvcReq></Document>",
      kSlotKeys);
}

// Its reply as the message row keeps it, about 1.2 KB.
Document ReplyDocument() {
  // Both time slots take the moment of the answer, not that of the request. The reference slot
  // also forms the terminal's transaction number: reference 000042 gives 7000042. Only this
  // document has an authorization slot.
  return Document(
      "<Document><SaleToPOISvcRspn><Hdr><MsgFctn>SFSP</MsgFctn><PrtcolVrsn>5.0</PrtcolVrsn><XchgId>"
      "@XCHGID@@@@@@@@@@@@@@@@@@@@@@@@@</XchgId><CreDtTm>@WHEN@@@@@@@@@@@@@@@@@@@@@@@</CreDtTm><InitgPty><Id>T-0042"
      "</Id></InitgPty><RcptPty><Id>HKF511625376</Id></RcptPty></Hdr><SvcRspn><Envt><Mrchnt><Id><Id>M-1001</Id></Id>"
      "<CmonNm>Corner Cafe</CmonNm></Mrchnt><POI><Id><Id>POI-7</Id></Id></POI><Card><MskdPAN>476173******0119"
      "</MskdPAN><CardBrnd>VISA</CardBrnd><CardSeqNb>01</CardSeqNb></Card></Envt><Cntxt><SaleCntxt><CshrId>C-12"
      "</CshrId></SaleCntxt></Cntxt><PmtRspn><SaleTxId><TxDtTm>@WHEN@@@@@@@@@@@@@@@@@@@@@@@</TxDtTm><TxRef>REG1-@REF@@"
      "</TxRef></SaleTxId><POITxId><TxId>7@REF@@</TxId></POITxId><RtlrPmtRslt><TxTp>CRDP</TxTp><ReqdTx><TxDtls><Ccy>"
      "EUR</Ccy><TtlAmt>@AMT@@</TtlAmt><AuthrsdAmt>@AMT@@</AuthrsdAmt></TxDtls></ReqdTx><TxRspn><AuthstnRslt>"
      "<AuthstnCd>@AUTH@</AuthstnCd><AuthstnNtty>ISSR</AuthstnNtty></AuthstnRslt><Rct><Ln>CORNER CAFE</Ln><Ln>VISA "
      "CONTACTLESS</Ln><Ln>PAN ************0119</Ln><Ln>APPROVED</Ln></Rct></TxRspn></RtlrPmtRslt></PmtRspn><Rspn>"
      "<Rspn>SUCC</Rspn></Rspn><SvcCntt>FSPP</SvcCntt></SvcRspn></SaleToPOISvcRspn></Document>",
      kSlotKeys);
}

// A moment as the documents write it (28 characters) and as the finish time column keeps it.
void IsoStamp(int64_t ms, char (&out)[40]) {
  // The year is cut to four digits and the other fields are padded, so the text keeps the 28
  // characters its slot expects.
  const tb::LocalTime t = tb::ToLocalTime(ms);
  std::snprintf(out, sizeof out, "%04d-%02d-%02dT%02d:%02d:%02d.%03d+0000", t.year % 10000, t.month, t.day, t.hour,
                t.minute, t.second, t.millisecond);
}
void LocalStamp(int64_t ms, char (&out)[32]) {
  const tb::LocalTime t = tb::ToLocalTime(ms);
  std::snprintf(out, sizeof out, "%04d%02d%02d%02d%02d%02d", t.year % 10000, t.month, t.day, t.hour, t.minute,
                t.second);
}

bool Exec(sqlite3* db, const char* sql, std::string* error) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &message) == SQLITE_OK) return true;
  *error = std::string(sql) + ": " + (message != nullptr ? message : "?");
  sqlite3_free(message);
  return false;
}

// The reset happens on failure too, so the statement can be bound again. It reports the failed
// step's error once more, so the message read afterwards still describes that step.
bool Step(sqlite3* db, sqlite3_stmt* stmt, std::string* error) {
  const int rc = sqlite3_step(stmt);
  sqlite3_reset(stmt);
  if (rc == SQLITE_DONE) return true;
  *error = std::string("insert: ") + sqlite3_errmsg(db);
  return false;
}

bool Fill(sqlite3* db, const JournalAges& ages, GeneratedJournal* out) {
  std::string* const error = &out->error;
  const tb::store::FileSchema& schema = tb::store::kTerminalDbSchema;
  // Written once and never read back before the library opens it: no rollback journal, no syncs.
  if (!Exec(db, "PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF; PRAGMA cache_size = -65536;", error)) return false;
  for (size_t i = 0; i < schema.tableCount; ++i)
    if (!Exec(db, schema.tables[i].createSql, error)) return false;
  if (!Exec(db, "BEGIN", error)) return false;
  sqlite3_stmt* exchange = nullptr;
  sqlite3_stmt* message = nullptr;
  bool ok = sqlite3_prepare_v2(db,
                               "INSERT INTO casp_exchange(requestId, exchangeId, initiatingPartyId, status, channel, "
                               "channelSource, direction, parentRequestId, relayTarget, serviceType, packageName, "
                               "serviceId, isAborted, initiatingCreateTime, receiveTime, finishTime, serviceContent, "
                               "reqExchangeMsgId, respExchangeMsgId) VALUES(?1, ?2, 'HKF511625376', '2', 'casp', "
                               "'wifi-192.168.20.31:8422', '0', '', '', 'Purchase', '', '', '0', ?3, ?4, ?5, 'FSPQ', "
                               "?6, ?7)",
                               -1, &exchange, nullptr) == SQLITE_OK &&
            sqlite3_prepare_v2(db, "INSERT INTO casp_exchange_msg(requestId, type, message) VALUES(?1, ?2, ?3)", -1,
                               &message, nullptr) == SQLITE_OK;
  if (!ok) *error = std::string("prepare: ") + sqlite3_errmsg(db);
  Document request = RequestDocument(), reply = ReplyDocument();
  const int64_t now = tb::NowMillis();
  const int total = ages.oldExchanges + ages.youngExchanges;
  // With youngFirst, three old and two young exchanges are written in the order n = 3, 0, 1, 2, 4:
  // the first young one jumps ahead and the rest keep their order. Without it, or with no young
  // ones, n is the position. A failed insert ends the loop.
  for (int position = 0; ok && position < total; ++position) {
    // Exchange n, numbered in the order they were started, takes the row at this position.
    const int n = !ages.youngFirst || ages.youngExchanges == 0 ? position
                  : position == 0                              ? ages.oldExchanges
                  : position <= ages.oldExchanges              ? position - 1
                                                               : position;
    const bool old = n < ages.oldExchanges;
    // Each group starts its number of days ago and moves towards now. By default old exchange 2
    // was created 60 days ago plus 10 seconds, and the first young one exactly 10 days ago.
    const int64_t created = now - (old ? ages.oldDays : ages.youngDays) * kDayMs +
                            (old ? n : n - ages.oldExchanges) * kExchangeSpacingMs;
    (old ? out->oldNewestMs : out->youngNewestMs) = created;
    // Within each group n only rises, also with youngFirst, so the newest time above ends as that
    // of the group's last exchange, while the oldest is set once. An empty group leaves its times
    // at 0.
    if (n == ages.oldExchanges) out->youngOldestMs = created;
    char requestId[40], exchangeId[40], createdText[24], receivedText[24], finished[32], requestType[16],
        replyType[16], sent[40], answered[40], reference[16], amount[16], authorization[16];
    Identification(n, 0x5EED, requestId);
    Identification(n, 0xC0FFEE, exchangeId);
    std::snprintf(createdText, sizeof createdText, "%" PRId64, created);
    // The reply arrives three seconds after the request, before the next exchange starts. The
    // finish time and the reply document's stamps use the same moment and must change together
    // with it.
    std::snprintf(receivedText, sizeof receivedText, "%" PRId64, created + 3000);
    LocalStamp(created + 3000, finished);
    // A register's process numbers its messages from 1; a day's process sends a few hundred.
    std::snprintf(requestType, sizeof requestType, "%d", 2 * (n % 300) + 1);
    // Requests get odd numbers and replies the even one after: n = 0 gives 1 and 2, n = 299 gives
    // 599 and 600, and n = 300 starts again at 1. The numbers repeat between exchanges, so a
    // message is identified by its request identification and number together.
    std::snprintf(replyType, sizeof replyType, "%d", 2 * (n % 300) + 2);
    IsoStamp(created, sent);
    IsoStamp(created + 3000, answered);
    std::snprintf(reference, sizeof reference, "%06d", n % 1000000);
    // The whole part runs from 100 to 999, so the text always has six characters: n = 0 gives
    // 100.50, n = 899 gives 999.50.
    std::snprintf(amount, sizeof amount, "%d.50", 100 + n % 900);
    std::snprintf(authorization, sizeof authorization, "%06d", (n * 7919) % 1000000);
    // The documents still hold the previous row's values, so every slot has to be filled again.
    // Putting the authorization into the request does nothing, as it has no such slot.
    for (Document* document : {&request, &reply}) {
      document->Put(kXchgId, exchangeId, 32);
      document->Put(kReference, reference, 6);
      document->Put(kAmount, amount, 6);
      document->Put(kAuthorization, authorization, 6);
    }
    request.Put(kWhen, sent, 28);
    reply.Put(kWhen, answered, 28);
    // The order follows the parameters ?1 to ?7 of the exchange insert. The last two link the
    // exchange to the message rows written below under the same numbers.
    const char* const row[] = {requestId, exchangeId, createdText, receivedText, finished, requestType, replyType};
    // SQLite keeps only the pointers, so these buffers and the document texts must stay unchanged
    // until the step has run. Each pass binds all parameters again before stepping.
    for (int at = 0; at < 7; ++at) sqlite3_bind_text(exchange, at + 1, row[at], -1, SQLITE_STATIC);
    ok = Step(db, exchange, error);
    for (const auto& [type, document] : {std::pair{requestType, &request}, std::pair{replyType, &reply}}) {
      // Stops after a failed insert, so the first error is not replaced by a later one.
      if (!ok) break;
      sqlite3_bind_text(message, 1, requestId, -1, SQLITE_STATIC);
      sqlite3_bind_text(message, 2, type, -1, SQLITE_STATIC);
      sqlite3_bind_text(message, 3, document->text().data(), static_cast<int>(document->text().size()),
                        SQLITE_STATIC);
      ok = Step(db, message, error);
    }
  }
  // Both statements must be finalized before the connection is closed, or the close reports it as
  // busy. Null is accepted, which covers a failed prepare.
  sqlite3_finalize(exchange);
  sqlite3_finalize(message);
  // The indexes once the rows are in: built by sorting, not by a quarter of a million inserts.
  for (size_t i = 0; ok && i < schema.indexCount; ++i) ok = Exec(db, schema.indexSql[i], error);
  return ok && Exec(db, "COMMIT", error);
}

// Binds the values to ?1, ?2 and so on in order. It returns -1 on failure and writes the error
// only when none is there yet, so over several calls the first cause remains.
long long Count(sqlite3* db, const char* sql, std::initializer_list<int64_t> values, std::string* error) {
  sqlite3_stmt* stmt = nullptr;
  long long count = -1;
  if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK) {
    int at = 1;
    for (int64_t value : values) sqlite3_bind_int64(stmt, at++, value);
    if (sqlite3_step(stmt) == SQLITE_ROW) count = sqlite3_column_int64(stmt, 0);
  }
  if (count < 0 && error->empty()) *error = std::string(sql) + ": " + sqlite3_errmsg(db);
  sqlite3_finalize(stmt);
  return count;
}

// The times are inserted as text, and the cast makes the comparison numeric. An exchange created
// exactly at the cut-off is not counted, whereas the BETWEEN ranges below include both ends.
constexpr const char* kExchangesCreatedBeforeSql =
    "SELECT count(*) FROM casp_exchange WHERE CAST(initiatingCreateTime AS INTEGER) < ?1";

sqlite3* OpenForReading(const std::string& path) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    // A failed open usually still hands back a connection, which has to be closed.
    sqlite3_close(db);
    return nullptr;
  }
  // Waits up to ten seconds for a lock held by another connection instead of failing at once.
  sqlite3_busy_timeout(db, 10000);
  return db;
}

}  // namespace

GeneratedJournal GenerateJournal(const std::string& path, const JournalAges& ages) {
  GeneratedJournal out;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_EXCLUSIVE,
                      nullptr) != SQLITE_OK) {
    out.error = std::string("open: ") + (db != nullptr ? sqlite3_errmsg(db) : "?");
  } else {
    Fill(db, ages, &out);
  }
  // Closing comes before the size is read and can fail itself; an earlier error takes precedence.
  if (sqlite3_close(db) != SQLITE_OK && out.error.empty()) out.error = "close failed";
  ::chmod(path.c_str(), 0600);  // as the library makes its files
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) out.fileBytes = st.st_size;
  return out;
}

std::string AddFreePages(const std::string& path, long long bytes) {
  sqlite3* db = nullptr;
  std::string error;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    error = std::string("open: ") + (db != nullptr ? sqlite3_errmsg(db) : "?");
  } else {
    // Each 4000-byte blob takes about one page of SQLite's default 4096 bytes, and the count is
    // rounded up: 1,000,000 bytes give 251 rows, and 0 bytes still give one. Without auto-vacuum,
    // dropping the table leaves its pages free inside the file rather than shrinking it.
    const std::string blobs = "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                              std::to_string(bytes / 4000 + 1) + ") INSERT INTO spare SELECT zeroblob(4000) FROM n";
    for (const char* sql : {"CREATE TABLE spare(b BLOB)", blobs.c_str(), "DROP TABLE spare"})
      if (error.empty() && !Exec(db, sql, &error)) break;
  }
  if (sqlite3_close(db) != SQLITE_OK && error.empty()) error = "close failed";
  return error;
}

// A failed count becomes -1 and the remaining ones are still tried, so the caller must look at
// error before using the numbers.
JournalCounts CountJournal(const std::string& path, int64_t cutOffMs, int64_t withinFromMs, int64_t withinToMs) {
  JournalCounts out;
  sqlite3* db = OpenForReading(path);
  if (db == nullptr) {
    out.error = "the journal cannot be opened";
    return out;
  }
  std::string* const error = &out.error;
  out.exchangesCreatedBefore = Count(db, kExchangesCreatedBeforeSql, {cutOffMs}, error);
  out.exchangesCreatedWithin =
      Count(db, "SELECT count(*) FROM casp_exchange WHERE CAST(initiatingCreateTime AS INTEGER) BETWEEN ?1 AND ?2",
            {withinFromMs, withinToMs}, error);
  out.messagesOfThoseWithin = Count(db,
                                    "SELECT count(*) FROM casp_exchange_msg WHERE requestId IN (SELECT requestId FROM "
                                    "casp_exchange WHERE CAST(initiatingCreateTime AS INTEGER) BETWEEN ?1 AND ?2)",
                                    {withinFromMs, withinToMs}, error);
  out.messagesWithoutExchange =
      Count(db, "SELECT count(*) FROM casp_exchange_msg WHERE requestId NOT IN (SELECT requestId FROM casp_exchange)",
            {}, error);
  sqlite3_stmt* stmt = nullptr;
  // A sound database gives the single row "ok". If the check cannot run, integrity stays empty and
  // error is not touched. The text belongs to the statement, so it is copied before the finalize.
  if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &stmt, nullptr) == SQLITE_OK &&
      sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_text(stmt, 0) != nullptr) {
    out.integrity = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return out;
}

// Shares its query with CountJournal, so both give the same figure for the same cut-off. The
// caller should pass an empty error string, because a failed query does not replace text already
// there.
long long CountExchangesCreatedBefore(const std::string& path, int64_t cutOffMs, std::string* error) {
  sqlite3* db = OpenForReading(path);
  if (db == nullptr) {
    *error = "the journal cannot be opened";
    return -1;
  }
  const long long count = Count(db, kExchangesCreatedBeforeSql, {cutOffMs}, error);
  sqlite3_close(db);
  return count;
}

}  // namespace upkeeptest
