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
// A batch that fails (a full disk, a journal another process holds) is rolled back and ends the
// run: what was deleted stays deleted, the rest waits for the next run; after a lack of room the
// log is also cut back, so its room goes to the requests and replies.
#pragma once

#include <chrono>

namespace tb::store {

// Exchanges read, and at most deleted, in one batch.
inline constexpr int kExpiryBatchExchanges = 128;
// The least pause after a batch; the pause is as long as the batch took, when that is longer.
inline constexpr std::chrono::milliseconds kExpiryLeastPause{4};
// A checkpoint runs after a batch once the log holds this many pages not yet copied back.
inline constexpr int kExpiryCheckpointFrames = 256;
// Event-notification rows looked up, and deleted, in one batch.
inline constexpr int kTrimBatchRows = 256;

}  // namespace tb::store
