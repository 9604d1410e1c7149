/*
 * Writes each row as a JSON object straight into a byte buffer. The constructor escapes the column
 * names once into key pieces that already carry the opening brace or comma, so EncodeRow only
 * alternates pieces and values, then closes the object. Names and values share one routine that
 * escapes and converts UTF-16 to UTF-8 in a single pass.
 */
#include "run/JsonRowEncoder.h"

#include <algorithm>

namespace quarnel {

namespace {

constexpr char HexDigits[] = "0123456789abcdef";

char* PutUnitEscape(uint32_t C, char* D) {
  *D++ = '\\';
  *D++ = 'u';
  *D++ = HexDigits[(C >> 12) & 0xF];
  *D++ = HexDigits[(C >> 8) & 0xF];
  *D++ = HexDigits[(C >> 4) & 0xF];
  *D++ = HexDigits[C & 0xF];
  return D;
}

}  // namespace

void AppendJsonStringContent(UnicodeStringView S, TByteBuffer& Out) {
  const size_t N = S.size();
  // At most six bytes a code unit (an escape); written in place, then committed.
  char* const Start = Out.Reserve(N * 6);
  char* D = Start;
  for (size_t I = 0; I < N;) {
    uint32_t C = S[I++];
    if (C < 0x80) {
      if (C >= 0x20 && C != u'"' && C != u'\\') {
        *D++ = static_cast<char>(C);
        continue;
      }
      // Zero means the control character has no short escape and takes the six-byte form.
      const char Short = C == u'"' ? '"' : C == u'\\' ? '\\' : C == u'\b' ? 'b' : C == u'\f' ? 'f' : C == u'\n' ? 'n'
                       : C == u'\r' ? 'r' : C == u'\t' ? 't' : 0;
      if (Short) {
        *D++ = '\\';
        *D++ = Short;
      } else {
        D = PutUnitEscape(C, D);
      }
      continue;
    }
    if (C >= 0xD800 && C <= 0xDFFF) {
      if (C > 0xDBFF || I == N || S[I] < 0xDC00 || S[I] > 0xDFFF) {
        D = PutUnitEscape(C, D);  // UTF-8 cannot hold a surrogate without its pair
        continue;
      }
      // Takes the low half too: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
      C = 0x10000 + ((C - 0xD800) << 10) + (S[I++] - 0xDC00u);
    }
    if (C < 0x800) {
      *D++ = static_cast<char>(0xC0 | (C >> 6));
    } else if (C < 0x10000) {
      *D++ = static_cast<char>(0xE0 | (C >> 12));
      *D++ = static_cast<char>(0x80 | ((C >> 6) & 0x3F));
    } else {
      *D++ = static_cast<char>(0xF0 | (C >> 18));
      *D++ = static_cast<char>(0x80 | ((C >> 12) & 0x3F));
      *D++ = static_cast<char>(0x80 | ((C >> 6) & 0x3F));
    }
    *D++ = static_cast<char>(0x80 | (C & 0x3F));
  }
  Out.Commit(static_cast<size_t>(D - Start));
}

TJsonRowEncoder::TJsonRowEncoder(const std::vector<UnicodeString>& ColumnNames, std::string_view LineBreak)
    : FEnd("}" + std::string(LineBreak)), FEmpty("{}" + std::string(LineBreak)) {
  FKeys.reserve(ColumnNames.size());
  TByteBuffer Key;
  for (const UnicodeString& Name : ColumnNames) {
    Key.clear();
    Key.Append(FKeys.empty() ? "{\"" : ",\"");
    AppendJsonStringContent(Name, Key);
    Key.Append("\":");
    FKeys.emplace_back(Key.View());
  }
}

void TJsonRowEncoder::EncodeRow(int64_t, std::span<const UnicodeString* const> Values, TByteBuffer& Out) {
  // A value without a column (more values than names) has no key and is left out.
  const size_t N = std::min(Values.size(), FKeys.size());
  // The opening brace is part of the first key, so a row without keys needs its own text.
  if (N == 0) {
    Out.Append(FEmpty);
    return;
  }
  for (size_t I = 0; I < N; ++I) {
    Out.Append(FKeys[I]);
    if (!Values[I]) {
      Out.Append("null");
      continue;
    }
    Out.push_back('"');
    AppendJsonStringContent(*Values[I], Out);
    Out.push_back('"');
  }
  Out.Append(FEnd);
}

}  // namespace quarnel
