#include "link_test_support.h"

namespace linktest {

Deliveries::Deliveries() {
  auto frame = [this](const char* kind) {
    return [this, kind](const tb::link::ReceivedFrame& f) {
      add(Delivery{kind, std::string(f.payload, static_cast<size_t>(f.length)), f.portName, std::this_thread::get_id()});
    };
  };
  tb::link::SetSerialFrameReceiver(frame("reply"));
  tb::link::SetDiscoveryFrameReceiver(frame("discover"));
  tb::link::SetStreamDocumentReceiver([this](const tb::link::StreamDocument& d) {
    add(Delivery{"stream", std::string(d.text, static_cast<size_t>(d.length)),
                 std::string(d.host) + ":" + std::to_string(d.port), std::this_thread::get_id()});
  });
}

Deliveries::~Deliveries() {
  tb::link::SetSerialFrameReceiver(nullptr);
  tb::link::SetDiscoveryFrameReceiver(nullptr);
  tb::link::SetStreamDocumentReceiver(nullptr);
}

void Deliveries::add(Delivery d) {
  std::function<void()> action;
  const bool reply = d.kind == "reply";
  {
    std::lock_guard<std::mutex> hold(lock_);
    items_.push_back(std::move(d));
    if (reply) action = action_;
  }
  if (action) action();
  std::lock_guard<std::mutex> hold(lock_);
  changed_.notify_all();
}

std::vector<Delivery> Deliveries::all() {
  std::lock_guard<std::mutex> hold(lock_);
  return items_;
}

bool Deliveries::waitFor(size_t count, int timeoutMs) {
  std::unique_lock<std::mutex> hold(lock_);
  return changed_.wait_for(hold, tbtest::PatientLimit(std::chrono::milliseconds(timeoutMs)),
                           [&] { return items_.size() >= count; });
}

void Deliveries::onReply(std::function<void()> action) {
  std::lock_guard<std::mutex> hold(lock_);
  action_ = std::move(action);
}

}  // namespace linktest
