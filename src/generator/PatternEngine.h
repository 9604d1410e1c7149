// The pattern engine: turns a pattern of the small regex-like language into one random text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/Classes.h"
#include "platform/SysUtils.h"
#include "platform/UnicodeString.h"

namespace quarnel {

// One random text for Pattern; an empty pattern gives an empty text. Never raises for any
// pattern; a text that would need more memory than exists raises EOutOfMemory. Keeps the parsed
// form of the last few patterns of the calling thread, so repeated calls skip the parsing.
UnicodeString GeneratePattern(const UnicodeString& Pattern);

// Expands Pattern up to its first top-level "|" into Text and appends one expansion of every
// further top-level alternative to Alternatives (last alternative first).
void ExpandPattern(const UnicodeString& Pattern, TStrings& Alternatives, UnicodeString& Text);

// One character drawn from a class text (between "[" and "]"), or an empty text.
UnicodeString PickClassChar(const UnicodeString& ClassText);

// The longest value a run makes, in code units (64 Mi): a column whose pattern can give more is
// refused before the run, and a value that grows past it while a row is made ends the run.
inline constexpr size_t MaxValueLength = size_t(64) << 20;

// A text that would grow past MaxGeneratedLength.
QUARNEL_EXCEPTION(EValueTooLong, EOutOfMemory);
inline constexpr char16_t SValueTooLong[] = u"A value would be longer than %d characters, the limit of one value.";
[[noreturn]] void RaiseValueTooLong();

// The longest text (in code units) one generation may build before it raises EOutOfMemory.
// The default is MaxValueLength, less on a machine with little memory; tests lower it.
// Zero restores the default.
size_t MaxGeneratedLength();
void SetMaxGeneratedLength(size_t Length);

// The texts a pattern can make, without its draws: an automaton over code units whose paths from
// Start to Accept spell them. Edges take one code unit from Lo to Hi, or none (Empty). The
// unique values rank these texts.
struct TPatternNfa {
  struct TEdge {
    uint32_t To;
    char16_t Lo, Hi;
    bool Empty;
  };
  std::vector<std::vector<TEdge>> Out;  // the edges leaving each state
  uint32_t Start = 0;
  uint32_t Accept = 0;
};

// Builds the automaton of Pattern. False, with the reason in Why, when it would need more than
// MaxStates states or when a class or "." could make a character above U+FFFF.
bool BuildPatternNfa(const UnicodeString& Pattern, size_t MaxStates, TPatternNfa& Nfa, UnicodeString& Why);

// A pattern parsed once and replayed on every row: Generate makes exactly the draws, in the
// same order and ranges, and gives exactly the text that GeneratePattern gives.
class TCompiledPattern {
 public:
  explicit TCompiledPattern(const UnicodeString& Pattern);
  ~TCompiledPattern();
  TCompiledPattern(TCompiledPattern&&) noexcept;
  TCompiledPattern& operator=(TCompiledPattern&&) noexcept;

  const UnicodeString& Pattern() const { return FPattern; }
  // Appends one random text to Out (Out is not cleared, so a caller can reuse its buffer).
  void Generate(UnicodeString& Out) const;
  // False when no text Generate gives can hold C, so a caller may skip searching for it.
  bool CanProduce(char16_t C) const;
  // False when Generate makes no draw: every text it gives is the same.
  bool MakesDraws() const;

 private:
  struct TProgram;
  UnicodeString FPattern;
  std::unique_ptr<TProgram> FProgram;
};

}  // namespace quarnel
