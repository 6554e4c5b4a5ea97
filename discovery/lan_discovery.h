// LAN discovery: announcements on UDP 8421, exchanges and pairing on TCP 8422.
//
// A start runs three threads: UdpServer answers each signed announcement by opening an exchange
// towards its sender, UdpClient announces this register every 3 s, and TcpServver answers the
// exchanges (and pairing messages) that terminals open. Every terminal they read goes through
// the discovery intake (discovery_intake.h) and is handed to the window or the pending list.
//
// Each start has a context of its own (sockets, run flags, stop signal, generation). A stop sets
// its stop signal, which ends every wait of its threads at once, and joins them (bounded); a
// thread that outlives the bound keeps its own context and, being of an older generation,
// neither serves the new start's sockets nor empties the lists of the new start.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

struct LanRun;

class CUDPServer {
 public:
  CUDPServer();
  virtual ~CUDPServer();
  CUDPServer(const CUDPServer&) = delete;
  CUDPServer& operator=(const CUDPServer&) = delete;

  // Stops any earlier start, then opens the sockets and starts UdpServer, UdpClient and, when
  // UdpClient runs, TcpServver. True when all three run. False without the installation's
  // constants (tallybrook.conf unreadable or malformed): nothing is announced or answered then.
  bool StartLANThread();
  // Stops the threads of the current start and waits for them (bounded, serving the calling
  // thread's window messages meanwhile). Always true.
  bool StopLANThread();
  // The same at unloading: waits until every thread of every start has ended.
  void Shutdown();
  bool IsRunning();
  // The generation of the latest start (0 before the first).
  uint64_t generation() const { return m_generation.load(); }

  int m_nUdpPort = 8421;        // UdpServer binds it
  int m_nBroadcastPort = 8421;  // announcements go to it
  int m_nTcpPort = 8422;        // TcpServver listens on it; exchanges go to it

 private:
  void StopRun(std::shared_ptr<LanRun> run, bool servingWindows);

  std::mutex m_mtxRuns;  // guards m_run and m_stragglers
  std::shared_ptr<LanRun> m_run;
  std::vector<std::shared_ptr<LanRun>> m_stragglers;  // stopped runs whose threads outlived the wait
  std::atomic<uint64_t> m_generation{0};
};

// The process-wide discovery object; its own m_mtxRuns guards its runs.
extern CUDPServer g_udpServer;

// How long a stop waits for the threads of a start.
inline constexpr int kLanStopWaitMs = 3000;
