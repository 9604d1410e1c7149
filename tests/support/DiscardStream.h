// A stream that takes every byte and keeps none: the target of tests that count what the writing
// costs, not what it writes.
#pragma once

#include "platform/Streams.h"

namespace quarnel::testing {

class TDiscardStream : public TStream {
 public:
  int64_t Read(void*, int64_t) override { return 0; }
  int64_t Write(const void*, int64_t Count) override { return Count; }
  int64_t Seek(int64_t, TSeekOrigin) override { return 0; }
  void SetSize(int64_t) override {}
};

}  // namespace quarnel::testing
