// The context of one start of LAN discovery, shared by its three threads and the discovery
// object; it outlives them.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "discovery/installation_constants.h"
#include "discovery/sender_turns.h"
#include "platform/socket.h"
#include "platform/thread.h"

struct LanRun {
  explicit LanRun(uint64_t gen) : generation(gen) {}

  const uint64_t generation;
  tb::net::StopSignal stop;  // set by the stop; ends every wait of the threads below

  // Written before the threads start, read-only afterwards.
  InstallationConstants constants{};
  std::string bindAddress;  // "" in production: every local address
  std::string localIp;      // the local address the start found ("" when none yet)
  const std::atomic<uint64_t>* latestGeneration = nullptr;  // the owner's latest start
  int udpPort = 0, broadcastPort = 0, tcpPort = 0;

  // Each socket is used by its own thread only and closed once that thread has ended. A part whose
  // socket could not be opened, or whose thread could not start, is opened and started again by
  // CUDPServer::ResumeLANThreads while no thread of it runs.
  tb::net::Socket m_SckRecive;  // UdpServer
  tb::net::Socket m_SckSend;    // UdpClient
  tb::net::Socket m_SckTcpSrv;  // TcpServver

  // Each thread's run flag: set when its socket is ready, cleared by the stop.
  std::atomic<bool> m_bUdpServerRun{false};
  std::atomic<bool> m_bUdpClientRun{false};
  std::atomic<bool> m_bTcpServerRun{false};

  // The turns of the senders that compete for the intake: the connect-backs (UdpServer) and the
  // connections and lanes of TcpServver share it.
  SenderLedger senders;

  tb::WorkerThread udpServer, udpClient, tcpServer;

  // Why each part (UdpServer, UdpClient, TcpServver) does not run, "" while it does; guarded by the
  // owner's m_mtxRuns.
  std::string notRunning[3];
};

// Whether this is still the latest start (so its threads may empty the shared lists).
inline bool IsLatestStart(const LanRun& run) { return run.latestGeneration->load() == run.generation; }

// The three thread bodies (lan_threads.cpp).
void UdpServerThread(LanRun* run);
void UdpClientThread(LanRun* run);
void TcpServerThread(LanRun* run);
