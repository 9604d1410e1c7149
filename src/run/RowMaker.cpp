#include "run/RowMaker.h"

#include "generator/QuarnelUnit.h"
#include "progress/RunCounters.h"

namespace quarnel {

TRowMaker::TRowMaker(const TRunPlan& Plan, TQuarnel& AQuarnel, TRunContext& AContext, TRowEncoder& AEncoder)
    : FColumns(Plan.Columns), FQuarnel(AQuarnel), FContext(AContext), FEncoder(AEncoder), FNullable(AQuarnel.PredefinedMacroses()) {
  for (int I = 0; I < FColumns.Count(); ++I)
    if (!IsHiddenColumn(Plan, I)) FShown.push_back(static_cast<size_t>(I));
  FValues.resize(FShown.size());
}

int64_t TRowMaker::Encode(int64_t From, int64_t To, const TCancelToken& Cancel, TRowBlock& Block) {
  for (int64_t Row = From;; ++Row) {
    const std::span<const UnicodeString> All = FQuarnel.GenerateRow(FContext, Row, FColumns, false);
    if (FNullable) {
      const std::span<const uint8_t> Nulls = FQuarnel.RowNulls();
      for (size_t K = 0; K < FShown.size(); ++K) FValues[K] = Nulls[FShown[K]] ? nullptr : &All[FShown[K]];
    } else {
      for (size_t K = 0; K < FShown.size(); ++K) FValues[K] = &All[FShown[K]];
    }
    FEncoder.EncodeRow(Row, FValues, Block.Buffer());
    Block.EndRow();
    // Checked before the next row is counted up, so that a run ending at the largest row number
    // never steps past it.
    if (Row >= To || Cancel.Cancelled()) return Row;
  }
}

void TRowMaker::Skip(int64_t From, int64_t To) {
  for (int64_t Row = From; Row <= To; ++Row) {
    FQuarnel.GenerateRow(FContext, Row, FColumns, false);
    if (Row == To) break;  // To may be the largest row number
  }
}

}  // namespace quarnel
