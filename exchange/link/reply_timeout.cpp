#include "exchange/link/reply_timeout.h"

#include <atomic>

namespace tb::link {
namespace {

std::atomic<long long> g_replyTimeoutMs{kDefaultReplyTimeout.count()};

}  // namespace

std::chrono::milliseconds ReplyTimeout() { return std::chrono::milliseconds(g_replyTimeoutMs.load()); }

void SetReplyTimeout(std::chrono::milliseconds timeout) {
  g_replyTimeoutMs.store(timeout.count() > 0 ? timeout.count() : kDefaultReplyTimeout.count());
}

}  // namespace tb::link
