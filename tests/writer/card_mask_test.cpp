#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "casp_fixtures.h"
#include "exchange/card_mask.h"
#include "exchange/casp_writer.h"
#include "runtime/log.h"
#include "test_support.h"

namespace {

using writertest::kCvv2;
using writertest::kExpiry;
using writertest::kPan;
using writertest::kTrack1;
using writertest::kTrack2;
using writertest::kTrack3;

std::string PaymentDocument() { return writertest::kAllKinds[0].pack(); }

// The byte ranges of the card values in a document: [begin, end) of each element's text.
std::vector<std::pair<size_t, size_t>> CardValueRanges(const std::string& doc) {
  std::vector<std::pair<size_t, size_t>> ranges;
  for (const char* name : {"PAN", "Trck1", "Trck2", "Trck3", "XpryDt", "Cvv2"}) {
    std::string open = std::string("<") + name + ">";
    std::string close = std::string("</") + name + ">";
    for (size_t at = doc.find(open); at != std::string::npos; at = doc.find(open, at + 1)) {
      size_t begin = at + open.size();
      ranges.emplace_back(begin, doc.find(close, begin));
    }
  }
  return ranges;
}

void ExpectNoPlantedValue(const std::string& text) {
  for (const char* value : {kPan, kTrack1, kTrack2, kTrack3}) {
    EXPECT_EQ(text.find(value), std::string::npos) << value << " in " << text;
  }
  EXPECT_EQ(text.find(std::string("<XpryDt>") + kExpiry), std::string::npos);
  EXPECT_EQ(text.find(std::string("<Cvv2>") + kCvv2), std::string::npos);
}

TEST(MaskCardData, MasksEveryCardValueAndNothingElseKeepingTheLength) {
  std::string doc = PaymentDocument();
  ASSERT_NE(doc.find(kPan), std::string::npos);
  auto ranges = CardValueRanges(doc);
  ASSERT_EQ(ranges.size(), 6u);

  std::string masked = MaskCardData(doc);
  ASSERT_EQ(masked.size(), doc.size());
  ExpectNoPlantedValue(masked);
  std::string expected = doc;
  for (auto [begin, end] : ranges) expected.replace(begin, end - begin, end - begin, '*');
  EXPECT_EQ(masked, expected);
}

// A log line cut to a length, or a chunk of a document received so far, may end or begin inside
// a card value: whatever part of a value the piece holds is masked.
TEST(MaskCardData, MasksThePartOfAValueThatAnyPrefixOrSuffixHolds) {
  std::string doc = PaymentDocument();
  auto ranges = CardValueRanges(doc);
  std::string maskedWhole = MaskCardData(doc);
  for (size_t cut = 0; cut <= doc.size(); ++cut) {
    std::string head = MaskCardData(std::string_view(doc).substr(0, cut));
    std::string tail = MaskCardData(std::string_view(doc).substr(cut));
    ASSERT_EQ(head.size(), cut);
    for (auto [begin, end] : ranges) {
      for (size_t i = begin; i < end; ++i) {
        if (i < cut) {
          ASSERT_EQ(head[i], '*') << "prefix of " << cut << " shows byte " << i;
        } else {
          ASSERT_EQ(tail[i - cut], '*') << "suffix from " << cut << " shows byte " << i;
        }
      }
    }
    ASSERT_EQ(MaskCardDataFragment(doc, cut), maskedWhole.substr(0, cut));
  }
}

// A text and what masking makes of it.
struct MaskCase {
  const char* text;
  const char* expected;
};

template <size_t N>
void ExpectMasked(const MaskCase (&cases)[N]) {
  for (const MaskCase& c : cases) EXPECT_EQ(MaskCardData(c.text), c.expected) << c.text;
}

TEST(MaskCardData, RecognisesCardElementsByTheirExactName) {
  const MaskCase cases[] = {
      {"<MskdPAN>476173******0119</MskdPAN>", "<MskdPAN>476173******0119</MskdPAN>"},
      {"<PANX>123</PANX><PAN>456</PAN>", "<PANX>123</PANX><PAN>***</PAN>"},
      {"<ns:PAN>4761</ns:PAN>", "<ns:PAN>****</ns:PAN>"},
      {"<PAN kind=\"plain\">4761</PAN>", "<PAN kind=\"plain\">****</PAN>"},
      {"<PAN/><Cvv2 />x<Trck2></Trck2>", "<PAN/><Cvv2 />x<Trck2></Trck2>"},
      {"<XpryDt>27&amp;12</XpryDt>", "<XpryDt>*********</XpryDt>"},
      {"<Trck1>B47", "<Trck1>***"},
      {"<Trck1>B47</Tr", "<Trck1>*******"},
      {"19</Trck3><Cvv2>857</Cvv2>", "**</Trck3><Cvv2>***</Cvv2>"},
      {"<PA", "<PA"},
      {"", ""},
  };
  ExpectMasked(cases);
}

// A card value is masked up to the tag that closes it, whatever markup it holds, so what is left
// between its tags is text; a card tag inside a comment or an instruction opens or closes nothing
// outside it, and card data written there is masked there.
TEST(MaskCardData, MasksACardValueUpToTheTagThatClosesItAndNoFurther) {
  const struct {
    std::string text;
    std::string expected;
  } cases[] = {
      {"<PAN><PAN>12</PAN>34</PAN><A>5</A>", "<PAN>" + std::string(15, '*') + "</PAN><A>5</A>"},
      {"<Trck2>12<?x </Trck2>?>34</Trck2>", "<Trck2>" + std::string(18, '*') + "</Trck2>"},
      {"<PAN a=\">\">1234</PAN>", "<PAN a=\">\">****</PAN>"},
      {"<!--</PAN>--><A>12</A>", "<!--</PAN>--><A>12</A>"},
      {"<A><!--<Cvv2>--><B>1</B></A>", "<A><!--<Cvv2>--><B>1</B></A>"},
      {"<A><?x <Cvv2>123</Cvv2>?><!-- <XpryDt>2712 --></A>", "<A><?x <Cvv2>***</Cvv2>?><!-- <XpryDt>*****--></A>"},
  };
  for (const auto& c : cases) EXPECT_EQ(MaskCardData(c.text), c.expected) << c.text;
}

// A clear card number (13 to 19 digits passing the Luhn check) where a masked one belongs, or
// inside a terminal's free text, is masked; other digits are not. 4761739001010119 and
// 4222222222222 (13 digits) pass the check, 4761739001010118 does not.
TEST(MaskCardData, MasksClearCardNumbersInCardNumberFieldsAndFreeTexts) {
  const MaskCase cases[] = {
      {"<MskdPAN>4761739001010119</MskdPAN>", "<MskdPAN>****************</MskdPAN>"},
      {"<MskdPAN>4222222222222</MskdPAN>", "<MskdPAN>*************</MskdPAN>"},
      {"<MskdPAN>4761739001010118</MskdPAN>", "<MskdPAN>4761739001010118</MskdPAN>"},
      {"<MskdPAN>476173******0119</MskdPAN>", "<MskdPAN>476173******0119</MskdPAN>"},
      {"<AddtlInf>card 4761739001010119 refused</AddtlInf>", "<AddtlInf>card **************** refused</AddtlInf>"},
      {"<RjctRsn>4761739001010119</RjctRsn>", "<RjctRsn>****************</RjctRsn>"},
      {"<AddtlRspnInf>x4761739001010119y 4761739001010118</AddtlRspnInf>",
       "<AddtlRspnInf>x****************y 4761739001010118</AddtlRspnInf>"},
      {"<MsgCntt>Card 4761739001010119</MsgCntt>", "<MsgCntt>Card ****************</MsgCntt>"},
      // Elsewhere digits are the terminal's references and amounts, and stay.
      {"<TxRef>4761739001010119</TxRef>", "<TxRef>4761739001010119</TxRef>"},
      // A PAN element inside a text is masked as every PAN is.
      {"<AddtlInf>a<PAN>4761</PAN></AddtlInf>", "<AddtlInf>a<PAN>****</PAN></AddtlInf>"},
      // Cut after the value's last byte: a number that may go on is masked on what shows.
      {"<MskdPAN>476173900", "<MskdPAN>*********"},
      {"<AddtlInf>card 4761739001010", "<AddtlInf>card *************"},
      {"<AddtlInf>card 476173900101", "<AddtlInf>card 476173900101"},
  };
  ExpectMasked(cases);
}

// Writing a message logs it with its card data masked; the sent text keeps the values.
class LoggedMessage : public ::testing::Test {
 protected:
  void SetUp() override { SetLogEnabled(true); }
  void TearDown() override { SetLogEnabled(false); }
  tbtest::TempDir dir_;
  tbtest::ScopedCurrentDir cwd_{dir_.path()};
};

TEST_F(LoggedMessage, PaymentLogLineShowsStarsWhereTheCardDataWas) {
  tbtest::DebugOutputCapture capture;
  ST_PmtReq record = writertest::PaymentRecord();
  auto out = std::make_unique<char[]>(kCaspMessageBufferSize);
  ASSERT_TRUE(PackPayment(record, out.get(), kCaspMessageBufferSize));
  std::string sent(out.get());
  ASSERT_NE(sent.find(kPan), std::string::npos);

  std::string logged = capture.joined();
  EXPECT_NE(logged.find("PackPayment(" + std::to_string(sent.size()) + "):\n"), std::string::npos);
  EXPECT_NE(logged.find("<PAN>****************</PAN>"), std::string::npos);
  ExpectNoPlantedValue(logged);
  std::string file;
  for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) file += tbtest::ReadFile(entry.path());
  EXPECT_NE(file.find("<PAN>****************</PAN>"), std::string::npos);
  ExpectNoPlantedValue(file);
}

// A frame's bytes dumped as hex carry no card data once masked.
TEST_F(LoggedMessage, HexDumpOfAMaskedFrameCarriesNoCardData) {
  tbtest::DebugOutputCapture capture;
  std::string frame = std::string("\x02\x00\x01\x23/*caspReq*/", 15) + PaymentDocument() + "\x03";
  MaskCardDataInPlace(frame.data(), frame.size());
  LogHexDump("send", frame.data(), static_cast<int>(frame.size()));
  std::string dump = capture.joined();
  ASSERT_NE(dump.find("3C 50 41 4E 3E 2A 2A"), std::string::npos);  // "<PAN>**"
  EXPECT_EQ(dump.find("34 37 36 31 37 33 39"), std::string::npos);   // "4761739"
}

}  // namespace
