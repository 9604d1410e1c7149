#include "generator/PatternEngine.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <limits>
#include <new>
#include <stdexcept>
#include <vector>

#include "generator/PatternText.h"
#include "platform/Random.h"
#include "platform/SysUtils.h"

namespace quarnel {

// The pattern is parsed once into a flat program: each group's text becomes a sub-program (a list
// of alternatives, each a range of items), and evaluation walks it with an explicit stack. That
// keeps time linear in the pattern and output, and the native stack flat however deep the nesting.

namespace {

enum class TItemKind : uint8_t { ikText, ikChar, ikDot, ikClass, ikGroup };
enum class TCountKind : uint8_t { ckFixed, ckOptional, ckRange };

struct TItem {
  TItemKind Kind = TItemKind::ikChar;
  TCountKind CountKind = TCountKind::ckFixed;
  union {
    char32_t Ch = 0;  // ikChar: the character, a code point
    uint32_t Length;  // ikText
  };
  size_t Index = 0;  // ikText: offset in the pool; ikClass: class; ikGroup: sub-program
  int32_t N = 1;     // ckFixed: the count; ckRange: the lower bound
  int32_t M = 0;     // ckRange: the upper bound (N < M)
};

struct TAlt {
  size_t FirstItem;
  size_t EndItem;
};

struct TSub {
  size_t FirstAlt = 0;
  size_t AltCount = 0;
  size_t TextBegin = 0;  // the text in the pattern
  size_t TextEnd = 0;
  // A sub-program without draws gives the same text every time; it is produced once per group
  // item and copied, which keeps «((x{0}){2000000000}){2000000000}» instant.
  bool Draws = false;
  uint64_t ConstLength = 0;  // without draws: the text's length, saturated
  // One alternative without groups: its repetitions are made in a loop, without a frame each.
  bool Flat = false;
};

// A class's distinct characters in first-met order, kept as runs of ascending codes.
struct TRun {
  uint32_t Start;     // first code of the run
  uint32_t CumStart;  // position of that code in the class's list
};

struct TClass {
  size_t FirstRun;
  size_t RunCount;
  uint32_t Total;
  bool Supplementary;  // some member lies above U+FFFF: two code units
};

using namespace pattern_text;

constexpr char32_t LastCodePoint = 0x10FFFF;

inline void AppendChar(UnicodeString& Out, char32_t C) {
  if (C < FirstSupplementary) {
    Out.push_back(static_cast<char16_t>(C));
  } else {
    const char16_t Pair[2] = {static_cast<char16_t>(0xD800 + ((C - FirstSupplementary) >> 10)),
                              static_cast<char16_t>(0xDC00 + ((C - FirstSupplementary) & 0x3FF))};
    Out.append(Pair, 2);
  }
}

// A draw over a span that may exceed 32 bits ({n,m} with extreme bounds).
int64_t Draw(int64_t N) {
  if (N <= std::numeric_limits<int32_t>::max()) return Random(static_cast<int32_t>(N));
  return Random64(N);
}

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

char32_t PickFromRuns(const TRun* Runs, size_t RunCount, uint32_t Total) {
  const uint32_t R = static_cast<uint32_t>(Draw(Total));
  size_t K = 0;
  if (RunCount > 8) {
    K = static_cast<size_t>(std::upper_bound(Runs, Runs + RunCount, R,
                                             [](uint32_t V, const TRun& Run) { return V < Run.CumStart; }) -
                            Runs) -
        1;
  } else {
    while (K + 1 < RunCount && Runs[K + 1].CumStart <= R) ++K;
  }
  return Runs[K].Start + (R - Runs[K].CumStart);
}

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

std::atomic<size_t> LengthOverride{0};

[[gnu::noinline]] size_t DefaultMaxLength() {
  static const size_t Value = [] {
    const long Pages = sysconf(_SC_PHYS_PAGES);
    const long PageSize = sysconf(_SC_PAGESIZE);
    // A text may take a quarter of the physical memory: growing it and handing it on needs more.
    uint64_t Bytes = (Pages > 0 && PageSize > 0) ? uint64_t(Pages) * uint64_t(PageSize) : (uint64_t(1) << 32);
    const uint64_t Units = Bytes / 4 / sizeof(char16_t);
    return static_cast<size_t>(std::min<uint64_t>({Units, MaxValueLength, UnicodeString().max_size()}));
  }();
  return Value;
}

// The limit in force, read on every generation: the default is worked out once and then kept
// here, so a read is one load.
std::atomic<size_t> CurrentLimit{0};

inline size_t GenerationLimit() {
  size_t V = CurrentLimit.load(std::memory_order_relaxed);
  if (V != 0) [[likely]]
    return V;
  const size_t Override = LengthOverride.load(std::memory_order_relaxed);
  const size_t L = Override ? Override : DefaultMaxLength();
  // Only where nothing is set yet, so that a limit set meanwhile is not overwritten.
  return CurrentLimit.compare_exchange_strong(V, L, std::memory_order_relaxed) ? L : V;
}

[[noreturn]] void RaiseOutOfMemory() { throw EOutOfMemory(SOutOfMemory); }

}  // namespace

size_t MaxGeneratedLength() { return GenerationLimit(); }

void RaiseValueTooLong() { throw EValueTooLong(Format(SValueTooLong, {int64_t(GenerationLimit())})); }

void SetMaxGeneratedLength(size_t Length) {
  LengthOverride.store(Length, std::memory_order_relaxed);
  CurrentLimit.store(Length ? Length : DefaultMaxLength(), std::memory_order_relaxed);
}

namespace pattern_detail {

struct TPatternProgram {
  UnicodeString Pool;  // the literal texts of ikText items
  std::vector<TItem> Items;
  std::vector<TAlt> Alts;
  std::vector<TSub> Subs;  // Subs[0] is the whole pattern; a group's sub-program follows its parent
  std::vector<TClass> Classes;
  std::vector<TRun> Runs;
  // The whole pattern is one class of consecutive codes with a count, as «[0-9]{6}»: the commonest
  // column, run by RunSingleRun without walking the items.
  bool SingleRun = false;
  // The whole pattern is one choice among fixed texts, as «(A|N|R)» or «AIR|MAIL»: run by
  // RunTextChoice, one draw picking the text. The texts by the value of that draw.
  bool TextChoice = false;
  // The whole pattern is a short run of characters, texts and classes without groups, as
  // «[1-9][0-9]{3,4}\.[0-9]{2}»: run by RunShort into a buffer on the stack, at most ShortMax
  // code units, and appended at once.
  static constexpr uint32_t ShortLimit = 128;
  bool Short = false;
  uint32_t ShortMax = 0;
  std::vector<std::pair<size_t, uint32_t>> Choices;  // offset in the pool, length
  uint64_t ChoicesLength = 0;                        // of all of them: every one is made first

  explicit TPatternProgram(UnicodeStringView P);
  // Appends one text to Out. With TopBounds, the whole pattern's choice is not drawn: every top
  // alternative stays in Out and TopBounds receives their k + 1 boundaries.
  void Run(UnicodeString& Out, std::vector<size_t>* TopBounds) const;
  // Whether some item could put C into the text (items that can never run included).
  bool CanProduce(char16_t C) const;

 private:
  void Parse(UnicodeStringView P, size_t SubIndex, const std::vector<size_t>& Match, TClassBuilder& Builder);
  void Analyse();
  void FindTextChoice();
  void FindShort();
  char32_t Pick(const TClass& C) const { return PickFromRuns(Runs.data() + C.FirstRun, C.RunCount, C.Total); }
  void Produce(const TItem& It, UnicodeString& Out, size_t Base, size_t Limit) const;
  void PickSupplementary(const TClass& Class, int64_t N, UnicodeString& Out, size_t Base, size_t Limit) const;

 public:
  void RunSingleRun(UnicodeString& Out) const;
  void RunTextChoice(UnicodeString& Out) const;
  void RunShort(UnicodeString& Out) const;
};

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
  CompileScratch.Release();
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

namespace {

struct TFrame {
  size_t Sub;
  size_t Alt;          // the alternative under way
  size_t Item;         // the item under way
  int64_t RepLeft;     // group repetitions still to start; -1 while no group item is under way
  size_t RepStart;     // where the first repetition of a draw-free group began
  size_t FirstOffset;  // this frame's first entry in the offsets stack
};

struct TScratch {
  std::vector<TFrame> Stack;
  std::vector<size_t> Offsets;  // per frame: the start of each alternative, then the end of the last
};

thread_local TScratch Scratch;

}  // namespace

namespace {

int64_t DrawCount(const TItem& It) {
  switch (It.CountKind) {
    case TCountKind::ckFixed:
      return It.N;
    case TCountKind::ckOptional:
      return Random(2);
    case TCountKind::ckRange:
      return int64_t(It.N) + Draw(int64_t(It.M) - int64_t(It.N) + 1);
  }
  return 0;
}

// Appends N codes drawn from the run of Total consecutive codes starting at First.
inline void AppendFromRun(UnicodeString& Out, int64_t N, uint32_t First, int32_t Total) {
  const size_t At = Out.size();
  Out.resize(At + static_cast<size_t>(N));
  char16_t* P = Out.data() + At;
  for (int64_t K = 0; K < N; ++K) P[K] = static_cast<char16_t>(First + static_cast<uint32_t>(Random(Total)));
}

// Throws when Out would grow past Limit code units beyond Base.
inline void Ensure(const UnicodeString& Out, size_t Base, size_t Limit, uint64_t Extra) {
  const uint64_t Used = Out.size() - Base;
  if (Extra > Limit || Used + Extra > Limit) RaiseValueTooLong();
}

// N times a character above U+FFFF. Rare, so kept out of Produce.
[[gnu::cold, gnu::noinline]] void AppendRepeated(UnicodeString& Out, char32_t Ch, int64_t N, size_t Base, size_t Limit) {
  Ensure(Out, Base, Limit, SatMul(uint64_t(N), 2));
  for (int64_t K = 0; K < N; ++K) AppendChar(Out, Ch);
}

}  // namespace

// Every item but a group: its draws and its text.
inline void TPatternProgram::Produce(const TItem& It, UnicodeString& Out, size_t Base, size_t Limit) const {
  switch (It.Kind) {
    case TItemKind::ikText:
      Ensure(Out, Base, Limit, It.Length);
      if (It.Length == 1)
        Out.push_back(Pool[It.Index]);  // no call for the commonest text, one character
      else
        Out.append(Pool, It.Index, It.Length);
      break;
    case TItemKind::ikChar:
    case TItemKind::ikDot: {
      const char32_t Ch = It.Kind == TItemKind::ikDot ? static_cast<char32_t>(32 + Random(95)) : It.Ch;
      const int64_t N = DrawCount(It);
      if (N <= 0) break;
      if (Ch >= FirstSupplementary) [[unlikely]] {
        AppendRepeated(Out, Ch, N, Base, Limit);
        break;
      }
      Ensure(Out, Base, Limit, uint64_t(N));
      Out.append(static_cast<size_t>(N), static_cast<char16_t>(Ch));
      break;
    }
    case TItemKind::ikClass: {
      const int64_t N = DrawCount(It);
      const TClass& Class = Classes[It.Index];
      if (N > 0 && Class.Total > 0) {
        if (Class.Supplementary) [[unlikely]] {
          PickSupplementary(Class, N, Out, Base, Limit);
          break;
        }
        Ensure(Out, Base, Limit, uint64_t(N));
        if (Class.RunCount == 1) {
          // One run of codes, as in «[0-9]»: a draw and an add.
          AppendFromRun(Out, N, Runs[Class.FirstRun].Start, static_cast<int32_t>(Class.Total));
        } else {
          const size_t At = Out.size();
          Out.resize(At + static_cast<size_t>(N));
          char16_t* P = Out.data() + At;
          for (int64_t K = 0; K < N; ++K) P[K] = static_cast<char16_t>(Pick(Class));
        }
      }
      break;
    }
    case TItemKind::ikGroup:
      break;
  }
}

// A class with characters above U+FFFF, one or two code units each: the limit is checked as the
// text grows. Rare, so kept out of Produce.
[[gnu::cold, gnu::noinline]] void TPatternProgram::PickSupplementary(const TClass& Class, int64_t N, UnicodeString& Out,
                                                          size_t Base, size_t Limit) const {
  Ensure(Out, Base, Limit, uint64_t(N));
  for (int64_t K = 0; K < N; ++K) {
    const char32_t Ch = Pick(Class);
    Ensure(Out, Base, Limit, Ch < FirstSupplementary ? 1 : 2);
    AppendChar(Out, Ch);
  }
}

// The same draws and text as Run on such a program: the count, then the codes.
void TPatternProgram::RunSingleRun(UnicodeString& Out) const {
  const TItem& It = Items[Alts[0].FirstItem];
  const int64_t N = DrawCount(It);
  if (N <= 0) return;
  if (uint64_t(N) > GenerationLimit()) RaiseValueTooLong();
  const TClass& Class = Classes[It.Index];
  AppendFromRun(Out, N, Runs[Class.FirstRun].Start, static_cast<int32_t>(Class.Total));
}

// The same draws and text as Run on such a program; a limit below its longest text is left to Run.
void TPatternProgram::RunShort(UnicodeString& Out) const {
  if (ShortMax > GenerationLimit()) {
    Run(Out, nullptr);
    return;
  }
  char16_t Buf[ShortLimit];
  char16_t* P = Buf;
  const auto Make = [&](const TItem& It) {
    switch (It.Kind) {
      case TItemKind::ikText:
        for (uint32_t I = 0; I < It.Length; ++I) *P++ = Pool[It.Index + I];
        break;
      case TItemKind::ikChar:
      case TItemKind::ikDot: {
        const char16_t Ch = It.Kind == TItemKind::ikDot ? static_cast<char16_t>(32 + Random(95)) : static_cast<char16_t>(It.Ch);
        for (int64_t N = DrawCount(It); N > 0; --N) *P++ = Ch;
        break;
      }
      case TItemKind::ikClass: {
        const int64_t N = DrawCount(It);
        const TClass& Class = Classes[It.Index];
        if (N <= 0 || Class.Total == 0) break;
        if (Class.RunCount == 1) {
          const uint32_t First = Runs[Class.FirstRun].Start;
          const auto Total = static_cast<int32_t>(Class.Total);
          for (int64_t I = 0; I < N; ++I) *P++ = static_cast<char16_t>(First + static_cast<uint32_t>(Random(Total)));
        } else {
          for (int64_t I = 0; I < N; ++I) *P++ = static_cast<char16_t>(Pick(Class));
        }
        break;
      }
      case TItemKind::ikGroup: break;
    }
  };
  for (size_t K = Alts[0].FirstItem; K < Alts[0].EndItem; ++K) {
    const TItem& It = Items[K];
    if (It.Kind != TItemKind::ikGroup) {
      Make(It);
      continue;
    }
    // A flat group: its count, then its items made afresh each time.
    const TAlt& Alt = Alts[Subs[It.Index].FirstAlt];
    for (int64_t N = DrawCount(It); N > 0; --N)
      for (size_t J = Alt.FirstItem; J < Alt.EndItem; ++J) Make(Items[J]);
  }
  Out.append(Buf, static_cast<size_t>(P - Buf));
}

// The same draw, text and limit as Run on such a program.
void TPatternProgram::RunTextChoice(UnicodeString& Out) const {
  Ensure(Out, Out.size(), GenerationLimit(), ChoicesLength);
  const int64_t K = static_cast<int64_t>(Choices.size());
  const auto& [At, Length] = Choices[static_cast<size_t>(std::clamp<int64_t>(Draw(K), 0, K - 1))];
  if (Length == 1)
    Out.push_back(Pool[At]);
  else
    Out.append(Pool.data() + At, Length);
}

void TPatternProgram::Run(UnicodeString& Out, std::vector<size_t>* TopBounds) const {
  const size_t Base = Out.size();
  const size_t Limit = GenerationLimit();
  if (Subs.size() == 1 && Subs[0].AltCount == 1 && !TopBounds) {
    // No groups and no choice: the common column pattern needs no stack.
    for (size_t K = Alts[0].FirstItem; K < Alts[0].EndItem; ++K) Produce(Items[K], Out, Base, Limit);
    return;
  }

  std::vector<TFrame>& Stack = Scratch.Stack;
  std::vector<size_t>& Offsets = Scratch.Offsets;
  Stack.clear();
  Offsets.clear();
  auto Enter = [&](size_t S) {
    const TSub& Sub = Subs[S];
    Offsets.push_back(Out.size());
    Stack.push_back({S, Sub.FirstAlt, Alts[Sub.FirstAlt].FirstItem, -1, 0, Offsets.size() - 1});
  };
  Enter(0);
  while (!Stack.empty()) {
    TFrame& F = Stack.back();
    if (F.Item < Alts[F.Alt].EndItem) {
      const TItem& It = Items[F.Item];
      switch (It.Kind) {
        case TItemKind::ikText:
        case TItemKind::ikChar:
        case TItemKind::ikDot:
        case TItemKind::ikClass:
          Produce(It, Out, Base, Limit);
          break;
        case TItemKind::ikGroup: {
          const TSub& Child = Subs[It.Index];
          if (F.RepLeft < 0) {
            const int64_t N = DrawCount(It);
            if (N <= 0) break;
            if (Child.Flat && Child.Draws) {
              const TAlt& A = Alts[Child.FirstAlt];
              for (int64_t R = 0; R < N; ++R)
                for (size_t K = A.FirstItem; K < A.EndItem; ++K) Produce(Items[K], Out, Base, Limit);
              break;
            }
            if (!Child.Draws) {
              Ensure(Out, Base, Limit, SatMul(Child.ConstLength, uint64_t(N)));
              if (Child.ConstLength == 0) break;
              F.RepStart = Out.size();
            }
            F.RepLeft = N - 1;
            Enter(It.Index);  // F is invalid from here on
            continue;
          }
          // One repetition has ended.
          if (!Child.Draws && F.RepLeft > 0) {
            // The same text again: copy it in doubling chunks.
            const size_t Len = Out.size() - F.RepStart;
            const size_t Total = Len * static_cast<size_t>(F.RepLeft + 1);  // checked on entry
            Out.reserve(F.RepStart + Total);
            while (Out.size() - F.RepStart < Total) {
              const size_t Have = Out.size() - F.RepStart;
              Out.append(Out.data() + F.RepStart, std::min(Have, Total - Have));
            }
            F.RepLeft = 0;
          }
          if (F.RepLeft > 0) {
            --F.RepLeft;
            Enter(It.Index);
            continue;
          }
          F.RepLeft = -1;
          break;
        }
      }
      ++F.Item;
      continue;
    }
    // The alternative under way has ended.
    Offsets.push_back(Out.size());
    const TSub& Sub = Subs[F.Sub];
    if (F.Alt + 1 < Sub.FirstAlt + Sub.AltCount) {
      ++F.Alt;
      F.Item = Alts[F.Alt].FirstItem;
      continue;
    }
    const size_t K = Sub.AltCount;
    const size_t* Bounds = Offsets.data() + F.FirstOffset;
    if (Stack.size() == 1 && TopBounds) {
      TopBounds->assign(Bounds, Bounds + K + 1);
    } else if (K > 1) {
      // Every alternative is expanded before the choice: draw r, keep alternative k - r.
      const int64_t R = std::clamp<int64_t>(Draw(static_cast<int64_t>(K)), 0, static_cast<int64_t>(K) - 1);
      const size_t J = K - 1 - static_cast<size_t>(R);
      const size_t From = Bounds[J], To = Bounds[J + 1], Dest = Bounds[0];
      if (From != Dest) std::copy(Out.begin() + static_cast<ptrdiff_t>(From), Out.begin() + static_cast<ptrdiff_t>(To),
                                  Out.begin() + static_cast<ptrdiff_t>(Dest));
      Out.resize(Dest + (To - From));
    }
    Offsets.resize(F.FirstOffset);
    Stack.pop_back();
  }
}

}  // namespace pattern_detail

using pattern_detail::TPatternProgram;

struct TCompiledPattern::TProgram : TPatternProgram {
  using TPatternProgram::TPatternProgram;
};

TCompiledPattern::TCompiledPattern(const UnicodeString& Pattern) : FPattern(Pattern) {
  try {
    FProgram = std::make_unique<TProgram>(FPattern);
  } catch (const std::bad_alloc&) {
    RaiseOutOfMemory();
  } catch (const std::length_error&) {
    RaiseOutOfMemory();
  }
}

TCompiledPattern::~TCompiledPattern() = default;
TCompiledPattern::TCompiledPattern(TCompiledPattern&&) noexcept = default;
TCompiledPattern& TCompiledPattern::operator=(TCompiledPattern&&) noexcept = default;

void TCompiledPattern::Generate(UnicodeString& Out) const {
  if (!FProgram) return;  // moved from
  const size_t Base = Out.size();
  try {
    if (FProgram->Short)
      FProgram->RunShort(Out);
    else if (FProgram->SingleRun)
      FProgram->RunSingleRun(Out);
    else if (FProgram->TextChoice)
      FProgram->RunTextChoice(Out);
    else
      FProgram->Run(Out, nullptr);
  } catch (...) {
    Out.resize(Base);
    try {
      throw;
    } catch (const std::bad_alloc&) {
      RaiseOutOfMemory();
    } catch (const std::length_error&) {
      RaiseOutOfMemory();
    }
  }
}

bool TCompiledPattern::CanProduce(char16_t C) const { return FProgram && FProgram->CanProduce(C); }

bool TCompiledPattern::MakesDraws() const { return FProgram && FProgram->Subs[0].Draws; }

namespace {

// The value generator calls GeneratePattern with the same few macro patterns on every row: keep
// the last few programs of this thread instead of parsing each call.
class TProgramCache {
 public:
  void Run(const UnicodeString& Pattern, UnicodeString& Out) {
    if (Pattern.size() > MaxPattern) {
      TPatternProgram(Pattern).Run(Out, nullptr);
      return;
    }
    TEntry* Victim = &FEntries[0];
    for (TEntry& E : FEntries) {
      if (E.Program && E.Pattern == Pattern) {
        E.Used = ++FClock;
        E.Program->Run(Out, nullptr);
        return;
      }
      if (E.Used < Victim->Used) Victim = &E;
    }
    Victim->Program.reset();
    Victim->Pattern = Pattern;
    Victim->Program = std::make_unique<TPatternProgram>(Pattern);
    Victim->Used = ++FClock;
    Victim->Program->Run(Out, nullptr);
  }

 private:
  static constexpr size_t MaxPattern = 1024;
  struct TEntry {
    UnicodeString Pattern;
    std::unique_ptr<TPatternProgram> Program;
    uint64_t Used = 0;
  };
  std::array<TEntry, 16> FEntries;
  uint64_t FClock = 0;
};

thread_local TProgramCache ProgramCache;

}  // namespace

UnicodeString GeneratePattern(const UnicodeString& Pattern) {
  UnicodeString Out;
  if (Pattern.empty()) return Out;
  try {
    ProgramCache.Run(Pattern, Out);
  } catch (const std::bad_alloc&) {
    RaiseOutOfMemory();
  } catch (const std::length_error&) {
    RaiseOutOfMemory();
  }
  return Out;
}

void ExpandPattern(const UnicodeString& Pattern, TStrings& Alternatives, UnicodeString& Text) {
  Text.clear();
  if (Pattern.empty()) return;
  UnicodeString Out;
  std::vector<size_t> Bounds;
  try {
    const TPatternProgram Program(Pattern);
    Program.Run(Out, &Bounds);
  } catch (const std::bad_alloc&) {
    RaiseOutOfMemory();
  } catch (const std::length_error&) {
    RaiseOutOfMemory();
  }
  // The first alternative is the text; the others go to the list last one first.
  Text.assign(Out, Bounds[0], Bounds[1] - Bounds[0]);
  for (size_t J = Bounds.size() - 1; J-- > 1;) Alternatives.Add(Out.substr(Bounds[J], Bounds[J + 1] - Bounds[J]));
}

namespace {

// Builds the automaton item by item; raises TTooLarge past the state limit.
class TNfaBuilder {
 public:
  struct TTooLarge {};
  struct TUnsupported {};

  TNfaBuilder(const TPatternProgram& AProgram, size_t AMaxStates, TPatternNfa& ANfa)
      : P(AProgram), MaxStates(AMaxStates), Nfa(ANfa) {}

  uint32_t NewState() {
    if (Nfa.Out.size() >= MaxStates) throw TTooLarge();
    Nfa.Out.emplace_back();
    return static_cast<uint32_t>(Nfa.Out.size() - 1);
  }
  void Edge(uint32_t From, uint32_t To, char16_t Lo, char16_t Hi) { Nfa.Out[From].push_back({To, Lo, Hi, false}); }
  void Empty(uint32_t From, uint32_t To) { Nfa.Out[From].push_back({To, 0, 0, true}); }

  // The sub-program's texts from From; returns where they end.
  uint32_t Sub(size_t S, uint32_t From, int Depth) {
    if (Depth > 200) throw TTooLarge();
    const TSub& Sub = P.Subs[S];
    if (Sub.AltCount == 1) return Items(P.Alts[Sub.FirstAlt], From, Depth);
    const uint32_t End = NewState();
    for (size_t A = Sub.FirstAlt; A < Sub.FirstAlt + Sub.AltCount; ++A) {
      const uint32_t Begin = NewState();
      Empty(From, Begin);
      Empty(Items(P.Alts[A], Begin, Depth), End);
    }
    return End;
  }

 private:
  const TPatternProgram& P;
  size_t MaxStates;
  TPatternNfa& Nfa;

  uint32_t Items(const TAlt& Alt, uint32_t From, int Depth) {
    for (size_t K = Alt.FirstItem; K < Alt.EndItem; ++K) From = Item(P.Items[K], From, Depth);
    return From;
  }

  uint32_t Units(uint32_t From, char32_t Ch) {
    if (Ch < FirstSupplementary) {
      const uint32_t To = NewState();
      Edge(From, To, static_cast<char16_t>(Ch), static_cast<char16_t>(Ch));
      return To;
    }
    UnicodeString Pair;
    AppendChar(Pair, Ch);
    return Units(Units(From, Pair[0]), Pair[1]);
  }

  // One production of the item (its count aside).
  uint32_t Once(const TItem& It, uint32_t From, int Depth) {
    switch (It.Kind) {
      case TItemKind::ikText:
        for (uint32_t I = 0; I < It.Length; ++I) From = Units(From, P.Pool[It.Index + I]);
        return From;
      case TItemKind::ikChar:
        return Units(From, It.Ch);
      case TItemKind::ikDot: {
        const uint32_t To = NewState();
        Edge(From, To, 32, 126);
        return To;
      }
      case TItemKind::ikClass: {
        const TClass& Class = P.Classes[It.Index];
        if (Class.Supplementary) throw TUnsupported();
        const uint32_t To = NewState();
        if (Class.Total == 0) Empty(From, To);
        for (size_t R = 0; R < Class.RunCount; ++R) {
          const size_t K = Class.FirstRun + R;
          const uint32_t End = R + 1 < Class.RunCount ? P.Runs[K + 1].CumStart : Class.Total;
          Edge(From, To, static_cast<char16_t>(P.Runs[K].Start),
               static_cast<char16_t>(P.Runs[K].Start + (End - P.Runs[K].CumStart) - 1));
        }
        return To;
      }
      case TItemKind::ikGroup:
        return Sub(It.Index, From, Depth + 1);
    }
    return From;
  }

  uint32_t Item(const TItem& It, uint32_t From, int Depth) {
    int64_t Lo = 1, Hi = 1;
    switch (It.CountKind) {
      case TCountKind::ckFixed:
        Lo = Hi = std::max<int64_t>(It.N, 0);
        break;
      case TCountKind::ckOptional:
        Lo = 0;
        break;
      case TCountKind::ckRange:
        Lo = std::max<int64_t>(It.N, 0);
        Hi = std::max<int64_t>(It.M, 0);
        break;
    }
    if (It.Kind == TItemKind::ikText) Lo = Hi = 1;
    if (Hi == 0) return From;
    if (static_cast<uint64_t>(Hi) > MaxStates) throw TTooLarge();
    const uint32_t End = NewState();
    if (It.Kind == TItemKind::ikDot && Hi > 1) {
      // One drawn character repeated: a chain of its own for each printable character.
      if (Lo == 0) Empty(From, End);
      for (char16_t C = 32; C <= 126; ++C) {
        uint32_t At = From;
        for (int64_t K = 1; K <= Hi; ++K) {
          const uint32_t Next = NewState();
          Edge(At, Next, C, C);
          At = Next;
          if (K >= Lo) Empty(At, End);
        }
      }
      return End;
    }
    uint32_t At = From;
    for (int64_t K = 0;; ++K) {
      if (K >= Lo) Empty(At, End);
      if (K == Hi) break;
      At = Once(It, At, Depth);
    }
    return End;
  }
};

}  // namespace

bool BuildPatternNfa(const UnicodeString& Pattern, size_t MaxStates, TPatternNfa& Nfa, UnicodeString& Why) {
  Nfa = TPatternNfa();
  try {
    const TPatternProgram Program(Pattern);
    TNfaBuilder Builder(Program, MaxStates, Nfa);
    Nfa.Start = Builder.NewState();
    Nfa.Accept = Builder.Sub(0, Nfa.Start, 0);
    return true;
  } catch (const TNfaBuilder::TTooLarge&) {
    Why = u"is too large or too deeply nested to rank its values";
  } catch (const TNfaBuilder::TUnsupported&) {
    Why = u"has a class with characters above U+FFFF, which unique values do not take";
  }
  Nfa = TPatternNfa();
  return false;
}

UnicodeString PickClassChar(const UnicodeString& ClassText) {
  std::vector<TRun> Runs;
  const uint32_t Total = ClassBuilder.Build(ClassText, Runs);
  if (Total == 0) return UnicodeString();
  UnicodeString Result;
  AppendChar(Result, PickFromRuns(Runs.data(), Runs.size(), Total));
  return Result;
}

}  // namespace quarnel
