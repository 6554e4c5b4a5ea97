#include "discovery/lan_discovery.h"

#include "runtime/host_config.h"
#include "runtime/process_objects.h"

CUDPServer::CUDPServer() {
  g_hMainWnd = nullptr;
  // The register's serial number is wanted by every message; a failure leaves it empty for a
  // later attempt.
  EnsureLocalSerialNumber(nullptr);
}

CUDPServer::~CUDPServer() { StopLANThread(); }

void CUDPServer::StopLANThread() {}
