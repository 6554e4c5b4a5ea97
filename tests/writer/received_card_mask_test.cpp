// Card numbers in what a terminal sends: found in one run or grouped, wherever they stand and
// however the document writes them, and masked in the bytes with the markup kept.
#include <gtest/gtest.h>
#include <libxml/parser.h>

#include <string>
#include <vector>

#include "exchange/card_number.h"
#include "exchange/received_card_mask.h"
#include "text_encodings.h"

namespace {

// 4761739001010119 and 4222222222222 (13 digits) pass the Luhn check; 4761739001010118 does not.
TEST(FindCardNumbers, TakesRunsAndRowsOfGroupsOf13To19DigitsThatPassTheCheck) {
  struct Case {
    const char* text;
    std::vector<std::string> found;
  } cases[] = {
      {"4761739001010119", {"4761739001010119"}},
      {"4222222222222", {"4222222222222"}},
      {"4761739001010118", {}},
      {"x4761739001010119y", {"4761739001010119"}},
      {"4761 7390 0101 0119", {"4761 7390 0101 0119"}},
      {"4761-7390-0101-0119", {"4761-7390-0101-0119"}},
      {"4761\t7390\t0101\t0119", {"4761\t7390\t0101\t0119"}},
      // A group beside the number is another group of the row: the number is found within it.
      {"ref 12 4761 7390 0101 0119 ok", {"4761 7390 0101 0119"}},
      // A short run of blanks and line ends, with a hyphen at most, joins groups as a receipt
      // breaks and pads them: line feed, CR LF, two blanks, a no-break space, a hyphen in blanks.
      {"4761\n7390\n0101\n0119", {"4761\n7390\n0101\n0119"}},
      {"4761\r\n7390 0101 0119", {"4761\r\n7390 0101 0119"}},
      {"4761  7390 0101 0119", {"4761  7390 0101 0119"}},
      {"4761\xC2\xA0" "7390 0101 0119", {"4761\xC2\xA0" "7390 0101 0119"}},
      {"4761 - 7390 0101 0119", {"4761 - 7390 0101 0119"}},
      {"4761 \r\n\t 7390 0101 0119", {"4761 \r\n\t 7390 0101 0119"}},
      // A longer run, a second hyphen, or another character, parts them.
      {"4761     7390 0101 0119", {}},
      {"4761\n\n\n\n\n7390 0101 0119", {}},
      {"4761--7390 0101 0119", {}},
      {"4761\xC2\xA1""7390 0101 0119", {}},
      {"4761.7390.0101.0119", {}},
      // Twenty digits in one run are no card number, and no group of one is cut apart.
      {"47617390010101190000", {}},
      {"12.50 EUR", {}},
      {"", {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> found;
    for (const CardNumberSpan& span : FindCardNumbers(c.text))
      found.emplace_back(std::string(c.text).substr(span.begin, span.end - span.begin));
    EXPECT_EQ(found, c.found) << c.text;
  }
}

TEST(FindCardNumbers, TakesARowAtACutEndForANumberWhatEverItsCheck) {
  EXPECT_EQ(1u, FindCardNumbers("card 4761739001010", TextCut{false, true}).size());
  EXPECT_EQ(0u, FindCardNumbers("card 4761739001010", kWholeText).size());
  EXPECT_EQ(1u, FindCardNumbers("1739001010118 end", TextCut{true, false}).size());
  EXPECT_EQ(0u, FindCardNumbers("card 476173900101", kCutAnywhere).size());  // 12 digits
}

// A text as a terminal sent it, what the journal and the log keep of it, and whether the bytes
// hid the number from a plain reading.
struct Masked {
  const char* text;
  const char* expected;
  bool hidden;
};

TEST(MaskReceivedCardData, MasksEveryCardNumberWhereverAndHoweverItIsWritten) {
  const Masked cases[] = {
      // Visible in the bytes, in any element, attribute or comment, even the terminal's masked one.
      {"<TxRef>4761739001010119</TxRef>", "<TxRef>****************</TxRef>", false},
      {"<MskdPAN> 4761 7390 0101 0119 </MskdPAN>", "<MskdPAN> ******************* </MskdPAN>", false},
      {"<Card Nb=\"4761-7390-0101-0119\"/>", "<Card Nb=\"*******************\"/>", false},
      {"<!-- 4761739001010119 --><Document/>", "<!-- **************** --><Document/>", false},
      {"<A><![CDATA[4761739001010119]]></A>", "<A><![CDATA[****************]]></A>", false},
      {"<A>x<!--</A>-->4761739001010119</A>", "<A>x<!--</A>-->****************</A>", false},
      // Hidden from a plain reading: the bytes that write the number are masked, markup kept.
      {"<A>&#52;&#x37;61739001010119</A>", "<A>*************************</A>", true},
      {"<A>&#00000052;761739001010119</A>", "<A>**************************</A>", true},
      {"<A>4761&#32;7390 0101 0119</A>", "<A>***********************</A>", true},
      {"<A>4761<!--x-->739001010119</A>", "<A>****<!--x-->************</A>", true},
      {"<A>4761<!---->739001010119</A>", "<A>****<!---->************</A>", true},
      {"<A>4761<![CDATA[7390]]>01010119</A>", "<A>****<![CDATA[****]]>********</A>", true},
      {"<A>4761<!--7390-->01010119</A>", "<A>****<!--****-->********</A>", true},
      // Split by a processing instruction, or by comments with only blanks between them: the reply
      // reader joins the text around them into one value.
      {"<A>4761<?x?>739001010119</A>", "<A>****<?x?>************</A>", true},
      {"<A>4761<?x 7390?>01010119</A>", "<A>****<?x ****?>********</A>", true},
      {"<A>4761<?xml?>739001010119</A>", "<A>****<?xml?>************</A>", true},
      {"<A>4761<!--x--> \r\n\t<!--y-->739001010119</A>", "<A>****<!--x--> \r\n\t<!--y-->************</A>", true},
      {"<A>4761<!--x-->&#32; <?y?>739001010119</A>", "<A>****<!--x-->&#32; <?y?>************</A>", true},
      // A reader of each piece of text on its own sees the number after a CDATA section, which
      // joined with the section's digits would be too long for one.
      {"<A><![CDATA[12345]]>&#52;761739001010119</A>", "<A><![CDATA[12345]]>********************</A>", true},
      // A line end joins two groups, in an attribute's value (which a reader takes for a blank),
      // in text, or written as references; so does markup with blanks around it.
      {"<A b=\"4761-7390-0\r\n101-0119\"/>", "<A b=\"*********************\"/>", false},
      {"<A>4761&#13;&#10;7390 0101 0119</A>", "<A>****************************</A>", true},
      {"<A>4761&#xA0;7390&#160;0101 0119</A>", "<A>*****************************</A>", true},
      {"<A>4761 <!--a--> 7390 0101 0119</A>", "<A>*****<!--a-->***************</A>", true},
      {"<A>4761 <?a?> 7390 0101 0119</A>", "<A>*****<?a?>***************</A>", true},
      // In a name, a digit becomes "_", which a name may hold, so start and end tag still match.
      {"<A4761739001010119>x</A4761739001010119>", "<A________________>x</A________________>", true},
      {"<A b4761-7390-0101-0119=\"1\"/>", "<A b____-____-____-____=\"1\"/>", true},
      {"<?p4761739001010119 data?><A/>", "<?p________________ data?><A/>", true},
      {"<?p4761 739001010119?><A/>", "<?p____ ************?><A/>", true},
      {"<A>&e4761739001010119;</A>", "<A>&e________________;</A>", true},
      // Two attributes whose names differ only in their numbers would become one name twice: the
      // later is blanked out.
      {"<A b4761739001010119=\"1\" b4222222222222=\"2\" b4761739001010119c=\"3\"/>",
       "<A b________________=\"1\" b_____________=\"2\" b________________c=\"3\"/>", true},
      {"<A b4761739001010119=\"1\" b4111111111111111=\"2\"/>",
       "<A b________________=\"1\"                      />", true},
      // A reference is masked whole, never left with a digit gone.
      {"<A>&#0000000000000059;</A>", "<A>*******************</A>", false},
      // Card elements are masked whole, also past a closing tag hidden in a comment.
      {"<Trck2>4761=27<!--</Trck2>-->12</Trck2>", "<Trck2>************************</Trck2>", false},
      // What is no card number stays.
      {"<A>4761739001010118</A><B>12.50</B><C>2026-12-16T10:00:00</C>",
       "<A>4761739001010118</A><B>12.50</B><C>2026-12-16T10:00:00</C>", false},
      {"<A>&#52;761739001010118</A>", "<A>&#52;761739001010118</A>", false},
      {"", "", false},
  };
  for (const Masked& c : cases) {
    bool hidden = !c.hidden;
    EXPECT_EQ(MaskReceivedCardData(c.text, &hidden), c.expected) << c.text;
    EXPECT_EQ(hidden, c.hidden) << c.text;
  }
}

// A piece of a longer text (a chunk of a transfer, a log line cut short) shows no part of a number
// long enough to be one at either cut.
TEST(MaskReceivedCardData, MasksWhatAPieceShowsOfANumberAtEitherEnd) {
  EXPECT_EQ(MaskReceivedCardData("<AddtlInf>card 4761739001010"), "<AddtlInf>card *************");
  EXPECT_EQ(MaskReceivedCardData("1739001010119</AddtlInf>"), "*************</AddtlInf>");
  EXPECT_EQ(MaskReceivedCardData("<A>476173900101"), "<A>476173900101");
}

// The masked text of a well-formed reply is still well formed, however its markup writes what it
// holds, and no reading of it shows a card number: a reader of the journal can parse every row.
TEST(MaskReceivedCardData, KeepsAWellFormedReplyWellFormed) {
  const std::string replies[] = {
      "<?xml version=\"1.0\"?><!-- 4761739001010119 --><Document><R a=\"4761739001010119\"><MskdPAN>"
      "&#52;761<![CDATA[7390]]>0101<!--x-->0119</MskdPAN><T>4761 7390 0101 0119</T></R></Document>",
      "<Document><N4761739001010119 a4761-7390-0101-0119=\"1\"><?p4761739001010119 4761?>4761<?x?>739001010119"
      "</N4761739001010119></Document>",
      "<Document><R b4761739001010119=\"1\" b4111111111111111=\"2\"/></Document>",
      "<Document><A>&#0000000000000059;</A></Document>",
      // Card values holding markup, one of their own name, a ">" in an attribute; card tags inside
      // comments and instructions, which close or open nothing outside them.
      "<Document><PAN><PAN>12</PAN><!--x-->34</PAN><Cvv2 a=\">\">123</Cvv2></Document>",
      "<Document><!--</PAN>--><A><!--<Cvv2>--><B>1</B><?x <Trck1>?></A></Document>",
  };
  for (const std::string& reply : replies) {
    SCOPED_TRACE(reply);
    xmlDocPtr original = xmlReadMemory(reply.data(), static_cast<int>(reply.size()), nullptr, nullptr, XML_PARSE_NONET);
    ASSERT_NE(nullptr, original);
    xmlFreeDoc(original);
    const std::string masked = MaskReceivedCardData(reply);
    EXPECT_EQ(masked.size(), reply.size());
    EXPECT_TRUE(FindCardNumbers(masked, kCutAnywhere).empty()) << masked;
    xmlDocPtr doc = xmlReadMemory(masked.data(), static_cast<int>(masked.size()), nullptr, nullptr, XML_PARSE_NONET);
    EXPECT_NE(nullptr, doc) << masked;
    xmlFreeDoc(doc);
  }
}

// A text that is not UTF-8 may be read back in any encoding: every byte that one reads as a digit
// is masked, whatever the digits wrote, and the log line says so in front.
TEST(MaskReceivedCardData, MasksEveryDigitOfATextThatIsNotUtf8) {
  const std::string reply = "<Document><MskdPAN>4761739001010119</MskdPAN><Amt>12.50</Amt></Document>";
  const std::string declared = "<?xml version=\"1.0\" encoding=\"UTF-16\"?>" + reply;
  struct Case {
    const char* name;
    std::string text;
  } cases[] = {
      {"UTF-16LE with its mark", tbtest::Encoded(reply, tbtest::Encoding::kUtf16Le, true)},
      {"UTF-16LE", tbtest::Encoded(reply, tbtest::Encoding::kUtf16Le, false)},
      {"UTF-16BE with its mark", tbtest::Encoded(reply, tbtest::Encoding::kUtf16Be, true)},
      {"UTF-16BE with a declaration", tbtest::Encoded(declared, tbtest::Encoding::kUtf16Be, false)},
      {"UTF-32LE", tbtest::Encoded(reply, tbtest::Encoding::kUtf32Le, false)},
      {"UTF-32BE with its mark", tbtest::Encoded(reply, tbtest::Encoding::kUtf32Be, true)},
      {"EBCDIC", tbtest::Encoded(reply, tbtest::Encoding::kCp037, false)},
      {"a byte UTF-8 does not allow", "<Document><Nm>Caf\xE9</Nm><A>12.50 4761</A></Document>"},
      {"an overlong sequence", "<A>\xC0\xAF 1</A>"},
      {"a NUL byte", std::string("<A>1\0" "2</A>", 9)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(IsUtf8Document(c.text));
    bool noted = false;
    const std::string masked = MaskReceivedCardData(c.text, &noted);
    EXPECT_TRUE(noted);
    ASSERT_EQ(c.text.size(), masked.size());
    for (size_t i = 0; i < masked.size(); ++i) {
      const unsigned char byte = static_cast<unsigned char>(c.text[i]);
      const bool digit = (byte >= '0' && byte <= '9') || (byte >= 0xF0 && byte <= 0xF9);
      EXPECT_EQ(digit ? '*' : c.text[i], masked[i]) << i;
    }
    const std::string line = MaskReceivedCardDataForLog(c.text);
    EXPECT_EQ(0u, line.rfind(kNotUtf8DocumentNote, 0));
    EXPECT_EQ(std::string::npos, line.find('\0'));
    EXPECT_EQ(masked, MaskReceivedCardData(masked));
  }
}

// A text whose only bytes UTF-8 does not allow are EBCDIC digits is UTF-8 once they are masked:
// it is masked as UTF-8 as well, so that masking it again leaves it as it is.
TEST(MaskReceivedCardData, MasksATextThatItsDigitsMaskMakeUtf8AsUtf8Too) {
  const std::string masked = MaskReceivedCardData("x\xF1</PAN>ok 4761739001010119");
  EXPECT_EQ("**</PAN>ok ****************", masked);
  EXPECT_EQ(masked, MaskReceivedCardData(masked));
}

// UTF-8 stays UTF-8: with its mark, a piece cut inside a character at either end, and whatever a
// declaration names, since its bytes read in another encoding show no digit.
TEST(MaskReceivedCardData, TakesUtf8AndItsPiecesAsUtf8) {
  const std::string texts[] = {
      "\xEF\xBB\xBF<A>caf\xC3\xA9 4761739001010119</A>",
      "<?xml version=\"1.0\" encoding=\"utf-8\"?><A>4761739001010119</A>",
      "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><A>4761739001010119</A>",
      "<?xml version=\"1.0\" encoding=\"UTF-16\"?><A>4761739001010119</A>",
      "<?xml version='1.0' encoding='IBM037'?><A>4761739001010119</A>",
      "\xA9<A>4761739001010119</A>\xE2\x82",
      "<A>\xF0\x9F\x92\xB3 4761739001010119</A>",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    EXPECT_TRUE(IsUtf8Document(text));
    const std::string masked = MaskReceivedCardData(text);
    EXPECT_NE(std::string::npos, masked.find(std::string(16, '*'))) << masked;
    EXPECT_EQ(MaskReceivedCardDataForLog(text), masked);
  }
}

// A type declaration keeps no digit but in its names: no entity it declares writes a number a
// reader could rebuild by expanding the references the document makes. Its markup stays, so the
// text parses as it did.
TEST(MaskReceivedCardData, MasksEveryDigitOfATypeDeclaration) {
  const Masked cases[] = {
      {"<!DOCTYPE Document [<!ENTITY a \"4761739\"><!ENTITY b \"000007777\">]><Document><A>&a;&b;</A></Document>",
       "<!DOCTYPE Document [<!ENTITY a \"*******\"><!ENTITY b \"*********\">]><Document><A>&a;&b;</A></Document>",
       false},
      // A name keeps its digits, so its references still name it.
      {"<!DOCTYPE D [<!ENTITY a1 \"&#52;7\">]><D>&a1;61739001010119</D>",
       "<!DOCTYPE D [<!ENTITY a1 \"******\">]><D>&a1;61739001010119</D>", false},
      {"<!DOCTYPE D [<!ENTITY n4761739001010119 \"x\">]><D>&n4761739001010119;</D>",
       "<!DOCTYPE D [<!ENTITY n________________ \"x\">]><D>&n________________;</D>", true},
      {"<!DOCTYPE D SYSTEM \"v2.dtd\"><D>1</D>", "<!DOCTYPE D SYSTEM \"v*.dtd\"><D>1</D>", false},
  };
  for (const Masked& c : cases) {
    bool hidden = !c.hidden;
    const std::string masked = MaskReceivedCardData(c.text, &hidden);
    EXPECT_EQ(masked, c.expected) << c.text;
    EXPECT_EQ(hidden, c.hidden) << c.text;
    // Expanded as a reader may expand it, it shows no card number.
    xmlDocPtr doc = xmlReadMemory(masked.data(), static_cast<int>(masked.size()), nullptr, nullptr,
                                  XML_PARSE_NONET | XML_PARSE_NOENT);
    ASSERT_NE(nullptr, doc) << masked;
    xmlChar* text = xmlNodeGetContent(xmlDocGetRootElement(doc));
    EXPECT_TRUE(FindCardNumbers(reinterpret_cast<const char*>(text)).empty()) << text;
    xmlFree(text);
    xmlFreeDoc(doc);
  }
}

}  // namespace
