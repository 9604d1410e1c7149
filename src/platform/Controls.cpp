/*
 * Publishes the current loop through one atomic pointer: the release store pairs with the acquire
 * load, so readers see the loop fully built.
 */
#include "platform/Controls.h"

#include <atomic>

#include "platform/ConsoleMessageLoop.h"

namespace quarnel {

namespace {
std::atomic<TMessageLoop*> GApplication{nullptr};
}

TMessageLoop& Application() {
  if (TMessageLoop* Loop = GApplication.load(std::memory_order_acquire)) return *Loop;
  static TConsoleMessageLoop Default;
  return Default;
}

void SetApplication(TMessageLoop* ALoop) { GApplication.store(ALoop, std::memory_order_release); }

}  // namespace quarnel
