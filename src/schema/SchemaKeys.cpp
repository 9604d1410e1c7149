/*
 * Plans how the tables of a schema are made and builds the key sources their references take
 * values from. PlanSchema first settles every table's row count, then reads the references out of
 * the column patterns, and last derives the load order, the order for making rows again and the
 * links within cycles. MakeKeySources then turns the planned references of one table into named
 * sources. A key's text follows from the seed, the names, the pattern and the row number, so a
 * referring table can work out any parent row's key without reading the parent's output.
 */
#include "schema/SchemaKeys.h"

#include <algorithm>

#include "generator/ChildRows.h"
#include "generator/PatternCheck.h"
#include "generator/PatternEngine.h"
#include "generator/QuarnelUnit.h"
#include "generator/UniqueValues.h"
#include "generator/uStrUtils.h"
#include "platform/ColumnLine.h"
#include "run/RunPlan.h"
#include "schema/RemadeRows.h"

namespace quarnel {

namespace {

// Without its closing "%%", because the tag may end there or go on with ":" and a range.
constexpr UnicodeStringView RowTag = u"%%ROW";

// Constant text around First + (Row - 1) * Increment.
class TRowKey : public TKeySource {
 public:
  TRowKey(UnicodeString APrefix, UnicodeString ASuffix, int64_t AFirst, int64_t AIncrement, int64_t ARows)
      : FPrefix(std::move(APrefix)), FSuffix(std::move(ASuffix)), FFirst(AFirst), FIncrement(AIncrement), FRows(ARows) {}
  int64_t Rows() const override { return FRows; }
  void AppendKeyAt(int64_t Row, UnicodeString& Out) const override {
    Out += FPrefix;
    AppendInt64Text(Out, FFirst + (Row - 1) * FIncrement);  // within range: checked when made
    Out += FSuffix;
  }
  // 20 is the length of the longest 64-bit number as text, "-9223372036854775808".
  size_t LongestKey() const override { return FPrefix.size() + 20 + FSuffix.size(); }
  // A minus sign counts even when no key is negative: the answer may be a needless yes, but it
  // does not miss a character.
  bool KeyCanProduce(char16_t C) const override {
    return (C >= u'0' && C <= u'9') || C == u'-' || FPrefix.find(C) != UnicodeString::npos ||
           FSuffix.find(C) != UnicodeString::npos;
  }

 private:
  UnicodeString FPrefix, FSuffix;
  int64_t FFirst, FIncrement, FRows;
};

// The text a unique column gives row Row.
class TUniqueKey : public TKeySource {
 public:
  // Pattern is the column's pattern with its %%UNIQUE%% tags cut out, the same text Space was
  // built from. FProgram serves only to answer KeyCanProduce; the values come from FColumn.
  TUniqueKey(const UnicodeString& Pattern, std::shared_ptr<const TUniqueSpace> Space, uint64_t Key, int64_t ARows)
      : FColumn(std::move(Space), Key), FProgram(Pattern), FLongest(CheckPattern(Pattern).MaxLength), FRows(ARows) {}
  int64_t Rows() const override { return FRows; }
  void AppendKeyAt(int64_t Row, UnicodeString& Out) const override {
    // Rows count from 1 and the unique column's values from 0, so row 1 takes value 0.
    FColumn.AppendValueAt(static_cast<uint64_t>(Row - 1), Out);
  }
  // The cut to MaxValueLength is made in 64 bits, before the conversion to size_t.
  size_t LongestKey() const override { return static_cast<size_t>(std::min<uint64_t>(FLongest, MaxValueLength)); }
  bool KeyCanProduce(char16_t C) const override { return FProgram.CanProduce(C); }

 private:
  TUniqueColumn FColumn;
  TCompiledPattern FProgram;
  uint64_t FLongest;
  int64_t FRows;
};

// The key of another table's row of the same number: a one-to-one link, itself a key.
class TCopiedKey : public TKeySource {
 public:
  // ARows is the copying table's own count. CopiedKeyOf has checked that the other table makes at
  // least as many rows, so each row up to ARows has a key to copy.
  TCopiedKey(std::shared_ptr<const TKeySource> AKey, int64_t ARows) : FKey(std::move(AKey)), FRows(ARows) {}
  int64_t Rows() const override { return FRows; }
  void AppendKeyAt(int64_t Row, UnicodeString& Out) const override { FKey->AppendKeyAt(Row, Out); }
  size_t LongestKey() const override { return FKey->LongestKey(); }
  bool KeyCanProduce(char16_t C) const override { return FKey->KeyCanProduce(C); }

 private:
  std::shared_ptr<const TKeySource> FKey;
  int64_t FRows;
};

// A key as one referring table sees it.
class TReferredKey : public TKeySource {
 public:
  TReferredKey(std::shared_ptr<const TKeySource> AKey, int64_t AReferrers) : FKey(std::move(AKey)), FReferrers(AReferrers) {}
  int64_t Rows() const override { return FKey->Rows(); }
  void AppendKeyAt(int64_t Row, UnicodeString& Out) const override { FKey->AppendKeyAt(Row, Out); }
  size_t LongestKey() const override { return FKey->LongestKey(); }
  bool KeyCanProduce(char16_t C) const override { return FKey->KeyCanProduce(C); }
  int64_t ReferrerRows() const override { return FReferrers; }
  bool AppendValueAt(int64_t Row, UnicodeString& Out) const override { return FKey->AppendValueAt(Row, Out); }
  // The worker's own source is wrapped again so that it keeps the referrer count. Null from the
  // inner source is passed on as null.
  std::shared_ptr<const TKeySource> ForWorker(TWorkerShared& Made) const override {
    auto Own = FKey->ForWorker(Made);
    return Own ? std::make_shared<TReferredKey>(std::move(Own), FReferrers) : nullptr;
  }

 private:
  std::shared_ptr<const TKeySource> FKey;
  int64_t FReferrers;
};

// Returns the whole Name=pattern line, pointing into Columns, so the list must outlive the
// pointer. ExactName receives the name as the list spells it, which may differ in letter case from
// the one asked for.
const UnicodeString* FindColumn(const TStrings& Columns, UnicodeStringView Name, UnicodeString* ExactName = nullptr) {
  for (int I = 0; I < Columns.Count(); ++I)
    if (AnsiSameText(ColumnLineName(Columns[I]), Name)) {
      if (ExactName) *ExactName = UnicodeString(ColumnLineName(Columns[I]));
      return &Columns[I];
    }
  return nullptr;
}

UnicodeString Named(const TSchemaTable& T, UnicodeStringView Column) {
  return u"Table \"" + T.Name + u"\", column \"" + UnicodeString(Column) + u"\": ";
}

// The index of the table named Name (letter case ignored), or Count.
size_t TableIndex(const TSchema& Schema, UnicodeStringView Name) {
  for (size_t I = 0; I < Schema.Tables.size(); ++I)
    if (AnsiSameText(Schema.Tables[I].Name, Name)) return I;
  return Schema.Tables.size();
}

// Orders the tables so that each comes after those it refers to. Where the links left form a
// cycle, one of its links that may point forward (a deferred one first, else a nullable one) is
// let go and the rest ordered again; false when a cycle has none (Cycle: a link on it). A table's
// references to itself never hold it back.
bool OrderTables(size_t Count, const std::vector<TSchemaRef>& Refs, std::vector<size_t>& Order, size_t& Cycle) {
  Order.clear();
  std::vector<bool> Placed(Count, false), LetGo(Refs.size(), false);
  // The first link that holds table T back, or Refs.size().
  const auto Blocking = [&](size_t T) {
    // Aggregates do not hold a table back: there R.Parent is the child table, and a child that
    // refers to its parent would leave the two waiting for each other.
    for (size_t R = 0; R < Refs.size(); ++R)
      if (Refs[R].Table == T && Refs[R].Parent != T && !LetGo[R] && !Refs[R].Aggregate() && !Placed[Refs[R].Parent])
        return R;
    return Refs.size();
  };
  // Each round places a table, lets one more link go or gives up, so the loop ends. Tables that
  // are ready in the same pass keep the order of the schema.
  while (Order.size() < Count) {
    bool Progress = false;
    for (size_t T = 0; T < Count; ++T) {
      if (Placed[T] || Blocking(T) < Refs.size()) continue;
      Placed[T] = true;
      Order.push_back(T);
      Progress = true;
    }
    if (Progress) continue;
    // Every table left waits for another one left: following those links from any of them comes
    // round to a table met before, and the links from there on form a cycle.
    size_t T = 0;
    while (Placed[T]) ++T;
    // StepOf holds the place in Path of the link that leaves a table, or SIZE_MAX for a table not
    // yet met.
    std::vector<size_t> StepOf(Count, SIZE_MAX), Path;
    while (StepOf[T] == SIZE_MAX) {
      StepOf[T] = Path.size();
      Path.push_back(Blocking(T));
      T = Refs[Path.back()].Parent;
    }
    // Drops the links that only lead up to the cycle. With A to B, B to C and C to B, a walk from
    // A steps 0, 1, 2 and meets B again; StepOf[B] is 1, so the links of B and C remain.
    const std::vector<size_t> Links(Path.begin() + static_cast<ptrdiff_t>(StepOf[T]), Path.end());
    // PlanSchema marks no copy as deferred or nullable, so a cycle made of copies alone finds no
    // link to let go.
    size_t Go = Refs.size();
    for (const size_t R : Links)
      if (Refs[R].Deferred && Go == Refs.size()) Go = R;
    for (const size_t R : Links)
      if (Refs[R].Nullable && Go == Refs.size()) Go = R;
    if (Go == Refs.size()) {
      Cycle = Links.front();
      return false;
    }
    LetGo[Go] = true;
  }
  return true;
}

}  // namespace

// The marker around the name keeps a table's text apart from the plain column names that KeyOf
// passes to UniqueColumnKey. The seed depends on the name as spelled in the schema. After \x1F a
// word must not begin with a hex digit, a to f included, or the escape would take it in.
uint64_t TableSeed(uint64_t Seed, UnicodeStringView Table) {
  return UniqueColumnKey(Seed, u"\x1Ftable\x1F" + UnicodeString(Table));
}

// Gives the lines in the same number and order as Table.Columns, so an index fits both lists.
// Macros are expanded in the patterns only, not in the column names.
TStringList ColumnsWithMacros(const TSchemaTable& Table) {
  TStringList Columns;
  if (Table.Macros.Count() == 0) {
    Columns.Assign(Table.Columns);
    return Columns;
  }
  TQuarnel Q;
  Q.SetMacroses(Table.Macros);
  for (int I = 0; I < Table.Columns.Count(); ++I) {
    const UnicodeString& Line = Table.Columns[I];
    UnicodeString Pattern(ColumnLineValue(Line));
    Q.ProcessMacroses(Pattern);
    Columns.Add(UnicodeString(ColumnLineName(Line)) + u"=" + Pattern);
  }
  return Columns;
}

namespace {

// Declared ahead because KeyOf and CopiedKeyOf call each other along a chain of copies; Depth
// counts the copies followed so far.
std::shared_ptr<const TKeySource> KeyOf(const TSchemaTable& Table, UnicodeStringView Column, int64_t Rows, uint64_t Seed,
                                        UnicodeString& Why, const TSchema* Schema, const std::vector<int64_t>* SchemaRows,
                                        size_t Depth);

// The key of a column that is one %%REF:Other.Key,same%% tag: Other's key at the same row.
std::shared_ptr<const TKeySource> CopiedKeyOf(const TTagArgs& Args, const UnicodeString& What, int64_t Rows,
                                              uint64_t Seed, UnicodeString& Why, const TSchema& Schema,
                                              const std::vector<int64_t>& SchemaRows, size_t Depth) {
  const size_t Parent = TableIndex(Schema, Args.Texts[0]);
  if (Parent == Schema.Tables.size()) {
    Why = What + u": no table \"" + Args.Texts[0] + u"\" in the schema";
    return nullptr;
  }
  // Stops copies that lead back to themselves. With two tables copying each other, Depth goes 0,
  // 1, 2 and the third step is refused.
  if (Depth >= Schema.Tables.size()) {
    Why = What + u": its copies of keys go round in a cycle";
    return nullptr;
  }
  // Row n copies row n, so the other table may make more rows than this one but not fewer.
  if (SchemaRows[Parent] < Rows) {
    Why = What + u": \"" + Schema.Tables[Parent].Name + u"\" makes fewer rows than its table";
    return nullptr;
  }
  // The other key is built with its own table's row count, which its range check needs; the
  // wrapper then narrows it to Rows. On null, Why already holds the reason found further down the
  // chain.
  auto Key = KeyOf(Schema.Tables[Parent], Args.Texts[1], SchemaRows[Parent], Seed, Why, &Schema, &SchemaRows, Depth + 1);
  return Key ? std::make_shared<TCopiedKey>(std::move(Key), Rows) : nullptr;
}

std::shared_ptr<const TKeySource> KeyOf(const TSchemaTable& Table, UnicodeStringView Column, int64_t Rows, uint64_t Seed,
                                        UnicodeString& Why, const TSchema* Schema, const std::vector<int64_t>* SchemaRows,
                                        size_t Depth) {
  // Macros are expanded first, since a tag may come out of one. Line points into this list, which
  // therefore has to live to the end of the function.
  const TStringList Columns = ColumnsWithMacros(Table);
  UnicodeString Name;
  const UnicodeString* Line = FindColumn(Columns, Column, &Name);
  if (!Line) {
    Why = u"the table \"" + Table.Name + u"\" has no column \"" + UnicodeString(Column) + u"\"";
    return nullptr;
  }
  const UnicodeString Pattern(ColumnLineValue(*Line));
  const UnicodeString NotKey = Table.Name + u"." + Name + u" is not a key (a %%ROW%% form or a %%UNIQUE%% column)";
  // The value tags: only %%UNIQUE%% makes a key of them, or a copy of another table's key.
  UnicodeString Rest;
  bool Unique = false;
  try {
    TFoundTag Tag;
    size_t From = 0;
    while (FindValueTag(Pattern, From, Tag)) {
      // The tag must be the whole pattern: with text around it, the value would no longer be the
      // other table's key. A reference without "same" falls through to the refusal below, since
      // several rows may choose the same parent.
      if (Tag.Def->Kind == TTagKind::tkRef && Tag.Begin == 0 && Tag.End == Pattern.size() && Schema && SchemaRows) {
        const TTagArgs Args = ReadTagArgs(*Tag.Def, Tag.Args);
        if (Args.SameRow)
          return CopiedKeyOf(Args, Table.Name + u"." + Name, Rows, Seed, Why, *Schema, *SchemaRows, Depth);
      }
      if (Tag.Def->Kind != TTagKind::tkUnique) {
        Why = NotKey + u": it holds " + Pattern.substr(Tag.Begin, Tag.End - Tag.Begin);
        return nullptr;
      }
      // Gathers the pattern around the tags: "%%UNIQUE%%[a-z]{8}" leaves "[a-z]{8}".
      Rest.append(Pattern, From, Tag.Begin - From);
      From = Tag.End;
      Unique = true;
    }
    Rest.append(Pattern, From, UnicodeString::npos);
  } catch (const EColumnError& E) {
    Why = Table.Name + u"." + Name + u": " + E.Message();
    return nullptr;
  }
  if (Unique) {
    try {
      auto Space = std::make_shared<const TUniqueSpace>(Rest);
      // Built from the column's exact name, not from the caller's spelling, so references that
      // differ in letter case reach the same values.
      const uint64_t Key = UniqueColumnKey(TableSeed(Seed, Table.Name), Name);
      return std::make_shared<TUniqueKey>(Rest, std::move(Space), Key, Rows);
    } catch (const EColumnError& E) {
      Why = Table.Name + u"." + Name + u": " + E.Message();
      return nullptr;
    }
  }
  // A %%ROW%% form: the pattern makes one text, the tag once in it and no other tag.
  const TCompiledPattern Program(Pattern);
  // One text is generated below and stands for every row, which holds only if the pattern makes no
  // random choice.
  if (Program.MakesDraws()) {
    Why = NotKey + u": its pattern draws";
    return nullptr;
  }
  UnicodeString Text;
  TRunContext NoDraws;  // the text is the same whatever the draws
  Program.Generate(NoDraws, Text);
  const size_t At = PosText(RowTag, Text, 0);
  size_t End = UnicodeString::npos;
  int64_t First = 1, Increment = 1;
  if (At != UnicodeString::npos) {
    // After is at most Text.size(), so the compare is valid even when the text ends with the tag's
    // start. Text such as "%%ROWS%%" fits neither branch, leaves End unset and is refused as no
    // key.
    const size_t After = At + RowTag.size();
    if (Text.compare(After, 2, u"%%") == 0) {
      End = After + 2;
    } else if (After < Text.size() && Text[After] == u':') {
      const size_t Close = Text.find(u"%%", After + 1);
      if (Close != UnicodeString::npos) {
        End = Close + 2;
        ReadRowRange(UnicodeStringView(Text).substr(After + 1, Close - After - 1), First, Increment);
      }
    }
  }
  if (End == UnicodeString::npos) {
    Why = NotKey;
    return nullptr;
  }
  // "A%%ROW%%Z" splits into "A" and "Z", and with First and Increment left at 1 the keys are A1Z,
  // A2Z and so on. A "%%" left in either part means a further tag, even a second %%ROW%%.
  UnicodeString Prefix = Text.substr(0, At), Suffix = Text.substr(End);
  if (Prefix.find(u"%%") != UnicodeString::npos || Suffix.find(u"%%") != UnicodeString::npos) {
    Why = NotKey + u": it holds another tag";
    return nullptr;
  }
  // A negative increment is accepted: the keys count down but stay distinct.
  if (Increment == 0) {
    Why = NotKey + u": an increment of 0 repeats its value";
    return nullptr;
  }
  // The values move steadily in one direction from First, so if the last one fits, those between
  // fit too. With First 1, Increment 10 and 100 rows, Last is 1 + 99 * 10 = 991. The sum is done
  // in 128 bits because it may leave the 64-bit range, and 0 rows are checked as 1.
  const __int128 Last = static_cast<__int128>(First) + static_cast<__int128>(std::max<int64_t>(Rows, 1) - 1) * Increment;
  if (Last > INT64_MAX || Last < INT64_MIN) {
    Why = NotKey + u": its values leave the 64-bit range over " + Format(u"%d", {Rows}) + u" rows";
    return nullptr;
  }
  return std::make_shared<TRowKey>(std::move(Prefix), std::move(Suffix), First, Increment, Rows);
}

}  // namespace

// Returns null, with the reason in Why, when the column is no key. A column that copies another
// table's key is recognized only when both Schema and SchemaRows are given.
std::shared_ptr<const TKeySource> MakeKeySource(const TSchemaTable& Table, UnicodeStringView Column, int64_t Rows,
                                                uint64_t Seed, UnicodeString& Why, const TSchema* Schema,
                                                const std::vector<int64_t>* SchemaRows) {
  return KeyOf(Table, Column, Rows, Seed, Why, Schema, SchemaRows, 0);
}

// Splits "1-7 per orders" into "1-7" and "orders"; false means that Rows is to be read as a plain
// count. Counts and Parent may have been written even then, when one side turns out blank.
bool ReadRowsPerParent(UnicodeStringView Rows, UnicodeString& Counts, UnicodeString& Parent) {
  const UnicodeString Upper = UpperCase(UnicodeString(Rows));
  // Found in the upper-case copy but used to cut the original, which relies on both having the
  // same length. In "1-7 per orders" At is 3 and the parent's name starts at 3 + 5 = 8.
  const size_t At = Upper.rfind(u" PER ");
  if (At == UnicodeString::npos) return false;
  Counts = UnicodeString(TrimBlanks(Rows.substr(0, At)));
  Parent = UnicodeString(TrimBlanks(Rows.substr(At + 5)));
  return !Counts.empty() && !Parent.empty();
}

// Gives part K of N of a table's rows. A table whose rows are given per parent row takes the
// children of the parent's part K, so a parent and its children fall into the same part. The
// recursion climbs ParentOf and ends because PlanSchema refuses cycles there.
void SliceTable(const TSchemaPlan& Plan, size_t Table, int32_t K, int32_t N, int32_t PerInsert, int64_t& First,
                int64_t& Last) {
  const TChildRows* Children = Table < Plan.Children.size() ? Plan.Children[Table].get() : nullptr;
  if (!Children) {
    SliceRun(Plan.Rows[Table], K, N, PerInsert, First, Last);
    return;
  }
  int64_t ParentFirst, ParentLast;
  SliceTable(Plan, Plan.ParentOf[Table], K, N, PerInsert, ParentFirst, ParentLast);
  First = Children->FirstChild(ParentFirst);
  // Ends just before the first child of the parent after the slice. If parents 1 to 3 have 2, 3
  // and 1 children, the slice of parents 1 and 2 runs from child 1 to 6 - 1 = 5. A slice without
  // children gives Last = First - 1.
  Last = Children->FirstChild(ParentLast + 1) - 1;
}

TSchemaPlan PlanSchema(const TSchema& Schema, uint64_t Seed) {
  TSchemaPlan Plan;
  const size_t Count = Schema.Tables.size();
  Plan.Rows.assign(Count, 0);
  Plan.Children.assign(Count, nullptr);
  // Count, one past the last index, stands for a table that has no such parent.
  Plan.ParentOf.assign(Count, Count);
  std::vector<UnicodeString> PerParent(Count);  // the counts of a table given per parent row
  for (size_t I = 0; I < Count; ++I) {
    const TSchemaTable& T = Schema.Tables[I];
    UnicodeString Parent;
    if (!ReadRowsPerParent(T.Rows, PerParent[I], Parent)) {
      // A negative count becomes 0 rows.
      Plan.Rows[I] = std::max<int64_t>(0, ParseRowCount(T.Rows, u"Table \"" + T.Name + u"\": Rows"));
      continue;
    }
    Plan.ParentOf[I] = TableIndex(Schema, Parent);
    if (Plan.ParentOf[I] == Count)
      throw ESchemaError(u"Table \"" + T.Name + u"\": Rows: no table \"" + Parent + u"\" in the schema");
  }
  // A table given per parent row once its parent's rows are known.
  for (bool Progress = true; Progress;) {
    Progress = false;
    for (size_t I = 0; I < Count; ++I) {
      const size_t P = Plan.ParentOf[I];
      // Skips tables with a plain count, those already done, and those whose parent still waits
      // for its own parent. If items per orders stands before orders per customers, the first pass
      // settles orders and the second items.
      if (P == Count || Plan.Children[I] || (Plan.ParentOf[P] != Count && !Plan.Children[P])) continue;
      const TSchemaTable& T = Schema.Tables[I];
      try {
        Plan.Children[I] = std::make_shared<const TChildRows>(PerParent[I], Schema.Tables[P].Name, Plan.Rows[P],
                                                              UniqueColumnKey(TableSeed(Seed, T.Name), u"\x1Fper parent"));
      } catch (const EColumnError& E) {
        throw ESchemaError(u"Table \"" + T.Name + u"\": Rows: " + E.Message());
      }
      // The total may be what a table further down waits for, so another pass follows.
      Plan.Rows[I] = Plan.Children[I]->Total();
      Progress = true;
    }
  }
  // What the passes could not settle lies on a cycle or hangs from one.
  for (size_t I = 0; I < Count; ++I)
    if (Plan.ParentOf[I] != Count && !Plan.Children[I])
      throw ESchemaError(u"Table \"" + Schema.Tables[I].Name + u"\": Rows: its rows are given per row of \"" +
                         Schema.Tables[Plan.ParentOf[I]].Name +
                         u"\", whose rows are given per row of this table or of a table given so (a cycle)");
  // Starts only once all row counts are known, because a reference may name a table further down
  // and its checks compare the counts of both.
  for (size_t I = 0; I < Count; ++I) {
    const TSchemaTable& T = Schema.Tables[I];
    const TStringList Columns = ColumnsWithMacros(T);
    // The tables each column's references name, for the with= references that follow.
    std::vector<std::vector<size_t>> ParentsOf(static_cast<size_t>(Columns.Count()));
    // Where this table's references begin in Plan.Refs; the Deferred lines below search from here
    // and so touch no other table's.
    const size_t FirstRef = Plan.Refs.size();
    for (int C = 0; C < Columns.Count(); ++C) {
      const UnicodeString& Line = Columns[C];
      const UnicodeStringView Column = ColumnLineName(Line);
      const UnicodeString Pattern(ColumnLineValue(Line));
      // Held back until the whole pattern is read, since a %%NULL%% tag makes the column's
      // references nullable even when it stands after them.
      std::vector<TSchemaRef> Found;
      bool Nullable = false;
      try {
        TFoundTag Tag;
        size_t From = 0;
        while (FindValueTag(Pattern, From, Tag)) {
          From = Tag.End;
          if (Tag.Def->Kind == TTagKind::tkNull) Nullable = true;
          const UnicodeString TagText = Pattern.substr(Tag.Begin, Tag.End - Tag.Begin);
          const auto Refuse = [&](const UnicodeString& Why) { throw ESchemaError(Named(T, Column) + TagText + u": " + Why); };
          const UnicodeString PerRow = u" (Rows=1-7 per " + T.Name + u" in its section)";
          // The tag numbers a row among its parent's children, so it needs a table whose rows are
          // given per parent row.
          if (Tag.Def->Kind == TTagKind::tkChildRow && !Plan.Children[I])
            Refuse(u"the rows of this table are not given per row of a parent table (Rows=1-7 per orders)");
          // Here the link runs the other way: Table is the one that holds the aggregate, and
          // Parent the child table whose rows go into it.
          if (IsAggregate(Tag.Def->Kind)) {
            const TTagArgs Args = ReadTagArgs(*Tag.Def, Tag.Args);
            TSchemaRef& R = Found.emplace_back();
            R.Table = I;
            R.Column = UnicodeString(Column);
            R.Kind = Tag.Def->Kind;
            R.Copy = true;
            R.Parent = TableIndex(Schema, Args.Texts[0]);
            if (R.Parent == Count) Refuse(u"no table \"" + Args.Texts[0] + u"\" in the schema");
            if (Plan.ParentOf[R.Parent] != I)
              Refuse(u"the rows of \"" + Schema.Tables[R.Parent].Name + u"\" are not given per row of this table" + PerRow);
            // A count needs no column of the child table; the other aggregates do. Only the exact
            // name outlives the temporary list, as the returned pointer is merely tested.
            if (Tag.Def->Kind != TTagKind::tkCount &&
                !FindColumn(ColumnsWithMacros(Schema.Tables[R.Parent]), Args.Texts[1], &R.ParentColumn))
              Refuse(u"the table \"" + Schema.Tables[R.Parent].Name + u"\" has no column \"" + Args.Texts[1] + u"\"");
            continue;
          }
          if (Tag.Def->Kind != TTagKind::tkRef) continue;
          const TTagArgs Args = ReadTagArgs(*Tag.Def, Tag.Args);
          TSchemaRef& R = Found.emplace_back();
          R.Table = I;
          R.Column = UnicodeString(Column);
          R.Parent = TableIndex(Schema, Args.Texts[0]);
          if (R.Parent == Count) Refuse(u"no table \"" + Args.Texts[0] + u"\" in the schema");
          UnicodeString Why;
          // Asks only whether the column is a key, so any seed will do and 0 is passed;
          // MakeKeySources builds the key again with the real one. The row count matters here,
          // because a %%ROW%% form can run out of the 64-bit range.
          if (!MakeKeySource(Schema.Tables[R.Parent], Args.Texts[1], Plan.Rows[R.Parent], 0, Why, &Schema, &Plan.Rows)) {
            // A column that is no key is copied from the row the reference chooses, made again.
            if (!FindColumn(ColumnsWithMacros(Schema.Tables[R.Parent]), Args.Texts[1])) Refuse(Why);
            if (R.Parent == I)
              Refuse(Why + u" (a row copies columns of other tables' rows only, not of its own table's)");
            // From here on the reference is treated as a copy: it can be neither nullable nor
            // deferred, and its values come from the parent's rows made again.
            R.Copy = true;
          }
          // Stores the name as the schema spells it, so that references differing in letter case
          // share one source in MakeKeySources.
          FindColumn(Schema.Tables[R.Parent].Columns, Args.Texts[1], &R.ParentColumn);
          if (Args.Parent && Plan.ParentOf[I] != R.Parent)
            Refuse(u"\"parent\" needs the rows of this table given per row of \"" + Schema.Tables[R.Parent].Name +
                   u"\" (Rows=1-7 per " + Schema.Tables[R.Parent].Name + u")");
          // An empty parent is accepted when this table is empty as well.
          if (Plan.Rows[R.Parent] == 0 && Plan.Rows[I] > 0)
            Refuse(u"the table \"" + Schema.Tables[R.Parent].Name + u"\" makes no rows to refer to");
          if (Args.SameRow && Plan.Rows[R.Parent] < Plan.Rows[I])
            Refuse(u"\"same\" needs a row of \"" + Schema.Tables[R.Parent].Name + u"\" for each row of this table: it makes " +
                   Format(u"%d", {Plan.Rows[R.Parent]}) + u" rows, this table " + Format(u"%d", {Plan.Rows[I]}));
          if (!Args.With.empty()) {
            // The row another column chose: that column comes first and refers to this table once.
            int Other = -1;
            for (int K = 0; K < Columns.Count() && Other < 0; ++K)
              if (AnsiSameText(ColumnLineName(Columns[K]), Args.With)) Other = K;
            if (Other < 0 || Other == C) Refuse(u"with= names no other column of the table");
            if (Other > C) Refuse(u"with= names the column \"" + Args.With + u"\", which comes after this one");
            // Lists the column's references but not its aggregates, which left the loop earlier.
            // Two references to the same table count as two and are refused, as it would be
            // unclear whose row is meant. Inside this block the name hides the function Named.
            const std::vector<size_t>& Named = ParentsOf[static_cast<size_t>(Other)];
            if (Named.size() != 1 || Named[0] != R.Parent)
              Refuse(u"with= names the column \"" + Args.With + u"\", which holds " +
                     (Named.size() > 1 ? UnicodeString(u"more than one reference")
                                       : u"no reference to \"" + Schema.Tables[R.Parent].Name + u"\""));
          }
          ParentsOf[static_cast<size_t>(C)].push_back(R.Parent);
        }
      } catch (const EColumnError& E) {
        // Puts the table and column in front of a tag's own error; what Refuse throws already
        // names them.
        throw ESchemaError(Named(T, Column) + E.Message());
      }
      for (TSchemaRef& R : Found) {
        // A copy holds its table back until the table it copies from is made, whatever its NULLs.
        R.Nullable = Nullable && !R.Copy;
        Plan.Refs.push_back(std::move(R));
      }
    }
    for (const UnicodeString& D : T.Deferred) {
      bool Found = false;
      // Marks every reference the column holds. Copies do not count, so a Deferred line for a
      // column that holds only copies is refused.
      for (size_t R = FirstRef; R < Plan.Refs.size(); ++R)
        if (!Plan.Refs[R].Copy && AnsiSameText(Plan.Refs[R].Column, D)) Plan.Refs[R].Deferred = Found = true;
      if (!Found)
        throw ESchemaError(Named(T, D) + u"Deferred names " +
                           (FindColumn(Columns, D) ? UnicodeString(u"a column that holds no reference")
                                                   : UnicodeString(u"no column of the table")));
    }
  }
  size_t Cycle = 0;
  if (!OrderTables(Count, Plan.Refs, Plan.Order, Cycle)) {
    // OrderTables reports one link of the cycle. A copy gets a message of its own, because neither
    // %%NULL%% nor a Deferred line would free it.
    const TSchemaRef& R = Plan.Refs[Cycle];
    if (R.Copy)
      throw ESchemaError(Named(Schema.Tables[R.Table], R.Column) + u"its copy of a column of \"" +
                         Schema.Tables[R.Parent].Name + u"\" closes a cycle of tables whose rows are made from each other's");
    throw ESchemaError(Named(Schema.Tables[R.Table], R.Column) + u"its reference to \"" + Schema.Tables[R.Parent].Name +
                       u"\" closes a cycle of references that no link may break (give one of them %%NULL:Percent%%, or "
                       u"name its column in a Deferred line: the database then checks it at the commit)");
  }
  // The inverse of Order: with Order 2, 0, 1, table 2 has position 0, table 0 position 1 and table
  // 1 position 2.
  std::vector<size_t> Position(Count);
  for (size_t P = 0; P < Count; ++P) Position[Plan.Order[P]] = P;
  // Forward marks a link whose parent is loaded after the referring table, which happens only
  // where a link was let go. A table's reference to itself compares equal positions and is not
  // forward.
  for (TSchemaRef& R : Plan.Refs) R.Forward = !R.Copy && Position[R.Parent] > Position[R.Table];
  // The tables whose rows are made again for others come before those: an aggregate's child table
  // before its parent.
  std::vector<bool> Made(Count, false);
  // Only copies and aggregates make a table wait here; plain references do not. That is why a
  // parent with an aggregate can come first in Order and yet after its child table in MakeOrder.
  while (Plan.MakeOrder.size() < Count) {
    bool Progress = false;
    for (const size_t T : Plan.Order) {
      if (Made[T]) continue;
      const auto Waits = [&](const TSchemaRef& R) { return R.Copy && R.Table == T && R.Parent != T && !Made[R.Parent]; };
      if (std::any_of(Plan.Refs.begin(), Plan.Refs.end(), Waits)) continue;
      Made[T] = true;
      Plan.MakeOrder.push_back(T);
      Progress = true;
    }
    if (Progress) continue;
    // Each table left waits for another one left, so this search finds a link and throws; without
    // that the outer loop would not end. The link named may only lead to the cycle rather than lie
    // on it.
    for (const TSchemaRef& R : Plan.Refs)
      if (R.Copy && !Made[R.Table] && !Made[R.Parent] && R.Parent != R.Table)
        throw ESchemaError(Named(Schema.Tables[R.Table], R.Column) + u"its " + (R.Aggregate() ? u"aggregate over" : u"copy of") +
                           u" the rows of \"" + Schema.Tables[R.Parent].Name +
                           u"\" closes a cycle of tables whose rows are made from each other's");
  }
  // A link is within a cycle when its parent reaches its table by references (copies are no links).
  for (TSchemaRef& R : Plan.Refs) {
    if (R.Copy) continue;
    // Walks the references from the parent, those let go by the ordering included, until this
    // table is met or nothing is left. A reference to the table itself is within a cycle from the
    // start.
    std::vector<bool> Reached(Count, false);
    std::vector<size_t> Todo{R.Parent};
    Reached[R.Parent] = true;
    while (!Todo.empty() && !Reached[R.Table]) {
      const size_t T = Todo.back();
      Todo.pop_back();
      for (const TSchemaRef& L : Plan.Refs)
        if (L.Table == T && !L.Copy && !Reached[L.Parent]) {
          Reached[L.Parent] = true;
          Todo.push_back(L.Parent);
        }
    }
    R.InCycle = Reached[R.Table];
  }
  return Plan;
}

// Builds the sources for one table, keyed by the names under which its tags look them up. Rows is
// indexed like Schema.Tables and is needed only for copies and for aggregates other than counts;
// the tables they read must have been made before, in MakeOrder.
std::shared_ptr<const TKeySources> MakeKeySources(const TSchema& Schema, const TSchemaPlan& Plan, uint64_t Seed,
                                                  size_t Table, const std::vector<std::shared_ptr<const TTableRows>>* Rows) {
  auto Keys = std::make_shared<TKeySources>();
  if (Table < Plan.Children.size() && Plan.Children[Table]) (*Keys)[ChildRowsSourceName()] = Plan.Children[Table];
  for (const TSchemaRef& R : Plan.Refs) {
    if (R.Table != Table) continue;
    const TSchemaTable& Parent = Schema.Tables[R.Parent];
    const UnicodeString Name =
        R.Aggregate() ? AggregateSourceName(R.Kind, Parent.Name, R.ParentColumn) : KeySourceName(Parent.Name, R.ParentColumn);
    // References to the same parent column share one source. Nothing is lost by that, as Copy and
    // InCycle come out the same for them.
    if (Keys->count(Name)) continue;
    std::shared_ptr<const TKeySource> Key;
    // A count comes from the numbers of children alone, so the child table's rows need not be
    // made.
    if (R.Kind == TTagKind::tkCount) {
      (*Keys)[Name] = MakeAggregateSource(R.Kind, Plan.Children[R.Parent], nullptr);
      continue;
    }
    if (R.Copy) {
      // Stays null when Rows is absent, too short or has no entry for the parent; the check below
      // then raises the error.
      const TTableRows* Made = Rows && R.Parent < Rows->size() ? (*Rows)[R.Parent].get() : nullptr;
      try {
        if (Made) Key = Made->Column(R.ParentColumn);
      } catch (const EColumnError& E) {
        throw ESchemaError(Named(Schema.Tables[R.Table], R.Column) + u"it copies " + Parent.Name + u"." + R.ParentColumn +
                           u", but " + E.Message());
      }
      if (!Key)
        throw ESchemaError(Named(Schema.Tables[R.Table], R.Column) + u"the rows of \"" + Parent.Name +
                           u"\" are not made again for it");
      (*Keys)[Name] = R.Aggregate() ? MakeAggregateSource(R.Kind, Plan.Children[R.Parent], std::move(Key))
                                    : std::make_shared<TReferredKey>(std::move(Key), 0);
      continue;
    }
    UnicodeString Why;
    // Built with the real seed and the planned row counts. The wrapper below reports this table's
    // row count as the number of referrers for a link within a cycle, and 0 for other links.
    Key = MakeKeySource(Parent, R.ParentColumn, Plan.Rows[R.Parent], Seed, Why, &Schema, &Plan.Rows);
    if (!Key) throw ESchemaError(Why);  // PlanSchema found it a key
    (*Keys)[Name] = std::make_shared<TReferredKey>(std::move(Key), R.InCycle ? Plan.Rows[Table] : 0);
  }
  return Keys;
}

}  // namespace quarnel
