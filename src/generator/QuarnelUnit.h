// The value generator: fills macro tags, rotate tags and predefined tags into the column
// patterns and draws one value per column and row.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "generator/PatternCheck.h"
#include "generator/PatternEngine.h"
#include "generator/PredefinedTags.h"
#include "generator/RotateLists.h"
#include "generator/ValueTags.h"
#include "platform/Classes.h"
#include "platform/DateUtils.h"
#include "platform/RunContext.h"
#include "platform/UnicodeString.h"

namespace quarnel {

class TUniqueSpace;
class TUniqueColumn;
struct TPresetTag;
struct TScannedTags;

// A column's pattern as the pattern engine reads it with the predefined tags on: each drawn value
// tag cut out, with a group as long as its longest value standing in its place, and a unique tag
// left out. A pattern whose value tags cannot be read comes back as it is.
// StandIns, when given, receives the stretches of the result that stand for other text of Pattern
// (CheckPattern quotes that text); their texts are views into Pattern.
UnicodeString PatternAsEngineReads(const UnicodeString& Pattern, std::vector<TStandIn>* StandIns = nullptr);

// A row number outside 1 to 2^63 - 1 given to the row maker.
QUARNEL_EXCEPTION(ERowOutOfRange, EArgumentException);
inline constexpr char16_t SRowOutOfRange[] = u"Row %d is outside 1 to 9223372036854775807.";

// A value of a column that grew past the limit of one value while a row was made.
inline constexpr char16_t SColumnValueTooLong[] =
    u"Column \"%s\": the value of row %d would be longer than %d characters, the limit of one value.";

class TQuarnel : public TObject {
 public:
  TQuarnel();
  ~TQuarnel() override;
  TQuarnel(const TQuarnel&) = delete;
  TQuarnel& operator=(const TQuarnel&) = delete;

  // Replaces the macro definitions (lines Name=pattern); a macro goes before the first entry
  // already there whose pattern uses it, so it is replaced after that entry.
  void SetMacroses(const TStrings& AMacroses);
  const TStrings& Macroses() const { return *FMacroses; }
  // Replaces the rotate lists by one per line TagName=FilePath and loads each file; "<name>" names
  // a ready list instead of a path (ReadyLists.h). A file that cannot be opened, or a ready list
  // that does not exist, raises EFOpenError: the lists before it stay loaded, its own list stays
  // without lines, the later ones are not created. Each list is shuffled with Shuffle's draws.
  void LoadRotates(const TStrings& ARotates, TDraws& Shuffle);
  int RotateCount() const { return static_cast<int>(FRotates.size()); }
  TRotateList& Rotates(int Index) const { return *FRotates[static_cast<size_t>(Index)]; }

  // Takes the definitions of Source for a run of its own (a worker's): the macros, the rotate
  // lists (their lines shared, positioned at their start) and the predefined tags.
  void AssignRunSettings(const TQuarnel& Source);
  // A worker's generator with Source's run settings.
  static std::unique_ptr<TQuarnel> ForRun(const TQuarnel& Source);
  // How many lines of each rotate list (in list order) one row of AColumns takes, when that is the
  // same for every row whatever the lines and draws: then a run can start at any row with the
  // lists positioned by arithmetic. False when it depends on the row (a tag a value may or may
  // not hold, lines that could form other tags); PerRow is then undefined.
  bool RotateUsePerRow(const TStrings& AColumns, std::vector<int64_t>& PerRow) const;

  // Checks the columns of a run before it starts (macros put in): every value tag's arguments,
  // and for each unique column that it holds no other tag (ARotates: the rotate lines
  // TagName=FilePath) and has at least ARows distinct values. Returns, for each line of AColumns,
  // what keeps that column from running (naming the tag, not the column), or an empty text.
  // Builds what the unique columns need once, for every worker of the run. The arguments are read
  // with Ctx's conventions.
  [[nodiscard]] std::vector<UnicodeString> CheckColumns(const TRunContext& Ctx, const TStrings& AColumns, int64_t ARows,
                                                        const TStrings& ARotates);
  // The seed of the run: unique columns take their permutation from it.
  uint64_t RunSeed() const { return FRunSeed; }
  void SetRunSeed(uint64_t Value);

  // The key columns that %%REF%% tags may name (a schema's); none outside a schema.
  const std::shared_ptr<const TKeySources>& KeySources() const { return FKeySources; }
  void SetKeySources(std::shared_ptr<const TKeySources> Value);

  // Replaces the macro tags in S by "(" + pattern + ")".
  void ProcessMacroses(UnicodeString& S);
  // Replaces the macro tags in S by a text drawn from the pattern for each place.
  void ProcessMacroses(TRunContext& Ctx, UnicodeString& S);

  // The values of row ARow (1 to 2^63 - 1, else ERowOutOfRange), made with Ctx from the row's own
  // stream of the draws' seed (Ctx.Draws.EnterStream(ARow)): AValues ends up with exactly one
  // value per line of AColumns, in the same order.
  void GenerateValues(TRunContext& Ctx, int64_t ARow, const TStrings& AColumns, TStrings& AValues,
                      bool AProcessMacroses);
  // The same values, one per line of AColumns, in the generator's own buffers: valid until the
  // next call. The row path of a run, which needs no list of them.
  std::span<const UnicodeString> GenerateRow(TRunContext& Ctx, int64_t ARow, const TStrings& AColumns,
                                             bool AProcessMacroses);
  // The first step of making row ARow (GenerateRow's): raises ERowOutOfRange for a row outside 1
  // to 2^63 - 1, and enters the row's own stream of the draws' seed.
  void EnterRow(TRunContext& Ctx, int64_t ARow) const;
  // When the last GenerateRow made the values of the same AColumns from their patterns alone (no
  // tag, rotate line or NULL) and every pattern writes as bytes (TCompiledPattern::AsciiMax) within
  // Ctx's limit: their programs, one per column, and true. Each row is then EnterRow and the
  // programs run in column order, the same draws and texts as GenerateRow. The programs stay valid
  // while the columns and the generator's settings stay the same.
  bool AsciiPrograms(const TRunContext& Ctx, const TStrings& AColumns,
                     std::vector<const TCompiledPattern*>& Programs) const;
  // When the last GenerateRow made the values of the same AColumns and no tag of theirs reads the
  // value of another column (only the predefined tags as written and unique tags): for each
  // column, the program of a pattern alone that writes as bytes within Ctx's limit, or null; true
  // when some column has one.
  bool ByteColumns(const TRunContext& Ctx, const TStrings& AColumns,
                   std::vector<const TCompiledPattern*>& Programs) const;
  // GenerateRow of the same columns, the generator's settings unchanged since ByteColumns, except
  // that each column I with a program from ByteColumns writes its text as bytes at Slots[I] (room
  // for its AsciiMax), its end in Ends[I], and keeps an empty value; Slots[I] null for the others.
  std::span<const UnicodeString> GenerateRowBytes(TRunContext& Ctx, int64_t ARow, const TStrings& AColumns,
                                                  char* const* Slots, char** Ends);
  // Which values of the last GenerateRow are NULL (1), one per column; a NULL value's text is
  // empty. Valid until the next call.
  std::span<const uint8_t> RowNulls() const { return std::span<const uint8_t>(FNulls.data(), FValues.size() < FNulls.size() ? FValues.size() : FNulls.size()); }

  // Fills one template with group memory; the pattern engine is not run and ARegExp has no
  // effect. AColumns and AValues may be null (column tags then give empty values).
  void GenerateValue(TRunContext& Ctx, const UnicodeString& APattern, bool ARegExp, UnicodeString& AValue,
                     int64_t ARow, const TStrings* AColumns, const TStrings* AValues, bool AProcessMacroses);
  // Forgets the remembered group values.
  void StartGroup();

  TPMacrosIndexSet AllowedPMacroses() const { return FAllowedPMacroses; }
  void SetAllowedPMacroses(TPMacrosIndexSet Value);
  bool RotateRegExp() const { return FRotateRegExp; }
  void SetRotateRegExp(bool Value);
  // Whether a column whose predefined tags all stand as written in its pattern has them read once,
  // when it is compiled, and filled without searching its values (the default). Off, every value
  // is searched for them: the general path, which gives the same values.
  bool FastTagPaths() const { return FFastTagPaths; }
  void SetFastTagPaths(bool Value);
  bool PredefinedMacroses() const { return FPredefinedMacroses; }
  void SetPredefinedMacroses(bool Value);

 private:
  // A column's value tags, read once (QuarnelUnit.cpp).
  struct TColumnTags;
  // The compiled form of one column's pattern, kept while the pattern text stays the same.
  struct TColumnCache {
    std::optional<TCompiledPattern> Compiled;
    // The column line Compiled was made from, when it was made from the line as it stands (no
    // macro or rotate tags put in); empty otherwise.
    UnicodeString Line;
    bool FromLine = false;
    // Whether a value of this pattern may hold "%", the start of every predefined tag.
    bool MayHavePercent = true;
    // The pattern Compiled stands for, when not made from the line.
    UnicodeString Source;
    // The column's value tags: none for a column without them.
    std::shared_ptr<const TColumnTags> Tags;
    bool Unique = false;
    // For each drawn tag, the column whose reference a with= reference takes its row from; empty
    // when the column has none.
    std::vector<int> WithFrom;
    // For a computed column, the columns its tag names, in the order of its names.
    std::vector<int> ComputeFrom;
  };

  std::unique_ptr<TStringList> FMacroses;
  std::vector<std::unique_ptr<TRotateList>> FRotates;
  TPMacrosIndexSet FAllowedPMacroses = TPMacrosIndexSet::All();
  bool FRotateRegExp = false;
  bool FPredefinedMacroses = true;
  bool FFastTagPaths = true;
  // The stamp of the context's conventions the cached columns were compiled with; 0 for none.
  uint64_t FConventionsStamp = 0;
  // The per-row working copy of the context's conventions; only its date separator ever differs.
  TFormatSettings FRowFmtStngs;
  std::unique_ptr<TStringList> FGroupValues;

  // Reused on every row so that a row allocates nothing once the buffers have grown.
  std::vector<TColumnCache> FColumnCache;
  // The change stamp of the columns every cached program was checked against; 0 for none.
  uint64_t FColumnsStamp = 0;
  // Those columns are patterns and nothing else: no tag, no rotate line, no NULL.
  bool FPlainColumns = false;
  std::vector<UnicodeString> FValues;
  std::vector<uint8_t> FNulls;
  std::vector<uint8_t> FRestored;
  // The row of its table that each column's reference chose in this row; 0 for none.
  std::vector<int64_t> FRefRows;
  std::vector<int> FTagColumns;
  // While GenerateRowBytes runs: where the byte columns write.
  char* const* FByteSlots = nullptr;
  char** FByteEnds = nullptr;
  uint64_t FRunSeed = 0;
  // The ranked texts of the unique columns' patterns, made once and shared by the run's workers.
  std::map<UnicodeString, std::shared_ptr<const TUniqueSpace>> FUniqueSpaces;
  std::shared_ptr<const TKeySources> FKeySources;
  TTransforms FTransforms;
  UnicodeString FPattern;
  UnicodeString FScratch;
  UnicodeString FScratch2;

  // The values a column tag reads: the row's own buffers, or a caller's list (possibly none).
  struct TValuesView {
    const std::vector<UnicodeString>* Vector = nullptr;
    int VectorCount = 0;
    const TStrings* List = nullptr;
    int Count() const { return Vector ? VectorCount : List ? List->Count() : 0; }
    const UnicodeString& Get(int I) const {
      return Vector ? (*Vector)[static_cast<size_t>(I)] : List->Strings(I);
    }
  };

  void ProcessRotates(UnicodeString& S, bool ARegExp);
  // Compiles one column's pattern into Cache: its value tags read, their places marked for the
  // pattern engine. Raises EColumnError naming the column.
  void CompileColumn(const TRunContext& Ctx, UnicodeStringView Name, const UnicodeString& Pattern,
                     TColumnCache& Cache);
  // Forgets the compiled columns when Ctx's conventions are not those they were compiled with.
  void UseConventionsOf(const TRunContext& Ctx);
  // Fills the drawn tags of Value for row Row; true when the value is NULL.
  bool FillDrawTags(TRunContext& Ctx, const TColumnCache& Cache, int Column, UnicodeString& Value, int64_t Row);
  // Appends the value a reference of column Column gives row Row; From is the column a with=
  // reference takes its row from (-1: none). True when the value is NULL (a copied one).
  bool AppendRef(TRunContext& Ctx, const TTagArgs& Ref, int From, int Column, int64_t Row, UnicodeString& Out);
  // Finds the columns that the with= references of column Index name (WithFrom). Raises
  // EColumnError when one names no earlier column that holds one reference to the same table.
  static void ResolveWith(const TStrings& AColumns, int Index, TColumnCache& Cache);
  // Finds the columns that the computed tag of column Index names (ComputeFrom). Raises
  // EColumnError when one names no earlier column.
  static void ResolveComputed(const TStrings& AColumns, int Index, TColumnCache& Cache);
  // Compiles a column whose pattern holds a computed tag: raises EColumnError when the tag is not
  // all of it.
  static void CompileComputed(TScannedTags& Scan, TColumnCache& Cache);
  // Compiles a column whose predefined tags all stand as written, so that its values are never
  // searched for them: false, with Cache untouched, for any other.
  bool CompilePresets(const TRunContext& Ctx, const UnicodeString& Pattern, TScannedTags& Scan, TColumnCache& Cache);
  // Fills the predefined tags of a value of such a column, drawing as the general path does.
  void FillPresetTags(TRunContext& Ctx, const TColumnTags& Tags, UnicodeString& Value, int64_t ARow);
  void AppendPresetValue(TRunContext& Ctx, const TPresetTag& Tag, int64_t ARow, UnicodeString& Out);
  // Puts the tags' own text back in the places of their codes.
  void RestorePresetText(const TRunContext& Ctx, const TColumnTags& Tags, UnicodeString& Value);
  void ResetColumnCache();
  // Sets a setting that compiled columns depend on: they are compiled again after a change.
  template <typename T>
  void SetForColumns(T& Field, T Value) {
    if (!(Value == Field)) ResetColumnCache();
    Field = Value;
  }
  void ProcessGroups(TRunContext& Ctx, UnicodeString& S);
  void ProcessPredefinedMacroses(TRunContext& Ctx, UnicodeString& S, const TStrings* AColumns,
                                 TFormatSettings& AFmtStngs, TValuesView AValues, int64_t ARow);
  // The value of the first column named Name (letter case ignored), or null.
  static const UnicodeString* ColumnValue(UnicodeStringView Name, const TStrings* AColumns, const TValuesView& AValues);
  // Appends the field of "%%FIELD:Column,N%%" to Out; Args is its argument text.
  static void AppendFieldValue(UnicodeStringView Args, const TStrings* AColumns, const TValuesView& AValues,
                               UnicodeString& Out);
  // Appends the value of one predefined tag to Out; Args is its argument text.
  void AppendPredefinedValue(TRunContext& Ctx, TPMacrosIndex Index, UnicodeStringView Args,
                             const TStrings* AColumns, TFormatSettings& AFmtStngs, const TValuesView& AValues,
                             int64_t ARow, UnicodeString& Out);
};

}  // namespace quarnel
