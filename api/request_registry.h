// Which request objects are alive, and the request workers still running.
//
// A worker runs on a snapshot of its request taken at the start, because the host may destroy the
// object while the exchange runs (nothing tells it when a silent end happened). The worker writes
// its exchange identification back only to an object that is still alive and is still the object
// it started from: each object gets a number of its own when it is made, so an object made later
// at the same address is not mistaken for it.
#pragma once

#include <chrono>
#include <functional>

namespace tb {

// Registers a new object and returns its number (never 0).
int RegisterLiveRequest(const void* object);
void UnregisterLiveRequest(const void* object);
// The number of an object about to be started: id when the object at this address is registered
// under it, else a new registration. A plain copy made in host code (the classes without a copy
// constructor of their own) carries its source's number and no registration of its own.
int EnsureLiveRequest(const void* object, int id);
// Runs write on the object while it is held alive, when object still carries number id; false
// when it has gone.
bool WithLiveRequest(const void* object, int id, const std::function<void()>& write);

// Starts one request worker. Workers are never waited for by a request, but the process keeps
// count of them so that unloading, and tests, can wait until every exchange has ended. Returns
// the worker's handle, or null when no thread could be started.
void* StartRequestWorker(std::function<void()> body);
// Waits up to timeout for every request worker to end; true when none is left.
bool WaitForRequestWorkers(std::chrono::milliseconds timeout);

}  // namespace tb
