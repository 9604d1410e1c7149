/*
 * Makes the rows of a run in order and appends their visible columns to a block through the
 * encoder. The first encoded row goes through string values. After it, the generator and the
 * encoder are asked once whether the column programs can write bytes directly, and later rows take
 * one of three paths: whole rows from programs, some columns as bytes, or strings as before.
 */
#include "run/RowMaker.h"

#include "generator/QuarnelUnit.h"
#include "progress/RunCounters.h"

namespace quarnel {

// Keeps references to Plan.Columns and the other arguments, which must outlive this object.
// FNullable decides whether the string path looks at RowNulls at all.
TRowMaker::TRowMaker(const TRunPlan& Plan, TQuarnel& AQuarnel, TRunContext& AContext, TRowEncoder& AEncoder)
    : FColumns(Plan.Columns), FQuarnel(AQuarnel), FContext(AContext), FEncoder(AEncoder), FNullable(AQuarnel.PredefinedMacroses()) {
  for (int I = 0; I < FColumns.Count(); ++I)
    if (!IsHiddenColumn(Plan, I)) FShown.push_back(static_cast<size_t>(I));
  FValues.resize(FShown.size());
}

void TRowMaker::TryAsciiRows() {
  FAsciiTried = true;
  std::vector<const TCompiledPattern*> Programs;
  const bool All = FQuarnel.AsciiPrograms(FContext, FColumns, Programs);
  if (!All && !FQuarnel.ByteColumns(FContext, FColumns, Programs)) return;
  // FShown ascends, so one cursor is enough: with FShown {0, 2}, columns 0, 1, 2 get true, false,
  // true.
  size_t Next = 0;
  for (size_t I = 0; I < Programs.size(); ++I) {
    const bool Shown = Next < FShown.size() && FShown[Next] == I;
    if (Shown) ++Next;
    FAscii.push_back({Programs[I], Shown});
  }
  // A refusal leaves both flags false, so rows stay on EncodeRow, and FAsciiTried prevents asking
  // again.
  if (!FEncoder.TakesAsciiRows(FAscii)) return;
  FAsciiRows = All;
  if (All) return;
  size_t Room = 0;
  for (const TCompiledPattern* Program : Programs)
    if (Program) Room += Program->AsciiMax();
  // One allocation holds every slot, hidden columns included. Maxima of 5, no program and 8 give
  // slots at 0 and 5.
  FSlotBytes = std::make_unique<char[]>(Room + 1);
  FSlots.assign(Programs.size(), nullptr);
  FEnds.assign(Programs.size(), nullptr);
  Room = 0;
  for (size_t I = 0; I < Programs.size(); ++I) {
    if (!Programs[I]) continue;
    FSlots[I] = FSlotBytes.get() + Room;
    Room += Programs[I]->AsciiMax();
  }
  FBytes.assign(FShown.size(), std::string_view());
  FByteRows = true;
}

int64_t TRowMaker::Encode(int64_t From, int64_t To, const TCancelToken& Cancel, TRowBlock& Block) {
  for (int64_t Row = From;; ++Row) {
    if (FAsciiRows) {
      FQuarnel.EnterRow(FContext, Row);
      FEncoder.EncodeAsciiRow(Row, FAscii, FContext.Draws, Block.Buffer());
      Block.EndRow();
      if (Row >= To || Cancel.Cancelled()) return Row;
      continue;
    }
    if (FByteRows) {
      const std::span<const UnicodeString> All =
          FQuarnel.GenerateRowBytes(FContext, Row, FColumns, FSlots.data(), FEnds.data());
      const std::span<const uint8_t> Nulls = FQuarnel.RowNulls();
      for (size_t K = 0; K < FShown.size(); ++K) {
        const size_t I = FShown[K];
        // A null slot marks a column without a program. An empty text still has a data pointer
        // here, which tells it apart from a NULL, where both entries are null.
        if (char* const Slot = FSlots[I]) {
          FBytes[K] = std::string_view(Slot, static_cast<size_t>(FEnds[I] - Slot));
          FValues[K] = nullptr;
        } else {
          FBytes[K] = std::string_view();
          FValues[K] = Nulls[I] ? nullptr : &All[I];
        }
      }
      FEncoder.EncodeByteRow(Row, FValues, FBytes, Block.Buffer());
    } else {
      const std::span<const UnicodeString> All = FQuarnel.GenerateRow(FContext, Row, FColumns, false);
      if (FNullable) {
        const std::span<const uint8_t> Nulls = FQuarnel.RowNulls();
        for (size_t K = 0; K < FShown.size(); ++K) FValues[K] = Nulls[FShown[K]] ? nullptr : &All[FShown[K]];
      } else {
        for (size_t K = 0; K < FShown.size(); ++K) FValues[K] = &All[FShown[K]];
      }
      FEncoder.EncodeRow(Row, FValues, Block.Buffer());
    }
    Block.EndRow();
    if (!FAsciiTried) TryAsciiRows();
    // Checked before the next row is counted up, so that a run ending at the largest row number
    // never steps past it.
    if (Row >= To || Cancel.Cancelled()) return Row;
  }
}

void TRowMaker::Skip(int64_t From, int64_t To) {
  for (int64_t Row = From; Row <= To; ++Row) {
    // The values are made in full although nothing reads them, because making them advances the
    // state in FContext.
    FQuarnel.GenerateRow(FContext, Row, FColumns, false);
    if (Row == To) break;  // To may be the largest row number
  }
}

}  // namespace quarnel
