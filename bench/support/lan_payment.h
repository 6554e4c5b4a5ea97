// One payment of 12.50 EUR through the flat functions to a LAN peer, waited for to its callback:
// what the payment benchmarks time.
#pragma once

#include <chrono>
#include <string>

namespace benchsupport {

// Runs the payment to host:port; true when it started and its callback said SUCC within 30 s.
bool PayOnLan(const char* host, const std::string& port);
// When the last payment's callback came: its time ends there, not when the waiting thread woke.
std::chrono::steady_clock::time_point LastPaymentReportedAt();

}  // namespace benchsupport
