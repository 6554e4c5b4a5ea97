// This register as the initiator: the user chose a LAN terminal that is not paired yet, and the
// selection window starts CHandshakeAuth::StartAuth with its own handle.
//
// The HandshakeAuth thread sends "request_auth" to the terminal's TCP port 8422 with the first
// four digits of a new eight-digit code and posts WM_SHOW_PAIRING_CODE (1, 1) with the whole code
// to the window, so the user can type the second half on the terminal. The terminal's completed
// answer must decrypt and its signature verify; then "approve_auth" goes out, the keys are
// derived, the terminal's KCV must equal this side's and its signature verify, and only then are
// the keys and the status "1" stored and "SUCC" posted to the pairing-code dialog
// (pairing_dialog.h). Any other outcome posts the terminal's refusal or "FAIL" with the reason,
// stores no keys, and ends the thread.
//
// StopAuth stops the thread and waits for it up to 2 s; a thread still running then has nothing
// of this object, ends at its next wait, and is joined before the library unloads.
#pragma once

#include <memory>

#include "platform/thread.h"
#include "platform/ui/ui_types.h"

struct HandshakeRun;

inline constexpr int kPairingTcpPort = 8422;
inline constexpr int kStopAuthWaitMs = 2000;

class CHandshakeAuth {
 public:
  CHandshakeAuth();  // no thread, running, no window; clears g_hRandomDlg
  virtual ~CHandshakeAuth();
  CHandshakeAuth(const CHandshakeAuth&) = delete;
  CHandshakeAuth& operator=(const CHandshakeAuth&) = delete;

  // Stops a previous pairing, then starts HandshakeAuth for the current terminal; window receives
  // WM_SHOW_PAIRING_CODE. Called on the window's thread.
  void StartAuth(tb::ui::WindowHandle window);
  void StopAuth();
  // True while a started pairing thread has not ended.
  bool IsPairing() const;

 private:
  std::unique_ptr<tb::WorkerThread> m_thread;  // the HandshakeAuth thread, null when none was started
  bool m_running = true;
  tb::ui::WindowHandle m_window = nullptr;
  std::shared_ptr<HandshakeRun> m_run;  // what the thread works on; it outlives this object when it must
};

// One initiator step on the run (1 request, 2 approve); true when it succeeded. The thread runs
// step 1 and, after its success, step 2.
bool DeviceAuth(HandshakeRun& run, int step);

// Joins the pairing threads that outlived a StopAuth (at unloading).
void JoinStraggledHandshakes();

// Tests: how long each read of the terminal's answer waits (65 s unless set).
void SetPairingReplyTimeoutMs(int ms);
