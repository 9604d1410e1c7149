// The line outputs' encoder: delimited lines (list and file) and SQL INSERT statements, and the
// header line and statement prefix they start from.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "platform/UnicodeString.h"
#include "run/RowOutput.h"
#include "run/RunPlan.h"

namespace quarnel {

// The header text: the names of the visible columns, quoted like values, joined with the delimiter.
UnicodeString BuildHeaderLine(const TRunPlan& Plan);

// The part of every SQL statement before the first value ("INSERT INTO t (a,b) VALUES ("), or
// empty when no column is output. The table name is split at its dots, a column name is quoted
// whole.
UnicodeString BuildSQLPrefix(const TRunPlan& Plan);

// Appends Value to Out quoted as the plan's lines quote it.
void AppendQuotedValue(const TRunPlan& Plan, UnicodeStringView Value, UnicodeString& Out);

// Delimited lines (okList, okDelimitedFile) and SQL INSERT statements (okSQLText), each row
// followed by LineBreak (empty for lines kept in a list). A NULL value (a null pointer) is the
// plan's NullText unquoted in a line and NULL in a statement. SQL statements take
// SQLRowsPerInsert rows each, a row a line: "INSERT INTO t (a,b) VALUES (v1,v2)," then "(v3,v4);".
class TLineRowEncoder final : public TRowEncoder {
 public:
  TLineRowEncoder(const TRunPlan& Plan, UnicodeStringView LineBreak);
  ~TLineRowEncoder() override;
  void EncodeRow(int64_t Row, std::span<const UnicodeString* const> Values, TByteBuffer& Out) override;
  void EncodeStop(int64_t LastRow, TByteBuffer& Out) override;
  bool TakesAsciiRows(std::span<const TAsciiColumn> Columns) override;
  void EncodeAsciiRow(int64_t Row, std::span<const TAsciiColumn> Columns, TDraws& Draws, TByteBuffer& Out) override;
  void EncodeByteRow(int64_t Row, std::span<const UnicodeString* const> Values, std::span<const std::string_view> Bytes,
                     TByteBuffer& Out) override;

 private:
  struct TState;
  std::unique_ptr<TState> FState;
};

}  // namespace quarnel
