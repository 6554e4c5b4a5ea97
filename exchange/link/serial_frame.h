// The one frame format of the serial/USB line: STX, the body length as three packed-BCD bytes,
// the body (a marker text followed by the payload), ETX and a check byte that is the exclusive OR
// of the length bytes, the body and the ETX.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tb::link {

constexpr uint8_t kStx = 0x02;
constexpr uint8_t kEtx = 0x03;
constexpr int kFrameOverhead = 6;          // STX, three length bytes, ETX, check byte
constexpr int kFrameHeadBytes = 4;         // STX and the three length bytes
constexpr int kMaxOutgoingFrame = 133120;  // an outgoing frame is built in a buffer this size
constexpr int kMaxReceivedBody = 16383;    // a received body must fit 16384 bytes with its NUL
constexpr int kReceivedPayloadBuffer = kMaxReceivedBody + 1;
constexpr int kMarkerBuffer = 32;

// FrameMarker: the texts that open every body.
inline constexpr char kMarkerCaspRequest[] = "/*caspReq*/";
inline constexpr char kMarkerCaspReply[] = "/*caspResp*/";
inline constexpr char kMarkerDiscover[] = "/*discover*/";
constexpr int kReplyMarkerLength = 12;  // both markers the receive side accepts

// Exclusive OR of the first count bytes; the count is taken as a 16-bit number, as the peers do.
uint8_t CalcLRC(const uint8_t* bytes, size_t count);

// Body length from the three packed-BCD bytes at length[0..2]. Nibbles are taken as digits
// without a test (0xA counts ten), as the peers do.
int DecodeFrameLength(const uint8_t* length);
void EncodeFrameLength(int bodyLength, uint8_t* length);

// Builds the frame of marker + payload into out[outCapacity]. False, writing nothing, when the
// payload is null or empty, out is null, or the frame would not fit outCapacity or the outgoing
// frame limit. On success *outLength is the frame length (body length + 6).
bool PackFrame(const char* marker, const void* payload, int payloadLength, uint8_t* out, size_t outCapacity,
               int* outLength);

// The buffer the frame of marker + payloadLength bytes takes, never more than kMaxOutgoingFrame
// (PackFrame refuses a frame that does not fit it).
size_t OutgoingFrameSize(const char* marker, int payloadLength);

// Checks the frame at frame[0..count) and splits its body. marker[kMarkerBuffer] and
// payload[kReceivedPayloadBuffer] are zeroed by the caller; the payload is the rest of the body,
// every byte of it (a NUL byte included: *payloadLength says where it ends), and the marker is the
// body up to and including its first "*/" (left untouched when the body has none; the payload is
// then the whole body). False when the frame is cut short, has
// no STX, a body longer than the receive limit, a wrong ETX or a wrong check byte.
bool ParseFrame(char* marker, const uint8_t* frame, size_t count, char* payload, int* payloadLength);

}  // namespace tb::link
