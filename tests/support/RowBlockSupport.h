// Feeds rows of values through an encoder into a TRowBlock, as a worker does.
#pragma once

#include <algorithm>
#include <span>
#include <vector>

#include "platform/UnicodeString.h"
#include "run/RowOutput.h"

namespace quarnel::testing {

using TRows = std::vector<std::vector<UnicodeString>>;

inline void EncodeBlock(TRowEncoder& Encoder, const TRows& Rows, int64_t FirstRow, TRowBlock& Block) {
  Block.Reset(FirstRow);
  for (size_t I = 0; I < Rows.size(); ++I) {
    std::vector<const UnicodeString*> Values;
    for (const UnicodeString& V : Rows[I]) Values.push_back(&V);
    Encoder.EncodeRow(FirstRow + static_cast<int64_t>(I), std::span<const UnicodeString* const>(Values), Block.Buffer());
    Block.EndRow();
  }
}

// Rows in blocks of BlockRows, in order, to Target.
inline void WriteRows(TRowEncoder& Encoder, TRowTarget& Target, const TRows& Rows, size_t BlockRows, int64_t FirstRow = 1) {
  TRowBlock Block;
  for (size_t From = 0; From < Rows.size(); From += BlockRows) {
    const size_t To = std::min(Rows.size(), From + BlockRows);
    EncodeBlock(Encoder, TRows(Rows.begin() + static_cast<ptrdiff_t>(From), Rows.begin() + static_cast<ptrdiff_t>(To)),
                FirstRow + static_cast<int64_t>(From), Block);
    Target.Write(Block);
  }
}

}  // namespace quarnel::testing
