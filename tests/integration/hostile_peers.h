// Terminals that misbehave on purpose, in the test process: an HTTP peer on 127.0.0.1 and a
// serial peer on a pseudo-terminal. Each answers request n with script step n (the last step
// repeats): its writes, made for the request's exchange identification, with pauses, silence or
// a hang-up. They frame and parse on their own, from the wire format alone, so a fault of the
// library's codec cannot hide behind the peer's. Texts given to the writers may hold
// "{{XchgId}}", replaced by the exchange identification of the request being answered.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace hostile {

// The marker that opens a reply frame on the serial line.
inline constexpr char kReplyMarker[] = "/*caspResp*/";

// The bytes of one write, made for the exchange identification of the request answered.
using Write = std::function<std::string(const std::string& exchangeId)>;

// What a peer does with one request.
struct Step {
  std::vector<Write> writes;  // written one after the other; none: the peer stays silent
  int delayMs = 0;            // before the first write
  int pauseMs = 0;            // between writes
  bool hangUp = false;        // serial: closes the line after the writes
};

// Text as it stands.
Write Raw(const std::string& text);
// Several writes' bytes as one write.
Write Joined(std::vector<Write> parts);
// The first count bytes of a write.
Write Cut(Write whole, size_t count);
// An HTTP reply whose body is text (its length counted once the identification is in).
Write HttpResponse(const std::string& body, int status = 200);
// The head of a chunked reply, one chunk, and the end of the body.
Write HttpChunkedHead();
Write HttpChunk(const std::string& text);
Write HttpLastChunk();
// One serial frame: STX, BCD length, marker and payload, ETX, check byte. fault "bad_lrc" spoils
// the check byte, "too_long" declares a length above what any frame may carry.
Write SerialFrame(const std::string& marker, const std::string& payload, const std::string& fault = "");

// The exchange identification in a request ("" when none).
std::string ExchangeIdOf(const std::string& request);

class LanPeer {
 public:
  explicit LanPeer(std::vector<Step> steps);
  ~LanPeer();
  LanPeer(const LanPeer&) = delete;
  LanPeer& operator=(const LanPeer&) = delete;

  int port() const { return port_; }
  int requests() const { return requests_.load(); }
  // The exchange identifications of the requests received, in order.
  std::vector<std::string> exchangeIds() const;

 private:
  void Run();
  void Answer(int connection);

  std::vector<Step> steps_;
  mutable std::mutex receivedLock_;  // guards received_
  std::vector<std::string> received_;
  int listener_ = -1;
  int stopPipe_[2] = {-1, -1};
  int port_ = 0;
  std::atomic<int> requests_{0};
  std::thread thread_;
};

class SerialPeer {
 public:
  explicit SerialPeer(std::vector<Step> steps);
  ~SerialPeer();
  SerialPeer(const SerialPeer&) = delete;
  SerialPeer& operator=(const SerialPeer&) = delete;

  const std::string& ptyName() const { return ptyName_; }  // "pts/N"
  int requests() const { return requests_.load(); }

 private:
  void Run();
  void HangUp();

  std::vector<Step> steps_;
  int master_ = -1;
  int slave_ = -1;
  int stopPipe_[2] = {-1, -1};
  std::string ptyName_;
  std::atomic<int> requests_{0};
  std::mutex fdLock_;  // guards master_ and slave_ against the hang-up
  std::thread thread_;
};

}  // namespace hostile
