#include "generator/QuarnelUnit.h"

#include <algorithm>
#include <cstring>

#include "generator/ColumnTags.h"
#include "platform/SysUtils.h"

namespace quarnel {

namespace {

constexpr size_t npos = UnicodeString::npos;

[[noreturn]] void RaiseColumnTooLong(const TRunContext& Ctx, const TStrings& AColumns, int Index, int64_t Row) {
  throw EValueTooLong(Format(SColumnValueTooLong, {UnicodeString(ColumnLineName(AColumns[Index])), Row,
                                                   int64_t(Ctx.ValueLimit())}));
}

void CheckRow(int64_t Row) {
  if (Row < 1) [[unlikely]]
    throw ERowOutOfRange(Format(SRowOutOfRange, {Row}));
}

}  // namespace

TQuarnel::TQuarnel() : FMacroses(std::make_unique<TStringList>()), FGroupValues(std::make_unique<TStringList>()) {}

TQuarnel::~TQuarnel() = default;

void TQuarnel::ResetColumnCache() {
  FColumnCache.clear();
  FColumnsStamp = 0;
  FPlainColumns = false;
  FConventionsStamp = 0;
}

void TQuarnel::UseConventionsOf(const TRunContext& Ctx) {
  if (FConventionsStamp == Ctx.ConventionsStamp()) [[likely]]
    return;
  ResetColumnCache();  // they read the tags' arguments when a column is compiled
  FConventionsStamp = Ctx.ConventionsStamp();
  FRowFmtStngs = Ctx.Formats();
}

void TQuarnel::SetRunSeed(uint64_t Value) {
  if (Value != FRunSeed) ResetColumnCache();
  FRunSeed = Value;
}

void TQuarnel::SetKeySources(std::shared_ptr<const TKeySources> Value) {
  if (Value != FKeySources) ResetColumnCache();
  FKeySources = std::move(Value);
}

void TQuarnel::SetPredefinedMacroses(bool Value) {
  // The value tags are read when a column is compiled, only with the predefined tags on.
  SetForColumns(FPredefinedMacroses, Value);
}

bool TQuarnel::AppendRef(TRunContext& Ctx, const TTagArgs& Ref, int From, int Column, int64_t Row,
                         UnicodeString& Out) {
  if (!Ref.Key) return false;
  int64_t Chosen = From >= 0 ? FRefRows[static_cast<size_t>(From)] : 0;
  if (Chosen == 0) Chosen = DrawRefRow(Ctx.Draws, Ref, Row);
  FRefRows[static_cast<size_t>(Column)] = Chosen;
  return Ref.Key->AppendValueAt(Chosen, Out);
}

bool TQuarnel::FillDrawTags(TRunContext& Ctx, const TColumnCache& Cache, int Column, UnicodeString& Value,
                            int64_t Row) {
  const TColumnTags& Tags = *Cache.Tags;
  const size_t Count = Tags.Draws.size();
  bool Null = false;
  size_t I = 0;
  while (I < Value.size() && static_cast<char16_t>(Value[I] - Tags.Base) >= Count) ++I;
  if (I == Value.size()) return false;
  UnicodeString& Out = FScratch2;
  Out.assign(Value, 0, I);
  // A tag repeated by a count can make a value many times longer than its pattern's text.
  const size_t Limit = Ctx.ValueLimit();
  for (; I < Value.size(); ++I) {
    const char16_t C = Value[I];
    const size_t K = static_cast<char16_t>(C - Tags.Base);
    if (K >= Count) {
      Out += C;
    } else if (Tags.Draws[K].Kind == TTagKind::tkNull) {
      if (DrawNull(Ctx.Draws, Tags.Draws[K])) Null = true;
    } else if (Tags.Draws[K].Kind == TTagKind::tkRef) {
      if (AppendRef(Ctx, Tags.Draws[K], Cache.WithFrom.empty() ? -1 : Cache.WithFrom[K], Column, Row, Out)) Null = true;
      if (Out.size() > Limit) RaiseValueTooLong(Limit);
    } else {
      AppendDrawnValue(Ctx.Draws, Tags.Draws[K], Out, Row);
      if (Out.size() > Limit) RaiseValueTooLong(Limit);
    }
  }
  Value.swap(Out);
  return Null;
}

std::unique_ptr<TQuarnel> TQuarnel::ForRun(const TQuarnel& Source) {
  auto Q = std::make_unique<TQuarnel>();
  Q->AssignRunSettings(Source);
  return Q;
}

void TQuarnel::SetAllowedPMacroses(TPMacrosIndexSet Value) { SetForColumns(FAllowedPMacroses, Value); }

void TQuarnel::SetFastTagPaths(bool Value) { SetForColumns(FFastTagPaths, Value); }

void TQuarnel::SetRotateRegExp(bool Value) { SetForColumns(FRotateRegExp, Value); }

void TQuarnel::AssignRunSettings(const TQuarnel& Source) {
  FMacroses->Assign(*Source.FMacroses);
  FRotates.clear();
  for (const auto& List : Source.FRotates) {
    FRotates.push_back(std::make_unique<TRotateList>(*List));
    FRotates.back()->SetUsed(0);
  }
  FAllowedPMacroses = Source.FAllowedPMacroses;
  FRotateRegExp = Source.FRotateRegExp;
  FFastTagPaths = Source.FFastTagPaths;
  SetPredefinedMacroses(Source.FPredefinedMacroses);
  SetRunSeed(Source.FRunSeed);
  FUniqueSpaces = Source.FUniqueSpaces;
  // A copied column's source remakes rows with state of its own: each worker has its own.
  SetKeySources(KeySourcesForWorker(Source.FKeySources));
  ResetColumnCache();
}

namespace {

// A == B for the short column lines compared on every row, in 8-byte steps without a call.
bool SameChars(const UnicodeString& A, const UnicodeString& B) {
  const size_t Bytes = A.size() * sizeof(char16_t);
  if (A.size() != B.size()) return false;
  if (Bytes < 8) return std::memcmp(A.data(), B.data(), Bytes) == 0;
  const char* PA = reinterpret_cast<const char*>(A.data());
  const char* PB = reinterpret_cast<const char*>(B.data());
  auto Word = [](const char* P) {
    uint64_t W;
    std::memcpy(&W, P, 8);
    return W;
  };
  uint64_t Diff = Word(PA + Bytes - 8) ^ Word(PB + Bytes - 8);  // the last 8 bytes, overlapping
  for (size_t I = 0; I + 8 < Bytes; I += 8) Diff |= Word(PA + I) ^ Word(PB + I);
  return Diff == 0;
}

}  // namespace

void TQuarnel::GenerateValues(TRunContext& Ctx, int64_t ARow, const TStrings& AColumns, TStrings& AValues,
                              bool AProcessMacroses) {
  const std::span<const UnicodeString> Values = GenerateRow(Ctx, ARow, AColumns, AProcessMacroses);
  const int N = static_cast<int>(Values.size());
  // The list gets exactly one value per column, as if emptied and refilled; strings already in
  // place are overwritten so that their buffers are reused.
  if (AValues.Count() == N && !AValues.Sorted()) {
    for (int I = 0; I < N; ++I) {
      AValues.Put(I, Values[static_cast<size_t>(I)]);
      if (AValues.Objects(I)) AValues.PutObject(I, nullptr);
    }
  } else {
    AValues.Clear();
    for (int I = 0; I < N; ++I) AValues.Add(Values[static_cast<size_t>(I)]);
  }
}

void TQuarnel::EnterRow(TRunContext& Ctx, int64_t ARow) const {
  CheckRow(ARow);
  // The row's own stream: any row is made again from the seed and its number alone.
  Ctx.Draws.EnterStream(static_cast<uint64_t>(ARow));
}

bool TQuarnel::AsciiPrograms(const TRunContext& Ctx, const TStrings& AColumns,
                             std::vector<const TCompiledPattern*>& Programs) const {
  Programs.clear();
  const auto N = static_cast<size_t>(AColumns.Count());
  if (!FPlainColumns || FRotateRegExp || FColumnsStamp != AColumns.ChangeStamp() ||
      FConventionsStamp != Ctx.ConventionsStamp() || FColumnCache.size() < N)
    return false;
  for (size_t I = 0; I < N; ++I) {
    const std::optional<TCompiledPattern>& Compiled = FColumnCache[I].Compiled;
    if (!Compiled || Compiled->AsciiMax() > Ctx.ValueLimit()) {
      Programs.clear();
      return false;
    }
    Programs.push_back(&*Compiled);
  }
  return true;
}

bool TQuarnel::ByteColumns(const TRunContext& Ctx, const TStrings& AColumns,
                           std::vector<const TCompiledPattern*>& Programs) const {
  Programs.clear();
  const auto N = static_cast<size_t>(AColumns.Count());
  if (FRotateRegExp || !FRotates.empty() || FColumnsStamp != AColumns.ChangeStamp() ||
      FConventionsStamp != Ctx.ConventionsStamp() || FColumnCache.size() < N)
    return false;
  std::vector<uint8_t> Searched(N);
  for (const int I : FTagColumns) Searched[static_cast<size_t>(I)] = 1;
  bool Any = false;
  for (size_t I = 0; I < N; ++I) {
    const TColumnCache& Cache = FColumnCache[I];
    const TColumnTags* Tags = Cache.Tags.get();
    const TCompiledPattern* Program = nullptr;
    if (Tags) {
      // Only tags known to read no value of another column: a unique tag, or predefined tags as
      // written and nothing else.
      if (!Tags->Unique && (!Tags->Draws.empty() || Tags->Presets.empty())) return false;
    } else if (Searched[I]) {
      return false;  // its value is searched for tags, which may copy another column's
    } else if (Cache.Compiled && Cache.Compiled->AsciiMax() <= Ctx.ValueLimit()) {
      Program = &*Cache.Compiled;
      Any = true;
    }
    Programs.push_back(Program);
  }
  if (!Any) Programs.clear();
  return Any;
}

std::span<const UnicodeString> TQuarnel::GenerateRowBytes(TRunContext& Ctx, int64_t ARow, const TStrings& AColumns,
                                                          char* const* Slots, char** Ends) {
  struct TSlotsSet {
    TQuarnel& Q;
    ~TSlotsSet() {
      Q.FByteSlots = nullptr;
      Q.FByteEnds = nullptr;
    }
  } Set{*this};
  FByteSlots = Slots;
  FByteEnds = Ends;
  return GenerateRow(Ctx, ARow, AColumns, false);
}

std::span<const UnicodeString> TQuarnel::GenerateRow(TRunContext& Ctx, int64_t ARow, const TStrings& AColumns,
                                                     bool AProcessMacroses) {
  EnterRow(Ctx, ARow);
  UseConventionsOf(Ctx);
  const int N = AColumns.Count();
  if (FColumnCache.size() < static_cast<size_t>(N)) FColumnCache.resize(static_cast<size_t>(N));
  if (FValues.size() < static_cast<size_t>(N)) FValues.resize(static_cast<size_t>(N));
  if (FNulls.size() < static_cast<size_t>(N)) FNulls.resize(static_cast<size_t>(N));
  if (FRefRows.size() < static_cast<size_t>(N)) FRefRows.resize(static_cast<size_t>(N));
  uint8_t* const Nulls = FNulls.data();
  TColumnCache* const Caches = FColumnCache.data();
  UnicodeString* const Values = FValues.data();
  // Tags put into the pattern change it from row to row; otherwise the line itself names the program.
  const bool PatternFromLine = !AProcessMacroses && !FRotateRegExp;
  // Rotate lines put into a value may bring "%" that its pattern cannot make.
  const bool RotatesInValues = !FRotateRegExp && !FRotates.empty();
  // The same lines as at the end of the last call: every program is known to fit its line.
  const uint64_t Stamp = AColumns.ChangeStamp();
  const bool KnownLines = PatternFromLine && Stamp == FColumnsStamp;
  if (KnownLines && FPlainColumns && !FByteSlots) [[likely]] {
    // Nothing but the patterns: no tag, no rotate line, no NULL.
    for (int I = 0; I < N; ++I) {
      UnicodeString& V = Values[I];
      V.clear();
      try {
        Caches[I].Compiled->Generate(Ctx, V);
      } catch (const EValueTooLong&) {
        RaiseColumnTooLong(Ctx, AColumns, I, ARow);
      }
    }
    return std::span<const UnicodeString>(FValues.data(), static_cast<size_t>(N));
  }
  FColumnsStamp = 0;
  FPlainColumns = false;
  // The check before a run has passed every column; a pattern that rotate lines change row by row
  // can still fail here.
  // Compiles column Index from Pattern, or (Pattern null) finds again the columns its with=
  // references name, which may stand elsewhere now.
  const auto Compile = [this, &Ctx, &AColumns](int Index, const UnicodeString* Pattern, TColumnCache& Cache) {
    const UnicodeStringView Name = ColumnLineName(AColumns[Index]);
    try {
      if (Pattern) CompileColumn(Ctx, Name, *Pattern, Cache);
      ResolveWith(AColumns, Index, Cache);
      ResolveComputed(AColumns, Index, Cache);
    } catch (const EColumnError& E) {
      throw EColumnError(u"Column \"" + UnicodeString(Name) + u"\": " + E.Message());
    }
  };

  // The columns whose values may hold predefined tags, known with the lines.
  if (!KnownLines) FTagColumns.clear();
  for (int I = 0; I < N; ++I) {
    if (FByteSlots && FByteSlots[I] && KnownLines) {
      // Written as bytes for the caller; no tag reads the value, which stays empty.
      Values[I].clear();
      Nulls[I] = 0;
      FByteEnds[I] = Caches[I].Compiled->GenerateAscii(Ctx.Draws, FByteSlots[I]);
      continue;
    }
    const UnicodeString& Line = AColumns[I];
    TColumnCache& Cache = Caches[I];
    if (KnownLines) {
      // nothing to check
    } else if (PatternFromLine) {
      if (!Cache.FromLine || !SameChars(Cache.Line, Line)) {
        Cache.FromLine = false;
        const UnicodeString Pattern(ColumnLineValue(Line));
        Compile(I, &Pattern, Cache);
        Cache.Line = Line;
        Cache.FromLine = true;
      } else if (Cache.Tags && (Cache.Tags->With || Cache.Tags->Computed)) {
        Compile(I, nullptr, Cache);
      }
    } else {
      FPattern.assign(ColumnLineValue(Line));
      if (AProcessMacroses) ProcessMacroses(FPattern);
      if (FRotateRegExp) ProcessRotates(FPattern, true);
      if (!Cache.Compiled || Cache.FromLine || Cache.Source != FPattern) {
        Compile(I, &FPattern, Cache);
        Cache.Source = FPattern;
      } else if (Cache.Tags && (Cache.Tags->With || Cache.Tags->Computed)) {
        Compile(I, nullptr, Cache);
      }
      Cache.FromLine = false;
    }
    if (!KnownLines && !Cache.Unique &&
        (RotatesInValues || Cache.MayHavePercent ||
         (Cache.Tags && (!Cache.Tags->Presets.empty() || Cache.Tags->Computed))))
      FTagColumns.push_back(I);
    UnicodeString& V = Values[I];
    V.clear();
    Nulls[I] = 0;
    try {
      if (const TColumnTags* Tags = Cache.Tags.get()) [[unlikely]] {
        if (Tags->Refs) FRefRows[static_cast<size_t>(I)] = 0;
        if (Tags->Computed) continue;  // made once the columns before it are final
        if (Tags->Unique) {
          // A function of the row alone: no draws, no other tag.
          Tags->Unique->AppendValueAt(static_cast<uint64_t>(ARow - 1), V);
          continue;
        }
        if (Tags->Single && Tags->Refs) {
          if (AppendRef(Ctx, Tags->Draws[0], Cache.WithFrom.empty() ? -1 : Cache.WithFrom[0], I, ARow, V)) {
            V.clear();
            Nulls[I] = 1;
            continue;
          }
        } else if (Tags->Single) {
          AppendDrawnValue(Ctx.Draws, Tags->Draws[0], V, ARow);
        } else if (Tags->PresetSingle) {
          // written with the predefined tags
        } else {
          Cache.Compiled->Generate(Ctx, V);
          if (!Tags->Draws.empty() && FillDrawTags(Ctx, Cache, I, V, ARow)) {
            // NULL: an empty text for the columns that refer to it, and no tag of its own.
            V.clear();
            Nulls[I] = 1;
            continue;
          }
        }
      } else {
        Cache.Compiled->Generate(Ctx, V);
      }
      if (RotatesInValues) {
        ProcessRotates(V, false);
        if (V.size() > Ctx.ValueLimit()) RaiseValueTooLong(Ctx.ValueLimit());
      }
    } catch (const EValueTooLong&) {
      RaiseColumnTooLong(Ctx, AColumns, I, ARow);
    }
  }
  if (PatternFromLine) {
    FColumnsStamp = Stamp;
    FPlainColumns = !RotatesInValues && FTagColumns.empty() &&
                    std::none_of(Caches, Caches + N, [](const TColumnCache& C) { return C.Tags != nullptr; });
  }

  if (FPredefinedMacroses) {
    const TValuesView View{&FValues, N, nullptr};
    // Columns whose tags went back to their text, for a column before them that copies them in.
    if (FRestored.size() < static_cast<size_t>(N)) FRestored.resize(static_cast<size_t>(N));
    uint8_t* const Restored = FRestored.data();
    bool AnyRestored = false;
    for (const int I : FTagColumns) {
      UnicodeString& V = Values[I];
      if (Nulls[I]) continue;
      try {
        const TColumnTags* Tags = Caches[I].Tags.get();
        if (Tags && Tags->Computed) {
          Nulls[I] = AppendComputedValue(Ctx.Draws, *Tags->Computed, Caches[I].ComputeFrom.data(), Values, Nulls,
                                         Ctx.FixedFormats().TimeSeparator, V);
          continue;
        }
        if (Tags && !Tags->Presets.empty() && !(AnyRestored && Restored[I])) {
          FillPresetTags(Ctx, *Tags, V, ARow);
          continue;
        }
        // Every predefined tag starts with "%%"; a value whose pattern cannot make "%" is not searched.
        if (!(RotatesInValues || Caches[I].MayHavePercent || (AnyRestored && Restored[I])) || V.find(u"%%") == npos)
          continue;
        if (V.find(u"%%=") != npos || PosText(FieldTag.Tag, V) != npos) {
          // A later column copied in (whole or a field of it) before its tags are filled holds
          // their text, as it would without the marks: it goes back to that text and is filled
          // the general way.
          for (int J = I + 1; J < N; ++J) {
            const TColumnTags* Later = Caches[J].Tags.get();
            if (!Later || Later->Presets.empty() || Nulls[J] || (AnyRestored && Restored[J])) continue;
            if (!AnyRestored) std::memset(Restored, 0, static_cast<size_t>(N));
            AnyRestored = true;
            Restored[J] = 1;
            try {
              RestorePresetText(Ctx, *Later, Values[J]);
            } catch (const EValueTooLong&) {
              RaiseColumnTooLong(Ctx, AColumns, J, ARow);
            }
          }
        }
        ProcessPredefinedMacroses(Ctx, V, &AColumns, FRowFmtStngs, View, ARow);
      } catch (const EValueTooLong&) {
        RaiseColumnTooLong(Ctx, AColumns, I, ARow);
      }
    }
  }
  return std::span<const UnicodeString>(FValues.data(), static_cast<size_t>(N));
}

void TQuarnel::GenerateValue(TRunContext& Ctx, const UnicodeString& APattern, bool /*ARegExp*/, UnicodeString& AValue,
                             int64_t ARow, const TStrings* AColumns, const TStrings* AValues, bool AProcessMacroses) {
  CheckRow(ARow);
  AValue = APattern;
  if (AProcessMacroses) ProcessMacroses(Ctx, AValue);
  ProcessRotates(AValue, FRotateRegExp);
  ProcessGroups(Ctx, AValue);
  if (FPredefinedMacroses) {
    TFormatSettings Copy = Ctx.Formats();
    ProcessPredefinedMacroses(Ctx, AValue, AColumns, Copy, TValuesView{nullptr, 0, AValues}, ARow);
  }
}

}  // namespace quarnel
