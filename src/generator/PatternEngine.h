// The pattern engine: turns a pattern of the small regex-like language into one random text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/Classes.h"
#include "platform/RunContext.h"
#include "platform/SysUtils.h"
#include "platform/UnicodeString.h"

namespace quarnel {

// One random text for Pattern from Ctx's draws; an empty pattern gives an empty text. Never
// raises for any pattern; a text longer than Ctx's limit raises EValueTooLong. Keeps the parsed
// form of the last few patterns of the calling thread, so repeated calls skip the parsing.
UnicodeString GeneratePattern(TRunContext& Ctx, const UnicodeString& Pattern);

// Expands Pattern up to its first top-level "|" into Text and appends one expansion of every
// further top-level alternative to Alternatives (last alternative first).
void ExpandPattern(TRunContext& Ctx, const UnicodeString& Pattern, TStrings& Alternatives, UnicodeString& Text);

// One character drawn from a class text (between "[" and "]"), or an empty text.
UnicodeString PickClassChar(TDraws& Draws, const UnicodeString& ClassText);

// A text that would grow past the limit of one value.
QUARNEL_EXCEPTION(EValueTooLong, EOutOfMemory);
inline constexpr char16_t SValueTooLong[] = u"A value would be longer than %d characters, the limit of one value.";
[[noreturn]] void RaiseValueTooLong(size_t Limit);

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
  // Appends one random text from Ctx's draws to Out (Out is not cleared, so a caller can reuse
  // its buffer); raises EValueTooLong when what it appends would be longer than Ctx's limit.
  void Generate(TRunContext& Ctx, UnicodeString& Out) const;
  // False when no text Generate gives can hold C, so a caller may skip searching for it.
  bool CanProduce(char16_t C) const;
  // False when Generate makes no draw: every text it gives is the same.
  bool MakesDraws() const;
  // The room GenerateAscii needs, when every text Generate gives is ASCII and short; else NoAscii.
  // Generate raises EValueTooLong for no text of such a pattern under a limit of at least this.
  static constexpr size_t NoAscii = SIZE_MAX;
  size_t AsciiMax() const;
  // Writes at Out, as bytes, the text Generate would append, from the same draws; returns its end.
  // Only for a pattern with an AsciiMax, with room for that many bytes at Out.
  char* GenerateAscii(TDraws& Draws, char* Out) const;

 private:
  struct TProgram;
  UnicodeString FPattern;
  std::unique_ptr<TProgram> FProgram;
};

}  // namespace quarnel
