// The bare floor in the library's shape: the floor's commits and POST plus only the steps a
// payment through the library cannot leave out, each done bare. The start is asynchronous, so the
// exchange runs on a waiting thread that is handed each one; the journal keeps its rows in the
// stored tables, so each commit writes an exchange row and a message row with their lookup
// indexes (prepared statements, the request's commit synced, the reply's not); the reply must be
// read, so it is parsed with the reader's own options and a kept parser context. No packing, no
// masking, no dispatch. The payment's distance to this case is the library's own cost; this
// case's distance to the bare floor is what the shape itself costs on the machine.
#pragma once

#include <libxml/parser.h>
#include <sqlite3.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace benchsupport {

class ShapeFloor {
 public:
  // path: a database file of its own; document and reply: the bytes sent and answered.
  ShapeFloor(const std::string& path, std::string url, std::string document, std::string reply);
  ~ShapeFloor();
  ShapeFloor(const ShapeFloor&) = delete;
  ShapeFloor& operator=(const ShapeFloor&) = delete;

  bool ok() const { return ok_; }
  // Hands one exchange to the waiting thread and waits for its end; false when a step failed.
  bool Run();
  // When the last exchange ended on the waiting thread (where the library calls the host back).
  std::chrono::steady_clock::time_point endedAt();

 private:
  struct Connection {
    sqlite3* db = nullptr;
    sqlite3_stmt* insertMessage = nullptr;
    sqlite3_stmt* exchangeRow = nullptr;  // the request's insert, or the reply's update
  };
  static bool Open(const std::string& path, const char* synchronous, const char* exchangeRowSql, Connection* c);
  static void Close(Connection* c);
  bool Exchange();
  bool Commit(Connection& c, const char* requestId, const char* exchangeId, const char* messageId,
              const std::string& message);
  void Serve();

  const std::string url_, document_, reply_;
  Connection synced_, unsynced_;
  int exchanges_ = 0;                     // touched by the waiting thread only
  xmlParserCtxtPtr context_ = nullptr;     // the waiting thread's, kept between replies
  bool ok_ = false;

  std::mutex lock_;  // guards pending_, finished_, succeeded_, quit_ and endedAt_
  std::condition_variable changed_;
  bool pending_ = false, finished_ = false, succeeded_ = false, quit_ = false;
  std::chrono::steady_clock::time_point endedAt_;
  std::thread thread_;
};

}  // namespace benchsupport
