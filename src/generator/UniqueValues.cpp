#include "generator/UniqueValues.h"

#include <algorithm>
#include <bit>
#include <map>

#include "generator/PatternEngine.h"
#include "generator/ValueTags.h"

namespace quarnel {

// ---- TBigCount ----

TBigCount::TBigCount(uint64_t V) {
  FLimbs = {static_cast<uint32_t>(V), static_cast<uint32_t>(V >> 32)};
  Normalise();
}

void TBigCount::Normalise() {
  while (!FLimbs.empty() && FLimbs.back() == 0) FLimbs.pop_back();
}

uint64_t TBigCount::ToUInt64() const {
  uint64_t V = 0;
  if (FLimbs.size() > 0) V = FLimbs[0];
  if (FLimbs.size() > 1) V |= uint64_t(FLimbs[1]) << 32;
  return V;
}

UnicodeString TBigCount::ToText() const {
  if (IsZero()) return u"0";
  std::vector<uint32_t> L = FLimbs;
  std::vector<uint32_t> Groups;  // base 10^9, lowest first
  while (!L.empty()) {
    uint64_t Rest = 0;
    for (size_t I = L.size(); I-- > 0;) {
      const uint64_t Cur = (Rest << 32) | L[I];
      L[I] = static_cast<uint32_t>(Cur / 1000000000u);
      Rest = Cur % 1000000000u;
    }
    Groups.push_back(static_cast<uint32_t>(Rest));
    while (!L.empty() && L.back() == 0) L.pop_back();
  }
  UnicodeString S;
  for (size_t I = Groups.size(); I-- > 0;) {
    UnicodeString G;
    AppendInt64Text(G, Groups[I]);
    if (I + 1 < Groups.size()) S.append(9 - G.size(), u'0');
    S += G;
  }
  return S;
}

void TBigCount::Add(const TBigCount& B) {
  if (FLimbs.size() < B.FLimbs.size()) FLimbs.resize(B.FLimbs.size(), 0);
  uint64_t Carry = 0;
  for (size_t I = 0; I < FLimbs.size(); ++I) {
    const uint64_t S = uint64_t(FLimbs[I]) + (I < B.FLimbs.size() ? B.FLimbs[I] : 0) + Carry;
    FLimbs[I] = static_cast<uint32_t>(S);
    Carry = S >> 32;
    if (Carry == 0 && I + 1 >= B.FLimbs.size()) break;
  }
  if (Carry) FLimbs.push_back(static_cast<uint32_t>(Carry));
}

void TBigCount::Subtract(const TBigCount& B) {
  int64_t Borrow = 0;
  for (size_t I = 0; I < FLimbs.size(); ++I) {
    int64_t D = int64_t(FLimbs[I]) - (I < B.FLimbs.size() ? int64_t(B.FLimbs[I]) : 0) - Borrow;
    Borrow = D < 0;
    if (D < 0) D += int64_t(1) << 32;
    FLimbs[I] = static_cast<uint32_t>(D);
    if (Borrow == 0 && I + 1 >= B.FLimbs.size()) break;
  }
  Normalise();
}

void TBigCount::MultiplySmall(uint32_t M) {
  uint64_t Carry = 0;
  for (uint32_t& L : FLimbs) {
    const uint64_t P = uint64_t(L) * M + Carry;
    L = static_cast<uint32_t>(P);
    Carry = P >> 32;
  }
  if (Carry) FLimbs.push_back(static_cast<uint32_t>(Carry));
  Normalise();
}

void TBigCount::MultiplyUInt64(uint64_t M) {
  TBigCount High = *this;
  MultiplySmall(static_cast<uint32_t>(M));
  High.MultiplySmall(static_cast<uint32_t>(M >> 32));
  if (!High.IsZero()) High.FLimbs.insert(High.FLimbs.begin(), 0);
  Add(High);
}

void TBigCount::ShiftRightLimbs(size_t N) {
  FLimbs.erase(FLimbs.begin(), FLimbs.begin() + static_cast<ptrdiff_t>(std::min(N, FLimbs.size())));
}

int TBigCount::Compare(const TBigCount& B) const {
  if (FLimbs.size() != B.FLimbs.size()) return FLimbs.size() < B.FLimbs.size() ? -1 : 1;
  for (size_t I = FLimbs.size(); I-- > 0;)
    if (FLimbs[I] != B.FLimbs[I]) return FLimbs[I] < B.FLimbs[I] ? -1 : 1;
  return 0;
}

// ---- TUniqueSpace ----

namespace {

}  // namespace

struct TUniqueSpace::TState {
  struct TEdge {
    char16_t Lo, Hi;
    uint32_t To;
    uint64_t Start = 0;  // where its ranks begin within the state's (counts of 64 bits)
    TBigCount Block;     // its number of texts: (Hi - Lo + 1) * count of To
  };
  bool Accept = false;
  std::vector<TEdge> Edges;
  TBigCount Count;
  uint64_t Count64 = 0;
};

TUniqueSpace::TUniqueSpace(const UnicodeString& Pattern, size_t MaxStates) {
  TPatternNfa Nfa;
  UnicodeString Why;
  // The automaton with empty edges takes a few more states than the deterministic one.
  if (!BuildPatternNfa(Pattern, MaxStates * 4, Nfa, Why)) throw EColumnError(Pattern + u" " + Why);

  // Subset construction: each state of the deterministic automaton is a set of the other's
  // states closed over empty edges.
  std::vector<uint32_t> Mark(Nfa.Out.size(), 0);
  uint32_t Generation = 0;
  std::vector<uint32_t> Stack;
  auto Close = [&](std::vector<uint32_t>& Set) {
    ++Generation;
    Stack = Set;
    Set.clear();
    for (uint32_t S : Stack) Mark[S] = Generation;
    while (!Stack.empty()) {
      const uint32_t S = Stack.back();
      Stack.pop_back();
      Set.push_back(S);
      for (const TPatternNfa::TEdge& E : Nfa.Out[S])
        if (E.Empty && Mark[E.To] != Generation) {
          Mark[E.To] = Generation;
          Stack.push_back(E.To);
        }
    }
    std::sort(Set.begin(), Set.end());
  };
  std::map<std::vector<uint32_t>, uint32_t> Ids;
  std::vector<std::vector<uint32_t>> Sets;
  auto IdOf = [&](std::vector<uint32_t>&& Set) -> uint32_t {
    const auto It = Ids.find(Set);
    if (It != Ids.end()) return It->second;
    if (Sets.size() >= MaxStates) throw EColumnError(Pattern + u" is too large or too deeply nested to rank its values");
    const uint32_t Id = static_cast<uint32_t>(Sets.size());
    Ids.emplace(Set, Id);
    Sets.push_back(std::move(Set));
    FStates.emplace_back();
    return Id;
  };
  {
    std::vector<uint32_t> First{Nfa.Start};
    Close(First);
    IdOf(std::move(First));
  }
  std::vector<uint32_t> Points;
  std::vector<const TPatternNfa::TEdge*> Edges;
  for (size_t D = 0; D < Sets.size(); ++D) {
    Edges.clear();
    Points.clear();
    for (uint32_t S : Sets[D]) {
      if (S == Nfa.Accept) FStates[D].Accept = true;
      for (const TPatternNfa::TEdge& E : Nfa.Out[S]) {
        if (E.Empty) continue;
        Edges.push_back(&E);
        Points.push_back(E.Lo);
        Points.push_back(uint32_t(E.Hi) + 1);
      }
    }
    std::sort(Points.begin(), Points.end());
    Points.erase(std::unique(Points.begin(), Points.end()), Points.end());
    for (size_t P = 0; P + 1 < Points.size(); ++P) {
      const uint32_t Lo = Points[P], Hi = Points[P + 1] - 1;
      std::vector<uint32_t> Targets;
      for (const TPatternNfa::TEdge* E : Edges)
        if (E->Lo <= Lo && Lo <= E->Hi) Targets.push_back(E->To);
      if (Targets.empty()) continue;
      Close(Targets);
      const uint32_t To = IdOf(std::move(Targets));
      auto& Out = FStates[D].Edges;
      if (!Out.empty() && Out.back().To == To && uint32_t(Out.back().Hi) + 1 == Lo)
        Out.back().Hi = static_cast<char16_t>(Hi);
      else
        Out.push_back({static_cast<char16_t>(Lo), static_cast<char16_t>(Hi), To, 0, {}});
    }
  }

  // Counts, children first: the automaton has no cycle (a pattern makes finitely many texts).
  std::vector<uint8_t> Done(FStates.size(), 0);
  std::vector<std::pair<uint32_t, size_t>> Walk{{0, 0}};
  while (!Walk.empty()) {
    auto& [S, Next] = Walk.back();
    TState& State = FStates[S];
    if (Next < State.Edges.size()) {
      const uint32_t To = State.Edges[Next++].To;
      if (!Done[To]) Walk.push_back({To, 0});
      continue;
    }
    State.Count = TBigCount(State.Accept ? 1 : 0);
    for (TState::TEdge& E : State.Edges) {
      E.Block = FStates[E.To].Count;
      E.Block.MultiplySmall(uint32_t(E.Hi) - E.Lo + 1);
      State.Count.Add(E.Block);
    }
    Done[S] = 1;
    Walk.pop_back();
  }
  FCount = FStates[0].Count;
  // Every state's count is at most the whole count: with that below 2^64 the walk needs no
  // large numbers.
  FSmall = FCount.FitsUInt64();
  if (FSmall) {
    for (TState& State : FStates) {
      State.Count64 = State.Count.ToUInt64();
      uint64_t Start = State.Accept ? 1 : 0;
      for (TState::TEdge& E : State.Edges) {
        E.Start = Start;
        Start += E.Block.ToUInt64();
      }
    }
  }
}

TUniqueSpace::~TUniqueSpace() = default;

bool TUniqueSpace::FewerThan(uint64_t N) const { return FCount < TBigCount(N); }

void TUniqueSpace::AppendText(uint64_t R, UnicodeString& Out) const {
  if (!FSmall) {
    AppendText(TBigCount(R), Out);
    return;
  }
  const TState* S = &FStates[0];
  for (;;) {
    if (R == 0 && S->Accept) return;
    const auto& E = S->Edges;
    size_t K = 0;
    if (E.size() > 8) {
      K = static_cast<size_t>(std::upper_bound(E.begin(), E.end(), R, [](uint64_t V, const TState::TEdge& X) { return V < X.Start; }) -
                              E.begin()) - 1;
    } else {
      while (K + 1 < E.size() && E[K + 1].Start <= R) ++K;
    }
    if (E.empty()) return;  // only for a rank beyond the count
    const TState::TEdge& Edge = E[K];
    const uint64_t Sub = FStates[Edge.To].Count64;
    const uint64_t Within = R - Edge.Start;
    const uint64_t Q = Within / Sub;
    Out += static_cast<char16_t>(Edge.Lo + Q);
    R = Within - Q * Sub;
    S = &FStates[Edge.To];
  }
}

void TUniqueSpace::AppendText(TBigCount R, UnicodeString& Out) const {
  const TState* S = &FStates[0];
  for (;;) {
    if (S->Accept) {
      if (R.IsZero()) return;
      R.Subtract(TBigCount(1));
    }
    const TState::TEdge* Taken = nullptr;
    for (const TState::TEdge& E : S->Edges) {
      if (R < E.Block) {
        Taken = &E;
        break;
      }
      R.Subtract(E.Block);
    }
    if (!Taken) return;  // only for a rank beyond the count
    // The character: the largest Q with Q * count <= R.
    const TBigCount& Sub = FStates[Taken->To].Count;
    uint32_t Lo = 0, Hi = uint32_t(Taken->Hi) - Taken->Lo;
    while (Lo < Hi) {
      const uint32_t Mid = Lo + (Hi - Lo + 1) / 2;
      TBigCount P = Sub;
      P.MultiplySmall(Mid);
      if (R < P)
        Hi = Mid - 1;
      else
        Lo = Mid;
    }
    TBigCount P = Sub;
    P.MultiplySmall(Lo);
    R.Subtract(P);
    Out += static_cast<char16_t>(Taken->Lo + Lo);
    S = &FStates[Taken->To];
  }
}

// ---- the permutation ----

namespace {

uint64_t Mix64(uint64_t Z) {
  Z = (Z ^ (Z >> 30)) * 0xBF58476D1CE4E5B9u;
  Z = (Z ^ (Z >> 27)) * 0x94D049BB133111EBu;
  return Z ^ (Z >> 31);
}

}  // namespace

uint64_t UniqueColumnKey(uint64_t Seed, UnicodeStringView Identity) {
  uint64_t H = Mix64(Seed ^ 0x51A7C0DE5EEDu);
  for (char16_t C : Identity) H = Mix64(H ^ C) + 0x9E3779B97F4A7C15u;
  return Mix64(H ^ Identity.size());
}

TUniqueColumn::TUniqueColumn(std::shared_ptr<const TUniqueSpace> ASpace, uint64_t AKey) : FSpace(std::move(ASpace)) {
  for (int I = 0; I < 4; ++I) FRoundKeys[I] = Mix64(AKey + uint64_t(I + 1) * 0x9E3779B97F4A7C15u);
  const TBigCount& Count = FSpace->Count();
  // The smallest power of two that holds the ranks (at least 4), so that the ranks are more than
  // half of it; 2^64 when they do not fit 64 bits.
  int Bits = 64;
  if (Count.FitsUInt64()) {
    FCount64 = Count.ToUInt64();
    Bits = std::max(2, FCount64 > 1 ? 64 - std::countl_zero(FCount64 - 1) : 0);
  }
  FHighBits = Bits / 2;
  FLowBits = Bits - FHighBits;
}

// A Feistel network of four rounds over FHighBits + FLowBits bits, unbalanced when that is odd
// (the halves trade widths each round): a bijection of that range.
uint64_t TUniqueColumn::Permute(uint64_t X) const {
  auto Mask = [](int Bits) { return (uint64_t(1) << Bits) - 1; };  // Bits <= 32
  int HighBits = FHighBits, LowBits = FLowBits;
  uint64_t High = X >> LowBits, Low = X & Mask(LowBits);
  for (uint64_t K : FRoundKeys) {
    const uint64_t Next = High ^ (Mix64(Low + K) & Mask(HighBits));
    High = Low;
    Low = Next;
    std::swap(HighBits, LowBits);
  }
  return High << LowBits | Low;
}

void TUniqueColumn::AppendValueAt(uint64_t Index, UnicodeString& Out) const {
  if (FCount64 > 0) {
    // Cycle-walking: the permutation of the power-of-two range, applied again until it lands
    // in the ranks; that keeps it a bijection of 0..count-1 (the range is less than twice the
    // count, so two steps are needed on average).
    uint64_t X = Permute(Index < FCount64 ? Index : Index % FCount64);
    while (X >= FCount64) X = Permute(X);
    FSpace->AppendText(X, Out);
    return;
  }
  if (FSpace->Count().IsZero()) return;
  // More than 2^64 texts: the permuted 64-bit index scaled onto the ranks, which keeps distinct
  // indexes apart (the scale is at least 1) and spreads them over all the texts.
  TBigCount Rank = FSpace->Count();
  Rank.MultiplyUInt64(Permute(Index));
  Rank.ShiftRightLimbs(2);
  FSpace->AppendText(std::move(Rank), Out);
}

}  // namespace quarnel
