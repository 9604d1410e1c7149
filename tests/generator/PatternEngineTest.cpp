#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "generator/PatternEngine.h"
#include "platform/Classes.h"
#include "platform/Random.h"
#include "platform/RunContext.h"
#include "platform/SysUtils.h"

using namespace quarnel;
using namespace std::string_literals;

namespace {

// The context of every draw of these tests; a test that changes its limit or scripts its draws
// puts them back.
TRunContext& TestContext() {
  static TRunContext Context;
  return Context;
}

// A straightforward transcription of the recursive algorithm: copies the rest of the pattern at
// every item. Small, slow, and the yardstick for the engine on random patterns.
namespace ref {

UnicodeString Generate(const UnicodeString& P);

// The character at S[I]: a surrogate pair is one, anything else one code unit.
char32_t CharAt(const UnicodeString& S, size_t I, size_t& Width) {
  Width = 1;
  if (S[I] >= 0xD800 && S[I] <= 0xDBFF && I + 1 < S.size() && S[I + 1] >= 0xDC00 && S[I + 1] <= 0xDFFF) {
    Width = 2;
    return 0x10000 + ((char32_t(S[I]) - 0xD800) << 10) + (S[I + 1] - 0xDC00);
  }
  return S[I];
}

void AppendChar(UnicodeString& S, char32_t C) {
  if (C < 0x10000) {
    S.push_back(static_cast<char16_t>(C));
  } else {
    S.push_back(static_cast<char16_t>(0xD800 + ((C - 0x10000) >> 10)));
    S.push_back(static_cast<char16_t>(0xDC00 + ((C - 0x10000) & 0x3FF)));
  }
}

UnicodeString Pick(const UnicodeString& C) {
  std::vector<bool> Seen(0x110000);
  std::vector<char32_t> List;
  auto Add = [&](char32_t Ch) {
    if (!Seen[Ch]) {
      Seen[Ch] = true;
      List.push_back(Ch);
    }
  };
  size_t I = 0;
  while (I < C.size()) {
    size_t W1, W2;
    const char32_t Lo = CharAt(C, I, W1);
    if (I + W1 + 1 < C.size() && C[I + W1] == u'-') {
      const char32_t Hi = CharAt(C, I + W1 + 1, W2);
      for (char32_t Ch = Lo; Ch <= Hi; ++Ch)
        if (Hi < 0x10000 || Ch < 0xD800 || Ch > 0xDFFF) Add(Ch);
      I += W1 + 1 + W2;
    } else {
      Add(Lo);
      I += W1;
    }
  }
  if (List.empty()) return {};
  UnicodeString R;
  AppendChar(R, List[static_cast<size_t>(TestContext().Draws.Random(static_cast<int32_t>(List.size())))]);
  return R;
}

UnicodeString Expand(const UnicodeString& P, TStrings& Alts) {
  UnicodeString Text;
  if (P.empty()) return Text;
  enum { Lit, Group, Class } Kind = Lit;
  char32_t Ch = 0;
  UnicodeString Inner;
  size_t I = 1;
  if (P[0] == u'\\') {
    Ch = u'\\';
    if (P.size() > 1) {
      size_t W;
      Ch = P[1] == u'n' ? u'\n' : P[1] == u'r' ? u'\r' : P[1] == u't' ? u'\t' : CharAt(P, 1, W);
      I = P[1] == u'n' || P[1] == u'r' || P[1] == u't' ? 2 : 1 + W;
    }
  } else if (P[0] == u'(') {
    int Depth = 1;
    size_t J = 1;
    for (; J < P.size(); ++J) {
      if (P[J] == u'(') ++Depth;
      if (P[J] == u')' && --Depth == 0) break;
    }
    if (J >= P.size()) return Text;
    Kind = Group;
    Inner = P.substr(1, J - 1);
    I = J + 1;
  } else if (P[0] == u'[') {
    const size_t J = P.find(u']', 1);
    if (J == UnicodeString::npos) return Text;
    Kind = Class;
    Inner = P.substr(1, J - 1);
    I = J + 1;
  } else if (P[0] == u'.') {
    Ch = static_cast<char16_t>(32 + TestContext().Draws.Random(95));
  } else {
    Ch = CharAt(P, 0, I);
  }
  int64_t Count = 1;
  if (I < P.size() && P[I] == u'?') {
    Count = TestContext().Draws.Random(2);
    ++I;
  } else if (I < P.size() && P[I] == u'{') {
    const size_t J = P.find(u'}', I + 1);
    if (J == UnicodeString::npos) return Text;
    const UnicodeString T = P.substr(I + 1, J - I - 1);
    const size_t Comma = T.rfind(u',');
    if (Comma == UnicodeString::npos) {
      Count = StrToIntDef(T, 0);
    } else {
      const int64_t N = StrToIntDef(T.substr(0, Comma), 0), M = StrToIntDef(T.substr(Comma + 1), 0);
      Count = N < M ? N + TestContext().Draws.Random64(M - N + 1) : N;
    }
    I = J + 1;
  }
  for (int64_t K = 0; K < Count; ++K) {
    if (Kind == Group)
      Text += Inner.empty() ? u"(" : Generate(Inner);
    else if (Kind == Class)
      Text += Inner.empty() ? u"[" : Pick(Inner);
    else
      AppendChar(Text, Ch);
  }
  const UnicodeString R = P.substr(I);
  if (!R.empty() && R[0] == u'|')
    Alts.Add(Expand(R.substr(1), Alts));
  else
    Text += Expand(R, Alts);
  return Text;
}

UnicodeString Generate(const UnicodeString& P) {
  if (P.empty()) return {};
  TStringList L;
  const UnicodeString T = Expand(P, L);
  if (L.Count() == 0) return T;
  const int R = TestContext().Draws.Random(L.Count() + 1);
  return R < L.Count() ? L[R] : T;
}

}  // namespace ref

// Scripts the shared random source: each draw must ask for the next range and gets its value.
struct TDraw {
  int64_t Range;
  int64_t Value;
};

class TScriptedDraws {
 public:
  explicit TScriptedDraws(std::vector<TDraw> Draws) : FDraws(std::move(Draws)) {
    TestContext().Draws.SetScript([this](int64_t N) {
      FRanges.push_back(N);
      const size_t K = FRanges.size() - 1;
      return K < FDraws.size() ? FDraws[K].Value : 0;
    });
  }
  ~TScriptedDraws() { TestContext().Draws.SetScript({}); }
  std::vector<int64_t> Expected() const {
    std::vector<int64_t> R;
    for (const auto& D : FDraws) R.push_back(D.Range);
    return R;
  }
  const std::vector<int64_t>& Ranges() const { return FRanges; }

 private:
  std::vector<TDraw> FDraws;
  std::vector<int64_t> FRanges;
};

// Records every range and answers from a seeded generator.
class TSeededDraws {
 public:
  explicit TSeededDraws(uint64_t Seed) : FEngine(Seed) {
    TestContext().Draws.SetScript([this](int64_t N) {
      FRanges.push_back(N);
      return static_cast<int64_t>(FEngine() % static_cast<uint64_t>(N));
    });
  }
  ~TSeededDraws() { TestContext().Draws.SetScript({}); }
  std::vector<int64_t> Take() { return std::exchange(FRanges, {}); }

 private:
  std::mt19937_64 FEngine;
  std::vector<int64_t> FRanges;
};

std::string Show(const UnicodeString& S) {
  std::string R;
  for (char16_t C : S) {
    if (C >= 32 && C < 127) {
      R += static_cast<char>(C);
    } else {
      char Buf[16];
      snprintf(Buf, sizeof Buf, "\\u%04X", unsigned(C));
      R += Buf;
    }
  }
  return R;
}

struct TCase {
  UnicodeString Pattern;
  std::vector<TDraw> Draws;
  UnicodeString Expected;
};

void CheckCases(const std::vector<TCase>& Cases) {
  for (const auto& C : Cases) {
    SCOPED_TRACE(Show(C.Pattern));
    {
      TScriptedDraws Script(C.Draws);
      EXPECT_EQ(Show(GeneratePattern(TestContext(), C.Pattern)), Show(C.Expected));
      EXPECT_EQ(Script.Ranges(), Script.Expected());
    }
    {
      TScriptedDraws Script(C.Draws);
      const TCompiledPattern Compiled(C.Pattern);
      UnicodeString Out = u"keep:";
      Compiled.Generate(TestContext(), Out);
      EXPECT_EQ(Show(Out), Show(u"keep:" + C.Expected));
      EXPECT_EQ(Script.Ranges(), Script.Expected());
    }
  }
}

}  // namespace

// A draw needs a context: the calls that would draw without one do not compile.
template <typename TPattern>
concept GeneratesWithoutAContext = requires(const TPattern& P) { GeneratePattern(P); };
template <typename TCompiled>
concept ReplaysWithoutAContext = requires(const TCompiled& C, UnicodeString& Out) { C.Generate(Out); };
static_assert(!GeneratesWithoutAContext<UnicodeString>);
static_assert(!ReplaysWithoutAContext<TCompiledPattern>);
static_assert(requires(const TCompiledPattern& C, TRunContext& Ctx, UnicodeString& Out) {
  GeneratePattern(Ctx, Out);
  C.Generate(Ctx, Out);
});

TEST(PatternEngine, WorkedExamples) {
  CheckCases({
      {u"[0-9]{6}", {{10, 1}, {10, 2}, {10, 3}, {10, 4}, {10, 5}, {10, 6}}, u"123456"},
      // The length first, then each letter.
      {u"[A-Z]{5,10}", {{6, 2}, {26, 0}, {26, 1}, {26, 2}, {26, 3}, {26, 4}, {26, 5}, {26, 25}}, u"ABCDEFZ"},
      {u"[A-Z]{5,10}", {{6, 0}, {26, 7}, {26, 4}, {26, 11}, {26, 11}, {26, 14}}, u"HELLO"},
      // r = k - 1 picks the first alternative, any other r alternative k - r.
      {u"(Mr|Mrs|Ms)\\. [A-Z][a-z]{2,6}", {{3, 2}, {26, 18}, {5, 1}, {26, 12}, {26, 8}, {26, 19}}, u"Mr. Smit"},
      {u"(Mr|Mrs|Ms)\\. [A-Z][a-z]{2,6}", {{3, 1}, {26, 3}, {5, 0}, {26, 14}, {26, 4}}, u"Mrs. Doe"},
      {u"(Mr|Mrs|Ms)\\. [A-Z][a-z]{2,6}", {{3, 0}, {26, 0}, {5, 0}, {26, 1}, {26, 1}}, u"Ms. Abb"},
      {u".{3}", {{95, 'k' - 32}}, u"kkk"},
      {u"(.){3}", {{95, 'k' - 32}, {95, 'l' - 32}, {95, 'm' - 32}}, u"klm"},
      {u"[a-c-e]", {{5, 3}}, u"-"},
      {u"[a-c-e]", {{5, 4}}, u"e"},
      {u"(a|b){2}", {{2, 0}, {2, 1}}, u"ba"},
      {u"(a|b){2}", {{2, 1}, {2, 1}}, u"aa"},
      {u"a|", {{2, 1}}, u"a"},
      {u"a|", {{2, 0}}, u""},
      {u"\\t", {}, u"\t"},
  });
}

TEST(PatternEngine, MalformedAndLiteralForms) {
  CheckCases({
      {u"", {}, u""},
      {u"|", {}, u"|"},
      {u"ab(cd", {}, u"ab"},
      {u"ab[cd", {}, u"ab"},
      {u"ab{3", {}, u"a"},  // the atom before an unclosed "{" goes with it
      {u"a.{", {{95, 1}}, u"a"},  // ... but a "." has drawn already
      {u"()", {}, u"("},
      {u"a[]b", {}, u"a[b"},
      {u"()?{2}", {{2, 1}}, u"({2}"},
      {u"a{2}{3}", {}, u"aa{3}"},
      {u"a??", {{2, 0}}, u"?"},
      {u"a??", {{2, 1}}, u"a?"},
      {u"a?|b", {{2, 1}, {2, 1}}, u"a"},
      {u"a||b", {{2, 1}}, u"a"},
      {u"a||b", {{2, 0}}, u"|b"},
      {u"|a", {}, u"|a"},
      {u"(|a)", {}, u"|a"},
      {u"a|{2}", {{2, 0}}, u"{2}"},
      {u"(\\))", {}, u"\\)"},  // the scan for ")" ignores the escape
      {u"(a[)])", {}, u"a])"},  // ... and classes: the group is «a[», whose class is unclosed
      {u"([(]))", {{1, 0}}, u"()"},
      {u"a)b]c}", {}, u"a)b]c}"},
      {u"^$*+-,", {}, u"^$*+-,"},
      {u"\\", {}, u"\\"},
      {u"\\n\\r\\t\\d\\\\\\.\\[\\(", {}, u"\n\r\td\\.[("},
      {u"(a\\)", {}, u"a\\"},  // the group's text ends in "\": a literal "\"
      // An unclosed group, class or brace loses the rest, later alternatives included.
      {u"a|b(c|d", {{2, 0}}, u"b"},
      {u"a|b[c|d", {{2, 1}}, u"a"},
      {u"a(|b", {}, u"a"},
      {u"x{1|y}", {}, u""},
      {u"x|y{1|z}|w", {{3, 1}}, u""},
      {u"([a)b", {}, u"b"},  // inside a group only the group's own text is lost
  });
}

TEST(PatternEngine, Counts) {
  CheckCases({
      {u"x{0}", {}, u""},
      {u"x{-2}", {}, u""},
      {u"x{abc}", {}, u""},
      {u"x{}", {}, u""},
      {u"x{3,1}", {}, u"xxx"},
      {u"x{,2}", {{3, 2}}, u"xx"},
      {u"x{2,}", {}, u"xx"},
      {u"x{ 2}", {}, u"xx"},
      {u"x{2 }", {}, u""},
      {u"x{+2}", {}, u"xx"},
      {u"x{$A}", {}, u"xxxxxxxxxx"},
      {u"x{0x3}", {}, u"xxx"},
      {u"x{1,2,4}", {{5, 0}}, u""},  // split at the last ",": n = «1,2» is no integer, m = 4
      {u"x{1,2,4}", {{5, 3}}, u"xxx"},
      {u"x{-1,1}", {{3, 2}}, u"x"},
      {u"x{-3,-1}", {{3, 2}}, u""},
      {u"x{2147483648}", {}, u""},  // out of range: not an integer
      // The widest span asks for 2^32 values in one draw.
      {u"x{-2147483648,2147483647}", {{4294967296LL, 2147483650LL}}, u"xx"},
      {u"x{-2147483648,2147483647}", {{4294967296LL, 0}}, u""},
      {u"[ab]{0}|c", {{2, 1}}, u""},
      {u"[ab]{-5,-3}", {{3, 0}}, u""},
      {u"(.){0}", {}, u""},
      {u".{0}", {{95, 0}}, u""},
      {u"([a-z]){2}", {{26, 0}, {26, 25}}, u"az"},
  });
}

TEST(PatternEngine, DrawOrder) {
  CheckCases({
      // "." draws when read, before its quantifier.
      {u".?", {{95, 'q' - 32}, {2, 1}}, u"q"},
      {u".{2,3}", {{95, 'q' - 32}, {2, 1}}, u"qqq"},
      // A group's choice follows all its alternatives' draws, unchosen ones included.
      {u"(.|[xy])", {{95, 'a' - 32}, {2, 1}, {2, 0}}, u"y"},
      {u"(.|[xy])", {{95, 'a' - 32}, {2, 1}, {2, 1}}, u"a"},
      // The whole pattern's choice comes last.
      {u"[ab]|(c|d)?", {{2, 1}, {2, 1}, {2, 1}, {2, 0}}, u"c"},
      {u"[ab]|(c|d)?", {{2, 1}, {2, 1}, {2, 1}, {2, 1}}, u"b"},
      {u"[ab]|(c|d)?", {{2, 0}, {2, 0}, {2, 0}}, u""},
      // Each repetition of a group draws afresh, then makes its own choice.
      {u"([ab]|c){2}x", {{2, 1}, {2, 1}, {2, 0}, {2, 0}}, u"bc"
                                                                 u"x"},
      {u"(a|(b|c))", {{2, 1}, {2, 1}}, u"a"},
      {u"(a|(b|c))", {{2, 1}, {2, 0}}, u"b"},
      {u"(a|(b|c))", {{2, 0}, {2, 0}}, u"c"},
      // Three alternatives: r = 0 and r = 1 give the third and the second.
      {u"a|b|c", {{3, 0}}, u"c"},
      {u"a|b|c", {{3, 1}}, u"b"},
      {u"a|b|c", {{3, 2}}, u"a"},
      {u"((a|b)|c)", {{2, 0}, {2, 1}}, u"b"},
  });
}

TEST(PatternEngine, ClassesAndCodeUnits) {
  CheckCases({
      {u"[z-a]x", {}, u"x"},
      {u"[aab]", {{2, 1}}, u"b"},
      {u"[-]", {{1, 0}}, u"-"},
      {u"[a-]", {{2, 1}}, u"-"},
      {u"[-a]", {{2, 0}}, u"-"},
      {u"[a-c-]", {{4, 3}}, u"-"},
      {u"[^\\]", {{2, 1}}, u"\\"},
      {u"[ca-c]", {{3, 0}}, u"c"},  // first-met order: c, a, b
      {u"[ca-c]", {{3, 1}}, u"a"},
      {u"[ca-c]", {{3, 2}}, u"b"},
      {u"[a-cb-e]", {{5, 4}}, u"e"},
      {u"[acb-e]", {{5, 2}}, u"b"},
      {u"[acb-e]", {{5, 3}}, u"d"},
      // Above code 255: the same rules over all code units.
      {u"[\u0430-\u044F]", {{32, 1}}, u"\u0431"},
      {u"[\u00FE-\u0101]", {{4, 3}}, u"\u0101"},
      {u"[\u0101a\u0101]", {{2, 1}}, u"a"},
      {u"[\uFFFE-\uFFFF]", {{2, 1}}, u"\uFFFF"},
      {u"[\u0000-\uFFFF]"s, {{65536, 65535}}, u"\uFFFF"},
      {u"[\u0000-\uFFFFa]"s, {{65536, 97}}, u"a"},
      {u"a\u0000b"s, {}, u"a\u0000b"s},
      // Lone surrogates are one code unit each, as any other.
      {u"[\xD800-\xDFFF]", {{2048, 5}}, u"\xD805"},
      {u"\xDC00.", {{95, 0}}, u"\xDC00 "},
      {u"\xD83D{2}", {}, u"\xD83D\xD83D"},
      {u"[\xDE00\xD83D]", {{2, 1}}, u"\xD83D"},  // a low and then a high surrogate are no pair
  });
}

TEST(PatternEngine, CharactersAboveTheBMPAreOneCharacter) {
  CheckCases({
      {u"Zo\u00EB \U0001F600{2}", {}, u"Zo\u00EB \U0001F600\U0001F600"},
      {u"\U0001F600?", {{2, 1}}, u"\U0001F600"},
      {u"\U0001F600{1,2}x", {{2, 1}}, u"\U0001F600\U0001F600x"},
      {u"\\\U0001F600{2}", {}, u"\U0001F600\U0001F600"},  // escaped
      {u"(\U0001F600){2}", {}, u"\U0001F600\U0001F600"},
      {u"[\U0001F600\U0001F601]", {{2, 1}}, u"\U0001F601"},
      {u"[\U0001F600]", {{1, 0}}, u"\U0001F600"},
      {u"[a\U0001F600a]{2}", {{2, 1}, {2, 0}}, u"\U0001F600a"},
      // Ranges go by code point.
      {u"[\U0001F600-\U0001F603]", {{4, 3}}, u"\U0001F603"},
      {u"[\U0001F603-\U0001F600]x", {}, u"x"},
      {u"[\U0001F600-\U0001F601\U0001F600z]", {{3, 2}}, u"z"},
      {u"[\uFFFF-\U00010001]", {{3, 2}}, u"\U00010001"},
      // ... and a range that ends above the BMP covers characters: the surrogate codes are none.
      {u"[\uD7FF-\U00010000]", {{8194, 1}}, u"\uE000"},
      {u"[\uD7FF-\U00010000]", {{8194, 8193}}, u"\U00010000"},
      {u"[\x00-\U0010FFFF]"s, {{0x110000 - 2048, 0x110000 - 2049}}, u"\U0010FFFF"},
      {u"[\U0001F600-\U0001F64F]{3}", {{80, 0}, {80, 79}, {80, 1}}, u"\U0001F600\U0001F64F\U0001F601"},
  });
  std::vector<TDraw> Draws{{4, 2}};
  TScriptedDraws Script(Draws);
  EXPECT_EQ(PickClassChar(TestContext().Draws, u"\U0001F600-\U0001F603"), u"\U0001F602");
  EXPECT_EQ(Script.Ranges(), Script.Expected());
  // The halves of what a class or a literal can give are among what it can produce.
  EXPECT_TRUE(TCompiledPattern(u"[\U0001F600-\U0001F603]").CanProduce(u'\xD83D'));
  EXPECT_TRUE(TCompiledPattern(u"[\U0001F600-\U0001F603]").CanProduce(u'\xDE03'));
  EXPECT_FALSE(TCompiledPattern(u"[\U0001F600-\U0001F603]").CanProduce(u'%'));
  EXPECT_TRUE(TCompiledPattern(u"\U0001F600?").CanProduce(u'\xDE00'));
}

TEST(PatternEngine, ExpandPatternKeepsAlternativesLastFirst) {
  struct TExpandCase {
    UnicodeString Pattern;
    std::vector<TDraw> Draws;
    UnicodeString Text;
    std::vector<UnicodeString> Alternatives;
  } Cases[] = {
      {u"", {}, u"", {u"old"}},
      {u"ab", {}, u"ab", {u"old"}},
      {u"a|b|c", {}, u"a", {u"old", u"c", u"b"}},
      {u"a|", {}, u"a", {u"old", u""}},
      {u"(x|y)|z|.", {{2, 0}, {95, 1}}, u"y", {u"old", u"!", u"z"}},
      {u"a|b(|c", {}, u"a", {u"old", u"b"}},
      {u"(a", {}, u"", {u"old"}},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(Show(C.Pattern));
    TScriptedDraws Script(C.Draws);
    TStringList Alternatives;
    Alternatives.Add(u"old");
    UnicodeString Text = u"stale";
    ExpandPattern(TestContext(), C.Pattern, Alternatives, Text);
    EXPECT_EQ(Show(Text), Show(C.Text));
    std::vector<UnicodeString> Got;
    for (int I = 0; I < Alternatives.Count(); ++I) Got.push_back(Alternatives[I]);
    EXPECT_EQ(Got, C.Alternatives);
    EXPECT_EQ(Script.Ranges(), Script.Expected());
  }
}

TEST(PatternEngine, PickClassChar) {
  struct TPickCase {
    UnicodeString Class;
    std::vector<TDraw> Draws;
    UnicodeString Expected;
  } Cases[] = {
      {u"", {}, u""},
      {u"z-a", {}, u""},
      {u"z-a-", {{1, 0}}, u"-"},
      {u"a", {{1, 0}}, u"a"},
      {u"0-9", {{10, 7}}, u"7"},
      {u"a-c-e", {{5, 4}}, u"e"},
      {u"bab", {{2, 0}}, u"b"},
      {u"ba-c", {{3, 2}}, u"c"},
      {u"\u0100-\u0200", {{257, 256}}, u"\u0200"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(Show(C.Class));
    TScriptedDraws Script(C.Draws);
    EXPECT_EQ(Show(PickClassChar(TestContext().Draws, C.Class)), Show(C.Expected));
    EXPECT_EQ(Script.Ranges(), Script.Expected());
  }
}

TEST(PatternEngine, CompiledPatternReplaysAndMoves) {
  TCompiledPattern A(u"[a-c]{2}|x");
  EXPECT_EQ(A.Pattern(), u"[a-c]{2}|x");
  TCompiledPattern B(std::move(A));
  UnicodeString Out;
  for (int Row = 0; Row < 2; ++Row) {
    TScriptedDraws Script({{3, 2}, {3, 0}, {2, 1}});
    B.Generate(TestContext(), Out);
    EXPECT_EQ(Script.Ranges(), Script.Expected());
  }
  EXPECT_EQ(Out, u"caca");
  TCompiledPattern C(u"");
  C = std::move(B);
  TScriptedDraws Script({{3, 1}, {3, 1}, {2, 0}});
  C.Generate(TestContext(), Out);
  EXPECT_EQ(Out, u"cacax");
}

// CanProduce lets the value generator skip searching values for "%": it may say yes too often,
// never no wrongly.
TEST(PatternEngine, CanProduceCoversEveryWayACharacterGetsIn) {
  struct Case {
    const char16_t* Pattern;
    bool Percent;
  } Cases[] = {
      {u"[0-9]{6}", false},     {u"[A-Z]{5,10}", false}, {u"", false},
      {u"a%b", true},           {u"\\%", true},         {u"%{0}", true},  // a count of 0 still counts
      {u".", true},             {u"[$-&]", true},         {u"[#$&]", false},
      {u"[a-c%x-z]", true},     {u"(x|(y%))?", true},     {u"(x|(y))?", false},
      {u"[%]{2}ROW[%]{2}", true},
  };
  for (const auto& C : Cases) EXPECT_EQ(TCompiledPattern(C.Pattern).CanProduce(u'%'), C.Percent) << Show(C.Pattern);
  // Every code unit of a class with several runs, and none next to them.
  const TCompiledPattern Runs(u"[ca-bx-z0]");
  for (char16_t C : UnicodeString(u"abcxyz0")) EXPECT_TRUE(Runs.CanProduce(C)) << char(C);
  for (char16_t C : UnicodeString(u"dw1/`{")) EXPECT_FALSE(Runs.CanProduce(C)) << char(C);
  EXPECT_FALSE(TCompiledPattern(u".").CanProduce(u'\u007F'));
  EXPECT_FALSE(TCompiledPattern(u".").CanProduce(u'\u001F'));
  // Moving keeps the answer with the program.
  TCompiledPattern A(u"%");
  TCompiledPattern B(std::move(A));
  EXPECT_TRUE(B.CanProduce(u'%'));
}

// The engine against the recursive transcription on many random patterns: same texts, same
// draws in the same order with the same ranges.
TEST(PatternEngine, MatchesRecursiveReferenceOnRandomPatterns) {
  const std::vector<UnicodeString> Pieces = {
      u"a", u"b", u"|", u"|", u"(", u"(", u")", u")", u"[", u"]", u"{", u"}", u",", u"0", u"1", u"2", u"3",
      u"?", u".", u"\\", u"-", u"n", u" ", u"z", u"\u00E9", u"\xD83D", u"\xDE00", u"\U0001F600", u"$", u"[a-c]",
      u"{1,3}", u"(x|y)"};
  std::mt19937 Shape(20261215);
  for (int Trial = 0; Trial < 20000; ++Trial) {
    UnicodeString P;
    const int Len = static_cast<int>(Shape() % 24);
    for (int K = 0; K < Len; ++K) P += Pieces[Shape() % Pieces.size()];
    SCOPED_TRACE(Show(P));
    const uint64_t Seed = Shape();

    UnicodeString Expected;
    std::vector<int64_t> ExpectedDraws;
    {
      TSeededDraws Draws(Seed);
      Expected = ref::Generate(P);
      ExpectedDraws = Draws.Take();
    }
    for (int Call = 0; Call < 2; ++Call) {  // the second call replays the cached program
      TSeededDraws Draws(Seed);
      ASSERT_EQ(Show(GeneratePattern(TestContext(), P)), Show(Expected));
      ASSERT_EQ(Draws.Take(), ExpectedDraws);
    }
    {
      const TCompiledPattern Compiled(P);
      for (int Row = 0; Row < 2; ++Row) {
        TSeededDraws Draws(Seed);
        UnicodeString Out;
        Compiled.Generate(TestContext(), Out);
        ASSERT_EQ(Show(Out), Show(Expected));
        ASSERT_EQ(Draws.Take(), ExpectedDraws);
      }
    }
    {
      TStringList RefAlts, Alts;
      UnicodeString RefText, Text;
      std::vector<int64_t> RefDraws;
      {
        TSeededDraws Draws(Seed);
        RefText = ref::Expand(P, RefAlts);
        RefDraws = Draws.Take();
      }
      TSeededDraws Draws(Seed);
      ExpandPattern(TestContext(), P, Alts, Text);
      ASSERT_EQ(Show(Text), Show(RefText));
      ASSERT_EQ(Alts.Text(), RefAlts.Text());
      ASSERT_EQ(Draws.Take(), RefDraws);
    }
  }
}

TEST(PatternEngine, DeepNestingAndLongPatterns) {
  TestContext().Draws.Enter(7, 0);
  const size_t Depth = 10000;
  EXPECT_EQ(GeneratePattern(TestContext(), UnicodeString(Depth, u'(') + u"a" + UnicodeString(Depth, u')')), u"a");
  EXPECT_EQ(GeneratePattern(TestContext(), UnicodeString(Depth, u'(') + u"a"), u"");
  EXPECT_EQ(GeneratePattern(TestContext(), u"b" + UnicodeString(Depth, u'(') + u"a" + UnicodeString(Depth - 1, u')')), u"b");
  EXPECT_EQ(GeneratePattern(TestContext(), UnicodeString(100000, u')')), UnicodeString(100000, u')'));

  // Every level an alternation and a repetition: draws at every depth.
  UnicodeString Nested;
  for (size_t K = 0; K < Depth; ++K) Nested += u"(x|";
  Nested += u"y";
  for (size_t K = 0; K < Depth; ++K) Nested += u"){1}";
  const TCompiledPattern Compiled(Nested);
  UnicodeString Out;
  Compiled.Generate(TestContext(), Out);
  EXPECT_TRUE(Out == u"x" || Out == u"y") << Show(Out);

  UnicodeString Long;
  size_t Items = 0;
  for (; Long.size() < 100000; ++Items) Long += u"[a-z]{2}\\.(ab|c)?";
  const UnicodeString Text = GeneratePattern(TestContext(), Long);
  EXPECT_GE(Text.size(), 3 * Items);
  EXPECT_LE(Text.size(), 5 * Items);
}

TEST(PatternEngine, HugeCountsRaiseOutOfMemoryAndKeepTheBuffer) {
  TestContext().Draws.Enter(1, 0);
  // Projected from a draw-free group before anything is built.
  EXPECT_THROW(GeneratePattern(TestContext(), u"(x{2000000000}){2000000000}"), EOutOfMemory);
  EXPECT_THROW(GeneratePattern(TestContext(), u"((ab){2000000000}){2000000000}"), EOutOfMemory);
  // A draw-free group that makes nothing costs nothing, however often it repeats.
  EXPECT_EQ(GeneratePattern(TestContext(), u"((x{0}){2000000000}){2000000000}y"), u"y");
  EXPECT_EQ(GeneratePattern(TestContext(), u"([z-a]){2000000000}[z-a]{2000000000}"), u"");
  EXPECT_EQ(GeneratePattern(TestContext(), u"(ab){3}c"), u"abababc");
  EXPECT_EQ(GeneratePattern(TestContext(), u"((a){2}b){3}"), u"aabaabaab");

  TestContext().SetValueLimit(1000);
  try {
    EXPECT_THROW(GeneratePattern(TestContext(), u"x{1001}"), EOutOfMemory);
    EXPECT_EQ(GeneratePattern(TestContext(), u"x{1000}").size(), 1000u);
    // With draws inside, the text grows repetition by repetition until it would pass the limit.
    const TCompiledPattern Compiled(u"(.x{400}){3}");
    UnicodeString Out = u"kept";
    try {
      Compiled.Generate(TestContext(), Out);
      ADD_FAILURE() << "no EOutOfMemory";
    } catch (const EValueTooLong& E) {
      EXPECT_EQ(E.Message(), Format(SValueTooLong, {int64_t(1000)}));
    }
    EXPECT_EQ(Out, u"kept");
    EXPECT_THROW(GeneratePattern(TestContext(), u"[a-z]{1001}"), EOutOfMemory);
    EXPECT_THROW(GeneratePattern(TestContext(), u"(ab){501}"), EOutOfMemory);
    // A compiled column of one class, drawn past the limit, leaves the buffer as it was.
    for (const char16_t* Class : {u"[a-z]{1001}", u"[a-z]{999,1001}"}) {
      TScriptedDraws Script({{3, 2}});
      UnicodeString Kept = u"kept";
      EXPECT_THROW(TCompiledPattern(Class).Generate(TestContext(), Kept), EOutOfMemory) << Show(Class);
      EXPECT_EQ(Kept, u"kept");
    }
    UnicodeString Full = u"k";
    TCompiledPattern(u"[a-z]{1000}").Generate(TestContext(), Full);
    EXPECT_EQ(Full.size(), 1001u);
  } catch (...) {
    TestContext().SetValueLimit(0);
    throw;
  }
  TestContext().SetValueLimit(0);
}

TEST(PatternEngine, DistributionsAreUniform) {
  // «(a|(b|c))»: a with 1/2, b and c with 1/4 each; «[aab]»: a and b with 1/2 each.
  TestContext().Draws.Enter(42, 0);
  const TCompiledPattern Nested(u"(a|(b|c))"), Class(u"[aab]");
  int A = 0, B = 0, C = 0, ClassA = 0;
  const int N = 40000;
  for (int K = 0; K < N; ++K) {
    UnicodeString Out;
    Nested.Generate(TestContext(), Out);
    A += Out == u"a";
    B += Out == u"b";
    C += Out == u"c";
    UnicodeString Pick;
    Class.Generate(TestContext(), Pick);
    ClassA += Pick == u"a";
  }
  EXPECT_EQ(A + B + C, N);
  EXPECT_NEAR(A / double(N), 0.5, 0.02);
  EXPECT_NEAR(B / double(N), 0.25, 0.02);
  EXPECT_NEAR(C / double(N), 0.25, 0.02);
  EXPECT_NEAR(ClassA / double(N), 0.5, 0.02);
}
