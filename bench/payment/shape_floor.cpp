#include "bench/payment/shape_floor.h"

#include <libxml/parser.h>

#include <cstdio>

#include "bench/support/bare_curl_post.h"
#include "exchange/casp_reader_options.h"
#include "store/schema.h"

namespace benchsupport {
namespace {

// The exchange row's columns as a payment fills them, with the request's and the reply's own
// values bound; the reply finds the row through the exchange id's index.
constexpr char kInsertExchange[] =
    "INSERT INTO casp_exchange VALUES(?1, ?2, 'register-0001', '2', 'casp', 'wifi-127.0.0.12', '1', '', "
    "'terminal-0001', 'payment', 'com.example.pay', 'service-0001', '0', '1765789012345', '', "
    "'20261215083000', 'content', ?3, '')";
constexpr char kUpdateExchange[] =
    "UPDATE casp_exchange SET channelSource = 'wifi-127.0.0.12', direction = '0', receiveTime = '1765789012399', "
    "finishTime = '20261215083001', respExchangeMsgId = ?3 WHERE exchangeId = ?2 AND requestId = ?1";
constexpr char kInsertMessage[] = "INSERT INTO casp_exchange_msg(requestId, type, message) VALUES(?1, ?2, ?3)";

// A passive checkpoint after every this many exchanges (about the library's thousand frames),
// on the waiting thread once the exchange has ended, as the library runs it off the payment.
constexpr int kCheckpointEvery = 100;

bool Exec(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

}  // namespace

ShapeFloor::ShapeFloor(const std::string& path, std::string url, std::string document, std::string reply)
    : url_(std::move(url)), document_(std::move(document)), reply_(std::move(reply)) {
  ok_ = Open(path, "FULL", kInsertExchange, &synced_) && Open(path, "NORMAL", kUpdateExchange, &unsynced_);
  if (ok_) thread_ = std::thread(&ShapeFloor::Serve, this);
}

ShapeFloor::~ShapeFloor() {
  if (thread_.joinable()) {
    {
      std::lock_guard<std::mutex> guard(lock_);
      quit_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  Close(&synced_);
  Close(&unsynced_);
}

bool ShapeFloor::Open(const std::string& path, const char* synchronous, const char* exchangeRowSql, Connection* c) {
  if (sqlite3_open(path.c_str(), &c->db) != SQLITE_OK) return false;
  const std::string setup =
      "PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0; PRAGMA synchronous = " + std::string(synchronous);
  if (!Exec(c->db, setup.c_str())) return false;
  const tb::store::FileSchema& schema = tb::store::kTerminalDbSchema;
  for (size_t i = 0; i < schema.tableCount; ++i)
    if (!Exec(c->db, schema.tables[i].createSql)) return false;
  for (size_t i = 0; i < schema.indexCount; ++i)
    if (!Exec(c->db, schema.indexSql[i])) return false;
  return sqlite3_prepare_v2(c->db, kInsertMessage, -1, &c->insertMessage, nullptr) == SQLITE_OK &&
         sqlite3_prepare_v2(c->db, exchangeRowSql, -1, &c->exchangeRow, nullptr) == SQLITE_OK;
}

void ShapeFloor::Close(Connection* c) {
  sqlite3_finalize(c->insertMessage);
  sqlite3_finalize(c->exchangeRow);
  sqlite3_close(c->db);
}

bool ShapeFloor::Run() {
  std::unique_lock<std::mutex> guard(lock_);
  pending_ = true;
  finished_ = false;
  changed_.notify_all();
  changed_.wait(guard, [this] { return finished_; });
  return succeeded_;
}

std::chrono::steady_clock::time_point ShapeFloor::endedAt() {
  std::lock_guard<std::mutex> guard(lock_);
  return endedAt_;
}

void ShapeFloor::Serve() {
  context_ = xmlNewParserCtxt();
  std::unique_lock<std::mutex> guard(lock_);
  for (;;) {
    changed_.wait(guard, [this] { return pending_ || quit_; });
    if (quit_) break;
    pending_ = false;
    guard.unlock();
    const bool succeeded = Exchange();
    const auto now = std::chrono::steady_clock::now();
    guard.lock();
    succeeded_ = succeeded;
    endedAt_ = now;
    finished_ = true;
    changed_.notify_all();
    if (++exchanges_ % kCheckpointEvery == 0) {
      guard.unlock();
      sqlite3_wal_checkpoint_v2(unsynced_.db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
      guard.lock();
    }
  }
  xmlFreeParserCtxt(context_);
}

bool ShapeFloor::Exchange() {
  char requestId[32], exchangeId[40], requestMessageId[16], replyMessageId[16];
  std::snprintf(requestId, sizeof requestId, "20261215083000%012d", exchanges_);
  std::snprintf(exchangeId, sizeof exchangeId, "XCHG%028d", exchanges_);
  std::snprintf(requestMessageId, sizeof requestMessageId, "%d", 2 * exchanges_);
  std::snprintf(replyMessageId, sizeof replyMessageId, "%d", 2 * exchanges_ + 1);
  if (!Commit(synced_, requestId, exchangeId, requestMessageId, document_) || !BareCurlPost(url_, document_) ||
      !Commit(unsynced_, requestId, exchangeId, replyMessageId, reply_))
    return false;
  xmlDocPtr doc = xmlCtxtReadMemory(context_, reply_.data(), static_cast<int>(reply_.size()), nullptr,
                                    kCaspReplyEncoding, kCaspReplyParseOptions);
  const bool parsed = doc != nullptr;
  xmlFreeDoc(doc);
  return parsed;
}

bool ShapeFloor::Commit(Connection& c, const char* requestId, const char* exchangeId, const char* messageId,
                        const std::string& message) {
  if (!Exec(c.db, "BEGIN IMMEDIATE")) return false;
  sqlite3_bind_text(c.insertMessage, 1, requestId, -1, SQLITE_STATIC);
  sqlite3_bind_text(c.insertMessage, 2, messageId, -1, SQLITE_STATIC);
  sqlite3_bind_text(c.insertMessage, 3, message.data(), static_cast<int>(message.size()), SQLITE_STATIC);
  bool done = sqlite3_step(c.insertMessage) == SQLITE_DONE;
  sqlite3_reset(c.insertMessage);
  sqlite3_bind_text(c.exchangeRow, 1, requestId, -1, SQLITE_STATIC);
  sqlite3_bind_text(c.exchangeRow, 2, exchangeId, -1, SQLITE_STATIC);
  sqlite3_bind_text(c.exchangeRow, 3, messageId, -1, SQLITE_STATIC);
  done = sqlite3_step(c.exchangeRow) == SQLITE_DONE && done;
  sqlite3_reset(c.exchangeRow);
  if (done && Exec(c.db, "COMMIT")) return true;
  Exec(c.db, "ROLLBACK");
  return false;
}

}  // namespace benchsupport
