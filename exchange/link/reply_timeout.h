// How long a request waits for its terminal's reply, one value for every channel: the time-out of
// a LAN transfer (all but the short ones) and the wait for a reply on the serial line.
#pragma once

#include <chrono>

namespace tb::link {

inline constexpr std::chrono::milliseconds kDefaultReplyTimeout{120000};

std::chrono::milliseconds ReplyTimeout();
// Tests shorten it; a value of 0 or less restores the default.
void SetReplyTimeout(std::chrono::milliseconds timeout);

}  // namespace tb::link
