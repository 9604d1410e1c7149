// The parsed form of a pattern, shared by the engine that runs it, the parser that makes it and
// the automaton that the unique values rank. Private to src/generator.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "generator/PatternEngine.h"
#include "generator/PatternText.h"
#include "platform/Random.h"

namespace quarnel::pattern_detail {

// The pattern is parsed once into a flat program: each group's text becomes a sub-program (a list
// of alternatives, each a range of items), and evaluation walks it with an explicit stack. That
// keeps time linear in the pattern and output, and the native stack flat however deep the nesting.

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
inline int64_t Draw(TDraws& D, int64_t N) {
  if (N <= std::numeric_limits<int32_t>::max()) return D.Random(static_cast<int32_t>(N));
  return D.Random64(N);
}

class TClassBuilder;

// The character of the class's runs that draw R (0..Total-1) picks.
inline char32_t PickFromRuns(TDraws& D, const TRun* Runs, size_t RunCount, uint32_t Total) {
  const uint32_t R = static_cast<uint32_t>(Draw(D, Total));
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
  // A program of one of those three shapes whose every character is ASCII and whose text needs at
  // most AsciiMax code units of room (a choice: all its texts): RunAscii writes it as bytes.
  static constexpr uint32_t AsciiLimit = 1024;
  static constexpr size_t NoAscii = SIZE_MAX;
  size_t AsciiMax = NoAscii;
  std::string AsciiPool;  // the pool as bytes and 16 more, for such a program

  explicit TPatternProgram(UnicodeStringView P);
  // Appends one text from D's draws to Out, at most Limit code units (else EValueTooLong). With
  // TopBounds, the whole pattern's choice is not drawn: every top alternative stays in Out and
  // TopBounds receives their k + 1 boundaries.
  void Run(TDraws& D, size_t Limit, UnicodeString& Out, std::vector<size_t>* TopBounds) const;
  // Whether some item could put C into the text (items that can never run included).
  bool CanProduce(char16_t C) const;

 private:
  void Parse(UnicodeStringView P, size_t SubIndex, const std::vector<size_t>& Match, TClassBuilder& Builder);
  void Analyse();
  void FindTextChoice();
  void FindShort();
  void FindAscii();
  char32_t Pick(TDraws& D, const TClass& C) const {
    return PickFromRuns(D, Runs.data() + C.FirstRun, C.RunCount, C.Total);
  }
  void Produce(TDraws& D, const TItem& It, UnicodeString& Out, size_t Base, size_t Limit) const;
  void PickSupplementary(TDraws& D, const TClass& Class, int64_t N, UnicodeString& Out, size_t Base,
                         size_t Limit) const;

 public:
  void RunSingleRun(TDraws& D, size_t Limit, UnicodeString& Out) const;
  void RunTextChoice(TDraws& D, size_t Limit, UnicodeString& Out) const;
  void RunShort(TDraws& D, size_t Limit, UnicodeString& Out) const;
  // The text of a program with an AsciiMax, from the same draws as Run, written at P; returns its end.
  char* RunAscii(TDraws& D, char* P) const;

 private:
  // A Short program's text from its draws, written at P; returns its end.
  template <typename TChar>
  TChar* MakeShort(TDraws& D, TChar* P) const;
};

}  // namespace quarnel::pattern_detail
