#include "schema/RemadeRows.h"

#include <algorithm>

#include "generator/PatternCheck.h"
#include "generator/QuarnelUnit.h"
#include "generator/uStrUtils.h"
#include "platform/ColumnLine.h"

namespace quarnel {

// One worker's maker of a table's rows: the row it made last is kept, so that the columns of one
// referenced row that a referring row copies make it once.
class TTableRows::TMaker {
 public:
  explicit TMaker(const TTableRows& ATable) : FTable(ATable), FQuarnel(TQuarnel::ForRun(*ATable.FSource)), FContext(ATable.FContext) {
    FContext.Draws.Enter(ATable.FPlan.Seed, 0);
  }

  // Column Index of row Row; true when it is NULL.
  bool Append(int64_t Row, size_t Index, UnicodeString& Out) {
    if (Row != FRow) {
      FRow = 0;
      for (int K = 0; K < FQuarnel->RotateCount(); ++K) {
        TRotateList& List = FQuarnel->Rotates(K);
        const int64_t N = List.Lines().Count();
        if (N == 0) continue;
        // The lines the rows before it took, as a run that starts at the row positions them.
        const __int128 Used = static_cast<__int128>(Row - 1) * FTable.FRotatesPerRow[static_cast<size_t>(K)];
        List.SetUsed(static_cast<int64_t>(Used % N));
      }
      FValues = FQuarnel->GenerateRow(FContext, Row, FTable.FPlan.Columns, false);
      FNulls = FQuarnel->RowNulls();
      FRow = Row;
    }
    if (Index < FNulls.size() && FNulls[Index]) return true;
    Out += FValues[Index];
    return false;
  }

 private:
  const TTableRows& FTable;
  std::unique_ptr<TQuarnel> FQuarnel;
  TRunContext FContext;
  int64_t FRow = 0;
  std::span<const UnicodeString> FValues;
  std::span<const uint8_t> FNulls;
};

// A column of the table's rows as a reference's source.
class TTableRows::TCopied : public TKeySource {
 public:
  TCopied(std::shared_ptr<const TTableRows> ATable, size_t AIndex, std::shared_ptr<TMaker> AMaker)
      : FTable(std::move(ATable)), FIndex(AIndex), FMaker(std::move(AMaker)) {}
  int64_t Rows() const override { return FTable->FPlan.Rows; }
  void AppendKeyAt(int64_t Row, UnicodeString& Out) const override { AppendValueAt(Row, Out); }
  bool AppendValueAt(int64_t Row, UnicodeString& Out) const override { return FMaker->Append(Row, FIndex, Out); }
  size_t LongestKey() const override { return FTable->FLongest[FIndex]; }
  // Any text a pattern, a rotate line or a tag of the column can give.
  bool KeyCanProduce(char16_t) const override { return true; }
  std::shared_ptr<const TKeySource> ForWorker(TWorkerShared& Made) const override {
    std::shared_ptr<void>& Maker = Made[FTable.get()];
    if (!Maker) Maker = std::make_shared<TMaker>(*FTable);
    return std::make_shared<TCopied>(FTable, FIndex, std::static_pointer_cast<TMaker>(Maker));
  }

 private:
  std::shared_ptr<const TTableRows> FTable;
  size_t FIndex;
  std::shared_ptr<TMaker> FMaker;
};

TTableRows::TTableRows(const TRunPlan& APlan, std::unique_ptr<TQuarnel> ASource, const TRunContext& AContext)
    : FPlan(APlan), FSource(std::move(ASource)), FContext(AContext) {
  FRowsAlone = FSource->RotateUsePerRow(FPlan.Columns, FRotatesPerRow);
  for (int I = 0; I < FPlan.Columns.Count(); ++I) {
    const uint64_t Longest = CheckPattern(PatternAsEngineReads(UnicodeString(ColumnLineValue(FPlan.Columns[I])))).MaxLength;
    FLongest.push_back(static_cast<size_t>(std::min<uint64_t>(Longest, MaxValueLength)));
  }
}

TTableRows::~TTableRows() = default;

std::shared_ptr<const TKeySource> TTableRows::Column(UnicodeStringView Name) const {
  for (int I = 0; I < FPlan.Columns.Count(); ++I) {
    if (!AnsiSameText(ColumnLineName(FPlan.Columns[I]), Name)) continue;
    if (!FRowsAlone)
      throw EColumnError(u"its rotate lines go to the rows one after another in a way that depends on the rows before, "
                         u"so a row cannot be made on its own");
    return std::make_shared<TCopied>(shared_from_this(), static_cast<size_t>(I), std::make_shared<TMaker>(*this));
  }
  return nullptr;
}

}  // namespace quarnel
