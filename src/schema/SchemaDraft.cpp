#include "schema/SchemaDraft.h"

#include <algorithm>
#include <functional>

#include "schema/DraftContent.h"
#include "schema/DraftValues.h"

namespace quarnel {

namespace {

bool Same(UnicodeStringView A, UnicodeStringView B) { return AnsiSameText(A, B); }

UnicodeString Joined(const std::vector<UnicodeString>& Names) {
  UnicodeString R;
  for (const UnicodeString& N : Names) R += (R.empty() ? u"" : u", ") + N;
  return R;
}

// A column as the draft fills it.
struct TColumnPlan {
  const TDraftColumn* D = nullptr;
  TColumnType Type;
  TValueLimits Limits;
  bool NotNull = false;
  bool Skip = false;        // the database fills it
  bool Referred = false;    // another table's foreign key names it
  UnicodeString Key;        // its pattern when its value follows from the row number
  int Fk = -1;              // the foreign key it belongs to (the first one)
};

// A foreign key, its parent resolved.
struct TLink {
  size_t Parent = 0;
  std::vector<size_t> Columns, ParentColumns;  // by their places in the tables
  bool Nullable = false;
  bool Deferred = false;
  bool Same = false;   // the row of the parent of the same number: a key of this table
};

struct TTablePlan {
  const TDraftTable* D = nullptr;
  std::vector<TColumnPlan> Columns;
  std::vector<std::vector<size_t>> Keys;  // the primary key first, then the unique ones
  std::vector<size_t> Links;              // its foreign keys that the draft fills
  int64_t Rows = 0;
  std::vector<UnicodeString> Notes;
  bool KeysDone = false;
  // A child keyed by (its parent, a number): its rows given per row of the parent of this link,
  // 1 to PerMax of them, numbered within it.
  int PerParent = -1;
  int64_t PerMax = 0;
};

class TDrafter {
 public:
  TDrafter(const std::vector<TDraftTable>& ATables, TDraftDialect ADialect, int64_t ARows,
           std::vector<UnicodeString>* AWarnings)
      : FDialect(ADialect), FRows(std::max<int64_t>(ARows, 0)), FWarnings(AWarnings) {
    // A schema file names tables and columns without regard to letter case: of two names that
    // differ only in it, the first is drafted.
    for (const TDraftTable& T : ATables) {
      const bool Twice = std::any_of(FTables.begin(), FTables.end(), [&](const TDraftTable& K) { return Same(K.Name, T.Name); });
      if (Twice || T.Name.empty() || T.Name.find_first_of(u"\r\n") != UnicodeString::npos || Trim(T.Name) != T.Name) {
        if (FWarnings) FWarnings->push_back(u"Table \"" + T.Name + u"\": a schema file cannot name this table beside the others: it is left out");
        continue;
      }
      if (T.Columns.empty()) {
        if (FWarnings) FWarnings->push_back(u"Table \"" + T.Name + u"\": it has no column that can be written: it is left out");
        continue;
      }
      TDraftTable& K = FTables.emplace_back(T);
      K.Columns.clear();
      for (const TDraftColumn& C : T.Columns) {
        if (std::any_of(K.Columns.begin(), K.Columns.end(), [&](const TDraftColumn& O) { return Same(O.Name, C.Name); })) {
          if (FWarnings)
            FWarnings->push_back(u"Table \"" + T.Name + u"\", column \"" + C.Name +
                                 u"\": a schema file cannot name this column beside the others: it is left out");
          continue;
        }
        K.Columns.push_back(C);
      }
    }
  }

  TSchema Draft() {
    for (const TDraftTable& T : FTables) Prepare(T);
    ResolveLinks();
    BreakCycles();
    Order();
    for (const size_t T : FOrder) FreeKeys(T);
    for (const size_t T : FOrder) LinkedKeys(T);
    TSchema S;
    for (const size_t T : FOrder) S.Tables.push_back(Write(T));
    return S;
  }

 private:
  std::vector<TDraftTable> FTables;
  TDraftDialect FDialect;
  int64_t FRows;
  std::vector<UnicodeString>* FWarnings;
  std::vector<TTablePlan> FPlans;
  std::vector<TLink> FLinks;
  std::vector<size_t> FOrder;

  void Warn(size_t T, const UnicodeString& Column, const UnicodeString& What) {
    if (!FWarnings) return;
    FWarnings->push_back(u"Table \"" + FPlans[T].D->Name + u"\"" + (Column.empty() ? u"" : u", column \"" + Column + u"\"") +
                         u": " + What);
  }
  // A note in the draft that says what the draft cannot promise, and a warning before any row.
  void Cannot(size_t T, const UnicodeString& Column, const UnicodeString& What) {
    FPlans[T].Notes.push_back((Column.empty() ? u"" : Column + u": ") + What);
    Warn(T, Column, What);
  }

  size_t TableIndex(UnicodeStringView Name) const {
    for (size_t I = 0; I < FTables.size(); ++I)
      if (Same(FTables[I].Name, Name)) return I;
    return FTables.size();
  }
  static size_t ColumnIndex(const TTablePlan& P, UnicodeStringView Name) {
    for (size_t I = 0; I < P.Columns.size(); ++I)
      if (Same(P.Columns[I].D->Name, Name)) return I;
    return P.Columns.size();
  }

  void Prepare(const TDraftTable& D) {
    const size_t TI = FPlans.size();
    TTablePlan& P = FPlans.emplace_back();
    P.D = &D;
    P.Rows = FRows;
    for (const TDraftColumn& C : D.Columns) {
      TColumnPlan& CP = P.Columns.emplace_back();
      CP.D = &C;
      CP.Type = ColumnTypeOf(C, FDialect);
      CP.NotNull = C.NotNull;
      for (const UnicodeString& Check : C.Checks) {
        std::vector<std::pair<UnicodeString, TColumnBounds>> Bounds;
        if (!ReadCheck(Check, Bounds)) {
          Cannot(TI, C.Name, u"the CHECK (" + Check + u") of its type is not read: mind it when editing");
          continue;
        }
        for (const auto& [Name, B] : Bounds)
          if (Name == u"VALUE") NarrowBounds(CP.Limits.Check, B);
      }
    }
    std::vector<std::pair<UnicodeString, TColumnBounds>> Bounds;
    for (const UnicodeString& C : D.Checks)
      if (!ReadCheck(C, Bounds)) {
        P.Notes.push_back(u"CHECK (" + C + u") is not read: mind it when editing");
        Warn(TI, {}, u"CHECK (" + C + u") is not read");
      }
    for (const auto& [Name, B] : Bounds) {
      const size_t I = ColumnIndex(P, Name);
      if (I < P.Columns.size()) NarrowBounds(P.Columns[I].Limits.Check, B);
    }
    for (TColumnPlan& C : P.Columns) C.NotNull = C.NotNull || C.Limits.Check.NotNull;
    if (D.Partitions) Partitions(TI, *D.Partitions);
    const auto Indexes = [&](const std::vector<UnicodeString>& Names) {
      std::vector<size_t> R;
      for (const UnicodeString& N : Names) {
        const size_t I = ColumnIndex(P, N);
        if (I == P.Columns.size()) return std::vector<size_t>();
        R.push_back(I);
      }
      return R;
    };
    std::vector<std::vector<UnicodeString>> KeySets = D.Uniques;
    if (!D.PrimaryKey.empty()) KeySets.insert(KeySets.begin(), D.PrimaryKey);
    for (const auto& Set : KeySets) {
      std::vector<size_t> K = Indexes(Set);
      if (K.empty()) continue;
      std::vector<size_t> Sorted = K;
      std::sort(Sorted.begin(), Sorted.end());
      const bool Known = std::any_of(P.Keys.begin(), P.Keys.end(), [&](std::vector<size_t> O) {
        std::sort(O.begin(), O.end());
        return O == Sorted;
      });
      if (!Known) P.Keys.push_back(std::move(K));
    }
    // A key's columns hold no NULL.
    for (const size_t I : D.PrimaryKey.empty() ? std::vector<size_t>() : Indexes(D.PrimaryKey)) P.Columns[I].NotNull = true;
  }

  // The partitions' bounds: the values of the partition key's first column that some partition
  // takes.
  void Partitions(size_t TI, const TDraftPartitions& Parts) {
    TTablePlan& P = FPlans[TI];
    if (Parts.Key.empty()) {
      Cannot(TI, {}, u"the partition key holds an expression: mind the partitions' bounds when editing");
      return;
    }
    const size_t C = ColumnIndex(P, Parts.Key[0]);
    if (C == P.Columns.size()) return;
    std::vector<TColumnBounds> Pieces;
    for (const UnicodeString& B : Parts.Bounds) {
      TColumnBounds V;
      switch (ReadPartitionBound(B, Parts.Key.size(), V)) {
        case TPartitionBound::pbValues: Pieces.push_back(std::move(V)); break;
        case TPartitionBound::pbAny: return;  // a partition takes any value
        case TPartitionBound::pbUnread:
          Cannot(TI, Parts.Key[0], u"the partition bound " + B + u" is not read: mind it when editing");
          return;
      }
    }
    if (Parts.Nested)
      P.Notes.push_back(u"the bounds of partitions within partitions are not read: mind them when editing");
    if (Pieces.empty()) {
      Cannot(TI, Parts.Key[0], u"the table has no partition to hold a row");
      return;
    }
    P.Columns[C].Limits.Partitions = std::move(Pieces);
  }

  void ResolveLinks() {
    for (size_t TI = 0; TI < FPlans.size(); ++TI) {
      TTablePlan& P = FPlans[TI];
      for (size_t F = 0; F < P.D->ForeignKeys.size(); ++F) {
        const TDraftForeignKey& K = P.D->ForeignKeys[F];
        TLink L;
        L.Parent = TableIndex(K.Parent);
        bool Ok = L.Parent < FPlans.size();
        if (Ok) {
          const TTablePlan& Parent = FPlans[L.Parent];
          std::vector<UnicodeString> Names = K.ParentColumns;
          if (Names.empty()) Names = Parent.D->PrimaryKey;
          for (const UnicodeString& N : K.Columns) L.Columns.push_back(ColumnIndex(P, N));
          for (const UnicodeString& N : Names) L.ParentColumns.push_back(ColumnIndex(Parent, N));
          Ok = !L.Columns.empty() && L.Columns.size() == L.ParentColumns.size() &&
               std::all_of(L.Columns.begin(), L.Columns.end(), [&](size_t I) { return I < P.Columns.size(); }) &&
               std::all_of(L.ParentColumns.begin(), L.ParentColumns.end(), [&](size_t I) { return I < Parent.Columns.size(); });
        }
        if (!Ok) {
          Cannot(TI, Joined(K.Columns), u"refers to " + K.Parent + u", which the draft does not fill: its values may not be keys there");
          continue;
        }
        // A column of two foreign keys takes its values from the first.
        if (std::any_of(L.Columns.begin(), L.Columns.end(), [&](size_t I) { return P.Columns[I].Fk >= 0; })) {
          if (L.Columns.size() > 1)
            Cannot(TI, Joined(K.Columns), u"the foreign key to " + K.Parent +
                                              u" shares a column with another one, whose values it takes: they may not be keys there");
          continue;
        }
        L.Nullable = std::any_of(L.Columns.begin(), L.Columns.end(), [&](size_t I) { return !P.Columns[I].NotNull; });
        for (const size_t I : L.Columns) P.Columns[I].Fk = static_cast<int>(FLinks.size());
        for (const size_t I : L.ParentColumns) FPlans[L.Parent].Columns[I].Referred = true;
        P.Links.push_back(FLinks.size());
        FLinks.push_back(std::move(L));
      }
    }
    // An identity column that no table refers to is left to the database, unless the table has
    // no other column to write.
    for (size_t TI = 0; TI < FPlans.size(); ++TI) {
      std::vector<TColumnPlan>& Cs = FPlans[TI].Columns;
      const auto Left = [](const TColumnPlan& C) { return C.D->Identity && !C.Referred && C.Fk < 0; };
      if (std::all_of(Cs.begin(), Cs.end(), Left)) continue;
      for (TColumnPlan& C : Cs)
        if (Left(C)) {
          C.Skip = true;
          FPlans[TI].Notes.push_back(C.D->Name + u" is numbered by the database");
        }
    }
  }

  // Every cycle of references without a nullable link gets a deferred one: of the links of the
  // first cycle found, one whose columns are in no key of their table (a key may have to take its
  // parent's row of the same number, which the parent must make first).
  void BreakCycles() {
    const size_t N = FPlans.size();
    const auto InKey = [&](const TLink& L, size_t Table) {
      return std::any_of(FPlans[Table].Keys.begin(), FPlans[Table].Keys.end(), [&](const std::vector<size_t>& K) {
        return std::any_of(L.Columns.begin(), L.Columns.end(),
                           [&](size_t C) { return std::find(K.begin(), K.end(), C) != K.end(); });
      });
    };
    for (;;) {
      std::vector<int> State(N, 0);  // 0 new, 1 on the path, 2 done
      std::vector<std::pair<size_t, size_t>> Path;  // the tables entered and the links taken from them
      std::vector<std::pair<size_t, size_t>> Cycle;
      const std::function<void(size_t)> Visit = [&](size_t T) {
        State[T] = 1;
        for (const size_t L : FPlans[T].Links) {
          const TLink& K = FLinks[L];
          if (!Cycle.empty()) return;
          if (K.Nullable || K.Deferred || K.Parent == T) continue;
          Path.emplace_back(T, L);
          if (State[K.Parent] == 1) {
            // The links from where the path entered the parent back to it.
            size_t From = Path.size() - 1;
            while (Path[From].first != K.Parent) --From;
            Cycle.assign(Path.begin() + static_cast<ptrdiff_t>(From), Path.end());
            return;
          }
          if (State[K.Parent] == 0) Visit(K.Parent);
          if (!Cycle.empty()) return;
          Path.pop_back();
        }
        State[T] = 2;
      };
      for (size_t T = 0; T < N && Cycle.empty(); ++T)
        if (State[T] == 0) Visit(T);
      if (Cycle.empty()) return;
      const auto Free = std::find_if(Cycle.begin(), Cycle.end(), [&](const auto& E) { return !InKey(FLinks[E.second], E.first); });
      FLinks[(Free != Cycle.end() ? *Free : Cycle.front()).second].Deferred = true;
    }
  }

  // Parents first: every link but the deferred ones, else but the nullable ones too.
  void Order() {
    const size_t N = FPlans.size();
    for (const bool SkipNullable : {false, true}) {
      FOrder.clear();
      std::vector<bool> Placed(N, false);
      while (FOrder.size() < N) {
        bool Progress = false;
        for (size_t T = 0; T < N; ++T) {
          if (Placed[T]) continue;
          const bool Ready = std::all_of(FPlans[T].Links.begin(), FPlans[T].Links.end(), [&](size_t L) {
            const TLink& K = FLinks[L];
            return K.Parent == T || K.Deferred || (SkipNullable && K.Nullable) || Placed[K.Parent];
          });
          if (!Ready) continue;
          Placed[T] = Progress = true;
          FOrder.push_back(T);
        }
        if (!Progress) break;
      }
      if (FOrder.size() == N) return;
    }
    for (size_t T = 0; T < N; ++T)  // unreachable: every cycle has a deferred or nullable link
      if (std::find(FOrder.begin(), FOrder.end(), T) == FOrder.end()) FOrder.push_back(T);
  }

  // ---- keys

  bool Free(const TColumnPlan& C) const { return C.Fk < 0 && !C.Skip; }

  // Gives a column of its own the unique values of its type; false when the type has none.
  bool MakeKey(size_t TI, size_t CI) {
    TColumnPlan& C = FPlans[TI].Columns[CI];
    if (!C.Key.empty()) return true;
    TKeyForm K = KeyPattern(C.Type, C.Limits, FPlans[TI].Rows);
    // A unique value of the kind its name asks for (an e-mail address), where that is a key.
    if (C.Type.Kind == TValueKind::vkText && !C.Type.Array && !C.D->Identity) {
      const TContentColumn CC{C.D->Name, C.Type, C.Limits, C.NotNull, true, false};
      const TTableContent Own = DraftContent(FPlans[TI].D->Name, {CC}, FPlans[TI].Rows);
      if (IsUniqueForm(Own.Patterns[0]) && Own.Rotates.empty() && Own.Hidden.empty()) {
        K.Pattern = Own.Patterns[0];
        K.Values = UniqueCount(UnicodeStringView(K.Pattern).substr(10));
      }
    }
    if (K.Pattern.empty() && K.Values != 0) {
      Cannot(TI, C.D->Name, u"no unique values of type " + C.D->Type + u" are drafted: its values may repeat");
      return false;
    }
    if (K.Values == 0) {
      Cannot(TI, C.D->Name, u"no value of its type meets its CHECK and partitions: the table gets no rows");
      C.Key = TypedPattern(C.Type, {});
      LimitRows(TI, 0, {});
      return true;
    }
    C.Key = K.Pattern;
    if (K.Values < FPlans[TI].Rows)
      LimitRows(TI, K.Values, Num(K.Values) + u" rows: " + C.D->Name + u" has no more values within its type, CHECK and partitions");
    return true;
  }

  void LimitRows(size_t TI, int64_t Rows, const UnicodeString& Why) {
    TTablePlan& P = FPlans[TI];
    if (Rows >= P.Rows) return;
    P.Rows = Rows;
    if (!Why.empty()) P.Notes.push_back(Why);
  }

  // Keys that refer to no other table: single keys of their own, and the parts of keys that other
  // tables' foreign keys of several columns name.
  void FreeKeys(size_t TI) {
    TTablePlan& P = FPlans[TI];
    for (const auto& K : P.Keys)
      if (K.size() == 1 && Free(P.Columns[K[0]]) && (P.Columns[K[0]].Referred || !UniqueContent(TI, K[0])))
        MakeKey(TI, K[0]);
    for (const TLink& L : FLinks)
      if (L.Parent == TI && L.ParentColumns.size() > 1)
        for (const size_t C : L.ParentColumns)
          if (Free(P.Columns[C])) MakeKey(TI, C);
  }

  // Whether a unique column that no table refers to can take values of its kind (an e-mail, a
  // user name): the content rules give it them then.
  bool UniqueContent(size_t TI, size_t CI) {
    const TColumnPlan& C = FPlans[TI].Columns[CI];
    if (C.D->Identity) return false;
    TContentColumn CC{C.D->Name, C.Type, C.Limits, C.NotNull, true, false};
    const TTableContent Content = DraftContent(FPlans[TI].D->Name, {CC}, FPlans[TI].Rows);
    return !Content.Patterns[0].empty() && Content.Hidden.empty();
  }

  // Whether the parent's columns that a link names follow from the parent's row number.
  bool Computable(const TLink& L) const {
    const TTablePlan& Parent = FPlans[L.Parent];
    return Parent.KeysDone &&
           std::all_of(L.ParentColumns.begin(), L.ParentColumns.end(), [&](size_t C) {
             const TColumnPlan& PC = Parent.Columns[C];
             return !PC.Key.empty() || (PC.Fk >= 0 && FLinks[static_cast<size_t>(PC.Fk)].Same);
           });
  }

  // Takes the parent's row of the same number for a link: its columns never repeat a combination.
  void MakeSame(size_t TI, size_t Link) {
    TLink& L = FLinks[Link];
    L.Same = true;
    LimitRows(TI, FPlans[L.Parent].Rows, {});
  }

  bool IsKeyColumn(const TTablePlan& P, size_t C) const {
    const TColumnPlan& CP = P.Columns[C];
    return !CP.Key.empty() || CP.Skip || (CP.Fk >= 0 && FLinks[static_cast<size_t>(CP.Fk)].Same);
  }

  // A key of a reference to a parent and a whole number of its own that may count from 1 (an
  // order's lines): the rows come per parent row, numbered within it, so the pair never repeats
  // and every parent has its few children.
  bool PerParent(size_t TI, const std::vector<size_t>& K) {
    TTablePlan& P = FPlans[TI];
    if (K.size() != 2 || P.PerParent >= 0) return false;
    for (size_t A = 0; A < 2; ++A) {
      const TColumnPlan& Ref = P.Columns[K[A]];
      TColumnPlan& Number = P.Columns[K[1 - A]];
      if (Ref.Fk < 0 || !Free(Number) || Number.Referred || Number.Type.Kind != TValueKind::vkInteger ||
          Number.Type.Array || Number.D->Identity)
        continue;
      const TLink& L = FLinks[static_cast<size_t>(Ref.Fk)];
      if (L.Parent == TI || L.Columns.size() != 1 || L.Nullable || L.Deferred || !Computable(L) || Reaches(L.Parent, TI))
        continue;
      const TKeyForm F = KeyPattern(Number.Type, Number.Limits, 5);
      if (F.Pattern != u"%%ROW%%" || F.Values < 1) continue;
      P.PerParent = Ref.Fk;
      P.PerMax = std::min<int64_t>(5, F.Values);
      Number.Key = u"%%CHILDROW%%";
      P.Rows = FPlans[L.Parent].Rows * (1 + P.PerMax) / 2;
      return true;
    }
    return false;
  }

  // Keys whose parts refer to other tables: each keeps its combinations apart through one part
  // that never repeats. A part of its own that has the values for the rows comes first; else the
  // part with the most values, a reference taking its parent's row of the same number.
  void LinkedKeys(size_t TI) {
    TTablePlan& P = FPlans[TI];
    // The parts of keys that others' foreign keys of several columns name, where they refer on.
    for (const TLink& L : FLinks)
      if (L.Parent == TI && L.ParentColumns.size() > 1)
        for (const size_t C : L.ParentColumns) {
          const TColumnPlan& PC = P.Columns[C];
          if (PC.Fk < 0 || FLinks[static_cast<size_t>(PC.Fk)].Same) continue;
          const size_t Link = static_cast<size_t>(PC.Fk);
          if (Computable(FLinks[Link])) MakeSame(TI, Link);
        }
    for (const auto& K : P.Keys) {
      if (std::any_of(K.begin(), K.end(), [&](size_t C) { return IsKeyColumn(P, C); })) continue;
      if (PerParent(TI, K)) continue;
      // A single unique column of its own was given values of its kind by the content rules.
      if (K.size() == 1 && Free(P.Columns[K[0]])) continue;
      int Best = -1;
      int64_t BestValues = -1;
      bool BestLink = false;
      // The row number itself first, then any part of its own with values enough.
      int Enough = -1;
      for (const bool RowForm : {true, false})
        for (const size_t C : K) {
          const TColumnPlan& CP = P.Columns[C];
          if (Enough >= 0 || !Free(CP)) continue;
          const TKeyForm F = KeyPattern(CP.Type, CP.Limits, P.Rows);
          if (!F.Pattern.empty() && F.Values >= P.Rows && IsRowForm(F.Pattern) == RowForm) Enough = static_cast<int>(C);
        }
      if (Enough >= 0) {
        MakeKey(TI, static_cast<size_t>(Enough));
        continue;
      }
      for (const size_t C : K) {
        const TColumnPlan& CP = P.Columns[C];
        if (Free(CP)) {
          const TKeyForm F = KeyPattern(CP.Type, CP.Limits, P.Rows);
          if (F.Pattern.empty()) continue;
          if (F.Values > BestValues) Best = static_cast<int>(C), BestValues = F.Values, BestLink = false;
        } else if (CP.Fk >= 0) {
          const TLink& L = FLinks[static_cast<size_t>(CP.Fk)];
          if (L.Parent == TI || !Computable(L) ||
              !std::all_of(L.Columns.begin(), L.Columns.end(), [&](size_t X) { return std::find(K.begin(), K.end(), X) != K.end(); }))
            continue;
          const int64_t V = FPlans[L.Parent].Rows;
          if (V > BestValues || (V == BestValues && BestLink)) Best = static_cast<int>(C), BestValues = V, BestLink = true;
        }
      }
      if (Best < 0) {
        std::vector<UnicodeString> Names;
        for (const size_t C : K) Names.push_back(P.Columns[C].D->Name);
        Cannot(TI, Names.back(), u"the key (" + Joined(Names) + u") may repeat: its parts are all drawn references");
        continue;
      }
      if (BestLink) MakeSame(TI, static_cast<size_t>(P.Columns[static_cast<size_t>(Best)].Fk));
      else MakeKey(TI, static_cast<size_t>(Best));
    }
    P.KeysDone = true;
  }

  // Whether table From refers to table To through a chain of links: a copy of a key then hides
  // the order the tables must be loaded in.
  bool Reaches(size_t From, size_t To) const {
    std::vector<bool> Seen(FPlans.size(), false);
    std::vector<size_t> Next = {From};
    while (!Next.empty()) {
      const size_t T = Next.back();
      Next.pop_back();
      if (T == To) return true;
      if (Seen[T]) continue;
      Seen[T] = true;
      for (const size_t L : FPlans[T].Links) Next.push_back(FLinks[L].Parent);
    }
    return false;
  }

  // ---- the table's lines

  UnicodeString RefTo(const TLink& L, size_t I) const {
    const TTablePlan& Parent = FPlans[L.Parent];
    return Parent.D->Name + u"." + Parent.Columns[L.ParentColumns[I]].D->Name;
  }

  TSchemaTable Write(size_t TI) {
    TTablePlan& P = FPlans[TI];
    TSchemaTable Out;
    Out.Name = P.D->Name;
    std::vector<UnicodeString> Patterns(P.Columns.size());
    // References: a link's first column in the table draws the parent's row, the others take it.
    for (const size_t LI : P.Links) {
      const TLink& L = FLinks[LI];
      if (!Computable(L) && L.Parent != TI) {
        if (L.Columns.size() > 1) {
          std::vector<UnicodeString> Names;
          for (const size_t C : L.Columns) Names.push_back(P.Columns[C].D->Name);
          Cannot(TI, Joined(Names), u"the foreign key to " + FPlans[L.Parent].D->Name +
                                        u" is not drafted: the parent's columns do not follow from its row number");
        } else {
          Cannot(TI, P.Columns[L.Columns[0]].D->Name, u"refers to " + FPlans[L.Parent].D->Name +
                                                          u", whose key is not drafted: its values may not be keys there");
        }
        continue;
      }
      size_t Anchor = 0;
      for (size_t I = 1; I < L.Columns.size(); ++I)
        if (L.Columns[I] < L.Columns[Anchor]) Anchor = I;
      const UnicodeString AnchorName = P.Columns[L.Columns[Anchor]].D->Name;
      for (size_t I = 0; I < L.Columns.size(); ++I) {
        const UnicodeString& ParentKey = FPlans[L.Parent].Columns[L.ParentColumns[I]].Key;
        if (L.Same && L.Columns.size() == 1 && IsRowForm(ParentKey) && !Reaches(L.Parent, TI)) {
          Patterns[L.Columns[I]] = ParentKey;  // the same values as the parent's rows of the same numbers
          continue;
        }
        UnicodeString Ref = u"%%REF:" + RefTo(L, I);
        if (I != Anchor) Ref += u",with=" + AnchorName;
        else if (L.Same) Ref += u",same";
        else if (static_cast<int>(LI) == P.PerParent) Ref += u",parent";
        Patterns[L.Columns[I]] = (L.Nullable && I == Anchor && !L.Same ? u"%%NULL:10%%" : u"") + Ref + u"%%";
        if (L.Deferred) Out.Deferred.push_back(P.Columns[L.Columns[I]].D->Name);
      }
      if (L.Deferred)
        P.Notes.push_back(u"the reference of " + AnchorName + u" to " + FPlans[L.Parent].D->Name +
                          u" closes a cycle without a nullable link: it is checked at the commit (Deferred)");
    }
    // The keys, then what the content rules give the columns of their own.
    std::vector<TContentColumn> Content;
    for (size_t I = 0; I < P.Columns.size(); ++I) {
      const TColumnPlan& C = P.Columns[I];
      if (!C.Key.empty()) Patterns[I] = C.Key;
      const bool Unique = Patterns[I].empty() && std::any_of(P.Keys.begin(), P.Keys.end(), [&](const auto& K) {
        return K.size() == 1 && K[0] == I;
      });
      Content.push_back({C.D->Name, C.Type, C.Limits, C.NotNull, Unique, Patterns[I].empty() && !C.Skip && !Unique});
    }
    const TTableContent Filled = DraftContent(P.D->Name, Content, P.Rows);
    for (const UnicodeString& H : Filled.Hidden) Out.Columns.Add(H);
    for (const UnicodeString& R : Filled.Rotates) Out.Rotates.Add(R);
    for (size_t I = 0; I < P.Columns.size(); ++I) {
      const TColumnPlan& C = P.Columns[I];
      if (C.Skip) continue;
      UnicodeString& Pattern = Patterns[I];
      const bool Drafted = Pattern.empty();
      if (Drafted) Pattern = Filled.Patterns[I].empty() ? Value(TI, I) : Filled.Patterns[I];
      if (Drafted && !C.NotNull && !Content[I].Unique) Pattern = u"%%NULL:5%%" + Pattern;
      const UnicodeString& Name = C.D->Name;
      if (Name.find(u'=') != UnicodeString::npos || Name.find_first_of(u"\r\n") != UnicodeString::npos || Name.empty()) {
        Cannot(TI, Name, u"a schema file cannot name this column: it is left out");
        continue;
      }
      Out.Columns.Add(Name + u"=" + Pattern);
    }
    Out.Rows = P.PerParent < 0 ? Num(P.Rows)
                               : (P.PerMax > 1 ? u"1-" + Num(P.PerMax) : u"1") + u" per " +
                                     FPlans[FLinks[static_cast<size_t>(P.PerParent)].Parent].D->Name;
    // A comment is one line: a note that spans several (a CHECK as it was written) is written as
    // several.
    for (const UnicodeString& N : P.Notes) {
      size_t From = 0;
      while (From <= N.size()) {
        size_t End = N.find_first_of(u"\r\n", From);
        if (End == UnicodeString::npos) End = N.size();
        UnicodeString Line = N.substr(From, End - From);
        while (!Line.empty() && (Line.back() == u' ' || Line.back() == u'\t')) Line.pop_back();
        if (!Trim(Line).empty()) Out.Notes.push_back(std::move(Line));
        From = End + 1;
      }
    }
    return Out;
  }

  // A drawn value of the column's type within its limits.
  UnicodeString Value(size_t TI, size_t CI) {
    const TColumnPlan& C = FPlans[TI].Columns[CI];
    const UnicodeString& Name = C.D->Name;
    if (C.Type.Kind == TValueKind::vkUnknown)
      Cannot(TI, Name, u"the type " + C.D->Type + u" is not known: letters are drafted, which it may refuse");
    UnicodeString P = TypedPattern(C.Type, C.Limits);
    if (!P.empty()) return P;
    if (C.Type.Range) {
      Cannot(TI, Name, u"no range of type " + C.D->Type + u" is drafted: its values may be refused");
      TColumnType Element = C.Type;
      Element.Range = false;
      return TypedPattern(Element, {});
    }
    Cannot(TI, Name, u"no value of its type meets its CHECK and partitions");
    return TypedPattern(C.Type, {});
  }
};

}  // namespace

TSchema DraftSchema(const std::vector<TDraftTable>& Tables, TDraftDialect Dialect, int64_t Rows,
                    std::vector<UnicodeString>* Warnings) {
  return TDrafter(Tables, Dialect, Rows, Warnings).Draft();
}

}  // namespace quarnel
