/*
 * Turns a count of rows per parent into two lookups: from a parent to its child rows, and from a
 * child row back to its parent. The constructor draws each count once and keeps only the running
 * totals at block starts. Later lookups draw the counts in between again, which works because each
 * draw depends on the seed and the parent row, not on the order of calls. Per-thread cursors make
 * walks in row order cheap without locks. The aggregates ask Locate for a parent's rows and read
 * those rows from a column source.
 */
#include "generator/ChildRows.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "generator/uStrUtils.h"
#include "platform/Random.h"

namespace quarnel {

namespace {

constexpr int64_t MaxPerParent = int64_t(1) << 31;

[[noreturn]] void Bad(const UnicodeString& What) { throw EColumnError(What); }

// The parent each thread looked at last, per table: the rows of a run (and the children of one
// parent that an aggregate adds up) come one after another, so the next parent is one count away.
struct TCursor {
  uint64_t Id = 0;
  // Parent 0 means nothing is located yet; otherwise the parent owns rows First to First + Count -
  // 1.
  int64_t Parent = 0, First = 0, Count = 0;
};
constexpr size_t CursorCount = 4;
thread_local TCursor Cursors[CursorCount];
thread_local size_t NextCursor = 0;

TCursor& CursorOf(uint64_t Id) {
  for (TCursor& C : Cursors)
    if (C.Id == Id) return C;
  // Slots are replaced in turn. A table that loses its slot still gets right answers, but must
  // start again from a block.
  TCursor& C = Cursors[NextCursor++ % CursorCount];
  C = TCursor{Id, 0, 0, 0};
  return C;
}

// Raised before use, so ids begin at 1 and never match the Id 0 of an empty slot.
std::atomic<uint64_t> LastId{0};

// A whole number of units: V rounded half away from zero, clamped to 0..MaxPerParent.
int64_t WholeCount(UnicodeStringView Text) {
  __int128 Digits;
  int Places;
  if (!ReadDecimalText(Text, Digits, Places)) return 0;
  const __int128 Unit = PowersOfTen[static_cast<size_t>(Places)];
  __int128 Q = Digits / Unit;
  // "2.5" is read as 25 with 1 place: Q is 2, the remainder 5 doubled reaches 10, so the count is
  // 3.
  if ((Digits % Unit) * 2 >= Unit) ++Q;
  return static_cast<int64_t>(std::clamp<__int128>(Q, 0, MaxPerParent));
}

bool IsWholeText(UnicodeStringView S) {
  int64_t V;
  return ReadWholeNumber(S, V) == TWholeRead::wrNumber;
}

}  // namespace

TChildRows::TChildRows(UnicodeStringView Counts, UnicodeString AParent, int64_t AParentRows, uint64_t Seed)
    : FParent(std::move(AParent)), FParentRows(std::max<int64_t>(AParentRows, 0)), FSeed(Seed), FId(++LastId) {
  const UnicodeString Text(TrimBlanks(Counts));
  static constexpr char16_t Form[] =
      u" is no count of rows (a number, Min-Max, or a value tag such as %%POISSON:3%% or %%WEIGHTED:1=5,2=3%%)";
  TFoundTag Tag;
  // The search starts at 1 so that a leading minus sign is not taken for the dash of a range.
  const size_t Dash = Text.find_first_of(u"-\u2013", 1);
  if (IsWholeText(Text)) {
    ReadWholeNumber(Text, FLow);
    FHigh = FLow;
  } else if (Dash != UnicodeString::npos && IsWholeText(TrimBlanks(UnicodeStringView(Text).substr(0, Dash))) &&
             IsWholeText(TrimBlanks(UnicodeStringView(Text).substr(Dash + 1)))) {
    ReadWholeNumber(TrimBlanks(UnicodeStringView(Text).substr(0, Dash)), FLow);
    ReadWholeNumber(TrimBlanks(UnicodeStringView(Text).substr(Dash + 1)), FHigh);
    if (FLow > FHigh) std::swap(FLow, FHigh);
  } else if (FindValueTag(Text, 0, Tag) && Tag.Begin == 0 && Tag.End == Text.size()) {
    const TTagKind K = Tag.Def->Kind;
    if (K != TTagKind::tkInt && K != TTagKind::tkDecimal && K != TTagKind::tkNormal && K != TTagKind::tkLogNormal &&
        K != TTagKind::tkExponential && K != TTagKind::tkPoisson && K != TTagKind::tkZipf && K != TTagKind::tkWeighted)
      Bad(u"\"" + Text + u"\"" + Form);
    FTag = ReadTagArgs(*Tag.Def, Tag.Args);
    // Texts that are no numbers are refused here, since WholeCount would quietly turn them into 0
    // rows.
    for (const UnicodeString& T : FTag.Texts) {
      __int128 D;
      int P;
      if (!ReadDecimalText(T, D, P)) Bad(u"\"" + Text + u"\": \"" + T + u"\" is no number of rows");
    }
    // Skips the bounds check below; drawn values are clamped by WholeCount instead.
    FRange = false;
  } else {
    Bad(u"\"" + Text + u"\"" + Form);
  }
  if (FRange && (FLow < 0 || FHigh > MaxPerParent)) Bad(u"\"" + Text + u"\": a count of rows is 0 to 2147483648");
  // One pass over the parents: the children before every block of them.
  TDraws D(FSeed, 0);
  UnicodeString Buf;
  FBefore.reserve(static_cast<size_t>(FParentRows / Block + 2));
  for (int64_t P = 1; P <= FParentRows; ++P) {
    if ((P - 1) % Block == 0) FBefore.push_back(FTotal);
    const int64_t C = Count(P, D, Buf);
    // Tested before adding, because signed overflow is undefined and could not be detected
    // afterwards.
    if (C > INT64_MAX - FTotal) Bad(u"\"" + Text + u"\": the rows of every parent row add up beyond the 64-bit range");
    FTotal += C;
  }
  // The total closes the list, so ParentOf's search finds a larger entry for any row up to FTotal.
  FBefore.push_back(FTotal);
}

int64_t TChildRows::Count(int64_t ParentRow, TDraws& D, UnicodeString& Text) const {
  if (FRange && FLow == FHigh) return FLow;
  // Entering the parent's own stream makes its count the same whether parents are visited in
  // order, at random or from several threads.
  D.EnterStream(static_cast<uint64_t>(ParentRow));
  // Both bounds can come up: 2-5 draws below 4, giving 0 to 3, and so 2 to 5.
  if (FRange) return FLow + static_cast<int64_t>(DrawBelow(D, static_cast<uint64_t>(FHigh - FLow) + 1));
  Text.clear();
  AppendDrawnValue(D, FTag, Text);
  return WholeCount(Text);
}

void TChildRows::Locate(int64_t ParentRow, int64_t& First, int64_t& Count) const {
  if (ParentRow < 1 || ParentRow > FParentRows) {
    First = ParentRow < 1 ? 1 : FTotal + 1;
    Count = 0;
    return;
  }
  TCursor& C = CursorOf(FId);
  TDraws D(FSeed, 0);
  UnicodeString Buf;
  if (C.Parent != ParentRow) {
    int64_t P, F;
    // Going on from the cursor costs at most one block of draws; a parent behind it or further
    // ahead starts from its block. Parent 600 gives B = 2, so the walk begins at parent 513 with
    // FBefore[2] + 1.
    if (C.Parent > 0 && C.Parent < ParentRow && ParentRow - C.Parent <= Block) {
      P = C.Parent + 1;
      F = C.First + C.Count;
    } else {
      const int64_t B = (ParentRow - 1) / Block;
      P = B * Block + 1;
      F = FBefore[static_cast<size_t>(B)] + 1;
    }
    // The parameter Count hides the method, hence this->. For the parent right after the cursor's
    // the loop does not run.
    for (; P < ParentRow; ++P) F += this->Count(P, D, Buf);
    C.Parent = ParentRow;
    C.First = F;
    C.Count = this->Count(ParentRow, D, Buf);
  }
  First = C.First;
  Count = C.Count;
}

int64_t TChildRows::FirstChild(int64_t ParentRow) const {
  int64_t First, Count;
  Locate(ParentRow, First, Count);
  return First;
}

int64_t TChildRows::ParentOf(int64_t Row, int64_t& Nth) const {
  Nth = 0;
  // Without child rows there is no parent to name; 0 also keeps the clamp below from getting an
  // upper bound under its lower one.
  if (FTotal == 0) return 0;
  Row = std::clamp<int64_t>(Row, 1, FTotal);
  TCursor& C = CursorOf(FId);
  if (C.Parent != 0 && Row >= C.First && Row < C.First + C.Count) [[likely]] {
    Nth = Row - C.First + 1;
    return C.Parent;
  }
  if (C.Parent == 0 || Row < C.First || Row >= C.First + C.Count + Block) {
    // The last block whose children start at or before Row.
    const auto It = std::upper_bound(FBefore.begin(), FBefore.end(), Row - 1);
    const int64_t B = static_cast<int64_t>(It - FBefore.begin()) - 1;
    int64_t First, Count;
    // Called for its effect on the cursor: it finds the same slot by FId, so C now stands at the
    // block's first parent.
    Locate(B * Block + 1, First, Count);
  }
  // Forward from the cursor's parent to Row's.
  TDraws D(FSeed, 0);
  UnicodeString Buf;
  // Parents with no children are stepped over, as their range is empty. First must move by the old
  // Count before the new one is drawn.
  while (Row >= C.First + C.Count && C.Parent < FParentRows) {
    C.First += C.Count;
    ++C.Parent;
    C.Count = Count(C.Parent, D, Buf);
  }
  Nth = Row - C.First + 1;
  return C.Parent;
}

void TChildRows::AppendKeyAt(int64_t Row, UnicodeString& Out) const {
  int64_t Nth;
  ParentOf(Row, Nth);
  AppendInt64Text(Out, Nth);
}

// The literal is split because C is a hex digit and would otherwise be read as part of the \x
// escape.
UnicodeString ChildRowsSourceName() { return u"\x1F" u"CHILDREN"; }

UnicodeString AggregateSourceName(TTagKind Kind, UnicodeStringView Table, UnicodeStringView Column) {
  return UnicodeString(TagDef(Kind).Name) + u"\x1F" + KeySourceName(Table, Column);
}

namespace {

class TAggregate : public TKeySource {
 public:
  TAggregate(TTagKind AKind, std::shared_ptr<const TChildRows> AChildren, std::shared_ptr<const TKeySource> AColumn)
      : FKind(AKind), FChildren(std::move(AChildren)), FColumn(std::move(AColumn)) {}
  int64_t Rows() const override { return FChildren->ParentRows(); }
  void AppendKeyAt(int64_t Row, UnicodeString& Out) const override { AppendValueAt(Row, Out); }
  size_t LongestKey() const override { return FKind == TTagKind::tkMin || FKind == TTagKind::tkMax ? FColumn->LongestKey() : 42; }
  bool KeyCanProduce(char16_t C) const override {
    // The kind is tested before FColumn is touched, which may be null for COUNT.
    if (FKind == TTagKind::tkMin || FKind == TTagKind::tkMax) return FColumn->KeyCanProduce(C);
    return (C >= u'0' && C <= u'9') || (FKind == TTagKind::tkSum && (C == u'-' || C == u'.'));
  }
  std::shared_ptr<const TKeySource> ForWorker(TWorkerShared& Made) const override {
    // Its buffers are its own: every worker gets a copy, over the column's worker source.
    auto Own = FColumn ? FColumn->ForWorker(Made) : nullptr;
    // When the column gives no worker source, the copy shares the original column.
    return std::make_shared<TAggregate>(FKind, FChildren, Own ? std::move(Own) : FColumn);
  }

  // Returns true for NULL and then leaves Out as it was. A parent without rows gives 0 for COUNT
  // and NULL for the others.
  bool AppendValueAt(int64_t Row, UnicodeString& Out) const override {
    int64_t First, Count;
    FChildren->Locate(Row, First, Count);
    if (FKind == TTagKind::tkCount) {
      AppendInt64Text(Out, Count);
      return false;
    }
    __int128 Sum = 0, BestDigits = 0;
    int SumPlaces = 0, BestPlaces = 0;
    bool Any = false, AllNumbers = true;
    FBestText.clear();
    for (int64_t R = First; R < First + Count; ++R) {
      FValue.clear();
      if (FColumn->AppendValueAt(R, FValue)) continue;
      __int128 D;
      int P;
      const bool Number = ReadDecimalText(FValue, D, P);
      if (FKind == TTagKind::tkSum) {
        if (!Number) continue;
        // The sum is kept as an integer at the most places met so far: 1.5 then 2.25 turns 15 into
        // 150, adds 225 and ends as 375 with 2 places, 3.75.
        if (P > SumPlaces) {
          Sum *= PowersOfTen[static_cast<size_t>(P - SumPlaces)];
          SumPlaces = P;
        }
        Sum += D * PowersOfTen[static_cast<size_t>(SumPlaces - P)];
        Any = true;
        continue;
      }
      // MIN and MAX: the best by number while every value is one, and the best by text.
      const bool Max = FKind == TTagKind::tkMax;
      // Kept even while all values are numbers, since a later text changes the rule: MIN of 9, 10
      // is 9, but with "x" added it is "10", the least by text.
      if (!Any || (Max ? FValue > FBestText : FValue < FBestText)) FBestText = FValue;
      if (Number && AllNumbers) {
        const int Places = std::max(P, BestPlaces);
        const __int128 A = D * PowersOfTen[static_cast<size_t>(Places - P)], B = BestDigits * PowersOfTen[static_cast<size_t>(Places - BestPlaces)];
        // Strict comparison, so of equal numbers written differently, such as 1.0 and 1, the first
        // one met is given back as written.
        if (!Any || (Max ? A > B : A < B)) {
          BestDigits = D;
          BestPlaces = P;
          FBestNumber = FValue;
        }
      }
      AllNumbers = AllNumbers && Number;
      Any = true;
    }
    if (!Any) return true;
    if (FKind == TTagKind::tkSum) {
      // The cast comes before the minus, so even the lowest 128-bit value has its magnitude taken
      // without signed overflow.
      AppendUnits(Out, Sum < 0, Sum < 0 ? -static_cast<unsigned __int128>(Sum) : static_cast<unsigned __int128>(Sum), SumPlaces);
    } else {
      Out += AllNumbers ? FBestNumber : FBestText;
    }
    return false;
  }

 private:
  TTagKind FKind;
  std::shared_ptr<const TChildRows> FChildren;
  std::shared_ptr<const TKeySource> FColumn;
  // Scratch texts reused from call to call and changed by const methods, so one object must not
  // serve two threads at once.
  mutable UnicodeString FValue, FBestText, FBestNumber;
};

}  // namespace

std::shared_ptr<const TKeySource> MakeAggregateSource(TTagKind Kind, std::shared_ptr<const TChildRows> Children,
                                                      std::shared_ptr<const TKeySource> Column) {
  return std::make_shared<TAggregate>(Kind, std::move(Children), std::move(Column));
}

}  // namespace quarnel
