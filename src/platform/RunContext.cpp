#include "platform/RunContext.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>

#include "platform/UnicodeString.h"

namespace quarnel {

namespace {

// Every set of conventions gets a stamp no other has had, in any context.
uint64_t NewStamp() {
  static std::atomic<uint64_t> Last{0};
  return Last.fetch_add(1, std::memory_order_relaxed) + 1;
}

}  // namespace

size_t DefaultValueLimit() {
  static const size_t Value = [] {
    const long Pages = sysconf(_SC_PHYS_PAGES);
    const long PageSize = sysconf(_SC_PAGESIZE);
    // A text may take a quarter of the physical memory: growing it and handing it on needs more.
    const uint64_t Bytes = (Pages > 0 && PageSize > 0) ? uint64_t(Pages) * uint64_t(PageSize) : (uint64_t(1) << 32);
    const uint64_t Units = Bytes / 4 / sizeof(char16_t);
    return static_cast<size_t>(std::min<uint64_t>({Units, MaxValueLength, UnicodeString().max_size()}));
  }();
  return Value;
}

TFormatSettings RunFormatSettings(const TFormatSettings& Names) {
  TFormatSettings S = Names;
  S.DateSeparator = u'-';
  S.ShortDateFormat = u"yyyy-mm-dd";
  S.LongDateFormat = u"yyyy-mm-dd";
  S.TimeSeparator = u':';
  S.ShortTimeFormat = u"hh:nn";
  S.LongTimeFormat = u"hh:nn:ss";
  return S;
}

TRunContext::TRunContext()
    : FFormats(RunFormatSettings()), FFixedFormats(FFormats), FStamp(NewStamp()), FValueLimit(DefaultValueLimit()) {}

void TRunContext::SetFormats(const TFormatSettings& Value) {
  FFormats = Value;
  FStamp = NewStamp();
}

void TRunContext::SetFixedFormats(const TFormatSettings& Value) {
  FFixedFormats = Value;
  FStamp = NewStamp();
}

}  // namespace quarnel
