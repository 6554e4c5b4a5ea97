// Payments answered by terminals that put a clear card number where it does not belong, in every
// form a reader of the reply could still read it: around or grouped in the masked card number's
// field, in free texts, issuer data, names and receipt text, in an attribute, in CDATA, split by a
// comment, CDATA markers or a processing instruction, written with character references, after a
// closing tag hidden in a comment, in a comment before the document, in the name of an element,
// an attribute or a processing instruction. On the LAN and on the serial line, each payment ends
// with one callback and leaves its reply journalled as a document that still parses, and an
// independent judge (card_judge.h) finds no card number in any callback field, any journal table
// or the log. The references the register matches to its sales reach it whole, in the journal and
// the log masked. And a value too long for its field ends the payment unknown where the payment's
// result would carry it, never cut. And kept reply files, which anyone with the host folder may
// edit or plant, are read as input.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "api/request_registry.h"
#include "card_judge.h"
#include "exchange/journal.h"
#include "exchange/journal_keeper.h"
#include "exchange/journal_notifications.h"
#include "exchange/kept_reply_file.h"
#include "exchange/received_card_mask.h"
#include "exchange/link/reply_timeout.h"
#include "exchange/link/serial_link.h"
#include "hostile_peers.h"
#include "journal_outcome_support.h"
#include "platform/private_file.h"
#include "platform/text.h"
#include "runtime/log.h"
#include "store/database.h"
#include "store/terminal_db.h"
#include "test_support.h"
#include "text_encodings.h"

namespace {

using journaltest::PresentPty;
using journaltest::ReadJournal;
using journaltest::StartPayment;

// Passes the Luhn check.
constexpr char kPan[] = "4761739001010119";

// What a payment reply holds besides its result, by where it stands.
struct Parts {
  std::string prolog;  // between the declaration and <Document>
  std::string card = "<Card><MskdPAN>476173******0119</MskdPAN></Card>";
  std::string merchant;      // in Envt, after the card
  std::string payment;       // in PmtRspn, before the result block
  std::string authCode = "<AuthstnCd>OK42</AuthstnCd>";
  std::string authText;      // in AuthstnRslt, after the code
  std::string response;      // in Rspn, after the result code
  std::string afterPayment;  // in SvcRspn, after PmtRspn
};

std::string PaymentReply(const Parts& p) {
  return "<?xml version=\"1.0\"?>" + p.prolog +
         "<Document><SaleToPOISvcRspn><Hdr><MsgFctn>SFSP</MsgFctn><XchgId>{{XchgId}}</XchgId><RcptPty><Id>T-1</Id>"
         "</RcptPty></Hdr><SvcRspn><Envt>" +
         p.card + p.merchant + "</Envt><PmtRspn>" + p.payment +
         "<RtlrPmtRslt><ReqdTx><TxDtls><TtlAmt>1.00</TtlAmt></TxDtls></ReqdTx><TxRspn><AuthstnRslt>" + p.authCode +
         p.authText + "</AuthstnRslt></TxRspn></RtlrPmtRslt></PmtRspn>" + p.afterPayment +
         "<Rspn><Rspn>SUCC</Rspn>" + p.response + "</Rspn><SvcCntt>FSPP</SvcCntt></SvcRspn></SaleToPOISvcRspn>"
         "</Document>";
}

// A reply built from the default parts with one of them changed.
template <typename Change>
std::string With(Change change) {
  Parts parts;
  change(parts);
  return PaymentReply(parts);
}

std::string Rejection(const std::string& block) {
  return "<?xml version=\"1.0\"?><Document><SaleToPOIMsgRjctn><Hdr><XchgId>{{XchgId}}</XchgId><CreDtTm>"
         "2026-12-15T10:00:00</CreDtTm></Hdr>" +
         block + "</SaleToPOIMsgRjctn></Document>";
}

enum class Outcome { kResult, kUnknown, kRejected, kUnreadable };

// What a journal row of the reply says in front of it.
enum class Note {
  kNone,
  kHidden,   // the bytes hid a number, or a name held one (kHiddenCardNumberNote)
  kNotUtf8,  // the reply was not UTF-8, and every digit is masked (kNotUtf8DocumentNote)
};

using FieldOf = std::string (*)(const ST_Payment_Result&);

struct CardCase {
  const char* name;
  std::string reply;
  Outcome expect;
  FieldOf field = nullptr;  // a result's field that carried the number, and what the host gets there
  std::string fieldHolds;
  // The reply's bytes hide the number, or a name holds it, or it is not UTF-8: its journal row
  // says so.
  Note noted = Note::kNone;
  bool parses = true;  // its journal row reads as a document, as the reply did
};

std::vector<CardCase> CardCases() {
  const std::string grouped = "4761 7390 0101 0119";
  const std::string hyphened = "4761-7390-0101-0119";
  const std::string stars16(16, '*');
  const std::string stars19(19, '*');
  const FieldOf maskedPan = [](const ST_Payment_Result& r) { return std::string(tb::FieldView(r.maskedPan)); };
  const FieldOf information = [](const ST_Payment_Result& r) {
    return std::string(tb::FieldView(r.additionalInformation));
  };
  const FieldOf issuer = [](const ST_Payment_Result& r) { return std::string(tb::FieldView(r.issuerReferenceData)); };
  const FieldOf merchant = [](const ST_Payment_Result& r) { return std::string(tb::FieldView(r.merchantCommonName)); };
  const FieldOf brand = [](const ST_Payment_Result& r) { return std::string(tb::FieldView(r.cardBrand)); };
  const auto inMerchant = [](const std::string& name) {
    return With([&](Parts& p) { p.merchant = "<Mrchnt><CmonNm>" + name + "</CmonNm></Mrchnt>"; });
  };
  const auto inBrand = [](const std::string& name) {
    return With([&](Parts& p) {
      p.card = "<Card><MskdPAN>476173******0119</MskdPAN><CardBrnd>" + name + "</CardBrnd></Card>";
    });
  };
  // A reply that is not UTF-8, with the number in its card's field, its merchant's name and its
  // authorisation's text, written in the encoding.
  const auto inEncoding = [](tbtest::Encoding encoding, bool mark, const char* declaration) {
    std::string reply = With([](Parts& p) {
      p.card = std::string("<Card><MskdPAN>") + kPan + "</MskdPAN></Card>";
      p.merchant = "<Mrchnt><CmonNm>4761 7390 0101 0119</CmonNm></Mrchnt>";
      p.authText = std::string("<RspnToAuthstn><AddtlRspnInf>card ") + kPan + "</AddtlRspnInf></RspnToAuthstn>";
    });
    if (declaration != nullptr) reply.replace(0, reply.find("?>") + 2, declaration);
    return tbtest::Encoded(reply, encoding, mark);
  };
  const std::string utf16 = "<?xml version=\"1.0\" encoding=\"UTF-16\"?>";
  const auto inCard = [](const std::string& inside) {
    return With([&](Parts& p) { p.card = "<Card><MskdPAN>" + inside + "</MskdPAN></Card>"; });
  };
  const auto inAuthText = [](const std::string& inside) {
    return With([&](Parts& p) {
      p.authText = "<RspnToAuthstn><AddtlRspnInf>" + inside + "</AddtlRspnInf></RspnToAuthstn>";
    });
  };
  return {
      {"the masked card number's field holding it between blanks", inCard(std::string(" ") + kPan + " "),
       Outcome::kResult, maskedPan, " " + stars16 + " "},
      {"the masked card number's field holding it grouped by blanks", inCard(grouped), Outcome::kResult, maskedPan,
       stars19},
      {"the masked card number's field holding it grouped by hyphens", inCard(hyphened), Outcome::kResult, maskedPan,
       stars19},
      {"the authorisation's text holding it grouped", inAuthText("card " + grouped + " ok"), Outcome::kResult,
       information, "card " + stars19 + " ok"},
      {"a rejection's reason and text holding it grouped",
       Rejection("<Rjct><RjctRsn>" + hyphened + "</RjctRsn><AddtlInf>card " + grouped + "</AddtlInf></Rjct>"),
       Outcome::kRejected},
      {"the issuer's reference data",
       With([](Parts& p) { p.payment = std::string("<IssrRefData>") + kPan + "</IssrRefData>"; }), Outcome::kResult,
       issuer, stars16},
      {"the merchant's common name",
       With([](Parts& p) { p.merchant = std::string("<Mrchnt><CmonNm>") + kPan + "</CmonNm></Mrchnt>"; }),
       Outcome::kResult, merchant, stars16},
      // Sixteen digits do not fit the fifteen of the reason's field: never handed on cut.
      {"the response's reason", With([](Parts& p) { p.response = std::string("<RspnRsn>") + kPan + "</RspnRsn>"; }),
       Outcome::kUnknown},
      {"the authorisation code",
       With([](Parts& p) { p.authCode = std::string("<AuthstnCd>") + kPan + "</AuthstnCd>"; }), Outcome::kUnknown},
      {"a CDATA section", inCard(std::string("<![CDATA[") + kPan + "]]>"), Outcome::kResult, maskedPan, stars16},
      {"split by CDATA markers", inCard("4761<![CDATA[7390]]>01010119"), Outcome::kResult, maskedPan, stars16,
       Note::kHidden},
      {"split by a comment", inCard("4761<!--x-->739001010119"), Outcome::kResult, maskedPan, stars16, Note::kHidden},
      {"written with character references", inCard("&#52;&#x37;61739001010119"), Outcome::kResult, maskedPan, stars16,
       Note::kHidden},
      {"an attribute",
       With([](Parts& p) {
         p.card = std::string("<Card Nb=\"") + kPan + "\"><MskdPAN>476173******0119</MskdPAN></Card>";
       }),
       Outcome::kResult, maskedPan, "476173******0119"},
      {"receipt text",
       With([](Parts& p) {
         p.afterPayment =
             std::string("<PrtRspn><OutptCntt><OutptTxt>CARD ") + kPan + " APPROVED</OutptTxt></OutptCntt></PrtRspn>";
       }),
       Outcome::kResult, maskedPan, "476173******0119"},
      {"after a closing tag hidden in a comment", inAuthText(std::string("ok<!--</AddtlRspnInf>-->") + kPan),
       Outcome::kResult, information, "ok" + stars16},
      {"a comment before the document", With([](Parts& p) { p.prolog = std::string("<!-- card ") + kPan + " -->"; }),
       Outcome::kResult, maskedPan, "476173******0119"},
      // The reply reader joins the text around a processing instruction, or around comments with
      // only blanks between them, into one value.
      {"split by a processing instruction", inCard("4761<?x?>739001010119"), Outcome::kResult, maskedPan, stars16,
       Note::kHidden},
      {"split by comments with blanks between them", inCard("4761<!--x--> \r\n <!--y-->739001010119"),
       Outcome::kResult, maskedPan, stars16, Note::kHidden},
      // In a name a digit becomes "_", so the row still parses.
      {"an element's name",
       With([](Parts& p) { p.afterPayment = std::string("<N") + kPan + ">ok</N" + kPan + ">"; }), Outcome::kResult,
       maskedPan, "476173******0119", Note::kHidden},
      {"an attribute's name",
       With([](Parts& p) {
         p.card = std::string("<Card a") + kPan + "=\"1\"><MskdPAN>476173******0119</MskdPAN></Card>";
       }),
       Outcome::kResult, maskedPan, "476173******0119", Note::kHidden},
      {"a processing instruction's target",
       With([](Parts& p) { p.afterPayment = std::string("<?p") + kPan + " ok?>"; }), Outcome::kResult, maskedPan,
       "476173******0119", Note::kHidden},
      // Groups joined by short runs of blanks and line ends, as receipts break and pad numbers,
      // also written as references, or by markup with blanks around it.
      {"the merchant's common name with its groups on lines of their own", inMerchant("4761\n7390\n0101\n0119"),
       Outcome::kResult, merchant, stars19},
      {"the masked card number's field with its groups on lines ended by references",
       inCard("4761&#13;&#10;7390&#13;&#10;0101&#13;&#10;0119"), Outcome::kResult, maskedPan, std::string(22, '*'),
       Note::kHidden},
      {"the masked card number's field with its groups two blanks apart", inCard("4761  7390  0101  0119"),
       Outcome::kResult, maskedPan, std::string(22, '*')},
      {"the card brand with no-break spaces between the groups",
       inBrand("4761\xC2\xA0" "7390\xC2\xA0" "0101\xC2\xA0" "0119"), Outcome::kResult, brand, std::string(22, '*')},
      {"the issuer's reference data with no-break spaces written as references",
       With([](Parts& p) { p.payment = "<IssrRefData>4761&#160;7390&#xA0;0101&#160;0119</IssrRefData>"; }),
       Outcome::kResult, issuer, std::string(22, '*'), Note::kHidden},
      {"the authorisation's text with a comment between blanks", inAuthText("4761 <!--a--> 7390 0101 0119"),
       Outcome::kResult, information, std::string(20, '*'), Note::kHidden},
      // Not UTF-8: refused, and kept with every digit masked, however a reader decodes the row.
      {"UTF-16LE with its mark", inEncoding(tbtest::Encoding::kUtf16Le, true, nullptr), Outcome::kUnreadable,
       nullptr, "", Note::kNotUtf8, false},
      {"UTF-16BE with its mark", inEncoding(tbtest::Encoding::kUtf16Be, true, nullptr), Outcome::kUnreadable,
       nullptr, "", Note::kNotUtf8, false},
      {"UTF-16LE with a declaration", inEncoding(tbtest::Encoding::kUtf16Le, false, utf16.c_str()),
       Outcome::kUnreadable, nullptr, "", Note::kNotUtf8, false},
      {"UTF-16BE without mark or declaration", inEncoding(tbtest::Encoding::kUtf16Be, false, nullptr),
       Outcome::kUnreadable, nullptr, "", Note::kNotUtf8, false},
      {"UTF-32LE with its mark", inEncoding(tbtest::Encoding::kUtf32Le, true, nullptr), Outcome::kUnreadable,
       nullptr, "", Note::kNotUtf8, false},
      {"EBCDIC", inEncoding(tbtest::Encoding::kCp037, false, nullptr), Outcome::kUnreadable, nullptr, "",
       Note::kNotUtf8, false},
      {"a byte UTF-8 does not allow", inMerchant(std::string("Caf\xE9 ") + kPan), Outcome::kUnreadable, nullptr, "",
       Note::kNotUtf8, false},
      // A type declaration whose entities write the number where the text names them.
      {"entities of a type declaration",
       With([](Parts& p) {
         p.prolog = "<!DOCTYPE Document [<!ENTITY a \"4761739\"><!ENTITY b \"000007777\">]>";
         p.authText = "<RspnToAuthstn><AddtlRspnInf>&a;&b;</AddtlRspnInf></RspnToAuthstn>";
       }),
       Outcome::kUnreadable},
      {"entities of a type declaration after a comment that names one",
       With([](Parts& p) {
         p.prolog = "<!-- <!DOCTYPE x --><!DOCTYPE Document [<!ENTITY a \"4761 7390\"><!ENTITY b \"0101 0119\">]>";
         p.authText = "<RspnToAuthstn><AddtlRspnInf>&a; &b;</AddtlRspnInf></RspnToAuthstn>";
       }),
       Outcome::kUnreadable},
  };
}

enum class Channel { kLan, kSerial };

hostile::Step Answer(Channel channel, const std::string& reply) {
  hostile::Step step;
  step.writes.push_back(channel == Channel::kLan ? hostile::HttpResponse(reply)
                                                 : hostile::SerialFrame(hostile::kReplyMarker, reply));
  return step;
}

// Every judge's findings; empty when no card number was let out.
std::vector<cardjudge::Finding> JudgeAll(const apitest::Reports& reports, const std::string& logFolder) {
  std::vector<cardjudge::Finding> found = cardjudge::InRecord(&reports.result, sizeof reports.result, "the result");
  for (auto more : {cardjudge::InText(reports.text, "the error's text"),
                    cardjudge::InDatabase(tbtest::IsolatedHost().folder().file("VentraTerminal.db")),
                    cardjudge::InLogFolder(logFolder)})
    found.insert(found.end(), more.begin(), more.end());
  return found;
}

// A kept reply's text still reads as a document: the masking kept its markup.
bool ParsesAsXml(const std::string& text) {
  xmlDocPtr doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, "UTF-8", XML_PARSE_NONET);
  xmlFreeDoc(doc);
  return doc != nullptr;
}

class HostileCardTest : public journaltest::JournalPaymentTest {
 protected:
  void SetUp() override {
    journaltest::JournalPaymentTest::SetUp();
    SetLogEnabled(true);
  }
  void TearDown() override {
    SetLogEnabled(false);
    journaltest::JournalPaymentTest::TearDown();
  }

  // Runs one payment over the channel against a terminal that answers with reply; the payment's
  // exchange identification goes to exchangeId. Returns once the payment has ended and a second
  // callback would have shown.
  apitest::Reports Pay(Channel channel, const std::string& reply, std::string* exchangeId) {
    return Pay(channel, Answer(channel, reply), exchangeId);
  }
  // The same with the terminal's answer written out step by step.
  apitest::Reports Pay(Channel channel, const hostile::Step& answer, std::string* exchangeId) {
    apitest::ResetReports();
    // A hang guard: every case answers at once.
    tb::link::SetReplyTimeout(tbtest::PatientLimit(std::chrono::seconds(30)));
    std::unique_ptr<hostile::LanPeer> lanPeer;
    std::unique_ptr<hostile::SerialPeer> serialPeer;
    if (channel == Channel::kLan) {
      lanPeer = std::make_unique<hostile::LanPeer>(std::vector<hostile::Step>{answer});
      *exchangeId = StartPayment([&](CPayment* p) {
        return Payment_terminalOnLan(p, "127.0.0.1", std::to_string(lanPeer->port()).c_str());
      });
    } else {
      serialPeer = std::make_unique<hostile::SerialPeer>(std::vector<hostile::Step>{answer});
      PresentPty(serialPeer->ptyName());
      *exchangeId = StartPayment([&](CPayment* p) { return Payment_terminalOnUart(p, serialPeer->ptyName().c_str()); });
    }
    EXPECT_EQ(32u, exchangeId->size());
    EXPECT_TRUE(tbtest::WaitUntil("the payment's callback", [] {
      const apitest::Reports r = apitest::TakeReports();
      return r.errors + r.results > 0;
    }, std::chrono::seconds(60)));
    EXPECT_TRUE(tb::WaitForRequestWorkers(std::chrono::seconds(60)));
    std::this_thread::sleep_for(std::chrono::milliseconds(80));  // a stray second callback would show
    tb::link::CloseSerialPort();
    return apitest::TakeReports();
  }

  // The log files' text, one after another.
  std::string LogText() const {
    std::string text;
    for (const auto& entry : std::filesystem::directory_iterator(logFolder_.path())) {
      std::ifstream in(entry.path(), std::ios::binary);
      text.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return text;
  }

  tbtest::TempDir logFolder_;
  tbtest::ScopedCurrentDir inLogFolder_{logFolder_.path()};
};

TEST_F(HostileCardTest, EveryFormOfACardNumberEndsOnceAndReachesNeitherHostNorJournalNorLog) {
  for (const CardCase& c : CardCases()) {
    for (Channel channel : {Channel::kLan, Channel::kSerial}) {
      const bool lan = channel == Channel::kLan;
      SCOPED_TRACE(std::string(c.name) + (lan ? " over LAN" : " over the serial line"));
      std::string id;
      const apitest::Reports reports = Pay(channel, c.reply, &id);
      ASSERT_EQ(32u, id.size());

      EXPECT_EQ(1, reports.results + reports.errors) << reports.text;
      switch (c.expect) {
        case Outcome::kResult:
          EXPECT_EQ(1, reports.results) << reports.code << " " << reports.text;
          EXPECT_STREQ("SUCC", reports.result.response);
          EXPECT_STREQ("1.00", reports.result.totalAmount);
          EXPECT_EQ(c.fieldHolds, c.field(reports.result));
          break;
        case Outcome::kUnknown:
          EXPECT_EQ(1, reports.errors);
          EXPECT_EQ(lan ? -200 : -501, reports.code);
          EXPECT_NE(std::string::npos, reports.text.find("longer than its field")) << reports.text;
          EXPECT_NE(std::string::npos, reports.text.find("outcome is unknown")) << reports.text;
          break;
        case Outcome::kUnreadable:
          EXPECT_EQ(1, reports.errors);
          EXPECT_EQ(lan ? -200 : -501, reports.code);
          // "could not be read", or "ambiguous" for the NUL bytes of UTF-16 and UTF-32.
          EXPECT_NE(std::string::npos, reports.text.find("outcome is unknown")) << reports.text;
          break;
        case Outcome::kRejected:
          EXPECT_EQ(1, reports.errors);
          EXPECT_NE(std::string::npos, reports.text.find("it was not carried out")) << reports.text;
          EXPECT_NE(std::string::npos, reports.text.find("card " + std::string(19, '*'))) << reports.text;
          break;
      }

      // The exchange's row took the reply, whose message row keeps the document with the number
      // masked and its markup kept, saying so where the bytes hid the number or a name held it.
      const journaltest::JournalledExchange row = ReadJournal(id);
      ASSERT_TRUE(row.found);
      EXPECT_EQ(kExchangeStatusSent, row.status);
      EXPECT_NE("", row.receiveTime);
      EXPECT_NE("", row.respExchangeMsgId);
      ASSERT_NE("", row.replyMessage);
      EXPECT_EQ(c.noted == Note::kHidden, row.replyMessage.rfind(kHiddenCardNumberNote, 0) == 0) << row.replyMessage;
      EXPECT_EQ(c.noted == Note::kNotUtf8, row.replyMessage.rfind(kNotUtf8DocumentNote, 0) == 0) << row.replyMessage;
      EXPECT_EQ(c.parses, ParsesAsXml(row.replyMessage)) << row.replyMessage;
      // The log's line of a reply that is not UTF-8 says so.
      if (c.noted == Note::kNotUtf8) {
        EXPECT_NE(std::string::npos, LogText().find(kNotUtf8DocumentNote));
      }

      const std::vector<cardjudge::Finding> found = JudgeAll(reports, logFolder_.path());
      EXPECT_TRUE(found.empty()) << cardjudge::Describe(found);
    }
  }
}

// The identifications the register matches to its sales reach it as the terminal sent them, also
// where their digits pass the card check (as about one numeric reference in ten of 13 to 19 digits
// does): the sale's transaction reference, the reconciliation's identification, the merchant's
// identification, the terminal's. The journal and the log keep them masked; every other field of
// the result holds no card number.
TEST_F(HostileCardTest, TheRegistersReferencesReachItWholeAndTheJournalAndLogMasked) {
  const std::string reference = "2026121400000121";
  const std::string merchant = "123456789012347";
  const std::string terminal = "4111111111111111";
  const std::string reply = With([&](Parts& p) {
    p.merchant = "<Mrchnt><CmonNm>" + std::string(kPan) + "</CmonNm><Id><ShrtNm>" + merchant +
                 "</ShrtNm></Id></Mrchnt><POI><Id><Id>" + terminal + "</Id></Id></POI>";
    p.payment = "<POIRcncltnId>" + reference + "</POIRcncltnId><SaleTxId><TxRef>" + reference + "</TxRef></SaleTxId>";
  });
  for (Channel channel : {Channel::kLan, Channel::kSerial}) {
    SCOPED_TRACE(channel == Channel::kLan ? "over LAN" : "over the serial line");
    std::string id;
    apitest::Reports reports = Pay(channel, reply, &id);
    ASSERT_EQ(1, reports.results) << reports.code << " " << reports.text;
    ST_Payment_Result& r = reports.result;
    EXPECT_STREQ("SUCC", r.response);
    EXPECT_EQ(reference, tb::FieldView(r.transactionReference));
    EXPECT_EQ(reference, tb::FieldView(r.saleTransactionReference));
    EXPECT_EQ(reference, tb::FieldView(r.poiReconciliationIdentification));
    EXPECT_EQ(merchant, tb::FieldView(r.merchantIdentification));
    EXPECT_EQ(terminal, tb::FieldView(r.poiIdentification));
    EXPECT_EQ(std::string(16, '*'), tb::FieldView(r.merchantCommonName));

    const journaltest::JournalledExchange row = ReadJournal(id);
    ASSERT_TRUE(row.found);
    for (const std::string& whole : {reference, merchant, terminal})
      EXPECT_EQ(std::string::npos, row.replyMessage.find(whole)) << row.replyMessage;
    EXPECT_NE(std::string::npos, row.replyMessage.find("<TxRef>" + std::string(16, '*') + "</TxRef>"))
        << row.replyMessage;
    // Without the fields that carry them whole, the result holds no card number either.
    for (auto* field : {&r.transactionReference, &r.saleTransactionReference, &r.poiReconciliationIdentification,
                        &r.merchantIdentification, &r.poiIdentification})
      std::memset(*field, 0, sizeof *field);
    const std::vector<cardjudge::Finding> found = JudgeAll(reports, logFolder_.path());
    EXPECT_TRUE(found.empty()) << cardjudge::Describe(found);
  }
}

// How many message rows the journal holds under the request of the exchange, and how many rows of
// documents that no exchange awaited.
std::pair<int, int> MessageRows(const std::string& exchangeId) {
  tb::store::ResultTable table;
  EXPECT_EQ(0, CTerminalDB::GetInstance()->QueryTable(
                   "SELECT (SELECT count(*) FROM casp_exchange_msg m JOIN casp_exchange e ON m.requestId = "
                   "e.requestId WHERE e.exchangeId = ?), (SELECT count(*) FROM casp_exchange_msg WHERE type = '0')",
                   {exchangeId.c_str()}, table));
  return {std::atoi(table.cell(0, 0)), std::atoi(table.cell(0, 1))};
}

// Documents that no exchange in flight awaits are journalled too: a stray one under the
// identification the terminal made up (here a card number), and on the serial line a final reply
// repeated after its exchange ended, as late. Neither row, nor the log, keeps the number.
TEST_F(HostileCardTest, StrayAndLateRepliesKeepNoCardNumberEither) {
  const std::string hiding = With([](Parts& p) {
    p.authText = "<RspnToAuthstn><AddtlRspnInf>4761<!--x-->7390 0101&#32;0119</AddtlRspnInf></RspnToAuthstn>";
  });
  std::string stray = hiding;
  const std::string ownId = "<XchgId>{{XchgId}}</XchgId>";
  stray.replace(stray.find(ownId), ownId.size(), "<endFlag>false</endFlag><XchgId>4761 7390 0101 0119</XchgId>");
  const std::string reply = PaymentReply(Parts{});
  for (Channel channel : {Channel::kLan, Channel::kSerial}) {
    const bool lan = channel == Channel::kLan;
    SCOPED_TRACE(lan ? "over LAN" : "over the serial line");
    ASSERT_EQ(0, CTerminalDB::GetInstance()->ExecSql("DELETE FROM casp_exchange_msg WHERE type = '0';"));
    hostile::Step answer;
    if (lan) {
      // The stray document is cut out of the stream before the reply, as interim documents are.
      answer.writes = {hostile::HttpChunkedHead(), hostile::HttpChunk(stray),
                       hostile::Joined({hostile::HttpChunk(reply), hostile::HttpLastChunk()})};
    } else {
      answer.writes = {hostile::SerialFrame(hostile::kReplyMarker, stray),
                       hostile::SerialFrame(hostile::kReplyMarker, reply),
                       hostile::SerialFrame(hostile::kReplyMarker, hiding)};
    }
    std::string id;
    const apitest::Reports reports = Pay(channel, answer, &id);
    ASSERT_EQ(32u, id.size());
    EXPECT_EQ(1, reports.results) << reports.code << " " << reports.text;
    EXPECT_EQ(0, reports.errors) << reports.text;
    EXPECT_STREQ("SUCC", reports.result.response);

    // The request and its reply, the late reply on the serial line, and the one stray document.
    const std::pair<int, int> expected{lan ? 2 : 3, 1};
    std::pair<int, int> rows;
    EXPECT_TRUE(tbtest::WaitUntil("the stray and late rows", [&] {
      rows = MessageRows(id);
      return rows == expected;
    })) << rows.first << " rows of the exchange, " << rows.second << " of unawaited documents";
    const std::vector<cardjudge::Finding> found = JudgeAll(reports, logFolder_.path());
    EXPECT_TRUE(found.empty()) << cardjudge::Describe(found);
  }
}

// A value longer than its field never reaches the host cut: the exchange ends unknown when the
// request's result would carry the field, and goes on as if it were absent when nothing the
// request reads takes it.
TEST_F(HostileCardTest, AValueTooLongForItsFieldEndsUnknownOnlyWhereTheResultCarriesIt) {
  struct LongCase {
    const char* name;
    std::string reply;
    bool unknown;
  } cases[] = {
      {"the terminal's transaction time, which no payment result carries",
       With([](Parts& p) {
         p.payment = "<POITxId><TxDtTm>2026-12-15T18:08:07.229123456+08:00[Asia/Shanghai]</TxDtTm></POITxId>";
       }),
       false},
      {"an authorisation's reason no payment result carries",
       With([](Parts& p) { p.authText = "<RspnToAuthstn><RspnRsn>APPROVED BY ISSUER</RspnRsn></RspnToAuthstn>"; }),
       false},
      {"the merchant's common name",
       With([](Parts& p) { p.merchant = "<Mrchnt><CmonNm>" + std::string(40, 'M') + "</CmonNm></Mrchnt>"; }), true},
      {"the response's reason", With([](Parts& p) { p.response = "<RspnRsn>APPROVED BY ISSUER</RspnRsn>"; }), true},
  };
  for (const LongCase& c : cases) {
    for (Channel channel : {Channel::kLan, Channel::kSerial}) {
      const bool lan = channel == Channel::kLan;
      SCOPED_TRACE(std::string(c.name) + (lan ? " over LAN" : " over the serial line"));
      std::string id;
      const apitest::Reports reports = Pay(channel, c.reply, &id);
      EXPECT_EQ(1, reports.results + reports.errors) << reports.text;
      if (c.unknown) {
        EXPECT_EQ(1, reports.errors);
        EXPECT_NE(std::string::npos, reports.text.find("is longer than its field); the outcome is unknown"))
            << reports.text;
      } else {
        EXPECT_EQ(1, reports.results) << reports.text;
        EXPECT_STREQ("SUCC", reports.result.response);
      }
    }
  }
}

// ---- kept reply files ----

// What becomes of a file in the host folder named as a kept reply's.
enum class Fate {
  kTakenIn,    // read, journalled and removed
  kSetAside,   // refused, renamed out of the kept files' names, as it was
  kLeftAlone,  // not a regular file: not even listed
};

// Such a file, written by the case.
struct KeptFileCase {
  const char* name;
  std::function<void(const std::string& path)> make;
  Fate fate;
  int strayRows;  // the stray replies it leaves
  bool needsRoot = false;  // another user's file can be made only by root
};

std::string HostFolder() { return tbtest::IsolatedHost().folder().path() + "/"; }

std::string JournalScalar(const std::string& sql, const std::string& bound) {
  tb::store::ResultTable table;
  EXPECT_EQ(0, CTerminalDB::GetInstance()->QueryTable(sql.c_str(), {bound.c_str()}, table));
  return table.cell(0, 0);
}

// Times the library writes that pass the card number check, as about one in ten does: a
// millisecond time and a local yyyymmddhhmmss stamp.
constexpr char kLuhnMillis[] = "1797000000018";
constexpr char kLuhnLaterMillis[] = "1797000001008";
constexpr char kLuhnStamp[] = "20261218061509";

// Kept reply files are read as input, whoever wrote them last: an edited one goes into the journal
// with every card number masked, while the library's own columns (its times, passing the card
// number check or not) and a count row's text go in as they were written; one of an exchange the
// journal does not hold goes in as a stray reply (not as half an exchange row). A file that is not
// a kept reply whole (empty, cut, garbage, far too large, a card number where a time stands), a
// hard link to a file elsewhere, another user's file are refused before they reach the journal and
// set aside as they are, the file a link leads to untouched (its mode too); a symbolic link is not
// even read.
TEST_F(HostileCardTest, KeptFilesAreReadAsInput) {
  std::string exchangeId;  // an exchange the journal holds: a payment answered at once
  ASSERT_EQ(1, Pay(Channel::kLan, PaymentReply(Parts{}), &exchangeId).results);
  constexpr char kForeign[] = "f0f0f0f0f0f0f0f0f0f0f0f0f0f0f0f0";
  // A kept reply file of the exchange id whose reply carries authText; the row of a held exchange is
  // its stored one.
  const auto keptReply = [&](const char* id, const std::string& authText, const char* receiveTime = kLuhnMillis) {
    KeptReply reply;
    GetCaspExchange(id, &reply.row);  // a foreign exchange has none: its row names only itself
    tb::CopyText(reply.row.exchangeId, id);
    tb::CopyText(reply.row.requestId, reply.row.requestId[0] != '\0' ? reply.row.requestId : "req-foreign");
    tb::CopyText(reply.row.respExchangeMsgId, "77");
    tb::CopyText(reply.row.receiveTime, receiveTime);
    tb::CopyText(reply.row.finishTime, kLuhnStamp);
    tb::CopyText(reply.row.direction, "0");
    std::string text = With([&](Parts& p) { p.authText = authText; });
    text.replace(text.find("{{XchgId}}"), 10, id);
    reply.text = text.substr(text.find("<Document>"));
    return EncodeKeptReply(reply);
  };
  const std::string edited = keptReply(
      exchangeId.c_str(), std::string("<RspnToAuthstn><AddtlRspnInf>card ") + kPan + "</AddtlRspnInf></RspnToAuthstn><!-- " +
                              kPan + " -->");
  const std::string foreign = keptReply(kForeign, "<RspnToAuthstn><AddtlRspnInf>FOREIGN</AddtlRspnInf></RspnToAuthstn>");
  const std::string namedByCard = keptReply(kPan, "");
  const std::string cardInATime = keptReply(kForeign, "", kPan);
  // A channel's count row, both of its times passing the card number check.
  constexpr char kChannel[] = "wifi-127.0.0.1:9";
  const UnawaitedCount counted{7, std::stoll(kLuhnMillis), std::stoll(kLuhnLaterMillis)};
  const std::string countText = OverRateRowText(kChannel, counted, kEventNotificationsPerSecond);
  KeptReply countRow;
  countRow.kind = &kKeptUnawaitedCount;
  tb::CopyText(countRow.row.requestId, kChannel);
  tb::CopyText(countRow.row.channelSource, kChannel);
  tb::CopyText(countRow.row.respExchangeMsgId, "0");
  countRow.text = countText;
  KeptReply cardCountRow = countRow;
  cardCountRow.text = std::string(countText).replace(countText.rfind(kLuhnLaterMillis), 13, kPan);
  tbtest::TempDir outside;
  const std::string outsideFile = outside.file("kept");
  const auto write = [](const std::string& text) {
    return [text](const std::string& path) { ASSERT_TRUE(tb::CreatePrivateFile(path, text)); };
  };
  const KeptFileCase cases[] = {
      {"an edited file of a held exchange", write(edited), Fate::kTakenIn, 0},
      {"a file of an exchange the journal does not hold", write(foreign), Fate::kTakenIn, 1},
      {"a file of an exchange named by a card number", write(namedByCard), Fate::kTakenIn, 1},
      {"a count row", write(EncodeKeptReply(countRow)), Fate::kTakenIn, 0},
      {"an empty file", write(""), Fate::kSetAside, 0},
      {"a cut file", write(edited.substr(0, edited.size() / 2)), Fate::kSetAside, 0},
      {"garbage", write("\x02\xff<Document>not a kept reply</Document>"), Fate::kSetAside, 0},
      {"a card number in a time column", write(cardInATime), Fate::kSetAside, 0},
      {"a count row with a card number for a time", write(EncodeKeptReply(cardCountRow)), Fate::kSetAside, 0},
      {"a file of 100 MB",
       [](const std::string& path) {
         const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
         ASSERT_GE(fd, 0);
         ASSERT_EQ(0, ::ftruncate(fd, 100LL * 1024 * 1024));
         ::close(fd);
       },
       Fate::kSetAside, 0},
      {"a hard link to a whole kept file outside, readable by all",
       [&](const std::string& path) {
         ASSERT_TRUE(tb::CreatePrivateFile(outsideFile, foreign));
         ASSERT_EQ(0, ::chmod(outsideFile.c_str(), 0644));
         ASSERT_EQ(0, ::link(outsideFile.c_str(), path.c_str()));
       },
       Fate::kSetAside, 0},
      {"another user's whole kept file, readable by all",
       [&](const std::string& path) {
         ASSERT_TRUE(tb::CreatePrivateFile(path, foreign));
         ASSERT_EQ(0, ::chmod(path.c_str(), 0644));
         ASSERT_EQ(0, ::chown(path.c_str(), 65534, 65534));
       },
       Fate::kSetAside, 0, true},
      {"a symbolic link to a whole kept file outside",
       [&](const std::string& path) {
         ASSERT_TRUE(tb::CreatePrivateFile(outsideFile, foreign));
         ASSERT_EQ(0, ::symlink(outsideFile.c_str(), path.c_str()));
       },
       Fate::kLeftAlone, 0},
  };
  for (const KeptFileCase& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needsRoot && ::geteuid() != 0) continue;  // only root can give a file to another user
    ASSERT_EQ(0, CTerminalDB::GetInstance()->ExecSql("DELETE FROM casp_exchange_msg WHERE type = '0';"));
    tb::RemoveFile(outsideFile);
    const std::string path = HostFolder() + kKeptReplyFilePrefix + "0123456789abcdef0123456789abcdef";
    const std::string setAside = path + kUnreadableKeptReplySuffix;
    c.make(path);
    struct stat before {}, outsideBefore {};
    ASSERT_EQ(0, ::lstat(path.c_str(), &before));
    const bool outsideMade = ::stat(outsideFile.c_str(), &outsideBefore) == 0;

    TakeInKeptReplies();
    ASSERT_TRUE(WaitKeptRepliesWritten(std::chrono::steady_clock::now() + tbtest::PatientLimit(std::chrono::seconds(60))));
    struct stat after {};
    EXPECT_EQ(c.fate == Fate::kLeftAlone, ::lstat(path.c_str(), &after) == 0) << "taken in or set aside, or left";
    if (c.fate == Fate::kSetAside) {
      EXPECT_EQ(0, ::lstat(setAside.c_str(), &after)) << "set aside";
      tb::RemoveFile(setAside);
      tb::RemoveFile(path);
    } else if (c.fate == Fate::kLeftAlone) {
      tb::RemoveFile(path);
    }
    if (c.fate != Fate::kTakenIn) {
      EXPECT_EQ(before.st_size, after.st_size);
      EXPECT_EQ(before.st_mode, after.st_mode);
      EXPECT_EQ(before.st_uid, after.st_uid);
    }
    if (outsideMade) {
      struct stat outsideAfter {};
      ASSERT_EQ(0, ::stat(outsideFile.c_str(), &outsideAfter));
      EXPECT_EQ(outsideBefore.st_mode, outsideAfter.st_mode) << "the mode of a file elsewhere changed";
      std::string outsideNow;
      EXPECT_TRUE(tb::ReadPrivateFile(outsideFile, kMaxKeptReplyFileBytes, &outsideNow));
      EXPECT_EQ(foreign, outsideNow);
    }
    // A foreign exchange's reply is a stray reply, never half an exchange row.
    EXPECT_EQ(std::to_string(c.strayRows), JournalScalar("SELECT count(*) FROM casp_exchange_msg WHERE type = ? AND "
                                                         "requestId NOT LIKE 'wifi-%'", "0"));
    for (const char* id : {kForeign, kPan, "****************"})
      EXPECT_EQ("0", JournalScalar("SELECT count(*) FROM casp_exchange WHERE exchangeId = ?", id)) << id;
    if (c.make != nullptr && std::string(c.name) == "a count row") {
      EXPECT_EQ(countText, JournalScalar("SELECT message FROM casp_exchange_msg WHERE requestId = ?", kChannel));
    }
  }
  // The edited reply went in under its exchange with the number masked where it stood, and its
  // times as they were written.
  const journaltest::JournalledExchange row = ReadJournal(exchangeId);
  EXPECT_NE(std::string::npos, row.replyMessage.find("card ****************</AddtlRspnInf>")) << row.replyMessage;
  EXPECT_NE(std::string::npos, row.replyMessage.find("<!-- **************** -->")) << row.replyMessage;
  EXPECT_EQ(kLuhnMillis, row.receiveTime);
  EXPECT_EQ(kLuhnStamp, JournalScalar("SELECT finishTime FROM casp_exchange WHERE exchangeId = ?", exchangeId));
  const apitest::Reports none;
  const std::vector<cardjudge::Finding> found = JudgeAll(none, logFolder_.path());
  EXPECT_TRUE(found.empty()) << cardjudge::Describe(found);
}

}  // namespace
