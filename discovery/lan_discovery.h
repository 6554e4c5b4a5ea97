// LAN discovery: announcements on UDP 8421, exchanges and pairing on TCP 8422.
#pragma once

class CUDPServer {
 public:
  CUDPServer();
  ~CUDPServer();
  CUDPServer(const CUDPServer&) = delete;
  CUDPServer& operator=(const CUDPServer&) = delete;

  // Stops the LAN threads; the lists they use stay until every one of them has ended.
  void StopLANThread();

  unsigned short udpReceivePort = 8421;
  unsigned short udpAnnouncePort = 8421;
  unsigned short tcpPort = 8422;
};
