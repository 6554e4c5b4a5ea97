// The library's own lifetime in the host's process. A host may unload the library (dlclose) or
// exit while threads of the library still run: a request worker waiting for its terminal, the
// serial receive thread. Neither may ever run code or read data that has been unmapped or freed.
//
// So the first time such a thread starts, the library makes itself resident: an unload then
// leaves it mapped, its threads finish their exchanges and call the host back as usual, and its
// process-wide objects last until the process ends. At exit the request frame ends every exchange
// in flight at once (api/request_registry.cpp) before any process-wide object goes.
#pragma once

namespace tb {

// Makes the shared library stay mapped until the process ends (once; later calls do nothing).
// Nothing to do when the library's code is linked into the program itself.
void KeepLibraryResident();
// Whether the library has made itself resident (false when it is linked into the program).
bool LibraryIsResident();

// The exit drain gave up on a thread that is still running (stuck in a host callback): objects
// such a thread may still use are then left in place rather than destroyed.
void NoteThreadsLeftRunning();
bool ThreadsLeftRunning();

// A process-wide object the library's threads use to their very end: made when the library loads
// and destroyed when it unloads or the process exits, after the exit drain, unless a thread
// outlived the drain; the object then stays for that thread.
template <class T>
class ProcessWide {
 public:
  ProcessWide() : object_(new T) {}
  ~ProcessWide() {
    if (!ThreadsLeftRunning()) delete object_;
  }
  ProcessWide(const ProcessWide&) = delete;
  ProcessWide& operator=(const ProcessWide&) = delete;

  T& operator*() const { return *object_; }
  T* operator->() const { return object_; }

 private:
  T* const object_;
};

}  // namespace tb
