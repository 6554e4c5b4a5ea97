// The context of one start of the USB monitor, shared by its thread and the monitor object; it
// outlives the thread.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/socket.h"
#include "platform/thread.h"

struct MonitorRun {
  MonitorRun(uint64_t gen, const std::atomic<uint64_t>* latest) : generation(gen), latestGeneration(latest) {}

  const uint64_t generation;
  const std::atomic<uint64_t>* const latestGeneration;  // the owner's latest start
  tb::net::StopSignal stop;  // this start's own stop token: set by the stop, ends every wait at once
  tb::WorkerThread thread;
};

// Whether this is still the latest start (so its thread may publish to the shared state).
inline bool IsLatestStart(const MonitorRun& run) { return run.latestGeneration->load() == run.generation; }

// The thread body (monitor_thread.cpp).
void SerialMonitorThread(MonitorRun* run);

// Poll timings of a probe cycle.
inline constexpr int kPollsPerCycle = 100;
inline constexpr int kPollsPerListing = 20;
inline constexpr int kPollMsWhileListed = 100;
inline constexpr int kPollMsWhileEmpty = 30;
