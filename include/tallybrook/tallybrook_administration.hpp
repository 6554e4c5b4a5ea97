// Reconciliation, message status, abort and event notification in the class interface.
#ifndef TALLYBROOK_ADMINISTRATION_HPP
#define TALLYBROOK_ADMINISTRATION_HPP

#include "tallybrook/tallybrook_administration.h"
#include "tallybrook/tallybrook_request.hpp"

// The terminal's reconciliation; the result arrives as ST_Reconciliation_Result with the
// terminal's first transaction totals.
class TALLYBROOK_API CReconciliation {
  TALLYBROOK_REQUEST_CLASS(TALLYBROOK_RECONCILIATION_FIELDS, Reconciliation, CReconciliation)
};

// The status of an earlier exchange (orgExchangeIdentification); the result arrives as
// ST_MessageStatus_Result.
class TALLYBROOK_API CMessageStatus {
  TALLYBROOK_REQUEST_CLASS(TALLYBROOK_MESSAGE_STATUS_FIELDS, MessageStatus, CMessageStatus)
};

// Aborts the exchange orgExchangeIdentification names (the last exchange sent when it names
// none): the abort goes to that exchange's terminal on its channel, address and port, while the
// exchange still waits. The destination setters are accepted and not used. The result arrives as
// ST_Abort_Result; its response is "FAIL" when the abort did not reach the terminal.
class TALLYBROOK_API CAbort {
 public:
  CAbort();
  ~CAbort();
  CAbort(const CAbort& other) = default;  // a plain copy of every field
  // Copies every field of other, the last run's channel and journal row included; the object
  // keeps its own identity.
  CAbort& operator=(const CAbort& other);
  // Kept for hosts that call it; the object holds nothing its destructor leaves.
  void DestroyParameters();
  // The destination setters are accepted and not used: the abort goes where the aborted exchange
  // went. Each refuses (false) a text that does not fit, or a null.
  /* Accepted and not used: a terminal's serial number (at most 63 characters). */
  bool terminal(const char* serialNumber);
  /* Accepted and not used: a service (at most 63 characters). */
  bool serviceDestination(const char* serviceId);
  /* Accepted and not used: a service and a terminal's serial number (at most 63 characters each);
     stores both or neither. */
  bool serviceDestination(const char* serviceId, const char* serialNumber);
  /* Accepted and not used: a LAN address and port (at most 31 characters each); stores both or
     neither. */
  bool terminalOnLan(const char* ip, const char* port);
  /* Accepted and not used: a USB serial port's kernel name (at most 31 characters). */
  bool terminalOnUsb(const char* portName);
  /* Accepted and not used: a serial port's kernel name (at most 31 characters). */
  bool terminalOnUart(const char* portName);
  /* Accepted and not used: a Bluetooth address (at most 31 characters). */
  bool terminalOnBluetooth(const char* address);
  // The exchange to abort (32 characters; any other length stands for the last exchange sent)
  // and the reason sent with the abort, each at most 63 characters; a longer text or a null is
  // refused (false).
  TALLYBROOK_ABORT_FIELDS(TALLYBROOK_SETTER_TEXT, Abort, CAbort)
  // Copies the identification the CAbort was sent under into out (64 bytes).
  bool exchangeIdentification(char* out);
  // Copies the serial number of the aborted exchange's terminal into out (64 bytes), after the run.
  bool targetSN(char* out);
  // Starts the abort; true for every start that began (one callback reports it later).
  bool startAsyncExchange(ST_Abort_Callback_Func callbacks);

 private:
  static unsigned int AbortProcessThreadProc(void* request);
  bool Processing(ST_Abort_Callback_Func callbacks);
  friend class ::TallybrookRequestAccess;

  TALLYBROOK_REQUEST_HEAD_FIELDS(Abort)
  int m_commType;             // channel of the last run: 2 LAN, 1 serial line
  char m_lanAddress[32];      // address (and port) the last run went to
  char m_serialPort[8];       // serial port the last run went to, when its name fits
  char stCaspExchange[720];   // the aborted exchange's journal row, as the last run read it
  TALLYBROOK_ABORT_FIELDS(TALLYBROOK_MEMBER_TEXT, Abort, CAbort)
  TALLYBROOK_DESTINATION_FIELDS(TALLYBROOK_MEMBER_DESTINATION)
};

// Registers the host's receiver of event notifications: one function for the whole process.
// Constructing any CEventToNotify unregisters it; destroying one leaves it registered.
class TALLYBROOK_API CEventToNotify {
 public:
  CEventToNotify();
  ~CEventToNotify();
  CEventToNotify(const CEventToNotify& other) = default;  // holds nothing; registers nothing
  // Does nothing: the registration belongs to the process, not to the object.
  CEventToNotify& operator=(const CEventToNotify& other);
  // Registers callback (null unregisters), replacing the one before; starts nothing; true.
  bool startAsyncExchange(EventToNotifyCallback callback);
};

#endif
