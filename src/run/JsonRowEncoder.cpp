#include "run/JsonRowEncoder.h"

#include <algorithm>

namespace quarnel {

namespace {

constexpr char HexDigits[] = "0123456789abcdef";

void AppendUnitEscape(uint32_t C, std::string& Out) {
  const char Escape[6] = {'\\', 'u', HexDigits[(C >> 12) & 0xF], HexDigits[(C >> 8) & 0xF], HexDigits[(C >> 4) & 0xF],
                          HexDigits[C & 0xF]};
  Out.append(Escape, sizeof(Escape));
}

}  // namespace

void AppendJsonStringContent(UnicodeStringView S, std::string& Out) {
  const size_t N = S.size();
  size_t I = 0;
  while (I < N) {
    // A run of ASCII that needs no escape is copied in one go.
    size_t Plain = I;
    while (Plain < N && S[Plain] < 0x80 && S[Plain] >= 0x20 && S[Plain] != u'"' && S[Plain] != u'\\') ++Plain;
    if (Plain > I) {
      const size_t From = Out.size();
      Out.resize(From + (Plain - I));
      std::copy(S.begin() + static_cast<ptrdiff_t>(I), S.begin() + static_cast<ptrdiff_t>(Plain), Out.begin() + static_cast<ptrdiff_t>(From));
      I = Plain;
      if (I == N) break;
    }
    uint32_t C = S[I++];
    if (C < 0x80) {
      switch (C) {
        case u'"': Out.append("\\\""); break;
        case u'\\': Out.append("\\\\"); break;
        case u'\b': Out.append("\\b"); break;
        case u'\f': Out.append("\\f"); break;
        case u'\n': Out.append("\\n"); break;
        case u'\r': Out.append("\\r"); break;
        case u'\t': Out.append("\\t"); break;
        default: AppendUnitEscape(C, Out);
      }
      continue;
    }
    if (C >= 0xD800 && C <= 0xDFFF) {
      if (C <= 0xDBFF && I < N && S[I] >= 0xDC00 && S[I] <= 0xDFFF) {
        C = 0x10000 + ((C - 0xD800) << 10) + (S[I++] - 0xDC00u);
      } else {
        AppendUnitEscape(C, Out);
        continue;
      }
    }
    if (C < 0x800) {
      const char B[2] = {static_cast<char>(0xC0 | (C >> 6)), static_cast<char>(0x80 | (C & 0x3F))};
      Out.append(B, 2);
    } else if (C < 0x10000) {
      const char B[3] = {static_cast<char>(0xE0 | (C >> 12)), static_cast<char>(0x80 | ((C >> 6) & 0x3F)),
                         static_cast<char>(0x80 | (C & 0x3F))};
      Out.append(B, 3);
    } else {
      const char B[4] = {static_cast<char>(0xF0 | (C >> 18)), static_cast<char>(0x80 | ((C >> 12) & 0x3F)),
                         static_cast<char>(0x80 | ((C >> 6) & 0x3F)), static_cast<char>(0x80 | (C & 0x3F))};
      Out.append(B, 4);
    }
  }
}

TJsonRowEncoder::TJsonRowEncoder(const std::vector<UnicodeString>& ColumnNames) {
  FKeys.reserve(ColumnNames.size());
  for (const UnicodeString& Name : ColumnNames) {
    std::string Key = FKeys.empty() ? "{\"" : "\",\"";
    AppendJsonStringContent(Name, Key);
    Key.append("\":\"");
    FKeys.push_back(std::move(Key));
  }
}

void TJsonRowEncoder::EncodeRow(int64_t, std::span<const UnicodeString* const> Values, std::string& Out) {
  // A value without a column (more values than names) has no key and is left out.
  const size_t N = std::min(Values.size(), FKeys.size());
  if (N == 0) {
    Out.append("{}\n");
    return;
  }
  for (size_t I = 0; I < N; ++I) {
    Out.append(FKeys[I]);
    AppendJsonStringContent(*Values[I], Out);
  }
  Out.append("\"}\n");
}

}  // namespace quarnel
