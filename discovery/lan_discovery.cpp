#include "discovery/lan_discovery.h"

#include <sys/socket.h>

#include <chrono>
#include <string>

#include "discovery/lan_run.h"
#include "discovery/local_address.h"
#include "discovery/terminal_handover.h"
#include "platform/debug_output.h"
#include "platform/ui/window.h"
#include "runtime/host_config.h"
#include "runtime/log.h"

namespace {

constexpr int kListenBacklog = 1000;

void SocketFailure(const std::string& error) {
  tb::DebugOutput(error + "\n");
  LogPrintf("LAN discovery: %s\n", error.c_str());
}

bool StartThread(LanRun* run, tb::WorkerThread* thread, void (*body)(LanRun*)) {
  return thread->start("tb-discovery", [run, body] { body(run); });
}

}  // namespace

CUDPServer::CUDPServer() {
  g_hMainWnd = nullptr;
  // Every message names this register; a board without a serial number leaves it empty for a
  // later attempt.
  EnsureLocalSerialNumber(nullptr);
}

CUDPServer::~CUDPServer() { Shutdown(); }

bool CUDPServer::StartLANThread() {
  StopLANThread();
  auto run = std::make_shared<LanRun>(m_generation.load() + 1);
  std::string error;
  if (!LoadInstallationConstants(&run->constants, &error)) {
    SocketFailure("no LAN discovery: " + error);
    return false;
  }
  run->bindAddress = LanBindAddress();
  run->udpPort = m_nUdpPort;
  run->broadcastPort = m_nBroadcastPort;
  run->tcpPort = m_nTcpPort;
  run->latestGeneration = &m_generation;
  m_generation.store(run->generation);

  bool udpServer = false, udpClient = false, tcpServer = false;
  run->m_SckRecive = tb::net::OpenUdp(run->bindAddress, run->udpPort, false, &error);
  if (run->m_SckRecive.valid()) udpServer = StartThread(run.get(), &run->udpServer, &UdpServerThread);
  else SocketFailure(error);
  run->m_SckSend = tb::net::OpenUdp(run->bindAddress, 0, true, &error);
  if (run->m_SckSend.valid()) udpClient = StartThread(run.get(), &run->udpClient, &UdpClientThread);
  else SocketFailure(error);
  if (udpClient) {
    run->m_SckTcpSrv = tb::net::ListenTcp(run->bindAddress, run->tcpPort, kListenBacklog, &error);
    if (run->m_SckTcpSrv.valid()) tcpServer = StartThread(run.get(), &run->tcpServer, &TcpServerThread);
    else LogPrintf("\n[TcpServver] bind==SOCKET_ERROR.\n%s\n", error.c_str());
  }
  std::lock_guard<std::mutex> hold(m_mtxRuns);
  m_run = std::move(run);
  return udpServer && udpClient && tcpServer;
}

bool CUDPServer::StopLANThread() {
  tb::DebugOutput("\nStopLANThread\n");
  std::shared_ptr<LanRun> run;
  {
    std::lock_guard<std::mutex> hold(m_mtxRuns);
    run = std::move(m_run);
    m_run.reset();
    std::erase_if(m_stragglers, [](const std::shared_ptr<LanRun>& r) {
      return !r->udpServer.running() && !r->udpClient.running() && !r->tcpServer.running();
    });
  }
  if (run) StopRun(std::move(run), true);
  return true;
}

void CUDPServer::StopRun(std::shared_ptr<LanRun> run, bool servingWindows) {
  run->m_bUdpServerRun = false;
  run->m_bUdpClientRun = false;
  run->m_bTcpServerRun = false;
  run->stop.set();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLanStopWaitMs);
  bool ended = true;
  for (tb::WorkerThread* thread : {&run->udpServer, &run->udpClient, &run->tcpServer}) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() < 0) left = std::chrono::milliseconds(0);
    // The window thread stops discovery while a discovery thread may be sending it a terminal.
    const bool joined = servingWindows ? tb::ui::JoinServingSends(*thread, left) : thread->joinFor(left);
    ended = ended && joined;
  }
  if (ended) return;  // the sockets close with the run
  LogPrintf("LAN discovery: a thread of start %llu did not end within %d ms\n",
            static_cast<unsigned long long>(run->generation), kLanStopWaitMs);
  // Its ports are given up now; the thread ends on its own with its own context.
  for (tb::net::Socket* s : {&run->m_SckRecive, &run->m_SckSend, &run->m_SckTcpSrv})
    if (s->valid()) ::shutdown(s->fd(), SHUT_RDWR);
  std::lock_guard<std::mutex> hold(m_mtxRuns);
  m_stragglers.push_back(std::move(run));
}

void CUDPServer::Shutdown() {
  std::shared_ptr<LanRun> run;
  std::vector<std::shared_ptr<LanRun>> stragglers;
  {
    std::lock_guard<std::mutex> hold(m_mtxRuns);
    run = std::move(m_run);
    m_run.reset();
    stragglers.swap(m_stragglers);
  }
  if (run) StopRun(std::move(run), false);
  {
    std::lock_guard<std::mutex> hold(m_mtxRuns);
    for (auto& r : m_stragglers) stragglers.push_back(std::move(r));
    m_stragglers.clear();
  }
  // Unloading must not leave a thread in code about to be unmapped: wait for every one.
  for (auto& r : stragglers)
    for (tb::WorkerThread* thread : {&r->udpServer, &r->udpClient, &r->tcpServer}) thread->join();
}

bool CUDPServer::IsRunning() {
  std::lock_guard<std::mutex> hold(m_mtxRuns);
  return m_run && (m_run->udpServer.running() || m_run->udpClient.running() || m_run->tcpServer.running());
}
