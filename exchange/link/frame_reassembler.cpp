#include "exchange/link/frame_reassembler.h"

#include <cstring>

#include "exchange/link/link_hooks.h"
#include "exchange/link/serial_frame.h"
#include "runtime/log.h"
#include "runtime/log_limits.h"

namespace tb::link {

FrameReassembler::FrameReassembler() : held_(kHeldLimit, 0), payload_(kReceivedPayloadBuffer, 0) {}

bool FrameReassembler::Feed(const uint8_t* bytes, size_t count, const FrameSink& sink) {
  if (count > 0 && count <= kReadChunk && dataCount_ + count < kHeldLimit) {
    std::memcpy(held_.data() + dataCount_, bytes, count);
    dataCount_ += count;
  } else if (count > 0) {
    LogPrintf("read of %zu bytes dropped, %zu held\n", count, dataCount_);
  }
  if (!Parse(sink)) return false;
  if (dataCount_ >= kDiscardAt) DiscardAll();
  return true;
}

bool FrameReassembler::FindHead(size_t from, size_t* at) const {
  for (size_t i = from; i + 5 < dataCount_; ++i) {
    if (held_[i] == kStx && held_[i + 4] == '/' && held_[i + 5] == '*') {
      *at = i;
      return true;
    }
  }
  return false;
}

bool FrameReassembler::FindHeadWithEtx(size_t from, size_t* at) const {
  for (size_t i = from; i + 5 < dataCount_; ++i) {
    if (held_[i] != kStx || held_[i + 4] != '/' || held_[i + 5] != '*') continue;
    const int length = DecodeFrameLength(&held_[i + 1]);
    if (length > kMaxReceivedBody) continue;
    const size_t etxAt = i + kFrameHeadBytes + static_cast<size_t>(length);
    if (etxAt < dataCount_ && held_[etxAt] == kEtx) {
      *at = i;
      return true;
    }
  }
  return false;
}

bool FrameReassembler::FindValidFrame(size_t from, size_t* at) const {
  for (size_t start = from; FindHeadWithEtx(start, at); start = *at + 1) {
    const int length = DecodeFrameLength(&held_[*at + 1]);
    const size_t end = *at + kFrameHeadBytes + static_cast<size_t>(length) + 1;  // the check byte
    if (end >= dataCount_) continue;
    if (CalcLRC(&held_[*at + 1], static_cast<size_t>(length) + 4) == held_[end]) return true;
  }
  return false;
}

void FrameReassembler::DropFront(size_t count) {
  if (count >= dataCount_) {
    DiscardAll();
    return;
  }
  std::memmove(held_.data(), held_.data() + count, dataCount_ - count);
  std::memset(held_.data() + dataCount_ - count, 0, count);
  dataCount_ -= count;
}

void FrameReassembler::DiscardAll() {
  std::memset(held_.data(), 0, dataCount_);
  dataCount_ = 0;
}

// Each step either waits for more bytes (return), or drops something and looks again at once, so
// that every complete frame held is handed on in the pass that completed it.
bool FrameReassembler::Parse(const FrameSink& sink) {
  for (;;) {
    if (dataCount_ < kMinimumHeld) return true;
    // A terminal may send as many frames, or as much garbage, as it likes: the routine lines of each
    // step (a frame taken with what handing it on logs, a resynchronisation with its hex dumps) are
    // those of one step every two seconds. The reply an exchange awaits is logged again, whole, by
    // the request that reads it.
    LogLinesOfOnePieceEveryTwoSeconds lines("serial frames and resynchronisations");

    if (held_[0] != kStx) {
      size_t at = 0;
      if (!FindHead(0, &at)) return true;
      LogPrintf("not 02 head dataCount: %zu\n", dataCount_);
      LogPrintf("!= 0x03 at i=[%zu] change to 02 head\n", at);
      LogMaskedHexDump("change to 02 head,removed data(i+5)", held_.data(), at + 5);
      DropFront(at);
      LogPrintf("at [%zu] change to 02 head: dataCount=%zu\n", at, dataCount_);
      continue;
    }

    const int length = DecodeFrameLength(&held_[1]);
    if (length > kMaxReceivedBody) {
      // No frame this long can be taken: a corrupt length. Resynchronise now instead of waiting
      // for the buffer to fill.
      LogPrintf("frame length %d above the receive limit, resynchronising\n", length);
      DropFront(1);
      continue;
    }
    const size_t frameLength = static_cast<size_t>(length) + kFrameOverhead;
    if (dataCount_ < frameLength) {
      // The head announces more than has come. When a complete, valid frame has come inside it,
      // the head was a stray (a frame cut short, noise that looked like a head): its announced
      // length will never be met, and waiting for it would hold the good frame back.
      size_t at = 0;
      if (!FindValidFrame(1, &at)) return true;
      LogPrintf("frame head announcing %d bytes is followed by a complete frame at %zu: %zu pending bytes dropped\n",
                length, at, at);
      LogMaskedHexDump("dropped pending bytes", held_.data(), at);
      DropFront(at);
      continue;
    }

    if (held_[kFrameHeadBytes + length] != kEtx) {
      LogPrintf("g_pRecvData[%d + 4] != 0x03,\n", length);
      LogPrintf("dataCount:%zu != 0x03\n", dataCount_);
      size_t at = 0;
      if (!FindHeadWithEtx(1, &at)) return true;
      LogPrintf("!= 0x03 not 02 head dataCount: %zu,ndatalen:%d\n", dataCount_, length);
      LogPrintf("!= 0x03 at i=[%zu] change to 02 head\n", at);
      LogMaskedHexDump("!= 0x03 change to 02 head,removed data(i+5)", held_.data(), at + 5);
      DropFront(at);
      LogMaskedHexDump("!= 0x03 change to 02 head", held_.data(), dataCount_);
      LogPrintf("!= 0x03 at [%zu] change to 02 head: dataCount=%zu\n", at, dataCount_);
      continue;
    }

    const char* candidate = reinterpret_cast<const char*>(&held_[kFrameHeadBytes]);
    if (std::memcmp(candidate, kMarkerCaspReply, kReplyMarkerLength) != 0 &&
        std::memcmp(candidate, kMarkerDiscover, kReplyMarkerLength) != 0) {
      // A frame of a kind nobody here takes: drop that frame alone and look for the next start of
      // a frame, so a reply that came glued behind it is not lost with it.
      LogPrintf("Error RMsgType:%.12s,Recv3 size = %zu\n", candidate, dataCount_);
      DropFront(frameLength);
      continue;
    }

    char marker[kMarkerBuffer] = {};
    std::memset(payload_.data(), 0, payload_.size());
    int payloadLength = 0;
    if (!ParseFrame(marker, held_.data(), dataCount_, payload_.data(), &payloadLength)) {
      if (dataCount_ <= frameLength) return true;  // dropped once bytes arrive behind it
      LogPrintf("\nParseFrame fail dataCount = %zu > %zu\n", dataCount_, frameLength);
      DropFront(frameLength);
      LogPrintf("\nParseFrame fail Left dataCount = %zu\n", dataCount_);
      if (dataCount_ < 4096) LogMaskedHexDump("ParseFrame fail Left data hex", held_.data(), dataCount_);
      continue;
    }

    LogPrintf("marker:%s\n", marker);
    const CheckedFrame frame{marker, payload_.data(), payloadLength, held_.data(), frameLength};
    if (!sink(frame)) return false;

    if (dataCount_ > frameLength) {
      LogPrintf("dataCount = %zu > %zu", dataCount_, frameLength);
      DropFront(frameLength);
      LogPrintf("Left dataCount = %zu", dataCount_);
      continue;
    }
    DiscardAll();
    return true;
  }
}

}  // namespace tb::link
