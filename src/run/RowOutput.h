// How rows leave a run. A worker turns the visible values of each row into UTF-8 bytes with the
// encoder of the output kind (delimited line, SQL statement, JSON object, database record) and
// collects whole rows in a block; one target takes the blocks in row order (a file or stream, the
// preview list, a database). Encoders run on the workers, the target on one thread at a time.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/UnicodeString.h"

namespace quarnel {

// The bytes of consecutive rows and where each row ends. Reused from block to block, so that
// after the first blocks nothing is allocated.
class TRowBlock {
 public:
  // Empties the block for rows starting at FirstRow (global, counted from 1).
  void Reset(int64_t AFirstRow) {
    FFirstRow = AFirstRow;
    FBytes.clear();
    FEnds.clear();
  }
  int64_t FirstRow() const { return FFirstRow; }
  int64_t RowCount() const { return static_cast<int64_t>(FEnds.size()); }
  bool Empty() const { return FEnds.empty() && FBytes.empty(); }
  std::string_view Bytes() const { return FBytes; }
  // The bytes of row I of the block (0-based).
  std::string_view Row(size_t I) const {
    const size_t From = I == 0 ? FHead : FEnds[I - 1];
    return std::string_view(FBytes).substr(From, FEnds[I] - From);
  }
  // Bytes before the first row (a header, a statement's closing) that belong to no row.
  size_t HeadSize() const { return FHead; }
  // Bytes up to the end of row I, what is before the first row included: what a target must
  // have delivered for rows 0..I to count as written.
  size_t EndOf(size_t I) const { return FEnds[I]; }

  // The encoder's side: append to Buffer(), then EndRow() after each row.
  std::string& Buffer() { return FBytes; }
  void EndHead() { FHead = FBytes.size(); }
  void EndRow() { FEnds.push_back(FBytes.size()); }
  // Forgets the rows from index Count on (a broken run keeps only whole rows).
  void Truncate(size_t Count) {
    FEnds.resize(Count);
    FBytes.resize(Count == 0 ? FHead : FEnds.back());
  }

 private:
  int64_t FFirstRow = 1;
  size_t FHead = 0;
  std::string FBytes;
  std::vector<size_t> FEnds;
};

// Turns the visible values of one row into the bytes of an output kind. One per worker; it may
// keep per-run state but nothing that depends on the rows before (so that any block of rows can
// be encoded on its own).
class TRowEncoder {
 public:
  virtual ~TRowEncoder() = default;
  // Bytes before the first row of the whole run (the header line); empty by default.
  virtual void EncodeHeader(std::string& /*Out*/) {}
  // Appends row Row (global, counted from 1) of the run.
  virtual void EncodeRow(int64_t Row, std::span<const UnicodeString* const> Values, std::string& Out) = 0;
  // Appends what must follow LastRow when the run stops there before its planned end (a Break):
  // e.g. the end of an open multi-row statement. Empty by default.
  virtual void EncodeStop(int64_t /*LastRow*/, std::string& /*Out*/) {}
};

// Where the blocks go, in row order, from one thread at a time.
class TRowTarget {
 public:
  virtual ~TRowTarget() = default;
  // Takes a block; raises on an error, after which RowsDelivered() tells what reached the output.
  virtual void Write(const TRowBlock& Block) = 0;
  // Rows the output has taken for good: accepted by the stream, committed by the database.
  virtual int64_t RowsDelivered() const = 0;
  // Ends the output: the last flush, commit or close. Raises on an error; may be called again.
  virtual void Close() = 0;
};

}  // namespace quarnel
