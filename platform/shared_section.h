// A small block of memory shared by every process that loads the library (POSIX shared memory).
// It holds the selection window's result, which the window of one register program and the
// requests of another may both read.
#pragma once

namespace tb {

struct SharedSection {
  int windowResult;  // 1 a terminal was chosen (or the choice may proceed), 0 closed without one
};

// The section. Its contents live while any process that maps it does: the first process to map
// it after all others have ended finds windowResult 1, whatever an exited process left there. The
// name is "/tallybrook-shared" unless TALLYBROOK_SHARED_SECTION names another (tests use their
// own). When shared memory cannot be had, a section private to this process stands in.
SharedSection* GetSharedSection();

}  // namespace tb

// nOrvikWinResult: the selection window's result in the shared section.
int GetOrvikWinResult();
void SetOrvikWinResult(int value);
