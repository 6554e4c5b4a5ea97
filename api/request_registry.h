// Which request objects are alive and which of them have an exchange running, and the request
// workers still running.
//
// A worker runs on a snapshot of its request taken at the start, because the host may destroy the
// object while the exchange runs. The worker writes its exchange identification back only to an
// object that is still alive and is still the object it started from: each object gets a number
// of its own when it is made, so an object made later at the same address is not mistaken for it.
//
// An object carries one exchange at a time: from a start that returned true until its final
// callback is made, a second start of the same object is refused.
#pragma once

#include <chrono>
#include <functional>

namespace tb {

// Registers a new object and returns its number (0 when the registry cannot hold it).
int RegisterLiveRequest(const void* object);
void UnregisterLiveRequest(const void* object);
// Runs write on the object while it is held alive, when object still carries number id; false
// when it has gone.
bool WithLiveRequest(const void* object, int id, const std::function<void()>& write);

// Settles the number of an object about to be started and marks its exchange as running, both
// under the registry's lock, so that starts of one object from several host threads agree on it.
// *idField (the object's own number field) is read there and written there only when the object
// at this address is not registered under it: a plain copy made in host code (the classes
// without a copy constructor of their own) carries its source's number and gets one of its own.
// False when the object's exchange is running already; else *id is the number the exchange runs
// under, which the start uses from then on rather than read the object again. An object the
// registry could not hold (number 0) is never refused.
bool BeginRequestExchange(const void* object, int* idField, int* id);
// Its exchange has ended (the final callback is being made): the object may be started again.
void EndRequestExchange(const void* object, int id);

// Starts one request worker. Workers are never waited for by a request, but the process keeps
// count of them so that the exit, and tests, can wait until every exchange has ended. The first
// start makes the library resident and arms the exit drain. Returns the worker's handle, or null
// when no thread could be started (or the process is exiting).
void* StartRequestWorker(std::function<void()> body);
// Waits up to timeout for every request worker to end; true when none is left.
bool WaitForRequestWorkers(std::chrono::milliseconds timeout);

// What the exit does before any process-wide object goes: the host is no longer called back,
// every LAN transfer and every exchange awaiting its reply ends at once, the serial link closes,
// and the workers, which then have nothing left to wait for, are drained. Runs once.
void ShutDownExchanges();

}  // namespace tb
