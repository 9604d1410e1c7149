#include "schema/SchemaKeys.h"

#include <algorithm>

#include "generator/PatternCheck.h"
#include "generator/PatternEngine.h"
#include "generator/QuarnelUnit.h"
#include "generator/UniqueValues.h"
#include "generator/uStrUtils.h"
#include "run/RunPlan.h"

namespace quarnel {

namespace {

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
  size_t LongestKey() const override { return FPrefix.size() + 20 + FSuffix.size(); }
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
  TUniqueKey(const UnicodeString& Pattern, std::shared_ptr<const TUniqueSpace> Space, uint64_t Key, int64_t ARows)
      : FColumn(std::move(Space), Key), FProgram(Pattern), FLongest(CheckPattern(Pattern).MaxLength), FRows(ARows) {}
  int64_t Rows() const override { return FRows; }
  void AppendKeyAt(int64_t Row, UnicodeString& Out) const override {
    FColumn.AppendValueAt(static_cast<uint64_t>(Row - 1), Out);
  }
  size_t LongestKey() const override { return static_cast<size_t>(std::min<uint64_t>(FLongest, MaxValueLength)); }
  bool KeyCanProduce(char16_t C) const override { return FProgram.CanProduce(C); }

 private:
  TUniqueColumn FColumn;
  TCompiledPattern FProgram;
  uint64_t FLongest;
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

 private:
  std::shared_ptr<const TKeySource> FKey;
  int64_t FReferrers;
};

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

// Tables in an order where each comes after those it refers to through the links Use allows;
// false when a cycle remains (Cycle: a reference on it).
bool OrderTables(size_t Count, const std::vector<TSchemaRef>& Refs, bool SkipNullable, std::vector<size_t>& Order,
                 const TSchemaRef*& Cycle) {
  Order.clear();
  std::vector<bool> Placed(Count, false);
  while (Order.size() < Count) {
    bool Progress = false;
    for (size_t T = 0; T < Count; ++T) {
      if (Placed[T]) continue;
      const bool Ready = std::none_of(Refs.begin(), Refs.end(), [&](const TSchemaRef& R) {
        return R.Table == T && !(SkipNullable && R.Nullable) && (R.Parent == T || !Placed[R.Parent]);
      });
      if (!Ready) continue;
      Placed[T] = true;
      Order.push_back(T);
      Progress = true;
    }
    if (!Progress) {
      // Every table left waits for another one left: following those links from any of them
      // comes round to a table seen before, and the link taken from it lies on a cycle.
      const auto Blocking = [&](size_t T) -> const TSchemaRef* {
        for (const TSchemaRef& R : Refs)
          if (R.Table == T && !(SkipNullable && R.Nullable) && !Placed[R.Parent]) return &R;
        return nullptr;
      };
      size_t T = 0;
      while (Placed[T]) ++T;
      std::vector<bool> Seen(Count, false);
      while (!Seen[T]) {
        Seen[T] = true;
        T = Blocking(T)->Parent;
      }
      Cycle = Blocking(T);
      return false;
    }
  }
  return true;
}

}  // namespace

uint64_t TableSeed(uint64_t Seed, UnicodeStringView Table) {
  return UniqueColumnKey(Seed, u"\x1Ftable\x1F" + UnicodeString(Table));
}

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
    UnicodeString Pattern(ColumnLinePattern(Line));
    Q.ProcessMacroses(Pattern);
    Columns.Add(UnicodeString(ColumnLineName(Line)) + u"=" + Pattern);
  }
  return Columns;
}

std::shared_ptr<const TKeySource> MakeKeySource(const TSchemaTable& Table, UnicodeStringView Column, int64_t Rows,
                                                uint64_t Seed, UnicodeString& Why) {
  const TStringList Columns = ColumnsWithMacros(Table);
  UnicodeString Name;
  const UnicodeString* Line = FindColumn(Columns, Column, &Name);
  if (!Line) {
    Why = u"the table \"" + Table.Name + u"\" has no column \"" + UnicodeString(Column) + u"\"";
    return nullptr;
  }
  const UnicodeString Pattern(ColumnLinePattern(*Line));
  const UnicodeString NotKey = Table.Name + u"." + Name + u" is not a key (a %%ROW%% form or a %%UNIQUE%% column)";
  // The value tags: only %%UNIQUE%% makes a key of them.
  UnicodeString Rest;
  bool Unique = false;
  try {
    TFoundTag Tag;
    size_t From = 0;
    while (FindValueTag(Pattern, From, Tag)) {
      if (Tag.Def->Kind != TTagKind::tkUnique) {
        Why = NotKey + u": it holds " + Pattern.substr(Tag.Begin, Tag.End - Tag.Begin);
        return nullptr;
      }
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
      const uint64_t Key = UniqueColumnKey(TableSeed(Seed, Table.Name), Name);
      return std::make_shared<TUniqueKey>(Rest, std::move(Space), Key, Rows);
    } catch (const EColumnError& E) {
      Why = Table.Name + u"." + Name + u": " + E.Message();
      return nullptr;
    }
  }
  // A %%ROW%% form: the pattern makes one text, the tag once in it and no other tag.
  const TCompiledPattern Program(Pattern);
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
  UnicodeString Prefix = Text.substr(0, At), Suffix = Text.substr(End);
  if (Prefix.find(u"%%") != UnicodeString::npos || Suffix.find(u"%%") != UnicodeString::npos) {
    Why = NotKey + u": it holds another tag";
    return nullptr;
  }
  if (Increment == 0) {
    Why = NotKey + u": an increment of 0 repeats its value";
    return nullptr;
  }
  const __int128 Last = static_cast<__int128>(First) + static_cast<__int128>(std::max<int64_t>(Rows, 1) - 1) * Increment;
  if (Last > INT64_MAX || Last < INT64_MIN) {
    Why = NotKey + u": its values leave the 64-bit range over " + Format(u"%d", {Rows}) + u" rows";
    return nullptr;
  }
  return std::make_shared<TRowKey>(std::move(Prefix), std::move(Suffix), First, Increment, Rows);
}

TSchemaPlan PlanSchema(const TSchema& Schema) {
  TSchemaPlan Plan;
  const size_t Count = Schema.Tables.size();
  for (const TSchemaTable& T : Schema.Tables)
    Plan.Rows.push_back(std::max<int64_t>(0, ParseRowCount(T.Rows, u"Table \"" + T.Name + u"\": Rows")));
  const auto IndexOf = [&](UnicodeStringView Name) -> size_t {
    for (size_t I = 0; I < Count; ++I)
      if (AnsiSameText(Schema.Tables[I].Name, Name)) return I;
    return Count;
  };
  for (size_t I = 0; I < Count; ++I) {
    const TSchemaTable& T = Schema.Tables[I];
    const TStringList Columns = ColumnsWithMacros(T);
    for (int C = 0; C < Columns.Count(); ++C) {
      const UnicodeString& Line = Columns[C];
      const UnicodeStringView Column = ColumnLineName(Line);
      const UnicodeString Pattern(ColumnLinePattern(Line));
      std::vector<TSchemaRef> Found;
      bool Nullable = false;
      try {
        TFoundTag Tag;
        size_t From = 0;
        while (FindValueTag(Pattern, From, Tag)) {
          From = Tag.End;
          if (Tag.Def->Kind == TTagKind::tkNull) Nullable = true;
          if (Tag.Def->Kind != TTagKind::tkRef) continue;
          const TTagArgs Args = ReadTagArgs(*Tag.Def, Tag.Args);
          const UnicodeString TagText = Pattern.substr(Tag.Begin, Tag.End - Tag.Begin);
          TSchemaRef& R = Found.emplace_back();
          R.Table = I;
          R.Column = UnicodeString(Column);
          R.Parent = IndexOf(Args.Texts[0]);
          if (R.Parent == Count)
            throw ESchemaError(Named(T, Column) + TagText + u": no table \"" + Args.Texts[0] + u"\" in the schema");
          UnicodeString Why;
          if (!MakeKeySource(Schema.Tables[R.Parent], Args.Texts[1], Plan.Rows[R.Parent], 0, Why))
            throw ESchemaError(Named(T, Column) + TagText + u": " + Why);
          FindColumn(Schema.Tables[R.Parent].Columns, Args.Texts[1], &R.ParentColumn);
          if (Plan.Rows[R.Parent] == 0 && Plan.Rows[I] > 0)
            throw ESchemaError(Named(T, Column) + TagText + u": the table \"" + Schema.Tables[R.Parent].Name +
                               u"\" makes no rows to refer to");
          if (Args.SameRow && Plan.Rows[R.Parent] < Plan.Rows[I])
            throw ESchemaError(Named(T, Column) + TagText + u": \"same\" needs a row of \"" + Schema.Tables[R.Parent].Name +
                               u"\" for each row of this table: it makes " + Format(u"%d", {Plan.Rows[R.Parent]}) +
                               u" rows, this table " + Format(u"%d", {Plan.Rows[I]}));
        }
      } catch (const EColumnError& E) {
        throw ESchemaError(Named(T, Column) + E.Message());
      }
      for (TSchemaRef& R : Found) {
        R.Nullable = Nullable;
        Plan.Refs.push_back(std::move(R));
      }
    }
  }
  const TSchemaRef* Cycle = nullptr;
  if (!OrderTables(Count, Plan.Refs, false, Plan.Order, Cycle) && !OrderTables(Count, Plan.Refs, true, Plan.Order, Cycle))
    throw ESchemaError(Named(Schema.Tables[Cycle->Table], Cycle->Column) + u"its reference to \"" +
                       Schema.Tables[Cycle->Parent].Name + u"\" closes a cycle of references without a nullable link "
                       u"(give one of them %%NULL:Percent%%)");
  return Plan;
}

std::shared_ptr<const TKeySources> MakeKeySources(const TSchema& Schema, const TSchemaPlan& Plan, uint64_t Seed,
                                                  size_t Table) {
  auto Keys = std::make_shared<TKeySources>();
  for (const TSchemaRef& R : Plan.Refs) {
    if (R.Table != Table) continue;
    const TSchemaTable& Parent = Schema.Tables[R.Parent];
    const UnicodeString Name = KeySourceName(Parent.Name, R.ParentColumn);
    if (Keys->count(Name)) continue;
    UnicodeString Why;
    auto Key = MakeKeySource(Parent, R.ParentColumn, Plan.Rows[R.Parent], Seed, Why);
    if (!Key) throw ESchemaError(Why);  // PlanSchema found it a key
    (*Keys)[Name] = std::make_shared<TReferredKey>(std::move(Key), Plan.Rows[Table]);
  }
  return Keys;
}

}  // namespace quarnel
