// The frame format and the reassembly of the byte stream into frames.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "exchange/link/frame_reassembler.h"
#include "exchange/link/serial_frame.h"

using namespace tb::link;

namespace {

std::vector<uint8_t> Frame(const std::string& marker, const std::string& payload) {
  std::vector<uint8_t> out(kMaxOutgoingFrame);
  int length = 0;
  EXPECT_TRUE(PackFrame(marker.c_str(), payload.data(), static_cast<int>(payload.size()), out.data(), out.size(), &length));
  out.resize(static_cast<size_t>(length));
  return out;
}

// A copy with the byte at fromEnd bytes before the end xor-ed with mask.
std::vector<uint8_t> Damaged(std::vector<uint8_t> frame, size_t fromEnd, uint8_t mask) {
  if (frame.size() > fromEnd) frame[frame.size() - 1 - fromEnd] ^= mask;
  return frame;
}

std::vector<uint8_t> Bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

std::vector<uint8_t> Join(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

}  // namespace

TEST(SerialFrame, PacksTheWorkedExampleByteForByte) {
  const std::vector<uint8_t> frame = Frame("/*caspReq*/", "abc");
  std::vector<uint8_t> expected = {0x02, 0x00, 0x00, 0x14};
  for (char c : std::string("/*caspReq*/abc")) expected.push_back(static_cast<uint8_t>(c));
  expected.push_back(0x03);
  expected.push_back(0x30);
  EXPECT_EQ(frame, expected);

  char marker[kMarkerBuffer] = {};
  char payload[kReceivedPayloadBuffer] = {};
  int length = 0;
  ASSERT_TRUE(ParseFrame(marker, frame.data(), frame.size(), payload, &length));
  EXPECT_STREQ(marker, "/*caspReq*/");
  EXPECT_STREQ(payload, "abc");
  EXPECT_EQ(length, 3);
}

TEST(SerialFrame, LengthIsPackedBcdAndNibblesAreTakenAsDigits) {
  uint8_t bytes[3];
  EncodeFrameLength(123456, bytes);
  EXPECT_EQ(bytes[0], 0x12);
  EXPECT_EQ(bytes[1], 0x34);
  EXPECT_EQ(bytes[2], 0x56);
  EXPECT_EQ(DecodeFrameLength(bytes), 123456);
  const uint8_t tens[3] = {0x00, 0x00, 0x0A};
  EXPECT_EQ(DecodeFrameLength(tens), 10);
}

TEST(SerialFrame, ParseRejectsDamagedFramesBeforeReadingPastThem) {
  const std::vector<uint8_t> good = Frame("/*caspResp*/", "<Document/>");
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  const std::vector<uint8_t> badLrc = Damaged(good, 0, 0xFF), badEtx = Damaged(good, 1, 0x56);
  std::vector<uint8_t> longLength = good;
  longLength[1] = 0x01;  // 10000 + body: more than the bytes given
  std::vector<uint8_t> noStx = good;
  noStx[0] = 0x7E;
  std::vector<uint8_t> cut(good.begin(), good.end() - 1);
  const Case cases[] = {{"check byte", badLrc}, {"etx", badEtx}, {"length past the end", longLength},
                        {"no stx", noStx},     {"cut short", cut}, {"head only", {0x02, 0x00}}};
  for (const Case& c : cases) {
    char marker[kMarkerBuffer] = {};
    char payload[kReceivedPayloadBuffer] = {};
    int length = -1;
    // An exact-size copy, so the sanitizers see any read past the end.
    std::vector<uint8_t> exact(c.bytes);
    EXPECT_FALSE(ParseFrame(marker, exact.data(), exact.size(), payload, &length)) << c.name;
  }
}

TEST(SerialFrame, BodyWithoutMarkerEndIsAllPayloadAndBoundsAreChecked) {
  const std::vector<uint8_t> frame = Frame("", "no marker here");
  char marker[kMarkerBuffer] = "untouched";
  char payload[kReceivedPayloadBuffer] = {};
  int length = 0;
  ASSERT_TRUE(ParseFrame(marker, frame.data(), frame.size(), payload, &length));
  EXPECT_STREQ(marker, "untouched");
  EXPECT_STREQ(payload, "no marker here");

  uint8_t small[16];
  int out = 0;
  EXPECT_FALSE(PackFrame("/*caspReq*/", "abcdefghij", 10, small, sizeof small, &out));  // needs 27
  EXPECT_FALSE(PackFrame("/*caspReq*/", "", 0, small, sizeof small, &out));
  EXPECT_FALSE(PackFrame("/*caspReq*/", nullptr, 3, small, sizeof small, &out));

  // A buffer of OutgoingFrameSize takes the frame exactly; past the outgoing limit the size stops
  // at the limit and the frame is refused.
  struct SizeCase {
    const char* marker;
    int payload;
    size_t size;
    bool packs;
  } sizes[] = {{"/*caspReq*/", 10, 27, true},
               {nullptr, 10, 16, true},
               {"/*caspReq*/", kMaxOutgoingFrame - 17, kMaxOutgoingFrame, true},
               {"/*caspReq*/", kMaxOutgoingFrame - 16, kMaxOutgoingFrame, false},
               {"/*caspReq*/", -5, 17, false}};
  for (const SizeCase& c : sizes) {
    SCOPED_TRACE(c.payload);
    EXPECT_EQ(OutgoingFrameSize(c.marker, c.payload), c.size);
    const std::string body(c.payload > 0 ? static_cast<size_t>(c.payload) : 0, 'p');
    std::vector<uint8_t> exact(OutgoingFrameSize(c.marker, c.payload));
    EXPECT_EQ(PackFrame(c.marker, body.data(), c.payload, exact.data(), exact.size(), &out), c.packs);
    if (c.packs) {
      EXPECT_EQ(static_cast<size_t>(out), exact.size());
    }
  }

  const std::string tooLong(kMaxReceivedBody, 'x');  // with the marker, over the receive limit
  const std::vector<uint8_t> big = Frame("/*caspResp*/", tooLong);
  std::vector<char> bigPayload(kReceivedPayloadBuffer);
  EXPECT_FALSE(ParseFrame(marker, big.data(), big.size(), bigPayload.data(), &length));
}

// ----------------------------------------------------------------------------------------------

struct Collected {
  std::vector<std::string> payloads;
  std::vector<size_t> passes;  // the Feed call (read) that delivered each payload
};

Collected FeedReads(const std::vector<std::vector<uint8_t>>& reads, FrameReassembler* reassembler = nullptr) {
  FrameReassembler own;
  FrameReassembler& r = reassembler != nullptr ? *reassembler : own;
  Collected got;
  for (size_t i = 0; i < reads.size(); ++i) {
    r.Feed(reads[i].data(), reads[i].size(), [&](const CheckedFrame& f) {
      got.payloads.emplace_back(f.payload, static_cast<size_t>(f.length));
      got.passes.push_back(i);
      return true;
    });
  }
  return got;
}

TEST(FrameReassembler, ReassemblesAndResynchronises) {
  const auto a = Frame("/*caspResp*/", "<A/>");
  const auto b = Frame("/*caspResp*/", "<B/>");
  const auto badEtx = Damaged(a, 1, 0x56);
  const auto badLrc = Damaged(a, 0, 0x01);
  auto badLength = a;
  badLength[1] = 0x99;  // 99xxxx bytes: above what can be received
  const auto request = Frame("/*caspReq*/", "<Req/>");
  const auto discover = Frame("/*discover*/", "{\"x\":1}");
  std::vector<uint8_t> firstHalf(b.begin(), b.begin() + 9), secondHalf(b.begin() + 9, b.end());
  // A head announcing 5000 bytes whose body never comes: a frame cut short on the line.
  const std::vector<uint8_t> longHead = Join({{0x02, 0x00, 0x50, 0x00}, Bytes("/*caspResp*/<Cut")});

  struct Case {
    const char* name;
    std::vector<std::vector<uint8_t>> reads;
    std::vector<std::string> expected;
    std::vector<size_t> passes;
  };
  const Case cases[] = {
      {"two frames in one read", {Join({a, b})}, {"<A/>", "<B/>"}, {0, 0}},
      {"one frame over several reads", {firstHalf, secondHalf}, {"<B/>"}, {1}},
      {"garbage before a frame", {Join({Bytes("0123456789"), b})}, {"<B/>"}, {0}},
      {"bad etx then a good frame", {Join({badEtx, b})}, {"<B/>"}, {0}},
      {"bad check byte then a good frame", {Join({badLrc, b})}, {"<B/>"}, {0}},
      {"bad check byte alone waits, then drops", {badLrc, b}, {"<B/>"}, {1}},
      {"corrupt length then a good frame", {Join({badLength, b})}, {"<B/>"}, {0}},
      {"a frame of an unknown kind is dropped alone", {Join({request, b})}, {"<B/>"}, {0}},
      {"unknown kind then a good frame in a later read", {request, b}, {"<B/>"}, {1}},
      {"discovery marker", {discover}, {"{\"x\":1}"}, {0}},
      {"STX garbage with a marker-like tail", {Join({Bytes("\x02xx/*zz"), b})}, {"<B/>"}, {0}},
      {"a long frame's head, then a good frame", {Join({longHead, b})}, {"<B/>"}, {0}},
      {"a long frame's head, then a good frame in a later read", {longHead, b}, {"<B/>"}, {1}},
      {"a long frame's head, then a good frame in two reads", {longHead, firstHalf, secondHalf}, {"<B/>"}, {2}},
      // A frame inside the pending one whose check byte is wrong does not end the wait.
      {"a long frame's head, then a damaged frame", {Join({longHead, badLrc})}, {}, {}},
  };
  for (const Case& c : cases) {
    const Collected got = FeedReads(c.reads);
    EXPECT_EQ(got.payloads, c.expected) << c.name;
    EXPECT_EQ(got.passes, c.passes) << c.name;
  }
}

TEST(FrameReassembler, DiscardsWhatCannotBecomeAFrame) {
  FrameReassembler r;
  std::vector<uint8_t> noStx(35000, 'x');
  FeedReads({noStx}, &r);
  EXPECT_EQ(r.dataCount(), 35000u);
  FeedReads({noStx}, &r);  // 70000 held: thrown away at the end of this pass
  EXPECT_EQ(r.dataCount(), 0u);

  // A corrupt length does not hold reception up: the next frame is taken at once.
  auto b = Frame("/*caspResp*/", "<B/>");
  std::vector<uint8_t> corrupt = {0x02, 0x99, 0x99, 0x99, '/', '*', 'c', 'a', 's', 'p', 'R', 'e', 's', 'p', '*', '/', 'z'};
  const Collected got = FeedReads({corrupt, b}, &r);
  EXPECT_EQ(got.payloads, std::vector<std::string>{"<B/>"});
  EXPECT_EQ(r.dataCount(), 0u);
}

TEST(FrameReassembler, StopsWhenTheSinkSaysThePortClosed) {
  FrameReassembler r;
  const auto a = Frame("/*caspResp*/", "<A/>");
  const auto all = Join({a, a});
  int calls = 0;
  EXPECT_FALSE(r.Feed(all.data(), all.size(), [&](const CheckedFrame&) { return ++calls < 1; }));
  EXPECT_EQ(calls, 1);
}
