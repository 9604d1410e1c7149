// The automaton of the texts a pattern can make, which the unique values rank.
#include "generator/PatternProgram.h"

namespace quarnel {

using pattern_detail::TPatternProgram;
using namespace pattern_detail;

namespace {

// Builds the automaton item by item; raises TTooLarge past the state limit.
class TNfaBuilder {
 public:
  // TTooLarge and TUnsupported unwind the whole recursive build at once. BuildPatternNfa catches
  // both and turns each into a reason in Why.
  struct TTooLarge {};
  struct TUnsupported {};

  TNfaBuilder(const TPatternProgram& AProgram, size_t AMaxStates, TPatternNfa& ANfa)
      : P(AProgram), MaxStates(AMaxStates), Nfa(ANfa) {}

  // Growing Out can move the edge lists, so the builder passes states around as indexes and holds
  // no reference to a list across this call.
  uint32_t NewState() {
    if (Nfa.Out.size() >= MaxStates) throw TTooLarge();
    Nfa.Out.emplace_back();
    return static_cast<uint32_t>(Nfa.Out.size() - 1);
  }
  void Edge(uint32_t From, uint32_t To, char16_t Lo, char16_t Hi) { Nfa.Out[From].push_back({To, Lo, Hi, false}); }
  void Empty(uint32_t From, uint32_t To) { Nfa.Out[From].push_back({To, 0, 0, true}); }

  // The sub-program's texts from From; returns where they end.
  uint32_t Sub(size_t S, uint32_t From, int Depth) {
    // Each nested group comes back here through Items, Item and Once, so this bound limits the
    // native stack, which the parser's own work list does not use.
    if (Depth > 200) throw TTooLarge();
    const TSub& Sub = P.Subs[S];
    // A lone alternative needs no fork or join state; when it has no items, the end returned is
    // From itself.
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

  // The automaton works on code units, so a character above U+FFFF becomes two edges in a row:
  // U+1F600 gives D83D, then DE00.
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
        // A class without characters, such as one holding only a reversed range, adds no text. The
        // empty edge keeps To reachable, so the rest of the pattern still leads to Accept.
        if (Class.Total == 0) Empty(From, To);
        for (size_t R = 0; R < Class.RunCount; ++R) {
          const size_t K = Class.FirstRun + R;
          // A run stores no length; it ends where the next one's CumStart begins. For «[0-9A-F]»
          // the runs are {48, 0} and {65, 10} with Total 16, giving the edges 48..57 and 65..70.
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
        // Negative counts act as 0, here and in both bounds of a range: {-2,3} allows 0 to 3
        // repetitions.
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
    // Checked before the loop because a group like «(x{0})» adds no state per repetition, so
    // NewState alone would not stop a count of two billion.
    if (static_cast<uint64_t>(Hi) > MaxStates) throw TTooLarge();
    const uint32_t End = NewState();
    if (It.Kind == TItemKind::ikDot && Hi > 1) {
      // One drawn character repeated: a chain of its own for each printable character.
      if (Lo == 0) Empty(From, End);
      for (char16_t C = 32; C <= 126; ++C) {
        uint32_t At = From;
        // For «.{1,2}» the chain of "a" reaches End after "a" and after "aa", but no path spells
        // "ab". The chains take 95 * Hi states besides End.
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
    // Hi copies are laid in a row, with an exit after each count from Lo on: {1,2} leaves after
    // the first and second copy. The exit comes before the break, so Lo == Hi still gets one.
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
    // Sub-program 0 is the whole pattern. For an empty pattern Accept equals Start, which spells
    // just the empty text.
    Nfa.Accept = Builder.Sub(0, Nfa.Start, 0);
    return true;
  } catch (const TNfaBuilder::TTooLarge&) {
    Why = u"is too large or too deeply nested to rank its values";
  } catch (const TNfaBuilder::TUnsupported&) {
    Why = u"has a class with characters above U+FFFF, which unique values do not take";
  }
  // Drops the partly built automaton, so a caller that gets False sees no states.
  Nfa = TPatternNfa();
  return false;
}

}  // namespace quarnel
