// Parsing a pattern into its program: items, alternatives, groups and classes, and what the
// program can make.
#include <bit>

#include "generator/PatternProgram.h"

namespace quarnel {

namespace pattern_detail {

// Builds the first-met list of a class over all code points, so a class such as «[а-я]», one naming
// surrogate code units or one of characters above U+FFFF works like one of codes below 256.
class TClassBuilder {
 public:
  // Appends the class's runs to Runs; returns the number of distinct characters.
  uint32_t Build(UnicodeStringView C, std::vector<TRun>& Runs) {
    const size_t FirstRun = Runs.size();
    uint32_t Total = 0;
    try {
      ForEachClassPart(C, [&](char32_t Lo, char32_t Hi, size_t, size_t) {
        if (Hi < Lo) return;  // a reversed range adds nothing
        if (Hi >= FirstSupplementary && Lo <= 0xDFFF && Hi >= 0xD800) {
          // A range that ends above the BMP is one of characters: the surrogate codes in it are
          // halves of characters, not characters.
          if (Lo < 0xD800) Add(Lo, 0xD7FF, Runs, FirstRun, Total);
          Add(std::max<char32_t>(Lo, 0xE000), Hi, Runs, FirstRun, Total);
        } else {
          Add(Lo, Hi, Runs, FirstRun, Total);
        }
      });
    } catch (...) {
      std::fill(FMarks.begin(), FMarks.end(), 0);
      throw;
    }
    // Leave the marks clear for the next class.
    for (size_t R = FirstRun; R < Runs.size(); ++R) {
      const uint32_t End = Runs[R].Start + ((R + 1 < Runs.size() ? Runs[R + 1].CumStart : Total) - Runs[R].CumStart);
      SetMarks(Runs[R].Start, End, false);
    }
    return Total;
  }

 private:
  // One bit per code point; the BMP's 8 KiB at first, the rest only once a class names a
  // character above it.
  std::vector<uint64_t> FMarks = std::vector<uint64_t>(FirstSupplementary / 64);

  uint64_t Word(size_t W) const { return W < FMarks.size() ? FMarks[W] : 0; }

  // The first code in [From, Hi] whose mark equals Marked, or Hi + 1.
  uint32_t Next(uint32_t From, uint32_t Hi, bool Marked) const {
    size_t W = From >> 6;
    uint64_t Bits = (Marked ? Word(W) : ~Word(W)) & (~uint64_t(0) << (From & 63));
    while (Bits == 0) {
      ++W;
      if ((W << 6) > Hi) return Hi + 1;
      Bits = Marked ? Word(W) : ~Word(W);
    }
    const uint32_t Pos = static_cast<uint32_t>((W << 6) + static_cast<size_t>(std::countr_zero(Bits)));
    return std::min(Pos, Hi + 1);
  }

  void SetMarks(uint32_t From, uint32_t To, bool Value) {  // [From, To)
    if (Value && To > FMarks.size() * 64) FMarks.resize((LastCodePoint + 1) / 64);
    for (uint32_t C = From; C < To;) {
      const uint32_t W = C >> 6, Bit = C & 63;
      if (W >= FMarks.size()) break;  // never marked
      const uint32_t N = std::min<uint32_t>(64 - Bit, To - C);
      const uint64_t Mask = (N == 64 ? ~uint64_t(0) : ((uint64_t(1) << N) - 1)) << Bit;
      if (Value)
        FMarks[W] |= Mask;
      else
        FMarks[W] &= ~Mask;
      C += N;
    }
  }

  void Add(uint32_t Lo, uint32_t Hi, std::vector<TRun>& Runs, size_t FirstRun, uint32_t& Total) {
    uint32_t C = Lo;
    while (C <= Hi) {
      const uint32_t A = Next(C, Hi, false);
      if (A > Hi) break;
      const uint32_t B = Next(A, Hi, true);
      SetMarks(A, B, true);
      // Extend the last run when these codes follow it directly in the list and by code.
      const bool Extends = Runs.size() > FirstRun && Runs.back().Start + (Total - Runs.back().CumStart) == A;
      if (!Extends) Runs.push_back({A, Total});
      Total += B - A;
      C = B;
    }
  }
};

namespace {

// Marks clear between classes, so one per thread serves every compilation.
thread_local TClassBuilder ClassBuilder;

// Parsing's temporaries, kept for the next pattern unless a huge one made them big.
struct TCompileScratch {
  std::vector<size_t> Match;  // the closing ")" of each "(", by position
  std::vector<size_t> Open;
  void Release() {
    if (Match.capacity() > (size_t(1) << 20)) std::vector<size_t>().swap(Match);
    if (Open.capacity() > (size_t(1) << 20)) std::vector<size_t>().swap(Open);
  }
};
thread_local TCompileScratch CompileScratch;

char32_t EscapedChar(char32_t C) {
  switch (C) {
    case u'n':
      return 10;
    case u'r':
      return 13;
    case u't':
      return 9;
    default:
      return C;
  }
}

}  // namespace

TPatternProgram::TPatternProgram(UnicodeStringView P) {
  std::vector<size_t>& Match = CompileScratch.Match;
  MatchGroups(P, Match, CompileScratch.Open);
  // Groups found while parsing are appended to Subs and parsed in turn.
  Subs.push_back({0, 0, 0, P.size()});
  for (size_t K = 0; K < Subs.size(); ++K) Parse(P, K, Match, ClassBuilder);
  Analyse();
  if (Subs.size() == 1 && Subs[0].AltCount == 1 && Alts[0].EndItem - Alts[0].FirstItem == 1) {
    const TItem& It = Items[Alts[0].FirstItem];
    SingleRun = It.Kind == TItemKind::ikClass && Classes[It.Index].RunCount == 1 && Classes[It.Index].Total > 0 &&
                !Classes[It.Index].Supplementary;
  }
  FindTextChoice();
  FindShort();
  FindAscii();
  CompileScratch.Release();
}

void TPatternProgram::FindAscii() {
  if (std::any_of(Pool.begin(), Pool.end(), [](char16_t C) { return C >= 0x80; })) return;
  for (const TItem& It : Items) {
    if (It.Kind == TItemKind::ikChar && It.Ch >= 0x80) return;
    if (It.Kind != TItemKind::ikClass) continue;
    const TClass& Class = Classes[It.Index];
    for (size_t R = 0; R < Class.RunCount; ++R) {
      const size_t K = Class.FirstRun + R;
      const uint32_t End = R + 1 < Class.RunCount ? Runs[K + 1].CumStart : Class.Total;
      if (Runs[K].Start + (End - Runs[K].CumStart) > 0x80) return;
    }
  }
  uint64_t Max = Saturated;
  if (SingleRun) {
    const TItem& It = Items[Alts[0].FirstItem];
    Max = static_cast<uint64_t>(std::max<int64_t>(
        It.CountKind == TCountKind::ckFixed ? It.N : It.CountKind == TCountKind::ckOptional ? 1 : It.M, 0));
  } else if (Short) {
    Max = ShortMax;
  } else if (TextChoice) {
    Max = ChoicesLength;
  }
  if (Max > AsciiLimit) return;
  AsciiMax = static_cast<size_t>(Max);
  AsciiPool.assign(Pool.begin(), Pool.end());
  AsciiPool.append(16, ' ');  // a text's word may read past the pool's end
}

void TPatternProgram::FindShort() {
  if (Subs[0].AltCount != 1) return;
  // The longest text of the items of one alternative, groups only at the top and flat; above
  // ShortLimit when too long or not of that shape.
  const auto Longest = [this](const TAlt& Alt, bool Top, const auto& Self) -> uint64_t {
    uint64_t Max = 0;
    for (size_t K = Alt.FirstItem; K < Alt.EndItem && Max <= ShortLimit; ++K) {
      const TItem& It = Items[K];
      const auto Count = static_cast<uint64_t>(std::max<int64_t>(
          It.CountKind == TCountKind::ckFixed ? It.N : It.CountKind == TCountKind::ckOptional ? 1 : It.M, 0));
      switch (It.Kind) {
        case TItemKind::ikText: Max += It.Length; break;
        case TItemKind::ikChar:
          if (It.Ch >= FirstSupplementary) return ShortLimit + 1;
          Max += Count;
          break;
        case TItemKind::ikDot: Max += Count; break;
        case TItemKind::ikClass:
          if (Classes[It.Index].Supplementary) return ShortLimit + 1;
          Max += Count;
          break;
        case TItemKind::ikGroup: {
          const TSub& Child = Subs[It.Index];
          if (!Top || !Child.Flat) return ShortLimit + 1;
          Max = SatAdd(Max, SatMul(Count, Self(Alts[Child.FirstAlt], false, Self)));
          break;
        }
      }
    }
    return Max;
  };
  const uint64_t Max = Longest(Alts[0], true, Longest);
  if (Max > ShortLimit) return;
  Short = true;
  ShortMax = static_cast<uint32_t>(Max);
}

void TPatternProgram::FindTextChoice() {
  size_t S = 0;
  if (Subs[0].AltCount == 1 && Alts[0].EndItem - Alts[0].FirstItem == 1) {
    const TItem& It = Items[Alts[0].FirstItem];
    if (It.Kind != TItemKind::ikGroup || It.CountKind != TCountKind::ckFixed || It.N != 1) return;
    S = It.Index;
  }
  const TSub& Sub = Subs[S];
  if (Subs.size() != (S == 0 ? 1u : 2u) || Sub.AltCount < 2) return;
  std::vector<std::pair<size_t, uint32_t>> Texts;
  uint64_t Length = 0;
  for (size_t A = Sub.FirstAlt; A < Sub.FirstAlt + Sub.AltCount; ++A) {
    const size_t Count = Alts[A].EndItem - Alts[A].FirstItem;
    if (Count > 1) return;
    if (Count == 1 && Items[Alts[A].FirstItem].Kind != TItemKind::ikText) return;
    const TItem* It = Count ? &Items[Alts[A].FirstItem] : nullptr;
    Texts.emplace_back(It ? It->Index : 0, It ? It->Length : 0);
    Length = SatAdd(Length, It ? It->Length : 0);
  }
  // Draw r keeps alternative k - r, counted from 1.
  Choices.assign(Texts.rbegin(), Texts.rend());
  ChoicesLength = Length;
  TextChoice = true;
}

void TPatternProgram::Parse(UnicodeStringView P, size_t SubIndex, const std::vector<size_t>& Match,
                            TClassBuilder& Builder) {
  const size_t Begin = Subs[SubIndex].TextBegin, End = Subs[SubIndex].TextEnd;
  Subs[SubIndex].FirstAlt = Alts.size();
  Alts.push_back({Items.size(), Items.size()});
  auto Find = [&](size_t From, char16_t C) -> size_t {
    const auto It = std::find(P.begin() + static_cast<ptrdiff_t>(From), P.begin() + static_cast<ptrdiff_t>(End), C);
    return It == P.begin() + static_cast<ptrdiff_t>(End) ? NoMatch : static_cast<size_t>(It - P.begin());
  };
  size_t I = Begin;
  while (I < End) {
    // The atom.
    TItem It;
    size_t TextBegin = 0, TextEnd = 0;  // a group's or class's text
    const char16_t C = P[I];
    if (C == u'\\') {
      if (I + 1 < End) {
        size_t Width;
        It.Ch = EscapedChar(CharAt(P, I + 1, End, Width));
        I += 1 + Width;
      } else {
        It.Ch = u'\\';
        I += 1;
      }
    } else if (C == u'(' || C == u'[') {
      const size_t J = C == u'(' ? Match[I] : Find(I + 1, u']');
      if (J == NoMatch || J >= End) break;  // unclosed: the rest of this text is lost
      if (J == I + 1) {
        It.Ch = C;  // "()" and "[]" stand for their opening character
      } else {
        It.Kind = C == u'(' ? TItemKind::ikGroup : TItemKind::ikClass;
        TextBegin = I + 1;
        TextEnd = J;
      }
      I = J + 1;
    } else if (C == u'.') {
      It.Kind = TItemKind::ikDot;
      I += 1;
    } else {
      size_t Width;
      It.Ch = CharAt(P, I, End, Width);
      I += Width;
    }
    // Its quantifier.
    bool Stop = false;
    if (I < End && P[I] == u'?') {
      It.CountKind = TCountKind::ckOptional;
      I += 1;
    } else if (I < End && P[I] == u'{') {
      const size_t J = Find(I + 1, u'}');
      if (J == NoMatch) {
        // The atom is lost, but a "." has drawn already.
        if (It.Kind != TItemKind::ikDot) break;
        It.N = 0;
        Stop = true;
      } else {
        const UnicodeStringView Text = P.substr(I + 1, J - I - 1);
        const size_t Comma = Text.rfind(u',');
        int32_t N = 0, M = 0;
        if (Comma == UnicodeStringView::npos) {
          if (!TryStrToInt(Text, N)) N = 0;
        } else {
          if (!TryStrToInt(Text.substr(0, Comma), N)) N = 0;
          if (!TryStrToInt(Text.substr(Comma + 1), M)) M = 0;
        }
        It.N = N;
        if (Comma != UnicodeStringView::npos && N < M) {
          It.CountKind = TCountKind::ckRange;
          It.M = M;
        }
        I = J + 1;
      }
    }
    // Emit it.
    if (It.Kind == TItemKind::ikGroup) {
      It.Index = Subs.size();
      Subs.push_back({0, 0, TextBegin, TextEnd});
      Items.push_back(It);
    } else if (It.Kind == TItemKind::ikClass) {
      TClass Class{Runs.size(), 0, 0, false};
      Class.Total = Builder.Build(P.substr(TextBegin, TextEnd - TextBegin), Runs);
      Class.RunCount = Runs.size() - Class.FirstRun;
      for (size_t R = 0; R < Class.RunCount; ++R) {
        const uint32_t End = R + 1 < Class.RunCount ? Runs[Class.FirstRun + R + 1].CumStart : Class.Total;
        const TRun& Run = Runs[Class.FirstRun + R];
        if (Run.Start + (End - Run.CumStart) > FirstSupplementary) Class.Supplementary = true;
      }
      It.Index = Classes.size();
      Classes.push_back(Class);
      Items.push_back(It);
    } else if (It.Kind == TItemKind::ikChar && It.CountKind == TCountKind::ckFixed && It.N == 1) {
      // Single literal characters join into one text.
      const uint32_t Units = It.Ch < FirstSupplementary ? 1 : 2;
      TItem* Last = Items.size() > Alts.back().FirstItem ? &Items.back() : nullptr;
      if (Last && Last->Kind == TItemKind::ikText && Last->Index + Last->Length == Pool.size() &&
          Last->Length <= std::numeric_limits<uint32_t>::max() - Units) {
        Last->Length += Units;
      } else {
        TItem T;
        T.Kind = TItemKind::ikText;
        T.Index = Pool.size();
        T.Length = Units;
        Items.push_back(T);
      }
      AppendChar(Pool, It.Ch);
    } else {
      Items.push_back(It);
    }
    if (Stop) break;
    if (I < End && P[I] == u'|') {
      Alts.back().EndItem = Items.size();
      Alts.push_back({Items.size(), Items.size()});
      I += 1;
    }
  }
  Alts.back().EndItem = Items.size();
  Subs[SubIndex].AltCount = Alts.size() - Subs[SubIndex].FirstAlt;
}

bool TPatternProgram::CanProduce(char16_t C) const {
  if (Pool.find(C) != UnicodeString::npos) return true;
  for (const TItem& It : Items) {
    switch (It.Kind) {
      case TItemKind::ikText:
        break;  // in the pool
      case TItemKind::ikChar:
        if (It.Ch < FirstSupplementary ? It.Ch == C : IsHighSurrogate(C) || IsLowSurrogate(C)) return true;
        break;
      case TItemKind::ikDot:
        if (C >= 32 && C < 32 + 95) return true;
        break;
      case TItemKind::ikClass: {
        const TClass& Class = Classes[It.Index];
        if (Class.Supplementary && (IsHighSurrogate(C) || IsLowSurrogate(C))) return true;
        for (size_t R = 0; R < Class.RunCount; ++R) {
          const size_t K = Class.FirstRun + R;
          const uint32_t End = R + 1 < Class.RunCount ? Runs[K + 1].CumStart : Class.Total;
          if (C >= Runs[K].Start && C - Runs[K].Start < End - Runs[K].CumStart) return true;
        }
        break;
      }
      case TItemKind::ikGroup:
        break;  // its items are in the list too
    }
  }
  return false;
}

void TPatternProgram::Analyse() {
  // A group's sub-program has a higher index than its parent: children first.
  for (size_t S = Subs.size(); S-- > 0;) {
    TSub& Sub = Subs[S];
    bool Draws = Sub.AltCount > 1;
    uint64_t Length = 0;
    for (size_t A = Sub.FirstAlt; A < Sub.FirstAlt + Sub.AltCount && !Draws; ++A) {
      for (size_t K = Alts[A].FirstItem; K < Alts[A].EndItem && !Draws; ++K) {
        const TItem& It = Items[K];
        if (It.Kind == TItemKind::ikDot || It.CountKind != TCountKind::ckFixed) {
          Draws = true;
        } else if (It.Kind == TItemKind::ikText) {
          Length = SatAdd(Length, It.Length);
        } else if (It.N > 0) {
          if (It.Kind == TItemKind::ikChar) {
            Length = SatAdd(Length, SatMul(uint64_t(It.N), It.Ch < FirstSupplementary ? 1 : 2));
          } else if (It.Kind == TItemKind::ikClass) {
            Draws = Classes[It.Index].Total > 0;
          } else {
            const TSub& Child = Subs[It.Index];
            Draws = Child.Draws;
            Length = SatAdd(Length, SatMul(Child.ConstLength, uint64_t(It.N)));
          }
        }
      }
    }
    Sub.Draws = Draws;
    Sub.ConstLength = Draws ? 0 : Length;
    Sub.Flat = Sub.AltCount == 1 && std::none_of(Items.begin() + static_cast<ptrdiff_t>(Alts[Sub.FirstAlt].FirstItem),
                                                 Items.begin() + static_cast<ptrdiff_t>(Alts[Sub.FirstAlt].EndItem),
                                                 [](const TItem& It) { return It.Kind == TItemKind::ikGroup; });
  }
}

}  // namespace pattern_detail

using namespace pattern_detail;

UnicodeString PickClassChar(TDraws& Draws, const UnicodeString& ClassText) {
  std::vector<TRun> Runs;
  const uint32_t Total = ClassBuilder.Build(ClassText, Runs);
  if (Total == 0) return UnicodeString();
  UnicodeString Result;
  AppendChar(Result, PickFromRuns(Draws, Runs.data(), Runs.size(), Total));
  return Result;
}


}  // namespace quarnel
