// How rows leave a run. A worker turns the visible values of each row into UTF-8 bytes with the
// encoder of the output kind (delimited line, SQL statement, JSON object, database record) and
// collects whole rows in a block; one target takes the blocks in row order (a file or stream, the
// preview list, a database). Encoders run on the workers, the target on one thread at a time.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/UnicodeString.h"

namespace quarnel {

// Bytes that only grow: room is reserved and then written, without the zero-filling of a
// string's resize; the storage is kept when emptied.
class TByteBuffer {
 public:
  size_t size() const { return FSize; }
  bool empty() const { return FSize == 0; }
  const char* data() const { return FData.get(); }
  char* data() { return FData.get(); }
  std::string_view View() const { return std::string_view(FData.get(), FSize); }
  void clear() { FSize = 0; }
  // Drops the bytes from Size on.
  void Truncate(size_t Size) { FSize = std::min(FSize, Size); }

  // Room for N more bytes after the end; Commit tells how many were written there.
  char* Reserve(size_t N) {
    if (FCapacity - FSize < N) Grow(N);
    return FData.get() + FSize;
  }
  void Commit(size_t N) { FSize += N; }
  void Append(std::string_view S) {
    if (S.empty()) return;  // an empty buffer has no storage: memcpy must not see its null
    std::memcpy(Reserve(S.size()), S.data(), S.size());
    FSize += S.size();
  }
  void push_back(char C) {
    *Reserve(1) = C;
    ++FSize;
  }

 private:
  std::unique_ptr<char[]> FData;
  size_t FSize = 0;
  size_t FCapacity = 0;

  void Grow(size_t N) {
    const size_t Capacity = std::max(FCapacity * 2, FSize + N);
    std::unique_ptr<char[]> Data(new char[Capacity]);
    if (FSize > 0) std::memcpy(Data.get(), FData.get(), FSize);
    FData = std::move(Data);
    FCapacity = Capacity;
  }
};

inline bool IsAsciiLetter(char16_t C) { return (C >= u'a' && C <= u'z') || (C >= u'A' && C <= u'Z'); }

// Whether a 64-bit word of four code units holds Q. Exact as a yes or no: the borrow trick can
// only misplace a hit above a real one.
inline bool HasUnit(uint64_t Word, char16_t Q) {
  const uint64_t X = Word ^ (uint64_t(Q) * 0x0001000100010001u);
  return ((X - 0x0001000100010001u) & ~X & 0x8000800080008000u) != 0;
}

// The text of one row under construction: a buffer that only grows, so that after the first rows
// nothing is allocated, and whose parts are written without going through the string's growth
// checks one call at a time.
class TLineBuffer {
 public:
  void clear() { FLength = 0; }
  UnicodeStringView View() const { return UnicodeStringView(FBuffer.data(), FLength); }
  bool empty() const { return FLength == 0; }

  // Room for N more code units; Commit says how many were written.
  char16_t* Reserve(size_t N) {
    if (FBuffer.size() - FLength < N) FBuffer.resize(std::max(FBuffer.size() * 2, FLength + N));
    return FBuffer.data() + FLength;
  }
  void Commit(size_t N) { FLength += N; }

  void append(UnicodeStringView S) {
    const size_t N = S.size();
    char16_t* D = Reserve(N);
    if (N <= 2) {  // delimiters: no call for a unit or two
      if (N > 0) D[0] = S[0];
      if (N > 1) D[1] = S[1];
    } else {
      std::memcpy(D, S.data(), N * sizeof(char16_t));
    }
    FLength += N;
  }
  void push_back(char16_t C) {
    *Reserve(1) = C;
    ++FLength;
  }

 private:
  UnicodeString FBuffer;
  size_t FLength = 0;
};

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
  bool Empty() const { return FBytes.empty(); }
  // Every byte of the block: its rows, then what the encoder added after the last one (the end
  // of an open statement when a run stops early), which belongs to no row.
  std::string_view Bytes() const { return FBytes.View(); }
  // The end offset of each row in Bytes().
  std::span<const size_t> RowEnds() const { return FEnds; }
  // The bytes of row I of the block (0-based).
  std::string_view Row(size_t I) const {
    const size_t From = I == 0 ? 0 : FEnds[I - 1];
    return Bytes().substr(From, FEnds[I] - From);
  }

  // The encoder's side: append to Buffer(), then EndRow() after each row.
  TByteBuffer& Buffer() { return FBytes; }
  void EndRow() { FEnds.push_back(FBytes.size()); }

 private:
  int64_t FFirstRow = 1;
  TByteBuffer FBytes;
  std::vector<size_t> FEnds;
};

class TCompiledPattern;
class TDraws;

// A column whose values its program writes as bytes (TCompiledPattern::GenerateAscii), and whether
// the output shows it (a hidden column is made and dropped).
struct TAsciiColumn {
  const TCompiledPattern* Program;
  bool Shown;
};

// Turns the visible values of one row into the bytes of an output kind. One per worker; it may
// keep per-run state but nothing that depends on the rows before (so that any block of rows can
// be encoded on its own).
class TRowEncoder {
 public:
  virtual ~TRowEncoder() = default;
  // Appends row Row (global, counted from 1) of the run.
  virtual void EncodeRow(int64_t Row, std::span<const UnicodeString* const> Values, TByteBuffer& Out) = 0;
  // Called when the run stops at LastRow before its planned end (a Break), while that row's bytes
  // are still the last ones in Out: ends what the row left open (a statement of several rows).
  // Nothing by default.
  virtual void EncodeStop(int64_t /*LastRow*/, TByteBuffer& /*Out*/) {}
  // Whether the encoder can take the values of the columns with a program as the bytes it writes
  // (the others come as values), in rows whose columns then stay the same for the run. None by
  // default.
  virtual bool TakesAsciiRows(std::span<const TAsciiColumn> /*Columns*/) { return false; }
  // Appends row Row, whose values Columns' programs (every column has one) make from Draws in
  // column order: the bytes EncodeRow would append for those values. Only after TakesAsciiRows.
  virtual void EncodeAsciiRow(int64_t /*Row*/, std::span<const TAsciiColumn> /*Columns*/, TDraws& /*Draws*/,
                              TByteBuffer& /*Out*/) {}
  // EncodeRow, except that a visible value whose Bytes[K] has a data pointer is those bytes, made
  // by its column's program. Only after TakesAsciiRows.
  virtual void EncodeByteRow(int64_t /*Row*/, std::span<const UnicodeString* const> /*Values*/,
                             std::span<const std::string_view> /*Bytes*/, TByteBuffer& /*Out*/) {}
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
