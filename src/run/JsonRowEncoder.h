// JSON Lines: one object per row, {"Column1":"…","Column2":"…"}, the keys the visible column
// names in order, every value a string or null (a NULL value); UTF-8, a line feed after each
// object.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/UnicodeString.h"
#include "run/RowOutput.h"

namespace quarnel {

// Appends S as the inside of a JSON string (RFC 8259): quotation mark, reverse solidus and the
// control characters escaped, a surrogate without its pair as \uXXXX (so that no code unit is
// lost), everything else as UTF-8.
void AppendJsonStringContent(UnicodeStringView S, TByteBuffer& Out);

class TJsonRowEncoder : public TRowEncoder {
 public:
  // Each object is followed by LineBreak (none for objects kept as lines of a list).
  explicit TJsonRowEncoder(const std::vector<UnicodeString>& ColumnNames, std::string_view LineBreak = "\n");
  void EncodeRow(int64_t Row, std::span<const UnicodeString* const> Values, TByteBuffer& Out) override;

 private:
  // What goes before each value ({"name": for the first, ,"name": for the others), built once.
  std::vector<std::string> FKeys;
  std::string FEnd;    // "}" and the line break
  std::string FEmpty;  // "{}" and the line break
};

}  // namespace quarnel
