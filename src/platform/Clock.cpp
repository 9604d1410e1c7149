/*
 * Turns the steady clock's count into whole milliseconds; a reading of zero or less becomes 1.
 */
#include "platform/Clock.h"

#include <chrono>

namespace quarnel {

TMoment MonotonicNow() {
  const auto Now = std::chrono::steady_clock::now().time_since_epoch();
  const TMoment Ms = std::chrono::duration_cast<std::chrono::milliseconds>(Now).count();
  return Ms > 0 ? Ms : 1;
}

}  // namespace quarnel
