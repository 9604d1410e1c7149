#include "platform/SyncObjs.h"

#include <algorithm>
#include <chrono>

namespace quarnel {

TEvent::TEvent(bool AManualReset, bool AInitialState) : FSignaled(AInitialState), FManualReset(AManualReset) {}

TEvent::~TEvent() = default;

void TEvent::SetEvent() {
  std::lock_guard<std::mutex> Lock(FMutex);
  FSignaled.store(true, std::memory_order_release);
  for (auto& W : FWakers) W.second();
  // Every waiter rechecks; with auto reset only the first to take the signal wins.
  FCond.notify_all();
}

void TEvent::ResetEvent() {
  std::lock_guard<std::mutex> Lock(FMutex);
  FSignaled.store(false, std::memory_order_release);
}

bool TEvent::Consume() {
  if (FManualReset) return FSignaled.load(std::memory_order_acquire);
  bool Expected = true;
  return FSignaled.compare_exchange_strong(Expected, false, std::memory_order_acq_rel, std::memory_order_acquire);
}

bool TEvent::TryAcquire() {
  if (!Consume()) return false;
  // The flag is stored before SetEvent leaves its locked section; wait until it has, so that
  // an owner who frees the event after a successful wait does not pull it from under SetEvent.
  std::lock_guard<std::mutex> Lock(FMutex);
  return true;
}

TWaitResult TEvent::WaitFor(uint32_t Timeout) {
  std::unique_lock<std::mutex> Lock(FMutex);
  auto Ready = [this] { return Consume(); };
  if (Timeout == INFINITE) {
    FCond.wait(Lock, Ready);
    return wrSignaled;
  }
  const auto Deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(Timeout);
  return FCond.wait_until(Lock, Deadline, Ready) ? wrSignaled : wrTimeout;
}

TEventWakeSubscription::TEventWakeSubscription(TEvent& AEvent, std::function<void()> AWake) : FEvent(AEvent) {
  std::lock_guard<std::mutex> Lock(FEvent.FMutex);
  FId = FEvent.FNextWakerId++;
  FEvent.FWakers.emplace_back(FId, std::move(AWake));
}

TEventWakeSubscription::~TEventWakeSubscription() {
  std::lock_guard<std::mutex> Lock(FEvent.FMutex);
  auto& W = FEvent.FWakers;
  W.erase(std::remove_if(W.begin(), W.end(), [this](const auto& E) { return E.first == FId; }), W.end());
}

}  // namespace quarnel
