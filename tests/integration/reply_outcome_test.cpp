// Every request class against terminals that answer badly, on the LAN and on the serial line:
// each start that returned true ends with exactly one callback, a result only for a final reply
// that says one definite thing, a rejection as an error with the terminal's reason, and every
// other failure as an error that says either that nothing was sent or that the outcome is unknown.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <utility>
#include <thread>
#include <vector>

#include "api/request_registry.h"
#include "exchange/current_terminal.h"
#include "exchange/link/reply_timeout.h"
#include "exchange/link/serial_link.h"
#include "exchange/link/usb_ports.h"
#include "hostile_peers.h"
#include "platform/text.h"
#include "store/database.h"
#include "store/setting_options.h"
#include "store/terminal_db.h"
#include "tallybrook/tallybrook.h"
#include "test_support.h"

namespace {

using hostile::Step;
using hostile::Write;

// ---- what the callbacks heard ----

struct Heard {
  // The sum of both counters is what the tests hold to 1, so a result followed by an error is
  // caught as surely as two results.
  int results = 0;
  int errors = 0;
  std::string response;
  int code = 0;
  std::string text;
  std::string maskedPan, totalAmount;  // of the results that carry them
};
std::mutex g_heardLock;  // guards g_heard
Heard g_heard;

// Keeps the last code and text but counts each call. The check for null comes first, since a
// std::string cannot be assigned from a null pointer.
void OnError(int code, const char* text) {
  std::lock_guard<std::mutex> hold(g_heardLock);
  ++g_heard.errors;
  g_heard.code = code;
  g_heard.text = text != nullptr ? text : "(null)";
}

// One body serves the result type of each request class. REQUEST_CLASS and AbortClass instantiate
// it, and each instance has the signature that its callback table asks for.
template <class Result>
void OnResult(Result result) {
  std::lock_guard<std::mutex> hold(g_heardLock);
  ++g_heard.results;
  // strnlen stops at the size of the array, so a response that fills its field without a
  // terminating NUL is still read within bounds.
  g_heard.response.assign(result.response, strnlen(result.response, sizeof result.response));
  // The requires test is settled at compile time. For a result type without the field the
  // assignment is discarded, so it compiles and the string in g_heard stays empty.
  if constexpr (requires { result.maskedPan; }) g_heard.maskedPan = tb::FieldView(result.maskedPan);
  if constexpr (requires { result.totalAmount; }) g_heard.totalAmount = tb::FieldView(result.totalAmount);
}

// RunOnce calls this twice: before the start to throw away what earlier exchanges left, and after
// the wait to collect. Copying and clearing share one lock, so a callback lands wholly in one take
// or in the next.
Heard TakeHeard() {
  std::lock_guard<std::mutex> hold(g_heardLock);
  Heard heard = g_heard;
  g_heard = Heard{};
  return heard;
}

// ---- the classes ----

// Where a class's replies carry what they say.
struct ReplyShape {
  std::string root;      // the message element
  std::string function;  // Hdr/MsgFctn
  std::string body;      // the body element holding Rspn/Rspn
  std::string block;     // the block of the request's kind in it, when it needs one
};
// Has no block of its own. It serves the abort and also the plain SUCC that answers the payment
// run ahead of each abort.
const ReplyShape kService{"SaleToPOISvcRspn", "SFSP", "SvcRspn"};
// The empty PmtRspn says which kind of request is answered without giving any details, so the
// result code alone decides the outcome.
const ReplyShape kPaymentStyle{"SaleToPOISvcRspn", "SFSP", "SvcRspn", "<PmtRspn/>"};
const ReplyShape kReversalShape{"SaleToPOISvcRspn", "SFSP", "SvcRspn", "<RvslRspn/>"};
const ReplyShape kBalanceShape{"SaleToPOISvcRspn", "SFSP", "SvcRspn", "<BalNqryRspn/>"};
const ReplyShape kCardShape{"SaleToPOISvcRspn", "SFSP", "SvcRspn", "<CardAcqstnRspn/>"};
// Differs from kOutputDevice only in the message function, SDDP against SFSP. A class listed with
// the wrong one of the two would get the "another message function" error where it expects a
// result.
const ReplyShape kDisplayDevice{"SaleToPOIDvcRspn", "SDDP", "DvcRspn"};
const ReplyShape kOutputDevice{"SaleToPOIDvcRspn", "SFSP", "DvcRspn"};
const ReplyShape kStatus{"SaleToPOIMsgStsRspn", "SSMP", "StsReq"};
const ReplyShape kReconciliationShape{"SaleToPOIRcncltnRspn", "SFSP", "RcncltnRspn"};

// Hides the differing handle types of the C interface behind void*, so that one loop can drive all
// the classes. A handle must go back only to functions of the same entry, since each casts it to
// its own type.
struct ClassUnderTest {
  const char* family;
  ReplyShape shape;
  std::function<void*()> create;
  std::function<void(void*)> destroy;
  // Returns what the route setter returned, and the tests require true. Even a port such as "abc"
  // must be accepted here, because its refusal is expected later, through the error callback.
  std::function<bool(void*, const char*, const char*)> onLan;
  std::function<bool(void*, const char*)> onUart;
  std::function<bool(void*)> start;
  // When true, onLan, onUart and exchangeId are left empty. Calling an empty std::function throws,
  // so the tests look at this flag before they choose a route.
  bool isAbort = false;
  std::function<std::string(void*)> exchangeId;  // the identification its exchange went out under
};

// Builds an entry by pasting the family into the function and type names, so it works for any
// family that follows the same naming. decltype(CreateX()) only yields the handle's type; the call
// inside it is not evaluated and creates nothing. The callback table is static within each lambda
// and so outlasts the asynchronous exchange. The lone false near the end is isAbort, and the order
// of the values must follow the members of ClassUnderTest.
#define REQUEST_CLASS(Family, replyShape)                                                                   \
  ClassUnderTest {                                                                                          \
    #Family, replyShape, [] { return static_cast<void*>(Create##Family()); },                              \
        [](void* o) { Destroy##Family(static_cast<decltype(Create##Family())>(o)); },                       \
        [](void* o, const char* ip, const char* port) {                                                     \
          return Family##_terminalOnLan(static_cast<decltype(Create##Family())>(o), ip, port);              \
        },                                                                                                  \
        [](void* o, const char* pty) { return Family##_terminalOnUart(static_cast<decltype(Create##Family())>(o), pty); }, \
        [](void* o) {                                                                                       \
          static const ST_##Family##_Callback_Func callbacks = {OnError, OnResult<ST_##Family##_Result>};   \
          return Family##_startAsyncExchange(static_cast<decltype(Create##Family())>(o), &callbacks);       \
        },                                                                                                  \
        false, [](void* o) {                                                                                \
          char id[64] = {};                                                                                 \
          Family##_exchangeIdentification(static_cast<decltype(Create##Family())>(o), id);                  \
          return std::string(id);                                                                           \
        }                                                                                                   \
  }

// The abort has no route of its own: it goes where the exchange it aborts went, so each abort
// case first runs a payment against the same peer.
ClassUnderTest AbortClass() {
  // Filled member by member because the macro would need route functions, which the abort lacks.
  // The members not set here stay empty.
  ClassUnderTest c;
  c.family = "Abort";
  c.shape = kService;
  c.create = [] { return static_cast<void*>(CreateAbort()); };
  c.destroy = [](void* o) { DestroyAbort(static_cast<CAbort*>(o)); };
  c.start = [](void* o) {
    static const ST_Abort_Callback_Func callbacks = {OnError, OnResult<ST_Abort_Result>};
    return Abort_startAsyncExchange(static_cast<CAbort*>(o), &callbacks);
  };
  c.isAbort = true;
  return c;
}

// Fifteen classes, each paired with the shape that its final reply must have. The journal test
// also looks classes up here by family name, so renaming an entry affects its cases too.
std::vector<ClassUnderTest> EveryClass() {
  return {REQUEST_CLASS(Payment, kPaymentStyle),
          REQUEST_CLASS(PreAuth, kPaymentStyle),
          REQUEST_CLASS(PreAuthCompletion, kPaymentStyle),
          REQUEST_CLASS(AuthorizationAdjustment, kPaymentStyle),
          REQUEST_CLASS(Refund, kPaymentStyle),
          REQUEST_CLASS(Reversal, kReversalShape),
          REQUEST_CLASS(BalanceInquiry, kBalanceShape),
          REQUEST_CLASS(CardAuthentication, kCardShape),
          AbortClass(),
          REQUEST_CLASS(Display, kDisplayDevice),
          REQUEST_CLASS(NFCTag, kDisplayDevice),
          REQUEST_CLASS(Print, kOutputDevice),
          REQUEST_CLASS(Transmission, kOutputDevice),
          REQUEST_CLASS(MessageStatus, kStatus),
          REQUEST_CLASS(Reconciliation, kReconciliationShape)};
}

// ---- the replies ----

std::string Head(const std::string& function, const std::string& extra = "") {
  // extra follows the right XchgId, which is how one case adds a second, foreign identification
  // behind the awaited one.
  return "<MsgFctn>" + function + "</MsgFctn><XchgId>{{XchgId}}</XchgId>" + extra + "<RcptPty><Id>T-1</Id></RcptPty>";
}
std::string Code(const std::string& code) { return "<Rspn><Rspn>" + code + "</Rspn></Rspn>"; }
// The block of the request's kind comes before the body. For kReversalShape and the code FAIL the
// body element reads <SvcRspn><RvslRspn/><Rspn><Rspn>FAIL</Rspn></Rspn></SvcRspn>.
std::string Message(const ReplyShape& s, const std::string& head, const std::string& body) {
  return "<" + s.root + "><Hdr>" + head + "</Hdr><" + s.body + ">" + s.block + body + "</" + s.body + "></" + s.root +
         ">";
}
// Takes any number of message elements already joined together, so a single well-formed document
// can hold two that contradict each other.
std::string Document(const std::string& messages) { return "<?xml version=\"1.0\"?><Document>" + messages + "</Document>"; }
std::string Reply(const ReplyShape& s, const std::string& code) { return Document(Message(s, Head(s.function), Code(code))); }

enum class Channel { kLan, kSerial };

// The documents of one answer, the last one final, as the channel carries them.
Step Answer(Channel channel, const std::vector<std::string>& documents) {
  Step step;
  step.pauseMs = 50;
  if (channel == Channel::kSerial) {
    // On the serial line each document travels in a frame of its own, whether it is interim or
    // final.
    for (const std::string& d : documents) step.writes.push_back(hostile::SerialFrame(hostile::kReplyMarker, d));
  } else if (documents.size() == 1) {
    // A lone document goes out as an ordinary, complete HTTP response; chunks are used only when
    // there are several.
    step.writes.push_back(hostile::HttpResponse(documents[0]));
  } else {
    // The head and the first chunk share one write, and each later document gets its own. Two
    // documents therefore make two writes: head with the first document, then the second document
    // with the closing chunk.
    step.writes.push_back(hostile::Joined({hostile::HttpChunkedHead(), hostile::HttpChunk(documents[0])}));
    for (size_t i = 1; i < documents.size(); ++i) {
      std::vector<Write> parts = {hostile::HttpChunk(documents[i])};
      // The closing chunk travels with the last document, so removing the last write leaves the
      // body unfinished. The case that ends in silence depends on this.
      if (i + 1 == documents.size()) parts.push_back(hostile::HttpLastChunk());
      step.writes.push_back(hostile::Joined(parts));
    }
  }
  return step;
}

// kNoChannel: an abort whose exchange never left names no channel to abort on.
enum class Outcome { kResult, kUnknown, kRejected, kNothingSent, kNoChannel };

struct ReplyCase {
  const char* name;
  // A function and not a finished step, because the same reply has to be built anew for each
  // class's shape and each channel.
  std::function<Step(const ReplyShape&, Channel)> answer;
  Outcome expect;
  // A result must equal this exactly, while an error's text only has to contain it.
  std::string detail;  // the result code, or a part of the error's text
  bool checksFunction = false;  // the abort does not judge the reply's message function
  bool endsByTimeOut = false;   // no final reply comes: the reply time-out ends the exchange
};

// The reply time-out of a case: short where the case waits it out (its outcome is the same
// however late the machine lets the time-out fire), and a hang guard where the terminal answers
// (a loaded machine may take seconds to pass forty documents on).
std::chrono::milliseconds ReplyTimeOutFor(bool endsByTimeOut) {
  return endsByTimeOut ? std::chrono::milliseconds(1500) : tbtest::PatientLimit(std::chrono::milliseconds(30000));
}

std::vector<ReplyCase> HostileReplies() {
  // The first two entries are the definite replies and show that the way to a result is open. FAIL
  // is a result too: the terminal said one clear thing, and the host hears it through the result
  // callback.
  return {
      {"a definite SUCC", [](const ReplyShape& s, Channel c) { return Answer(c, {Reply(s, "SUCC")}); }, Outcome::kResult,
       "SUCC"},
      {"a definite FAIL", [](const ReplyShape& s, Channel c) { return Answer(c, {Reply(s, "FAIL")}); }, Outcome::kResult,
       "FAIL"},
      {"a rejection whose body says SUCC",
       [](const ReplyShape& s, Channel c) {
         // The rejection element carries a complete body with SUCC in it. Code that looked for a
         // result code before looking at the message element would report success for a request
         // that was refused.
         const std::string rejection =
             "<SaleToPOIMsgRjctn><Hdr><XchgId>{{XchgId}}</XchgId><CreDtTm>2026-12-15T10:00:00</CreDtTm></Hdr>"
             "<Rjct><RjctRsn>UNPR</RjctRsn><AddtlInf>refused</AddtlInf></Rjct><" +
             s.body + ">" + Code("SUCC") + "</" + s.body + "></SaleToPOIMsgRjctn>";
         return Answer(c, {Document(rejection)});
       },
       Outcome::kRejected, "rejected the request (UNPR: refused)"},
      {"two result codes",
       [](const ReplyShape& s, Channel c) {
         // Both codes sit in the same outer Rspn. Taking the first would report SUCC and taking
         // the last FAIL, so neither may be chosen.
         return Answer(c, {Document(Message(s, Head(s.function), "<Rspn><Rspn>SUCC</Rspn><Rspn>FAIL</Rspn></Rspn>"))});
       },
       Outcome::kUnknown, "more than one result code"},
      {"two exchange identifications",
       [](const ReplyShape& s, Channel c) {
         // The awaited identification comes first and the foreign one second. Code that compared
         // only the first would accept the reply as its own.
         return Answer(c, {Document(Message(s, Head(s.function, "<XchgId>0123456789abcdef0123456789abcdef</XchgId>"),
                                            Code("SUCC")))});
       },
       Outcome::kUnknown, "more than one exchange identification"},
      {"two message elements",
       [](const ReplyShape& s, Channel c) {
         // Both elements are complete and name the awaited exchange, but one says SUCC and the
         // other FAIL. Reading only the first element would give a false result.
         return Answer(c, {Document(Message(s, Head(s.function), Code("SUCC")) +
                                    Message(s, Head(s.function), Code("FAIL")))});
       },
       Outcome::kUnknown, "more than one message element"},
      {"a result code longer than its field",
       [](const ReplyShape& s, Channel c) { return Answer(c, {Reply(s, "SUCCESSFULLYDONE")}); }, Outcome::kUnknown,
       "longer than its field"},
      {"a result code no class knows", [](const ReplyShape& s, Channel c) { return Answer(c, {Reply(s, "OKAY")}); },
       Outcome::kUnknown, "does not know"},
      {"no result code",
       [](const ReplyShape& s, Channel c) { return Answer(c, {Document(Message(s, Head(s.function), ""))}); },
       Outcome::kUnknown, "no result code"},
      {"another message function",
       [](const ReplyShape& s, Channel c) { return Answer(c, {Document(Message(s, Head("XXXP"), Code("SUCC")))}); },
       Outcome::kUnknown, "another message function", true},
      {"an interim SUCC, then a final FAIL",
       [](const ReplyShape& s, Channel c) {
         // endFlag false marks the document as interim, so its SUCC must not end the exchange. The
         // replies built by Reply carry no endFlag and count as final.
         const std::string interim =
             Document(Message(s, "<endFlag>false</endFlag>" + Head(s.function), Code("SUCC")));
         return Answer(c, {interim, Reply(s, "FAIL")});
       },
       Outcome::kResult, "FAIL"},
      {"forty interim SUCCs, then a final FAIL",
       [](const ReplyShape& s, Channel c) {
         const std::string interim =
             Document(Message(s, "<endFlag>false</endFlag>" + Head(s.function), Code("SUCC")));
         // With the final one this makes 41 documents for a single exchange. None of the forty
         // SUCCs may reach the host, and their number must not end the exchange early.
         std::vector<std::string> documents(40, interim);
         documents.push_back(Reply(s, "FAIL"));
         Step step = Answer(c, documents);
         step.pauseMs = 5;
         return step;
       },
       Outcome::kResult, "FAIL"},
      {"an interim SUCC, then nothing",
       [](const ReplyShape& s, Channel c) {
         const std::string interim =
             Document(Message(s, "<endFlag>false</endFlag>" + Head(s.function), Code("SUCC")));
         // The interim is passed twice on purpose. A single document would go out over the LAN as
         // a complete response; with two, dropping the last write leaves the head and one chunk,
         // with no closing chunk. On the serial line one frame remains.
         Step step = Answer(c, {interim, interim});
         step.writes.pop_back();  // the chunked body, or the line, is left open: no final reply
         return step;
       },
       Outcome::kUnknown, "", false, true},
  };
}

// A port on 127.0.0.1 that nothing listens on.
int ClosedPort() {
  // The port in address is zero, so bind lets the system pick a free one and getsockname writes
  // the choice back. The socket never listens and is closed at once, so a connection to that port
  // is refused.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), size);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  ::close(fd);
  // The system stores the port in network byte order, so it is converted before it is printed as
  // text.
  return ntohs(address.sin_port);
}

// The route of a case, made from the peer's port: {address, port}.
using RouteText = std::function<std::pair<std::string, std::string>(const std::string& peerPort)>;

// LAN transports that fail: the route, and what the peer does.
struct TransportCase {
  const char* name;
  // Takes no channel, since these cases run over the LAN only.
  std::function<Step(const ReplyShape&)> answer;
  Outcome expect;
  std::string detail;
  const char* ip = "127.0.0.1";
  const char* port = nullptr;  // null: the peer's; "closed": a port nothing listens on
  RouteText route = nullptr;   // when set, the route instead of ip and port
  // Separates two ways of sending nothing. A refused connection fails after the exchange was
  // journalled, while an unusable address or port is turned down before that. The abort's expected
  // outcome depends on which of the two it was.
  bool journalled = true;      // false: refused before anything is journalled as sent
  bool endsByTimeOut = false;  // the peer stays silent: the reply time-out ends the exchange
};

// Route texts that begin with the peer's address and port but hold more: read strictly, none is
// sent anywhere and none is journalled as sent.
TransportCase RefusedRoute(const char* name, const char* detail, RouteText route) {
  // The ip and port members are fillers here, since the route replaces both. journalled is false,
  // so the test also checks that the peer got no request.
  return {name, [](const ReplyShape&) { return Step{}; }, Outcome::kNothingSent, detail, "", nullptr, route, false};
}

std::vector<TransportCase> FailingTransports() {
  // 17000 characters exceed 16 KB, which is 16384 bytes, before the rest of the document is
  // counted. They go into an XML comment, so the document stays well formed and only its size is
  // at fault.
  const std::string big(17000, 'x');
  return {
      {"the connection closes after the request",
       [](const ReplyShape&) {
         Step step;
         step.writes.push_back(hostile::Raw(""));
         return step;
       },
       Outcome::kUnknown, "the connection closed"},
      {"a body cut short under its length",
       [](const ReplyShape& s) {
         Step step;
         step.writes.push_back(hostile::Cut(hostile::HttpResponse(Reply(s, "SUCC")), 140));
         return step;
       },
       Outcome::kUnknown, "cut short"},
      {"a reply over 16 KB",
       [big](const ReplyShape& s) {
         Step step;
         step.writes.push_back(
             hostile::HttpResponse(Document(Message(s, Head(s.function), Code("SUCC") + "<!--" + big + "-->"))));
         return step;
       },
       Outcome::kUnknown, "too large"},
      {"HTTP 500 with a SUCC body",
       [](const ReplyShape& s) {
         Step step;
         // The body alone would be a definite SUCC, so this shows that the HTTP status is judged
         // before the content.
         step.writes.push_back(hostile::HttpResponse(Reply(s, "SUCC"), 500));
         return step;
       },
       Outcome::kUnknown, "HTTP status 500"},
      {"silence", [](const ReplyShape&) { return Step{}; }, Outcome::kUnknown, "no reply came in time", "127.0.0.1",
       nullptr, nullptr, true, true},
      {"connection refused", [](const ReplyShape&) { return Step{}; }, Outcome::kNothingSent, "no connection",
       "127.0.0.1", "closed"},
      {"port 99999", [](const ReplyShape&) { return Step{}; }, Outcome::kNothingSent, "port", "127.0.0.1", "99999",
       nullptr, false},
      {"port 0", [](const ReplyShape&) { return Step{}; }, Outcome::kNothingSent, "port", "127.0.0.1", "0",
       nullptr, false},
      {"port abc", [](const ReplyShape&) { return Step{}; }, Outcome::kNothingSent, "port", "127.0.0.1", "abc",
       nullptr, false},
      {"address 256.1.1.1", [](const ReplyShape&) { return Step{}; }, Outcome::kNothingSent, "address", "256.1.1.1",
       nullptr, nullptr, false},
      RefusedRoute("address 127.0.0.1:P/, port 1", "port is not usable",
                   [](const std::string& p) { return std::make_pair("127.0.0.1:" + p + "/", std::string("1")); }),
      RefusedRoute("address 127.0.0.1:P#, port 1", "port is not usable",
                   [](const std::string& p) { return std::make_pair("127.0.0.1:" + p + "#", std::string("1")); }),
      RefusedRoute("address 127.0.0.1:P?, port 1", "port is not usable",
                   [](const std::string& p) { return std::make_pair("127.0.0.1:" + p + "?", std::string("1")); }),
      RefusedRoute("port +P", "port is not usable",
                   [](const std::string& p) { return std::make_pair(std::string("127.0.0.1"), "+" + p); }),
      RefusedRoute("port 0P", "port is not usable",
                   [](const std::string& p) { return std::make_pair(std::string("127.0.0.1"), "0" + p); }),
      RefusedRoute("port \" P\"", "port is not usable",
                   [](const std::string& p) { return std::make_pair(std::string("127.0.0.1"), " " + p); }),
      RefusedRoute("port P.0", "port is not usable",
                   [](const std::string& p) { return std::make_pair(std::string("127.0.0.1"), p + ".0"); }),
      RefusedRoute("port P/x", "port is not usable",
                   [](const std::string& p) { return std::make_pair(std::string("127.0.0.1"), p + "/x"); }),
      RefusedRoute("address 0x7f.0.0.1", "address is not usable",
                   [](const std::string& p) { return std::make_pair(std::string("0x7f.0.0.1"), p); }),
  };
}

// Counts the whole table, including rows left by earlier cases. The figure therefore means
// something only as a difference, with one call before the exchange and one after.
int JournalledExchanges() {
  tb::store::ResultTable rows;
  EXPECT_EQ(0, CTerminalDB::GetInstance()->QueryTable("SELECT count(*) FROM casp_exchange", {}, rows));
  return std::atoi(rows.cell(0, 0));
}

class ReplyOutcomeTest : public ::testing::Test {
 protected:
  // The reply time-out is not set here because each test sets it per case, from ReplyTimeOutFor.
  void SetUp() override {
    g_settingOption = ST_SettingOption{};
    WithSelectedTerminal([](ST_TerminalInfo& t) {
      ClearTerminalInfo(&t);
      t.commType = 0;
    });
    TakeHeard();
  }
  // The wait comes first: a worker still running could use the port or the enumerator that the
  // following lines take away.
  void TearDown() override {
    EXPECT_TRUE(tb::WaitForRequestWorkers(std::chrono::seconds(60)));
    tb::link::SetReplyTimeout(std::chrono::milliseconds(0));
    tb::link::CloseSerialPort();
    tb::link::SetUsbSerialEnumerator(nullptr);
  }

  // Makes the peer's pseudo-terminal the only USB serial device to be found. The name is captured
  // by value, since the enumerator stays installed until the next call or TearDown and so outlives
  // the caller's string.
  static void PresentPty(const std::string& pty) {
    tb::link::SetUsbSerialEnumerator([pty](std::vector<tb::link::UsbSerialDevice>* out) {
      out->push_back({"USB\\VID_0403&PID_6001\\1", pty});
      return true;
    });
  }

  // Runs a payment over the route first, so the abort has an exchange to abort; returns its id.
  static std::string PaymentToAbort(const std::function<void(CPayment*)>& route) {
    // Runs to its end before the abort is made, because the abort finds its route through this
    // exchange. The payment itself may fail, as with a closed port; only its start has to succeed.
    CPayment* payment = CreatePayment();
    route(payment);
    // With null callbacks the payment's outcome stays out of g_heard and cannot be mistaken for
    // the abort's. The table may be a local because the workers are waited for before it goes out
    // of scope.
    const ST_Payment_Callback_Func silent = {nullptr, nullptr};
    EXPECT_TRUE(Payment_startAsyncExchange(payment, &silent));
    EXPECT_TRUE(tb::WaitForRequestWorkers(std::chrono::seconds(30)));
    char id[64] = {};
    Payment_exchangeIdentification(payment, id);
    DestroyPayment(payment);
    return id;
  }

  // Starts the class over the route and checks it ended with exactly one callback, as expected.
  static void RunOnce(const ClassUnderTest& c, const std::function<void(void*)>& route, Outcome expect,
                      const std::string& detail, int errorCode) {
    // The order matters: the route is set before the start, the record is cleared just before it,
    // and the object is destroyed only after the workers have ended. A failed ASSERT here leaves
    // only this function, so the caller's loop goes on with its next case.
    void* object = c.create();
    route(object);
    // Drops whatever was heard up to now, so that the count of 1 below belongs to this start
    // alone.
    TakeHeard();
    ASSERT_TRUE(c.start(object));
    ASSERT_TRUE(tb::WaitForRequestWorkers(std::chrono::seconds(60)));
    std::this_thread::sleep_for(std::chrono::milliseconds(80));  // a stray callback would show
    const Heard heard = TakeHeard();
    c.destroy(object);
    ASSERT_EQ(1, heard.results + heard.errors) << heard.text;
    if (expect == Outcome::kResult) {
      ASSERT_EQ(1, heard.results) << heard.code << " " << heard.text;
      // Compared as a whole, so a result with extra text around the code would fail too.
      EXPECT_EQ(detail, heard.response);
      return;
    }
    ASSERT_EQ(1, heard.errors) << "result " << heard.response;
    EXPECT_EQ(errorCode, heard.code);
    EXPECT_FALSE(heard.text.empty());
    EXPECT_NE(std::string::npos, heard.text.find(detail)) << heard.text;
    // A result has already returned above, so four outcomes are left and the last branch stands
    // for kNothingSent. This phrase is checked as well as the detail: the text must name the cause
    // and also say what became of the request.
    const char* kind = expect == Outcome::kUnknown     ? "outcome is unknown"
                       : expect == Outcome::kRejected  ? "it was not carried out"
                       : expect == Outcome::kNoChannel ? "IP is empty"
                                                       : "Nothing was sent";
    EXPECT_NE(std::string::npos, heard.text.find(kind)) << heard.text;
  }
};

// Fifteen classes with thirteen replies each, less the one the abort skips, make 194 exchanges
// under test. Each runs against a fresh peer, so no connection or leftover answer passes from one
// case to the next.
TEST_F(ReplyOutcomeTest, EveryClassOverLanEndsOnceAsTheReplyAllows) {
  for (const ClassUnderTest& c : EveryClass()) {
    for (const ReplyCase& r : HostileReplies()) {
      if (c.isAbort && r.checksFunction) continue;
      SCOPED_TRACE(std::string(c.family) + " over LAN: " + r.name);
      tb::link::SetReplyTimeout(ReplyTimeOutFor(r.endsByTimeOut));
      std::vector<Step> steps;
      // The peer's first step answers the payment that is run to be aborted, the second the abort
      // itself. Without the first, the payment would use up the hostile answer.
      if (c.isAbort) steps.push_back(Answer(Channel::kLan, {Reply(kService, "SUCC")}));
      steps.push_back(r.answer(c.shape, Channel::kLan));
      hostile::LanPeer peer(steps);
      const std::string port = std::to_string(peer.port());
      std::string aborted;
      if (c.isAbort) aborted = PaymentToAbort([&](CPayment* p) { Payment_terminalOnLan(p, "127.0.0.1", port.c_str()); });
      RunOnce(
          c,
          [&](void* o) {
            // The abort is given only the identification of the payment. That it reaches the peer
            // at all shows that the route was found through that exchange.
            if (c.isAbort) Abort_orgExchangeIdentification(static_cast<CAbort*>(o), aborted.c_str());
            else ASSERT_TRUE(c.onLan(o, "127.0.0.1", port.c_str()));
          },
          r.expect, r.detail, -200);
    }
  }
}

// Uses the same replies as over the LAN and expects the same outcomes; only the framing and the
// error code, -501 in place of -200, differ.
TEST_F(ReplyOutcomeTest, EveryClassOverTheSerialLineEndsOnceAsTheReplyAllows) {
  for (const ClassUnderTest& c : EveryClass()) {
    for (const ReplyCase& r : HostileReplies()) {
      if (c.isAbort && r.checksFunction) continue;
      SCOPED_TRACE(std::string(c.family) + " over the serial line: " + r.name);
      tb::link::SetReplyTimeout(ReplyTimeOutFor(r.endsByTimeOut));
      std::vector<Step> steps;
      if (c.isAbort) steps.push_back(Answer(Channel::kSerial, {Reply(kService, "SUCC")}));
      steps.push_back(r.answer(c.shape, Channel::kSerial));
      hostile::SerialPeer peer(steps);
      const std::string pty = peer.ptyName();
      // Must come before the payment and the start, since both look for the port among the devices
      // the enumerator reports.
      PresentPty(pty);
      std::string aborted;
      if (c.isAbort) {
        aborted = PaymentToAbort([&](CPayment* p) { Payment_terminalOnUart(p, pty.c_str()); });
        // The abort goes out only while the current terminal names a serial port of its own; it
        // then takes the payment's port from the journal.
        WithSelectedTerminal([](ST_TerminalInfo& t) {
          t.commType = COMM_TYPE_SERIAL;
          // Neither decoy name belongs to a peer, so an abort sent to the current terminal's port
          // would get no answer and the case would fail. The loop does not set these fields back,
          // and the classes after the abort name their own port.
          tb::CopyText(t.sn, "DECOY");
          tb::CopyText(t.serialPort, "ttyDECOY");
        });
      }
      RunOnce(
          c,
          [&](void* o) {
            if (c.isAbort) Abort_orgExchangeIdentification(static_cast<CAbort*>(o), aborted.c_str());
            else ASSERT_TRUE(c.onUart(o, pty.c_str()));
          },
          r.expect, r.detail, -501);
      // Closed while the peer still exists, so the next case cannot go on using a line whose other
      // end is gone.
      tb::link::CloseSerialPort();
    }
  }
}

// Nineteen transports for each of fifteen classes make 285 cases. The expected outcome is the one
// in the table, except for an abort whose payment never left.
TEST_F(ReplyOutcomeTest, EveryLanFailureSaysNothingWasSentOrTheOutcomeIsUnknown) {
  for (const ClassUnderTest& c : EveryClass()) {
    for (const TransportCase& t : FailingTransports()) {
      SCOPED_TRACE(std::string(c.family) + ": " + t.name);
      tb::link::SetReplyTimeout(ReplyTimeOutFor(t.endsByTimeOut));
      // The abort goes where its payment went; one that never left says "FAIL", and one whose
      // payment was refused before it was journalled finds no channel at all.
      const bool abortNeverLeft = c.isAbort && t.expect == Outcome::kNothingSent;
      std::vector<Step> steps;
      // Where the payment cannot reach the peer, both steps stay unused, and the request count is
      // checked further down for the cases that journal nothing.
      if (c.isAbort) steps.push_back(Answer(Channel::kLan, {Reply(kService, "SUCC")}));
      steps.push_back(t.answer(c.shape));
      hostile::LanPeer peer(steps);
      std::string ip = t.ip;
      std::string port = std::to_string(peer.port());
      // ClosedPort is asked while the peer already holds its own port, so the system cannot hand
      // out the same number.
      if (t.port != nullptr) port = std::string(t.port) == "closed" ? std::to_string(ClosedPort()) : t.port;
      // Replaces both values at once, so the ip and port chosen above do not matter for these
      // cases.
      if (t.route) std::tie(ip, port) = t.route(std::to_string(peer.port()));
      std::string aborted;
      if (c.isAbort)
        aborted = PaymentToAbort([&](CPayment* p) { Payment_terminalOnLan(p, ip.c_str(), port.c_str()); });
      // Read after the payment to abort has run, so that its row is already in the figure and the
      // difference shows only what the class under test adds.
      const int journalledBefore = JournalledExchanges();
      // Starts from the table's values and is then changed for aborts only. For "connection
      // refused" the payment was journalled but never went out, so the abort ends with a result of
      // FAIL. For "port 0" no row names a channel, so it ends with the error -1004.
      Outcome expect = t.expect;
      std::string detail = t.detail;
      int code = -200;
      if (abortNeverLeft && t.journalled) std::tie(expect, detail) = std::make_pair(Outcome::kResult, "FAIL");
      if (abortNeverLeft && !t.journalled)
        std::tie(expect, detail, code) = std::make_tuple(Outcome::kNoChannel, "", -1004);
      RunOnce(
          c,
          [&](void* o) {
            if (c.isAbort) Abort_orgExchangeIdentification(static_cast<CAbort*>(o), aborted.c_str());
            else ASSERT_TRUE(c.onLan(o, ip.c_str(), port.c_str()));
          },
          expect, detail, code);
      // Holds for the abort too: neither its payment nor the abort itself may have reached the
      // peer.
      if (!t.journalled) {
        EXPECT_EQ(0, peer.requests()) << "nothing is sent";
        // The abort is left out of the row count, so these cases settle only that nothing was sent
        // for it.
        if (!c.isAbort) {
          EXPECT_EQ(journalledBefore, JournalledExchanges()) << "nothing is journalled as sent";
        }
      }
    }
  }
}

// ---- replies the journal keeps as they came ----

// 4761739001010119 passes the Luhn check: a card number in the clear.
constexpr char kClearPan[] = "4761739001010119";
// The whole number is expected to be blanked, in the result, in the error text and in the journal
// alike.
constexpr char kMaskedPan[] = "****************";
const std::string kUnknownText = "outcome is unknown";

// Spelled out here and not built with Head, because Head always writes the awaited identification
// and one case needs a different one.
std::string PaymentReply(const std::string& body, const std::string& exchangeId = "{{XchgId}}") {
  return Document("<SaleToPOISvcRspn><Hdr><MsgFctn>SFSP</MsgFctn><XchgId>" + exchangeId +
                  "</XchgId><RcptPty><Id>T-1</Id></RcptPty></Hdr><SvcRspn>" + body + "</SvcRspn></SaleToPOISvcRspn>");
}
// With no card given, a number that is already masked is used. It must reach the host unchanged,
// so a mask laid over each number whatever its form would show up in the amount case.
std::string Paid(const std::string& details, const std::string& code = "SUCC", const std::string& card = "") {
  return "<Envt><Card><MskdPAN>" + (card.empty() ? std::string("476173******0119") : card) +
         "</MskdPAN></Card></Envt><PmtRspn><RtlrPmtRslt><ReqdTx><TxDtls>" + details +
         "</TxDtls></ReqdTx></RtlrPmtRslt></PmtRspn>" + Code(code);
}
// Places the message as it is, without escaping, next to a SUCC code. The message is then the one
// thing that can keep this reply from being a result.
std::string Transmitted(const std::string& message) {
  return Document(Message(kOutputDevice, Head("SFSP"),
                          Code("SUCC") + "<TrnsmssnRspn><RcvdMsg>" + message + "</RcvdMsg></TrnsmssnRspn>"));
}

// What the host hears: a result whose response, maskedPan and totalAmount are `in`, or an error
// whose text holds every `in`.
struct HostHears {
  bool result = false;
  std::vector<std::string> in;
};

// What the journal keeps of the reply: nothing, or a message row holding every `in` and no `out`.
struct Kept {
  // False asks for a row of the request with no receive time and no message text; the lists are
  // then ignored.
  bool reply = true;
  std::vector<std::string> in;
  std::vector<std::string> out;
};

struct JournalCase {
  const char* name;
  // Must match the family of an entry in EveryClass, since the test finds the functions to call
  // through it.
  const char* family;  // the request class
  std::string reply;
  HostHears lan, serial;
  Kept lanJournal, serialJournal;
};

std::vector<JournalCase> JournalCases() {
  const std::string paid = Paid("<TtlAmt>12.50</TtlAmt><Ccy>EUR</Ccy>");
  // The NUL is added as a counted string of one byte, because a literal would end at it. What
  // follows contradicts the first document, so code that stopped at the NUL would report a payment
  // as made.
  const std::string nulThenFail = PaymentReply(paid) + std::string(1, '\0') + PaymentReply(Paid("", "FAIL"));
  const HostHears nulError{false, {"ambiguous", "NUL byte", kUnknownText}};
  // The journal is expected to write the NUL byte as a backslash and a zero. FAIL in the list
  // shows that the text does not end there.
  const Kept everyByte{true, {"SUCC", "\\0", "FAIL"}, {}};
  const HostHears secondError{false, {"ambiguous", "more after its document", kUnknownText}};
  const Kept bothDocuments{true, {"SUCC", "FAIL"}, {}};
  const std::string rejection = Document(
      "<SaleToPOIMsgRjctn><Hdr><XchgId>{{XchgId}}</XchgId><CreDtTm>2026-12-15T10:00:00</CreDtTm></Hdr><Rjct>"
      "<RjctRsn>UNPR</RjctRsn><AddtlInf>card " +
      std::string(kClearPan) + " refused</AddtlInf></Rjct></SaleToPOIMsgRjctn>");
  // Only the number is replaced: "card " before it and " refused" after it have to remain, so that
  // the host can still read the reason.
  const HostHears rejected{false, {"rejected the request", std::string("card ") + kMaskedPan + " refused"}};
  const Kept maskedInJournal{true, {kMaskedPan}, {kClearPan}};
  const std::string field = "SvcRspn/PmtRspn/RtlrPmtRslt/ReqdTx/TxDtls/";
  const HostHears longAmount{false, {field + "AuthrsdAmt is longer than its field", kUnknownText}};
  const HostHears longCurrency{false, {field + "Ccy is longer than its field", kUnknownText}};
  const HostHears notBase64{false, {"DvcRspn/TrnsmssnRspn/RcvdMsg is not Base64 text", kUnknownText}};
  // The host gets the amount without its leading zeros, 12.50, while the journal case beside it
  // still expects the long form as sent. Trimming is for the result only.
  const HostHears zerosGone{true, {"SUCC", "476173******0119", "12.50"}};
  const HostHears panMasked{true, {"SUCC", kMaskedPan, "12.50"}};
  return {
      // Over the serial line a document the parser refuses names no exchange: with one exchange
      // alone awaiting its reply on the line it is that exchange's, journalled under it, and ends
      // it at once as over the LAN.
      {"a NUL byte, then the same reply saying FAIL", "Payment", nulThenFail, nulError, nulError, everyByte,
       everyByte},
      {"a second document after the reply", "Payment", PaymentReply(paid) + PaymentReply(Paid("", "FAIL")),
       secondError, secondError, bothDocuments, bothDocuments},
      // One that names no exchange awaited there is journalled as a stray reply, not under the
      // exchange, and the exchange ends at its time-out.
      {"the exchange identification and \"ZZ\"", "Payment", PaymentReply(paid, "{{XchgId}}ZZ"),
       {false, {"another exchange", kUnknownText}}, {false, {"No reply came", kUnknownText}},
       {true, {"ZZ</XchgId>"}, {}}, {false, {}, {}}},
      {"a clear card number where the masked one belongs", "Payment",
       PaymentReply(Paid("<TtlAmt>12.50</TtlAmt>", "SUCC", kClearPan)), panMasked, panMasked, maskedInJournal,
       maskedInJournal},
      {"a clear card number in a rejection's text", "Payment", rejection, rejected, rejected, maskedInJournal,
       maskedInJournal},
      {"an amount with leading zeros", "Payment", PaymentReply(Paid("<TtlAmt>0000000000000012.50</TtlAmt>")),
       zerosGone, zerosGone, {true, {"<TtlAmt>0000000000000012.50</TtlAmt>"}, {}},
       {true, {"<TtlAmt>0000000000000012.50</TtlAmt>"}, {}}},
      {"an amount longer than its field", "Payment",
       PaymentReply(Paid("<TtlAmt>12.50</TtlAmt><AuthrsdAmt>1234567890123.4567</AuthrsdAmt>")), longAmount,
       longAmount, {true, {"1234567890123.4567"}, {}}, {true, {"1234567890123.4567"}, {}}},
      {"a currency longer than its field", "Payment",
       PaymentReply(Paid("<TtlAmt>12.50</TtlAmt><Ccy>EURO-DOLLAR-YEN-XX</Ccy>")), longCurrency, longCurrency,
       {true, {"EURO-DOLLAR-YEN-XX"}, {}}, {true, {"EURO-DOLLAR-YEN-XX"}, {}}},
      {"a received message that is not Base64", "Transmission", Transmitted("SGVsbG8"), notBase64, notBase64,
       {true, {"<RcvdMsg>SGVsbG8</RcvdMsg>"}, {}}, {true, {"<RcvdMsg>SGVsbG8</RcvdMsg>"}, {}}},
  };
}

// The exchange's row and the text of its reply message row, as the journal holds them.
struct JournalRow {
  bool found = false;
  std::string receiveTime, respExchangeMsgId, reply;
};
// Joins on the request and on the message type the exchange row names as its reply, so the text
// read is that of the reply and not of the request. The LEFT JOIN lets an exchange without a reply
// still be found.
JournalRow ReadJournal(const std::string& exchangeId) {
  JournalRow row;
  tb::store::ResultTable rows;
  // A failed query is recorded without ending the function, because a fatal assertion cannot be
  // used in one that returns a value.
  EXPECT_EQ(0, CTerminalDB::GetInstance()->QueryTable(
                   "SELECT e.receiveTime, e.respExchangeMsgId, m.message FROM casp_exchange e "
                   "LEFT JOIN casp_exchange_msg m ON m.requestId = e.requestId AND m.type = e.respExchangeMsgId "
                   "WHERE e.exchangeId = ?",
                   {exchangeId.c_str()}, rows));
  if (rows.rows() != 1) return row;
  row.found = true;
  row.receiveTime = rows.cell(0, 0);
  row.respExchangeMsgId = rows.cell(0, 1);
  row.reply = rows.cell(0, 2);
  return row;
}

TEST_F(ReplyOutcomeTest, EachReplyEndsOnceAsItAllowsAndIsJournalledAsItCame) {
  // Kept for the whole test, because the reference c below points into this vector.
  const std::vector<ClassUnderTest> classes = EveryClass();
  for (const JournalCase& j : JournalCases()) {
    // The family is compared as text and not by pointer. The result of the search is dereferenced
    // directly, so each family in JournalCases has to be one that EveryClass lists.
    const ClassUnderTest& c = *std::find_if(classes.begin(), classes.end(),
                                            [&](const ClassUnderTest& k) { return k.family == std::string(j.family); });
    for (Channel channel : {Channel::kLan, Channel::kSerial}) {
      const bool lan = channel == Channel::kLan;
      SCOPED_TRACE(std::string(j.name) + (lan ? " over LAN" : " over the serial line"));
      const HostHears& expected = lan ? j.lan : j.serial;
      // A case whose terminal never ends the exchange waits out the reply time-out.
      const bool waitsOut = !expected.result && std::find(expected.in.begin(), expected.in.end(),
                                                          std::string("No reply came")) != expected.in.end();
      // The search above compares whole strings. A case that waits for the time-out must list
      // exactly "No reply came" as one entry, or it is given the long limit.
      tb::link::SetReplyTimeout(ReplyTimeOutFor(waitsOut));
      // Declared before the exchange starts and destroyed at the end of the pass, after the
      // workers have ended and the port is closed.
      std::unique_ptr<hostile::LanPeer> lanPeer;
      std::unique_ptr<hostile::SerialPeer> serialPeer;
      void* object = c.create();
      if (lan) {
        lanPeer = std::make_unique<hostile::LanPeer>(std::vector<Step>{Answer(channel, {j.reply})});
        ASSERT_TRUE(c.onLan(object, "127.0.0.1", std::to_string(lanPeer->port()).c_str()));
      } else {
        serialPeer = std::make_unique<hostile::SerialPeer>(std::vector<Step>{Answer(channel, {j.reply})});
        PresentPty(serialPeer->ptyName());
        ASSERT_TRUE(c.onUart(object, serialPeer->ptyName().c_str()));
      }
      TakeHeard();
      ASSERT_TRUE(c.start(object));
      ASSERT_TRUE(tb::WaitForRequestWorkers(std::chrono::seconds(60)));
      std::this_thread::sleep_for(std::chrono::milliseconds(80));  // a stray second callback would show
      const Heard heard = TakeHeard();
      // Read after the exchange has ended and before the object is destroyed, since the handle is
      // needed to ask for it.
      const std::string id = c.exchangeId(object);
      c.destroy(object);
      tb::link::CloseSerialPort();
      // A wrong or empty identification stops the test here, before the journal is searched with
      // it.
      ASSERT_EQ(32u, id.size());

      ASSERT_EQ(1, heard.results + heard.errors) << heard.text;
      if (expected.result) {
        ASSERT_EQ(1, heard.results) << heard.code << " " << heard.text;
        EXPECT_EQ(expected.in, (std::vector<std::string>{heard.response, heard.maskedPan, heard.totalAmount}));
      } else {
        ASSERT_EQ(1, heard.errors) << heard.response;
        // The code tells the host which channel failed, so the same faulty reply gives a different
        // number on each.
        EXPECT_EQ(lan ? -200 : -501, heard.code);
        for (const std::string& part : expected.in) EXPECT_NE(std::string::npos, heard.text.find(part)) << heard.text;
        EXPECT_EQ(std::string::npos, heard.text.find(kClearPan)) << heard.text;
      }

      const Kept& kept = lan ? j.lanJournal : j.serialJournal;
      const JournalRow row = ReadJournal(id);
      // Stops here if no row, or more than one, was found, since the fields checked below would
      // then just be empty defaults.
      ASSERT_TRUE(row.found) << "the request's row";
      // The exchange ended without a reply of its own, so its row must not show one, even though
      // bytes did arrive on the line.
      if (!kept.reply) {
        EXPECT_EQ("", row.receiveTime);
        EXPECT_EQ("", row.reply);
        continue;
      }
      EXPECT_NE("", row.receiveTime);
      EXPECT_NE("", row.respExchangeMsgId);
      for (const std::string& part : kept.in) EXPECT_NE(std::string::npos, row.reply.find(part)) << row.reply;
      // The full text is printed when a check fails, since the part searched for does not show
      // what was stored in its place.
      for (const std::string& part : kept.out) EXPECT_EQ(std::string::npos, row.reply.find(part)) << row.reply;
    }
  }
}

}  // namespace
