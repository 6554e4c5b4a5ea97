// One request class against the simulated terminal, on the LAN and on the serial line: the test
// fills the object, starts it, and checks the document the terminal received and the result record
// built from the terminal's scripted reply against the class's tables.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "tallybrook/tallybrook.hpp"

namespace exchangetest {

// The text of the first node an XPath expression selects in a document, "(absent)" when none.
std::string XPathText(const std::string& document, const std::string& xpath);
// A reply document of tests/integration/replies.
std::string ReplyFixture(const std::string& name);
// A text as a JSON string, quotes included.
std::string JsonQuoted(const std::string& text);
// The simulated terminal's script answering every request with document.
std::string HttpScript(const std::string& document);
std::string SerialScript(const std::string& document);

// What one class's callbacks received.
template <class Result>
struct Recorder {
  static inline std::mutex lock;  // guards everything below
  static inline std::condition_variable changed;
  static inline std::vector<Result> results;
  static inline std::vector<std::pair<int, std::string>> errors;

  static void OnError(int code, const char* text) {
    std::lock_guard<std::mutex> hold(lock);
    errors.emplace_back(code, text != nullptr ? text : "(null)");
    changed.notify_all();
  }
  static void OnResult(Result result) {
    std::lock_guard<std::mutex> hold(lock);
    results.push_back(result);
    changed.notify_all();
  }
  static void Reset() {
    std::lock_guard<std::mutex> hold(lock);
    results.clear();
    errors.clear();
  }
  static size_t Reports() {
    std::lock_guard<std::mutex> hold(lock);
    return results.size() + errors.size();
  }
  static bool WaitForReport(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> hold(lock);
    return changed.wait_for(hold, timeout, [] { return !results.empty() || !errors.empty(); });
  }
};

// Registers recording callbacks for every request class, so a reply delivered to the wrong class
// shows; and the number of reports all of them received.
void RecordEveryClass();
size_t ReportsOfEveryClass();

// An expected element of the sent document: an XPath and its text. "(absent)" expects no such
// element, "(present)" any non-empty text, "=xpath" the text of another element.
struct SentElement {
  std::string xpath;
  std::string text;
};

// An expected field of the result record, over LAN and over the serial line. "{{XchgId}}" stands
// for the exchange identification the request went out under.
template <class Result>
struct ResultField {
  const char* name;
  size_t width;
  std::function<std::string(const Result&)> read;
  std::string lan;
  std::string serial;
};
#define RESULT_FIELD(field, lan, serial)                                                              \
  {                                                                                                 \
    #field, sizeof(static_cast<Result*>(nullptr)->field),                                           \
        [](const Result& r) { return std::string(r.field, strnlen(r.field, sizeof r.field)); }, lan, serial \
  }
#define RESULT_SAME(field, text) RESULT_FIELD(field, text, text)

template <class Class, class Result, class Callbacks>
struct ClassCase {
  const char* family;
  Class* (*create)();
  void (*destroy)(Class*);
  bool (*start)(Class*, const Callbacks*);
  bool (*onLan)(Class*, const char*, const char*);
  bool (*onUart)(Class*, const char*);
  bool (*exchangeIdentification)(Class*, char*);
  std::string reply;                          // fixture name
  std::function<void(Class*)> fill;           // the host's fields
  std::vector<SentElement> sent;              // on both channels
  std::vector<std::string> neverSent;         // texts no part of the document may hold
  std::vector<ResultField<Result>> result;    // every field of the record
};
#define CLASS_CASE(Family)                                                                           \
  #Family, Create##Family, Destroy##Family, Family##_startAsyncExchange, Family##_terminalOnLan,           \
      Family##_terminalOnUart, Family##_exchangeIdentification

enum class Channel { kLan, kSerial };

struct Exchanged {
  bool started = false;
  std::string document;    // what the terminal received
  std::string exchangeId;  // the object's exchange identification afterwards
};

// Starts the object over the channel against a terminal playing script, and waits for its
// report. route sets the object's route, send starts it.
Exchanged RunAgainstTerminal(Channel channel, const std::string& script,
                             const std::function<void(const std::string& host, int port, const std::string& pty)>& route,
                             const std::function<bool()>& send, const std::function<bool()>& reported);

template <class Class, class Result, class Callbacks>
void CheckBothChannels(const ClassCase<Class, Result, Callbacks>& c) {
  using Rec = Recorder<Result>;
  size_t widths = 0;
  for (const auto& field : c.result) widths += field.width;
  EXPECT_EQ(sizeof(Result), widths) << "the table names every field of the record once";

  for (Channel channel : {Channel::kLan, Channel::kSerial}) {
    const bool lan = channel == Channel::kLan;
    SCOPED_TRACE(std::string(c.family) + (lan ? " over LAN" : " over the serial line"));
    RecordEveryClass();
    Class* object = c.create();
    c.fill(object);
    const Callbacks callbacks = {Rec::OnError, Rec::OnResult};
    const std::string reply = ReplyFixture(c.reply);
    const Exchanged run = RunAgainstTerminal(
        channel, lan ? HttpScript(reply) : SerialScript(reply),
        [&](const std::string& host, int port, const std::string& pty) {
          if (lan) {
            ASSERT_TRUE(c.onLan(object, host.c_str(), std::to_string(port).c_str()));
          } else {
            ASSERT_TRUE(c.onUart(object, pty.c_str()));
          }
        },
        [&] { return c.start(object, &callbacks); },
        [] { return Rec::WaitForReport(std::chrono::seconds(20)); });
    char exchangeId[64] = {};
    c.exchangeIdentification(object, exchangeId);
    c.destroy(object);
    ASSERT_TRUE(run.started);

    for (const SentElement& element : c.sent) {
      std::string expected = element.text;
      const std::string actual = XPathText(run.document, element.xpath);
      if (expected == "(present)") {
        EXPECT_TRUE(actual != "(absent)" && !actual.empty()) << element.xpath;
      } else if (!expected.empty() && expected[0] == '=') {
        EXPECT_EQ(XPathText(run.document, expected.substr(1)), actual) << element.xpath;
      } else {
        EXPECT_EQ(expected, actual) << element.xpath;
      }
    }
    for (const std::string& text : c.neverSent) EXPECT_EQ(std::string::npos, run.document.find(text)) << text;

    const size_t reportsOfEveryClass = ReportsOfEveryClass();
    std::lock_guard<std::mutex> hold(Rec::lock);
    ASSERT_EQ(1u, Rec::results.size()) << (Rec::errors.empty() ? "" : Rec::errors[0].second);
    EXPECT_TRUE(Rec::errors.empty());
    EXPECT_EQ(1u, reportsOfEveryClass) << "no other class heard of the reply";
    EXPECT_EQ(32u, strlen(exchangeId));
    const Result& result = Rec::results[0];
    for (const auto& field : c.result) {
      std::string expected = lan ? field.lan : field.serial;
      if (expected == "{{XchgId}}") expected = exchangeId;
      EXPECT_EQ(expected, field.read(result)) << field.name;
    }
  }
}

}  // namespace exchangetest
