#include "generator/PatternEngine.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <new>
#include <stdexcept>
#include <vector>

#include "generator/PatternProgram.h"
#include "platform/SysUtils.h"

namespace quarnel {

using namespace pattern_detail;

namespace {

[[noreturn]] void RaiseOutOfMemory() { throw EOutOfMemory(SOutOfMemory); }

}  // namespace

void RaiseValueTooLong(size_t Limit) { throw EValueTooLong(Format(SValueTooLong, {int64_t(Limit)})); }

namespace pattern_detail {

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

inline int64_t DrawCount(TDraws& D, const TItem& It) {
  switch (It.CountKind) {
    case TCountKind::ckFixed:
      return It.N;
    case TCountKind::ckOptional:
      return D.Random(2);
    case TCountKind::ckRange:
      return int64_t(It.N) + Draw(D, int64_t(It.M) - int64_t(It.N) + 1);
  }
  return 0;
}

// Appends N codes drawn from the run of Total consecutive codes starting at First.
inline void AppendFromRun(TDraws& D, UnicodeString& Out, int64_t N, uint32_t First, int32_t Total) {
  const size_t At = Out.size();
  // Filled with a code whose bytes differ, so that the grown part is not cleared by a call first.
  Out.resize(At + static_cast<size_t>(N), u'?');
  D.Fill(Out.data() + At, static_cast<size_t>(N), First, Total);
}

// Throws when Out would grow past Limit code units beyond Base.
inline void Ensure(const UnicodeString& Out, size_t Base, size_t Limit, uint64_t Extra) {
  const uint64_t Used = Out.size() - Base;
  if (Extra > Limit || Used + Extra > Limit) RaiseValueTooLong(Limit);
}

// N times a character above U+FFFF. Rare, so kept out of Produce.
[[gnu::cold, gnu::noinline]] void AppendRepeated(UnicodeString& Out, char32_t Ch, int64_t N, size_t Base, size_t Limit) {
  Ensure(Out, Base, Limit, SatMul(uint64_t(N), 2));
  for (int64_t K = 0; K < N; ++K) AppendChar(Out, Ch);
}

}  // namespace

// Every item but a group: its draws and its text.
inline void TPatternProgram::Produce(TDraws& D, const TItem& It, UnicodeString& Out, size_t Base, size_t Limit) const {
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
      const char32_t Ch = It.Kind == TItemKind::ikDot ? static_cast<char32_t>(32 + D.Random(95)) : It.Ch;
      const int64_t N = DrawCount(D, It);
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
      const int64_t N = DrawCount(D, It);
      const TClass& Class = Classes[It.Index];
      if (N > 0 && Class.Total > 0) {
        if (Class.Supplementary) [[unlikely]] {
          PickSupplementary(D, Class, N, Out, Base, Limit);
          break;
        }
        Ensure(Out, Base, Limit, uint64_t(N));
        if (Class.RunCount == 1) {
          // One run of codes, as in «[0-9]»: a draw and an add.
          AppendFromRun(D, Out, N, Runs[Class.FirstRun].Start, static_cast<int32_t>(Class.Total));
        } else {
          const size_t At = Out.size();
          Out.resize(At + static_cast<size_t>(N));
          char16_t* P = Out.data() + At;
          for (int64_t K = 0; K < N; ++K) P[K] = static_cast<char16_t>(Pick(D, Class));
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
[[gnu::cold, gnu::noinline]] void TPatternProgram::PickSupplementary(TDraws& D, const TClass& Class, int64_t N, UnicodeString& Out,
                                                          size_t Base, size_t Limit) const {
  Ensure(Out, Base, Limit, uint64_t(N));
  for (int64_t K = 0; K < N; ++K) {
    const char32_t Ch = Pick(D, Class);
    Ensure(Out, Base, Limit, Ch < FirstSupplementary ? 1 : 2);
    AppendChar(Out, Ch);
  }
}

// The same draws and text as Run on such a program: the count, then the codes.
void TPatternProgram::RunSingleRun(TDraws& D, size_t Limit, UnicodeString& Out) const {
  const TItem& It = Items[Alts[0].FirstItem];
  const int64_t N = DrawCount(D, It);
  if (N <= 0) return;
  if (uint64_t(N) > Limit) RaiseValueTooLong(Limit);
  const TClass& Class = Classes[It.Index];
  AppendFromRun(D, Out, N, Runs[Class.FirstRun].Start, static_cast<int32_t>(Class.Total));
}

template <typename TChar>
TChar* TPatternProgram::MakeShort(TDraws& D, TChar* P) const {
  const auto Make = [&](const TItem& It) {
    switch (It.Kind) {
      case TItemKind::ikText:
        for (uint32_t I = 0; I < It.Length; ++I) *P++ = static_cast<TChar>(Pool[It.Index + I]);
        break;
      case TItemKind::ikChar:
      case TItemKind::ikDot: {
        const TChar Ch = static_cast<TChar>(It.Kind == TItemKind::ikDot ? 32 + D.Random(95) : It.Ch);
        for (int64_t N = DrawCount(D, It); N > 0; --N) *P++ = Ch;
        break;
      }
      case TItemKind::ikClass: {
        const int64_t N = DrawCount(D, It);
        const TClass& Class = Classes[It.Index];
        if (N <= 0 || Class.Total == 0) break;
        if (Class.RunCount == 1) {
          const uint32_t First = Runs[Class.FirstRun].Start;
          const auto Total = static_cast<int32_t>(Class.Total);
          D.Fill(P, static_cast<size_t>(N), First, Total);
          P += N;
        } else {
          for (int64_t I = 0; I < N; ++I) *P++ = static_cast<TChar>(Pick(D, Class));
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
    for (int64_t N = DrawCount(D, It); N > 0; --N)
      for (size_t J = Alt.FirstItem; J < Alt.EndItem; ++J) Make(Items[J]);
  }
  return P;
}

// The same draws and text as Run on such a program; a limit below its longest text is left to Run.
void TPatternProgram::RunShort(TDraws& D, size_t Limit, UnicodeString& Out) const {
  if (ShortMax > Limit) {
    Run(D, Limit, Out, nullptr);
    return;
  }
  // Written in place, the string grown by the most the pattern makes and cut back after: no copy.
  const size_t At = Out.size();
  Out.resize(At + ShortMax, u'?');
  char16_t* const P = MakeShort(D, Out.data() + At);
  Out.resize(static_cast<size_t>(P - Out.data()));
}

// The same draws as RunSingleRun, RunShort and RunTextChoice; their limits are met by AsciiMax.
char* TPatternProgram::RunAscii(TDraws& D, char* P) const {
  if (SingleRun) {
    const TItem& It = Items[Alts[0].FirstItem];
    const int64_t N = DrawCount(D, It);
    if (N <= 0) return P;
    const TClass& Class = Classes[It.Index];
    D.Fill(P, static_cast<size_t>(N), Runs[Class.FirstRun].Start, static_cast<int32_t>(Class.Total));
    return P + N;
  }
  if (Short) return MakeShort(D, P);
  const int64_t K = static_cast<int64_t>(Choices.size());
  const auto& [At, Length] = Choices[static_cast<size_t>(std::clamp<int64_t>(Draw(D, K), 0, K - 1))];
  // The room at P is that of all the texts: a short one is copied as a whole word.
  const char* Text = AsciiPool.data() + At;
  if (Length == 1)
    *P = *Text;
  else if (Length <= 16 && AsciiMax >= 16)
    std::memcpy(P, Text, 16);
  else
    std::memcpy(P, Text, Length);
  return P + Length;
}

// The same draw, text and limit as Run on such a program.
void TPatternProgram::RunTextChoice(TDraws& D, size_t Limit, UnicodeString& Out) const {
  Ensure(Out, Out.size(), Limit, ChoicesLength);
  const int64_t K = static_cast<int64_t>(Choices.size());
  const auto& [At, Length] = Choices[static_cast<size_t>(std::clamp<int64_t>(Draw(D, K), 0, K - 1))];
  if (Length == 1)
    Out.push_back(Pool[At]);
  else
    Out.append(Pool.data() + At, Length);
}

void TPatternProgram::Run(TDraws& D, size_t Limit, UnicodeString& Out, std::vector<size_t>* TopBounds) const {
  const size_t Base = Out.size();
  if (Subs.size() == 1 && Subs[0].AltCount == 1 && !TopBounds) {
    // No groups and no choice: the common column pattern needs no stack.
    for (size_t K = Alts[0].FirstItem; K < Alts[0].EndItem; ++K) Produce(D, Items[K], Out, Base, Limit);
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
          Produce(D, It, Out, Base, Limit);
          break;
        case TItemKind::ikGroup: {
          const TSub& Child = Subs[It.Index];
          if (F.RepLeft < 0) {
            const int64_t N = DrawCount(D, It);
            if (N <= 0) break;
            if (Child.Flat && Child.Draws) {
              const TAlt& A = Alts[Child.FirstAlt];
              for (int64_t R = 0; R < N; ++R)
                for (size_t K = A.FirstItem; K < A.EndItem; ++K) Produce(D, Items[K], Out, Base, Limit);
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
      const int64_t R = std::clamp<int64_t>(Draw(D, static_cast<int64_t>(K)), 0, static_cast<int64_t>(K) - 1);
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

void TCompiledPattern::Generate(TRunContext& Ctx, UnicodeString& Out) const {
  if (!FProgram) return;  // moved from
  const size_t Base = Out.size();
  const size_t Limit = Ctx.ValueLimit();
  try {
    if (FProgram->SingleRun)
      FProgram->RunSingleRun(Ctx.Draws, Limit, Out);
    else if (FProgram->Short)
      FProgram->RunShort(Ctx.Draws, Limit, Out);
    else if (FProgram->TextChoice)
      FProgram->RunTextChoice(Ctx.Draws, Limit, Out);
    else
      FProgram->Run(Ctx.Draws, Limit, Out, nullptr);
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

size_t TCompiledPattern::AsciiMax() const { return FProgram ? FProgram->AsciiMax : NoAscii; }

char* TCompiledPattern::GenerateAscii(TDraws& Draws, char* Out) const { return FProgram->RunAscii(Draws, Out); }

bool TCompiledPattern::MakesDraws() const { return FProgram && FProgram->Subs[0].Draws; }

namespace {

// The value generator calls GeneratePattern with the same few macro patterns on every row: keep
// the last few programs of this thread instead of parsing each call.
class TProgramCache {
 public:
  void Run(TRunContext& Ctx, const UnicodeString& Pattern, UnicodeString& Out) {
    if (Pattern.size() > MaxPattern) {
      TPatternProgram(Pattern).Run(Ctx.Draws, Ctx.ValueLimit(), Out, nullptr);
      return;
    }
    TEntry* Victim = &FEntries[0];
    for (TEntry& E : FEntries) {
      if (E.Program && E.Pattern == Pattern) {
        E.Used = ++FClock;
        E.Program->Run(Ctx.Draws, Ctx.ValueLimit(), Out, nullptr);
        return;
      }
      if (E.Used < Victim->Used) Victim = &E;
    }
    Victim->Program.reset();
    Victim->Pattern = Pattern;
    Victim->Program = std::make_unique<TPatternProgram>(Pattern);
    Victim->Used = ++FClock;
    Victim->Program->Run(Ctx.Draws, Ctx.ValueLimit(), Out, nullptr);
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

UnicodeString GeneratePattern(TRunContext& Ctx, const UnicodeString& Pattern) {
  UnicodeString Out;
  if (Pattern.empty()) return Out;
  try {
    ProgramCache.Run(Ctx, Pattern, Out);
  } catch (const std::bad_alloc&) {
    RaiseOutOfMemory();
  } catch (const std::length_error&) {
    RaiseOutOfMemory();
  }
  return Out;
}

void ExpandPattern(TRunContext& Ctx, const UnicodeString& Pattern, TStrings& Alternatives, UnicodeString& Text) {
  Text.clear();
  if (Pattern.empty()) return;
  UnicodeString Out;
  std::vector<size_t> Bounds;
  try {
    const TPatternProgram Program(Pattern);
    Program.Run(Ctx.Draws, Ctx.ValueLimit(), Out, &Bounds);
  } catch (const std::bad_alloc&) {
    RaiseOutOfMemory();
  } catch (const std::length_error&) {
    RaiseOutOfMemory();
  }
  // The first alternative is the text; the others go to the list last one first.
  Text.assign(Out, Bounds[0], Bounds[1] - Bounds[0]);
  for (size_t J = Bounds.size() - 1; J-- > 1;) Alternatives.Add(Out.substr(Bounds[J], Bounds[J + 1] - Bounds[J]));
}

}  // namespace quarnel
