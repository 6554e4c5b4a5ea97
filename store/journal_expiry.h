// How the journal's expiry shares the journal with the payments that run beside it.
//
// The expiry never takes the journal for long: it reads every exchange in the order they were
// written, a chunk at a time outside any write, deletes the old ones among them (wherever they
// stand) in a short transaction of their own, and pauses after each such batch at least as long
// as the batch took, so that a request's or a reply's rows (of this process, waiting on the write lock,
// or of another, waiting on the file's lock) go in between. Its reads go through a connection of
// their own, so they never hold the shared connection. After a batch the write-ahead log is
// checkpointed once it holds more than a few batches' pages, and restarted once it has reached
// half its restart size, so it stays below its bound.
// A batch that fails is rolled back. One that found no room is tried again once the log has given
// its room back (every write that finds no room has it do so, and keeps it short from then on), so
// a nearly full disk with free pages in the journal does not stop the run; one that fails
// otherwise (a journal another process holds), or keeps finding no room, ends the run: what was
// deleted stays deleted, the rest waits for the next run.
#pragma once

#include <chrono>

namespace tb::store {

// Exchanges read, and at most deleted, in one batch.
inline constexpr int kExpiryBatchExchanges = 128;
// The least pause after a batch; the pause is as long as the batch took, when that is longer.
inline constexpr std::chrono::milliseconds kExpiryLeastPause{4};
// A checkpoint runs after a batch once the log holds this many pages not yet copied back.
inline constexpr int kExpiryCheckpointFrames = 256;
// Attempts at a batch that finds no room, and the least pause between them.
inline constexpr int kExpiryRoomAttempts = 4;
inline constexpr std::chrono::milliseconds kExpiryRoomPause{250};
// Event-notification rows looked up, and deleted, in one batch.
inline constexpr int kTrimBatchRows = 256;

}  // namespace tb::store
