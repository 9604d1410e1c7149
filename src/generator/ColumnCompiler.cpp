// Compiling a column: its value tags read once, their places marked for the pattern engine, and
// the checks of a run's columns before it starts.
#include <algorithm>
#include <cstring>

#include "generator/ColumnTags.h"
#include "platform/SysUtils.h"

namespace quarnel {

namespace {

constexpr size_t npos = UnicodeString::npos;

// The character codes that stand for a column's drawn tags in its pattern: Count codes from the
// first candidate range that the rest of the pattern cannot make (noncharacters first, then the
// private use area). 0 when there are none.
char16_t PlaceholderBase(const TCompiledPattern& Probe, size_t Count) {
  const std::pair<char16_t, char16_t> Ranges[] = {{0xFDD0, 0xFDEF}, {0xE000, 0xF8FF}};
  for (const auto& [First, Last] : Ranges) {
    size_t Free = 0;
    for (uint32_t C = First; C <= Last; ++C) {
      Free = Probe.CanProduce(static_cast<char16_t>(C)) ? 0 : Free + 1;
      if (Free == Count) return static_cast<char16_t>(C + 1 - Count);
    }
  }
  return 0;
}

// Reads one drawn tag standing at Text into S.
void AddDrawnTag(const TTagDef& Def, UnicodeStringView Text, UnicodeStringView Args, TScannedTags& S,
                 const TKeySources* Keys) {
  try {
    S.Draws.push_back(ReadTagArgs(Def, Args, Keys));
  } catch (const EColumnError& E) {
    throw EColumnError(UnicodeString(Text) + u": " + E.Message());
  }
  S.Pieces.push_back({TScannedTags::TPiece::pkDraw, Text, S.Draws.size() - 1});
}

void AddComputed(const TTagDef& Def, UnicodeStringView Text, UnicodeStringView Args, TScannedTags& S) {
  try {
    S.Computed.push_back(ReadComputedTag(Def.Kind, Text, Args));
  } catch (const EColumnError& E) {
    throw EColumnError(UnicodeString(Text) + u": " + E.Message());
  }
}

void AddField(UnicodeStringView Text, UnicodeStringView Args, TScannedTags& S) {
  try {
    S.Fields.push_back(ReadTagArgs(TagDef(TTagKind::tkField), Args).Texts[0]);
  } catch (const EColumnError& E) {
    throw EColumnError(UnicodeString(Text) + u": " + E.Message());
  }
}

// A text tag: its text goes into the value as written, but for the drawn tags in a transform's
// argument, which are drawn where they stand as anywhere else.
void ScanTextTag(UnicodeStringView Pattern, const TFoundTag& Tag, TScannedTags& S, const TKeySources* Keys) {
  const UnicodeStringView Text = Pattern.substr(Tag.Begin, Tag.End - Tag.Begin);
  if (Tag.Def->Kind == TTagKind::tkField) {
    AddField(Text, Tag.Args, S);
    S.Pieces.push_back({TScannedTags::TPiece::pkLiteral, Text});
    return;
  }
  S.Ascii = S.Ascii || Tag.Def->Kind == TTagKind::tkAscii;
  const size_t ArgsEnd = Tag.End - 2;
  size_t Literal = Tag.Begin;
  size_t Depth = 1;
  for (size_t I = Pattern.find(u'%', Tag.Args.data() - Pattern.data()); I < ArgsEnd; I = Pattern.find(u'%', I)) {
    const TPercentToken T = NextPercentToken(Pattern, I, Depth);
    if (T.Kind == TPercentToken::ptOpen) {
      ++Depth;
      S.Ascii = S.Ascii || T.Def->Kind == TTagKind::tkAscii;
    } else if (T.Kind == TPercentToken::ptClose) {
      --Depth;
    } else if (T.Kind == TPercentToken::ptTag && T.Def) {
      const UnicodeStringView Inner = Pattern.substr(I, T.End - I);
      if (T.Def->Stage == TTagStage::tsDraw) {
        S.Pieces.push_back({TScannedTags::TPiece::pkLiteral, Pattern.substr(Literal, I - Literal)});
        AddDrawnTag(*T.Def, Inner, T.Args, S, Keys);
        Literal = T.End;
      } else if (T.Def->Stage == TTagStage::tsColumn) {
        S.Unique = true;
      } else if (T.Def->Kind == TTagKind::tkField) {
        AddField(Inner, T.Args, S);
      } else if (T.Def->Stage == TTagStage::tsComputed) {
        AddComputed(*T.Def, Inner, T.Args, S);
      }
    }
    I = T.End;
  }
  S.Pieces.push_back({TScannedTags::TPiece::pkLiteral, Pattern.substr(Literal, Tag.End - Literal)});
}

}  // namespace

bool ScanValueTags(const UnicodeString& Pattern, TScannedTags& S, const TKeySources* Keys) {
  TFoundTag Tag;
  size_t From = 0;
  if (!FindValueTag(Pattern, 0, Tag)) return false;
  do {
    const TTagDef& Def = *Tag.Def;
    const UnicodeStringView Text = UnicodeStringView(Pattern).substr(Tag.Begin, Tag.End - Tag.Begin);
    S.Pieces.push_back({TScannedTags::TPiece::pkPattern, UnicodeStringView(Pattern).substr(From, Tag.Begin - From)});
    S.Rest.append(Pattern, From, Tag.Begin - From);
    if (Def.Stage == TTagStage::tsColumn) {
      S.Unique = true;
    } else {
      if (S.Other.empty()) S.Other = UnicodeString(Text);
      S.Rest += Text;
      if (Def.Stage == TTagStage::tsDraw) {
        AddDrawnTag(Def, Text, Tag.Args, S, Keys);
      } else if (Def.Stage == TTagStage::tsText) {
        ScanTextTag(Pattern, Tag, S, Keys);
      } else {
        if (Def.Stage == TTagStage::tsComputed) AddComputed(Def, Text, Tag.Args, S);
        S.Pieces.push_back({TScannedTags::TPiece::pkLiteral, Text});
      }
    }
    From = Tag.End;
  } while (FindValueTag(Pattern, From, Tag));
  S.Pieces.push_back({TScannedTags::TPiece::pkPattern, UnicodeStringView(Pattern).substr(From)});
  S.Rest.append(Pattern, From, npos);
  S.Probe = AssemblePattern(S, [](size_t) { return u'a'; });
  return true;
}

namespace {

// Marks the places of P[Begin, End) where a character stands for itself once, as an item of its
// own: no escape, class, ".", count or "|" between alternatives. A text made only of such places
// comes out of the engine as written, each time its group is made, and one character standing in
// its place comes out where it would.
void MarkPlainPlaces(UnicodeStringView P, size_t Begin, size_t End, std::vector<uint8_t>& Plain) {
  const auto Width = [&](size_t I) {
    return P[I] >= 0xD800 && P[I] <= 0xDBFF && I + 1 < End && P[I + 1] >= 0xDC00 && P[I + 1] <= 0xDFFF ? size_t(2)
                                                                                                       : size_t(1);
  };
  size_t I = Begin;
  while (I < End) {
    const size_t Atom = I;
    bool Char = false;
    const char16_t C = P[I];
    if (C == u'\\') {
      I += I + 1 < End ? 1 + Width(I + 1) : 1;
    } else if (C == u'(') {
      size_t J = I + 1;
      for (int Depth = 1; J < End; ++J) {
        if (P[J] == u'(') ++Depth;
        if (P[J] == u')' && --Depth == 0) break;
      }
      if (J >= End) return;  // the rest is lost
      if (J > I + 1) MarkPlainPlaces(P, I + 1, J, Plain);
      I = J + 1;
    } else if (C == u'[') {
      const size_t J = P.substr(0, End).find(u']', I + 1);
      if (J == npos) return;
      I = J + 1;
    } else if (C == u'.') {
      I += 1;
    } else {
      Char = Width(I) == 1;
      I += Width(I);
    }
    if (I < End && P[I] == u'?') {
      Char = false;
      I += 1;
    } else if (I < End && P[I] == u'{') {
      const size_t J = P.substr(0, End).find(u'}', I + 1);
      if (J == npos) return;
      Char = false;
      I = J + 1;
    }
    if (Char) Plain[Atom] = 1;
    if (I < End && P[I] == u'|') I += 1;
  }
}

// The codes that stand for a column's drawn tags, and then for its predefined tags, while the
// places of the predefined tags are found: surrogates, so a pattern holding none can take them.
constexpr char16_t DrawnMark = 0xD800;
constexpr char16_t PresetMark = 0xDC00;
constexpr size_t MarkCount = 0x400;

bool IsMark(char16_t C) { return C >= DrawnMark && C < PresetMark + MarkCount; }

// Marks a column's tags that hold references, and references that take another column's row.
template <typename T>
void MarkRefs(T& Tags) {
  for (const TTagArgs& A : Tags.Draws)
    if (A.Kind == TTagKind::tkRef) {
      Tags.Refs = true;
      Tags.With = Tags.With || !A.With.empty();
    }
}

}  // namespace

void TQuarnel::CompileColumn(const TRunContext& Ctx, UnicodeStringView Name, const UnicodeString& Pattern,
                             TColumnCache& Cache) {
  Cache.Tags.reset();
  Cache.Unique = false;
  Cache.Compiled.reset();
  TScannedTags Scan;
  static const TKeySources NoKeys;
  const bool ValueTags = FPredefinedMacroses && ScanValueTags(Pattern, Scan, FKeySources ? FKeySources.get() : &NoKeys);
  if (!Scan.Computed.empty() && !Scan.Unique) {
    CompileComputed(Scan, Cache);
    return;
  }
  if (FPredefinedMacroses && !Scan.Unique && CompilePresets(Ctx, Pattern, Scan, Cache)) return;
  if (!ValueTags) {
    Cache.Compiled.emplace(Pattern);
    Cache.MayHavePercent = Cache.Compiled->CanProduce(u'%');
    return;
  }
  // The drawn tags are cut out of the pattern, a placeholder code in the place of each; the
  // check tags stay in it as text, the text tags as escaped text; a unique tag marks the column.
  if (Scan.Ascii) {
    UnicodeString Why;
    if (!TAsciiTransliterator::Available(Why)) throw EColumnError(u"%%ASCII:…%%: " + Why);
  }
  auto Tags = std::make_shared<TColumnTags>();
  Tags->Draws = std::move(Scan.Draws);
  const size_t DrawCount = Tags->Draws.size();
  UnicodeString& Rest = Scan.Rest;
  UnicodeString& Other = Scan.Other;

  if (Scan.Unique) {
    if (Other.empty()) {
      // Any of the ten predefined tags.
      for (const TPMacroTag& T : PMacroTags)
        if (PosText(T.Tag, Rest) != npos) {
          const size_t At = PosText(T.Tag, Rest);
          const size_t Close = T.HasArgs ? Rest.find(u"%%", At + T.Tag.size()) : npos;
          Other = Rest.substr(At, Close == npos ? T.Tag.size() : Close + 2 - At);
          break;
        }
    }
    if (!Other.empty()) throw EColumnError(u"%%UNIQUE%% takes no other tag: " + Other);
    // A pattern that changes from row to row (rotate lines put in) must not fill memory.
    if (FUniqueSpaces.size() >= 64 && !FUniqueSpaces.count(Rest)) FUniqueSpaces.clear();
    std::shared_ptr<const TUniqueSpace>& Space = FUniqueSpaces[Rest];
    if (!Space) {
      try {
        Space = std::make_shared<const TUniqueSpace>(Rest);
      } catch (const EColumnError&) {
        FUniqueSpaces.erase(Rest);
        throw;
      }
    }
    Tags->Unique.emplace(Space, UniqueColumnKey(FRunSeed, Name));
    Cache.Compiled.emplace(UnicodeString());
    Cache.MayHavePercent = false;
    Cache.Unique = true;
    Cache.Tags = std::move(Tags);
    return;
  }

  if (DrawCount > 0) {
    const TCompiledPattern ProbeProgram(Scan.Probe);
    Tags->Base = PlaceholderBase(ProbeProgram, DrawCount);
    if (Tags->Base == 0) throw EColumnError(u"holds too many tags");
  }
  const char16_t Base = Tags->Base;
  const UnicodeString Marked = AssemblePattern(Scan, [Base](size_t I) { return static_cast<char16_t>(Base + I); });
  Tags->Single = DrawCount == 1 && Marked.size() == 1 && Tags->Draws[0].Kind != TTagKind::tkNull;
  MarkRefs(*Tags);
  Cache.Compiled.emplace(Marked);
  Cache.MayHavePercent = Cache.Compiled->CanProduce(u'%');
  if (DrawCount > 0) Cache.Tags = std::move(Tags);
}

void TQuarnel::CompileComputed(TScannedTags& Scan, TColumnCache& Cache) {
  TComputedTag& Tag = Scan.Computed[0];
  // Its value is made after the other tags: text or tags beside it would have no turn.
  const bool Whole = Scan.Computed.size() == 1 && Scan.Draws.empty() && Scan.Pieces.size() == 3 &&
                     Scan.Pieces[0].Text.empty() && Scan.Pieces[1].Text == Tag.Text && Scan.Pieces[2].Text.empty();
  if (!Whole)
    throw EColumnError(Tag.Text + u": must be the whole pattern of its column (a later column may copy it in with %%=Name%%)");
  auto Tags = std::make_shared<TColumnTags>();
  Tags->Computed = std::move(Tag);
  Cache.Compiled.emplace(UnicodeString());
  Cache.MayHavePercent = false;
  Cache.Tags = std::move(Tags);
}

namespace {

// The first column named Name, or -1.
int ColumnIndex(const TStrings& AColumns, UnicodeStringView Name) {
  for (int J = 0; J < AColumns.Count(); ++J)
    if (AnsiSameText(ColumnLineName(AColumns[J]), Name)) return J;
  return -1;
}

}  // namespace

void TQuarnel::ResolveComputed(const TStrings& AColumns, int Index, TColumnCache& Cache) {
  Cache.ComputeFrom.clear();
  const TColumnTags* Tags = Cache.Tags.get();
  if (!Tags || !Tags->Computed) return;
  for (const UnicodeString& Name : Tags->Computed->Names) {
    const int From = ColumnIndex(AColumns, Name);
    const UnicodeString Tag = Tags->Computed->Text + u": ";
    if (From < 0 || From == Index) throw EColumnError(Tag + u"there is no other column \"" + Name + u"\"");
    if (From > Index) throw EColumnError(Tag + u"the column \"" + Name + u"\" comes after this one");
    Cache.ComputeFrom.push_back(From);
  }
}

void TQuarnel::ResolveWith(const TStrings& AColumns, int Index, TColumnCache& Cache) {
  Cache.WithFrom.clear();
  const TColumnTags* Tags = Cache.Tags.get();
  if (!Tags || !Tags->With) return;
  Cache.WithFrom.assign(Tags->Draws.size(), -1);
  for (size_t K = 0; K < Tags->Draws.size(); ++K) {
    const TTagArgs& A = Tags->Draws[K];
    if (A.Kind != TTagKind::tkRef || A.With.empty()) continue;
    const UnicodeString Tag = u"%%REF:" + A.Texts[0] + u"." + A.Texts[1] + u",with=" + A.With + u"%%: ";
    const int From = ColumnIndex(AColumns, A.With);
    if (From < 0 || From == Index) throw EColumnError(Tag + u"there is no other column \"" + A.With + u"\"");
    if (From > Index) throw EColumnError(Tag + u"the column \"" + A.With + u"\" comes after this one");
    // The column it names makes one reference to the same table in every row it makes one.
    TScannedTags Scan;
    try {
      ScanValueTags(UnicodeString(ColumnLineValue(AColumns[From])), Scan);
    } catch (const EColumnError&) {
    }
    int Refs = 0;
    bool Same = false;
    for (const TTagArgs& D : Scan.Draws)
      if (D.Kind == TTagKind::tkRef) {
        ++Refs;
        Same = AnsiSameText(D.Texts[0], A.Texts[0]);
      }
    if (Refs != 1 || !Same)
      throw EColumnError(Tag + u"the column \"" + A.With + u"\" holds " +
                         (Refs > 1 ? UnicodeString(u"more than one reference") : u"no reference to " + A.Texts[0]));
    Cache.WithFrom[K] = From;
  }
}

bool TQuarnel::CompilePresets(const TRunContext& Ctx, const UnicodeString& Pattern, TScannedTags& Scan,
                              TColumnCache& Cache) {
  // Rotate lines put into values may bring tags of their own; a value with a column copied in
  // needs that column's value as it stands; the time separator must not make tags.
  if (!FFastTagPaths || (!FRotateRegExp && !FRotates.empty()) || Ctx.FixedFormats().TimeSeparator == u'%')
    return false;
  if (Pattern.find(u"%%") == npos) return false;
  for (char16_t C : Pattern)
    if (C >= 0xD800 && C <= 0xDFFF) return false;
  // Check tags and text tags (copied fields, transforms) are the general path's.
  for (const TScannedTags::TPiece& Piece : Scan.Pieces)
    if (Piece.Kind == TScannedTags::TPiece::pkLiteral) return false;
  const size_t DrawCount = Scan.Draws.size();
  if (DrawCount >= MarkCount) return false;
  for (const TTagArgs& A : Scan.Draws)
    if (TagCanProduce(A, u'%')) return false;
  // The pattern with a mark for each drawn tag, as the value holds the drawn text when the
  // predefined tags are looked for.
  UnicodeString S = Scan.Pieces.empty()
                        ? Pattern
                        : AssemblePattern(Scan, [](size_t I) { return static_cast<char16_t>(DrawnMark + I); });
  std::vector<uint8_t> Plain(S.size(), 0);
  MarkPlainPlaces(S, 0, S.size(), Plain);
  // The tags found as the value is searched for them, kind by kind, each replaced by a mark: the
  // text filled in for one never holds a "%", so it can neither make nor hide a later one.
  std::vector<TPresetTag> Presets;
  for (int K = 0; K < PMacrosIndexCount; ++K) {
    const auto Index = static_cast<TPMacrosIndex>(K);
    if (!FAllowedPMacroses.Contains(Index)) continue;
    const TPMacroTag& Tag = PMacroTags[static_cast<size_t>(K)];
    for (size_t Pos = PosText(Tag.Tag, S, 0); Pos != npos; Pos = PosText(Tag.Tag, S, Pos + 1)) {
      size_t End = Pos + Tag.Tag.size();
      UnicodeStringView Args;
      if (Tag.HasArgs) {
        const size_t Close = S.find(u"%%", End);
        if (Close == npos) return false;
        Args = UnicodeStringView(S).substr(End, Close - End);
        End = Close + 2;
      }
      if (Index == pmiColumn || Presets.size() >= MarkCount) return false;
      if (std::find(Plain.begin() + Pos, Plain.begin() + End, 0) != Plain.begin() + End) return false;
      for (char16_t C : Args)
        if (IsMark(C) || C == u'%') return false;
      Presets.push_back(ReadPresetTag(Index, UnicodeStringView(S).substr(Pos, End - Pos), Args, Ctx.Formats()));
      S.replace(Pos, End - Pos, 1, static_cast<char16_t>(PresetMark + Presets.size() - 1));
      Plain.erase(Plain.begin() + Pos + 1, Plain.begin() + End);
    }
  }
  // Any "%" left (a check tag, a tag not allowed, a lone one) is the general path's.
  if (Presets.empty() || S.find(u'%') != npos) return false;

  UnicodeString Probe = S;
  for (char16_t& C : Probe)
    if (IsMark(C)) C = u'a';
  const size_t Count = DrawCount + Presets.size();
  const TCompiledPattern ProbeProgram(Probe);
  if (ProbeProgram.CanProduce(u'%')) return false;
  const char16_t Base = PlaceholderBase(ProbeProgram, Count);
  if (Base == 0) return false;
  for (const TTagArgs& A : Scan.Draws)
    for (size_t K = DrawCount; K < Count; ++K)
      if (TagCanProduce(A, static_cast<char16_t>(Base + K))) return false;
  for (char16_t& C : S)
    if (IsMark(C)) C = static_cast<char16_t>(Base + (C >= PresetMark ? DrawCount + (C - PresetMark) : C - DrawnMark));

  auto Tags = std::make_shared<TColumnTags>();
  Tags->Draws = std::move(Scan.Draws);
  Tags->Base = Base;
  Tags->Presets = std::move(Presets);
  for (int K = 0; K < PMacrosIndexCount; ++K)
    for (const TPresetTag& T : Tags->Presets)
      if (T.Index == K) {
        Tags->PresetKinds.push_back(T.Index);
        break;
      }
  Tags->PresetSingle = S.size() == 1 && Tags->Draws.empty();
  MarkRefs(*Tags);
  Cache.Compiled.emplace(S);
  Cache.MayHavePercent = false;
  Cache.Tags = std::move(Tags);
  return true;
}

namespace {

// A field of a column that does not exist would be empty on every row: a mistyped name. What
// keeps the column from running, or an empty text.
UnicodeString MissingField(const UnicodeString& Pattern, const TStrings& AColumns) {
  TScannedTags Scan;
  ScanValueTags(Pattern, Scan);
  for (const UnicodeString& Field : Scan.Fields) {
    if (ColumnIndex(AColumns, Field) < 0) return u"%%FIELD:" + Field + u",…%%: there is no column \"" + Field + u"\"";
  }
  return UnicodeString();
}

// Visits the name of each column reference "%%=Name%%" of Pattern as written; names the engine or
// a rotate line may make are not visited.
template <typename F>
void ForEachColumnReference(UnicodeStringView Pattern, F&& Visit) {
  const UnicodeStringView Tag = PMacroTags[pmiColumn].Tag;
  for (size_t At = PosText(Tag, Pattern, 0); At != npos; At = PosText(Tag, Pattern, At + Tag.size())) {
    const size_t Close = Pattern.find(u"%%", At + Tag.size());
    if (Close == npos) break;
    const UnicodeStringView Name = Pattern.substr(At + Tag.size(), Close - At - Tag.size());
    if (Name.empty() || Name.find_first_of(PatternSpecials) != npos || Name.find(u'%') != npos) continue;
    if (!Visit(Name)) return;
  }
}

// A column reference "%%=Name%%" to a column that does not exist would be empty on every row: a
// mistyped name. Names a rotate line makes are not judged.
UnicodeString MissingColumn(UnicodeStringView Pattern, const TStrings& AColumns, const TStrings& ARotates) {
  UnicodeString What;
  ForEachColumnReference(Pattern, [&](UnicodeStringView Name) {
    bool Made = false;
    for (int R = 0; R < ARotates.Count() && !Made; ++R)
      Made = !ColumnLineName(ARotates[R]).empty() && PosText(ColumnLineName(ARotates[R]), Name) != npos;
    if (!Made && ColumnIndex(AColumns, Name) < 0)
      What = u"%%=" + UnicodeString(Name) + u"%%: there is no column \"" + UnicodeString(Name) + u"\"";
    return What.empty();
  });
  return What;
}

// A computed column has no value before its turn: a column before it that copies it in (whole or
// a field of it) would copy nothing.
UnicodeString CopiesLaterComputed(const UnicodeString& Pattern, const TStrings& AColumns, int Index, bool References) {
  const auto Later = [&](UnicodeStringView Name) {
    const int J = ColumnIndex(AColumns, Name);
    if (J <= Index) return false;
    TScannedTags Scan;
    try {
      ScanValueTags(UnicodeString(ColumnLineValue(AColumns[J])), Scan);
    } catch (const EColumnError&) {
    }
    return !Scan.Computed.empty();
  };
  const auto Refuse = [](UnicodeStringView Tag, UnicodeStringView Name) {
    return UnicodeString(Tag) + u": the column \"" + UnicodeString(Name) +
           u"\" is computed after this one; copy it in a column after it";
  };
  UnicodeString What;
  if (References)
    ForEachColumnReference(Pattern, [&](UnicodeStringView Name) {
      if (Later(Name)) What = Refuse(u"%%=" + UnicodeString(Name) + u"%%", Name);
      return What.empty();
    });
  if (!What.empty() || PosText(FieldTag.Tag, Pattern) == npos) return What;
  TScannedTags Scan;
  ScanValueTags(Pattern, Scan);
  for (const UnicodeString& Field : Scan.Fields)
    if (Later(Field)) return Refuse(u"%%FIELD:" + Field + u",…%%", Field);
  return What;
}

}  // namespace

std::vector<UnicodeString> TQuarnel::CheckColumns(const TRunContext& Ctx, const TStrings& AColumns, int64_t ARows,
                                                  const TStrings& ARotates) {
  std::vector<UnicodeString> Found(static_cast<size_t>(AColumns.Count()));
  for (int I = 0; I < AColumns.Count(); ++I) {
    UnicodeString& What = Found[static_cast<size_t>(I)];
    const UnicodeString Pattern(ColumnLineValue(AColumns[I]));
    TColumnCache Cache;
    try {
      CompileColumn(Ctx, ColumnLineName(AColumns[I]), Pattern, Cache);
      ResolveWith(AColumns, I, Cache);
      ResolveComputed(AColumns, I, Cache);
    } catch (const EColumnError& E) {
      What = E.Message();
      continue;
    }
    if (FPredefinedMacroses && PosText(FieldTag.Tag, Pattern) != npos) What = MissingField(Pattern, AColumns);
    if (FPredefinedMacroses && What.empty() && FAllowedPMacroses.Contains(pmiColumn))
      What = MissingColumn(Pattern, AColumns, ARotates);
    if (FPredefinedMacroses && What.empty())
      What = CopiesLaterComputed(Pattern, AColumns, I, FAllowedPMacroses.Contains(pmiColumn));
    if (!Cache.Unique) continue;
    const TUniqueSpace& Space = Cache.Tags->Unique->Space();
    for (int R = 0; R < ARotates.Count() && What.empty(); ++R) {
      const UnicodeStringView Tag = ColumnLineName(ARotates[R]);
      if (!Tag.empty() && PosText(Tag, Pattern) != npos) What = u"%%UNIQUE%% takes no other tag: " + UnicodeString(Tag);
    }
    if (What.empty() && ARows > 0 && Space.FewerThan(static_cast<uint64_t>(ARows)))
      What = StringReplaceAll(Pattern, u"%%UNIQUE%%", u"", true) + u" has " + Space.Count().ToText() +
             u" distinct values, fewer than the " + Format(u"%d", {ARows}) + u" rows";
  }
  return Found;
}

UnicodeString PatternAsEngineReads(const UnicodeString& Pattern, std::vector<TStandIn>* StandIns) {
  TScannedTags Scan;
  try {
    if (!ScanValueTags(Pattern, Scan)) return Pattern;
  } catch (const EColumnError&) {
    return Pattern;
  }
  UnicodeString P;
  for (const TScannedTags::TPiece& Piece : Scan.Pieces) {
    const size_t Begin = P.size();
    if (Piece.Kind == TScannedTags::TPiece::pkPattern) {
      P += Piece.Text;
      continue;
    }
    if (Piece.Kind == TScannedTags::TPiece::pkDraw) {
      // One item, so that a count after the tag repeats all of it; never empty, which would read
      // as a literal "(".
      P += u'(';
      P.append(std::max<size_t>(LongestDrawnValue(Scan.Draws[Piece.Draw]), 1), u'a');
      P += u')';
    } else {
      AppendEscaped(Piece.Text, P);
    }
    if (StandIns) StandIns->push_back({Begin, P.size(), Piece.Text});
  }
  // A unique tag gives nothing: it stands for no text of the engine's.
  if (Scan.Unique && StandIns) {
    std::vector<TStandIn> Unique;
    size_t Shift = 0;
    for (size_t From = 0, At; (At = PosText(u"%%UNIQUE%%", Pattern, From)) != npos; From = At + 10) {
      Unique.push_back({At - Shift, At - Shift, UnicodeStringView(Pattern).substr(At, 10)});
      Shift += 10;
    }
    *StandIns = std::move(Unique);
  }
  return Scan.Unique ? Scan.Rest : P;
}

}  // namespace quarnel
