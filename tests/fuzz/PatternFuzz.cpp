// The pattern engine: a fresh generation, the cached one and the compiled replay of the same
// pattern must give the same text with the same draws; ExpandPattern must give the alternatives
// that the choice draw picks from; every unit of a text must be one CanProduce admits; the unique
// values' ranking of a small pattern lists the text, and every text it lists once.
//
// Input: 8 bytes of seed, then the pattern as UTF-16 code units (two bytes each, little-endian).
#include <cstdint>
#include <set>
#include <vector>

#include "FuzzSupport.h"
#include "generator/PatternEngine.h"
#include "generator/UniqueValues.h"
#include "generator/ValueTags.h"
#include "platform/Classes.h"
#include "platform/RunContext.h"
#include "platform/SysUtils.h"

using namespace quarnel;
using namespace quarnel::fuzz;

namespace {

// Long enough for every construct, short enough that a count of millions ends at once.
constexpr size_t MaxText = 4096;
constexpr size_t DrawBudget = 20000;

TRunContext Context;

enum TEnd { eText, eOutOfMemory, eBudget };

struct TOutcome {
  TEnd End = eText;
  UnicodeString Text;
  std::vector<UnicodeString> Alternatives;  // ExpandPattern only
  std::vector<TBoundedDraws::TDraw> Draws;
};

template <typename TFn>
TOutcome Run(uint64_t Seed, TFn Fn) {
  TOutcome R;
  TBoundedDraws Draws(Context.Draws, Seed, DrawBudget);
  try {
    Fn(R);
  } catch (const EOutOfMemory&) {
    R.End = eOutOfMemory;
  } catch (const EDrawBudget&) {
    R.End = eBudget;
  }
  R.Draws = std::move(Draws.Draws);
  return R;
}

void CheckSame(const TOutcome& A, const TOutcome& B, const char* What) {
  Check(A.End == B.End, What);
  Check(A.Draws == B.Draws, What);
  if (A.End == eText) Check(A.Text == B.Text, What);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Context.SetValueLimit(MaxText);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  TInput In(Data, Size);
  const uint64_t Seed = In.Take<uint64_t>();
  const UnicodeString Pattern = Utf16Units(In.Rest());

  const TOutcome Fresh = Run(Seed, [&](TOutcome& R) { R.Text = GeneratePattern(Context, Pattern); });
  // The second call runs the program the first one left in the cache.
  CheckSame(Fresh, Run(Seed, [&](TOutcome& R) { R.Text = GeneratePattern(Context, Pattern); }), "cached generation differs");

  const TCompiledPattern Compiled(Pattern);
  for (int Row = 0; Row < 2; ++Row) {
    const TOutcome Replay = Run(Seed, [&](TOutcome& R) {
      UnicodeString Out = u"kept";
      try {
        Compiled.Generate(Context, Out);
      } catch (...) {
        Check(Out == u"kept", "a failed generation changed the buffer");
        throw;
      }
      Check(Out.compare(0, 4, u"kept") == 0, "generation overwrote the buffer");
      R.Text = Out.substr(4);
    });
    CheckSame(Fresh, Replay, "compiled replay differs from the fresh generation");
  }
  if (Fresh.End == eText) {
    Check(Fresh.Text.size() <= MaxText, "text beyond the length limit");
    for (char16_t C : Fresh.Text) Check(Compiled.CanProduce(C), "CanProduce denies a unit of the text");
  }

  // The distinct texts of a small pattern, ranked: each once, the engine's text among them.
  try {
    const TUniqueSpace Space(Pattern, 2048);
    if (Space.Count().FitsUInt64() && Space.Count().ToUInt64() <= 4096) {
      std::set<UnicodeString> All;
      for (uint64_t R = 0; R < Space.Count().ToUInt64(); ++R) {
        UnicodeString T;
        Space.AppendText(R, T);
        for (char16_t C : T) Check(Compiled.CanProduce(C), "a ranked text holds a unit the pattern cannot make");
        Check(All.insert(T).second, "two ranks give the same text");
      }
      if (Fresh.End == eText) Check(All.count(Fresh.Text) == 1, "the engine made a text the ranking lacks");
    }
  } catch (const EColumnError&) {
    // too large to rank, or characters above U+FFFF
  }

  // The whole pattern's choice is the one draw GeneratePattern makes beyond ExpandPattern.
  const TOutcome Expanded = Run(Seed, [&](TOutcome& R) {
    TStringList Alternatives;
    ExpandPattern(Context, Pattern, Alternatives, R.Text);
    for (int I = 0; I < Alternatives.Count(); ++I) R.Alternatives.push_back(Alternatives[I]);
  });
  if (Fresh.End == eText && Expanded.End == eText) {
    const size_t C = Expanded.Alternatives.size();
    if (C == 0) {
      Check(Fresh.Draws == Expanded.Draws && Fresh.Text == Expanded.Text, "ExpandPattern differs without alternatives");
    } else {
      Check(Fresh.Draws.size() == Expanded.Draws.size() + 1, "choice draw missing");
      Check(std::equal(Expanded.Draws.begin(), Expanded.Draws.end(), Fresh.Draws.begin()),
            "ExpandPattern draws differ");
      const TBoundedDraws::TDraw Choice = Fresh.Draws.back();
      Check(Choice.Range == static_cast<int64_t>(C + 1), "choice over the wrong number of alternatives");
      const size_t R = static_cast<size_t>(Choice.Value);
      Check(Fresh.Text == (R < C ? Expanded.Alternatives[R] : Expanded.Text), "choice picked another alternative");
    }
  }
  return 0;
}
