#include "generator/PatternCheck.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "generator/PatternText.h"
#include "platform/SysUtils.h"

namespace quarnel {

namespace {

using namespace pattern_text;


// A part of a count, as the engine reads it (a text that does not read as a 32-bit integer is 0).
struct TCountPart {
  int32_t Value = 0;
  bool Empty = false;
  bool Unreadable = false;
  bool TooLarge = false;  // a whole number beyond the engine's 32 bits
};

TCountPart ReadCountPart(UnicodeStringView Text) {
  TCountPart Part;
  Part.Empty = Text.empty();
  if (Part.Empty || TryStrToInt(Text, Part.Value)) return Part;
  Part.Value = 0;
  int64_t Wide;
  const bool Digits = std::all_of(Text.begin(), Text.end(), [](char16_t C) { return C >= u'0' && C <= u'9'; });
  if (TryStrToInt64(Text, Wide) || Digits)
    Part.TooLarge = true;
  else
    Part.Unreadable = true;
  return Part;
}

class TChecker {
 public:
  TChecker(UnicodeStringView APattern, const std::vector<TStandIn>& AStandIns) : P(APattern), StandIns(AStandIns) {}

  TPatternCheck Run() {
    std::vector<size_t> Open;
    MatchGroups(P, Match, Open);
    // Groups found while reading are appended and read in turn; no recursion, so any nesting
    // depth is read with a flat stack, as the engine does.
    Subs.push_back({0, P.size(), {}});
    for (size_t K = 0; K < Subs.size(); ++K) Read(K);
    // A group's sub-pattern comes after its parent: the children's lengths are known first.
    for (size_t K = Subs.size(); K-- > 0;) {
      uint64_t Longest = 0;
      for (const std::vector<TItem>& Alt : Subs[K].Alts) {
        uint64_t Length = 0;
        for (const TItem& It : Alt) {
          const uint64_t Unit = It.Child == NoMatch ? It.Unit : Subs[It.Child].MaxLength;
          Length = SatAdd(Length, SatMul(Unit, It.Count));
        }
        Longest = std::max(Longest, Length);
      }
      Subs[K].MaxLength = Longest;
    }
    std::stable_sort(Found.begin(), Found.end(), [](const auto& A, const auto& B) { return A.first < B.first; });
    TPatternCheck Result;
    for (auto& F : Found) Result.Warnings.push_back({UserAt(F.first), std::move(F.second)});
    Result.MaxLength = Subs[0].MaxLength;
    return Result;
  }

 private:
  struct TItem {
    uint64_t Unit = 0;       // the longest text of one production
    size_t Child = NoMatch;  // a group: its sub-pattern, whose length is the unit
    uint64_t Count = 1;      // the most productions
  };
  struct TSub {
    size_t Begin, End;
    std::vector<std::vector<TItem>> Alts;
    uint64_t MaxLength = 0;
  };

  UnicodeStringView P;
  const std::vector<TStandIn>& StandIns;
  std::vector<size_t> Match;  // the closing ")" of each "(", blind to escapes and classes
  std::vector<TSub> Subs;
  std::vector<std::pair<size_t, UnicodeString>> Found;  // warnings by position

  void Warn(size_t At, UnicodeString Text) { Found.emplace_back(At, std::move(Text)); }

  // P[Begin, End) as the user wrote it, in quotes: a stand-in the stretch touches is its text.
  UnicodeString Quoted(size_t Begin, size_t End) const {
    UnicodeString S = u"\"";
    size_t At = Begin;
    for (const TStandIn& In : StandIns) {
      if (In.End <= At || In.Begin == In.End) continue;
      if (In.Begin >= End) break;
      if (In.Begin > At) S.append(P.substr(At, In.Begin - At));
      S.append(In.Text);
      At = In.End;
    }
    if (At < End) S.append(P.substr(At, End - At));
    return S + u"\"";
  }

  // The place in the user's text of P[At].
  size_t UserAt(size_t At) const {
    size_t Shift = 0;
    for (const TStandIn& In : StandIns) {
      if (In.Begin > At) break;
      if (At < In.End) return In.Begin + Shift;
      Shift += In.Text.size() - (In.End - In.Begin);
    }
    return At + Shift;
  }

  size_t Find(size_t From, size_t End, char16_t C) const {
    for (size_t I = From; I < End; ++I)
      if (P[I] == C) return I;
    return NoMatch;
  }

  // The longest character of a class, in code units (0 for a class that names none), with a
  // warning for each reversed range.
  uint64_t ReadClass(size_t Begin, size_t End) {
    bool Any = false, Supplementary = false;
    ForEachClassPart(P.substr(Begin, End - Begin), [&](char32_t Lo, char32_t Hi, size_t At, size_t Width) {
      if (Hi < Lo) {
        Warn(Begin + At, u"the range " + Quoted(Begin + At, Begin + At + Width) + u" is reversed; it adds nothing");
        return;
      }
      Any = true;
      Supplementary |= Hi >= FirstSupplementary;
    });
    return Any ? (Supplementary ? 2 : 1) : 0;
  }

  // The most productions of the count in P[Begin, End) (the text between "{" and "}"), with a
  // warning where the engine reads it otherwise than it is written.
  uint64_t ReadCount(size_t Begin, size_t End) {
    const UnicodeStringView Text = P.substr(Begin, End - Begin);
    const UnicodeString Written = Quoted(Begin - 1, End + 1);
    const size_t Comma = Text.rfind(u',');
    const TCountPart N = ReadCountPart(Comma == UnicodeStringView::npos ? Text : Text.substr(0, Comma));
    const TCountPart M = Comma == UnicodeStringView::npos ? TCountPart{} : ReadCountPart(Text.substr(Comma + 1));
    const bool Range = Comma != UnicodeStringView::npos && N.Value < M.Value;
    const UnicodeString Read = Range ? u"\"{" + IntToStr(N.Value) + u"," + IntToStr(M.Value) + u"}\""
                                     : u"\"{" + IntToStr(N.Value) + u"}\"";
    UnicodeString Problem;
    if (N.Unreadable || M.Unreadable)
      Problem = u"is not a whole number";
    else if (N.TooLarge || M.TooLarge)
      Problem = u"is above the engine's limit of 2147483647";
    else if (Comma == UnicodeStringView::npos && N.Empty)
      Problem = u"is empty";
    else if (Comma != UnicodeStringView::npos && M.Empty && !N.Empty)
      Problem = u"has no upper bound";
    else if (Comma != UnicodeStringView::npos && N.Value > M.Value)
      Problem = u"is reversed";
    if (!Problem.empty())
      Warn(Begin - 1, u"the count " + Written + u" " + Problem + u"; it is read as " + Read);
    else if (!Range && N.Value < 0)
      Warn(Begin - 1, u"the count " + Written + u" is below 0; it gives nothing");
    const int32_t Most = Range ? M.Value : N.Value;
    return Most > 0 ? static_cast<uint64_t>(Most) : 0;
  }

  void Read(size_t K) {
    const size_t Begin = Subs[K].Begin, End = Subs[K].End;
    std::vector<std::vector<TItem>> Alts(1);
    size_t I = Begin;
    while (I < End) {
      TItem It;
      const size_t At = I;
      const char16_t C = P[I];
      if (C == u'\\') {
        if (I + 1 < End) {
          size_t Width;
          It.Unit = CharAt(P, I + 1, End, Width) >= 0x10000 ? 2 : 1;
          I += 1 + Width;
        } else {
          Warn(At, u"\"\\\" at the end escapes nothing; it stands for itself");
          It.Unit = 1;
          I += 1;
        }
      } else if (C == u'(' || C == u'[') {
        const size_t J = C == u'(' ? Match[I] : Find(I + 1, End, u']');
        if (J == NoMatch || J >= End) {
          // The rest of this text, later alternatives included, is lost.
          Warn(At, Quoted(I, I + 1) + u" is never closed; it produces nothing");
          break;
        }
        if (J == I + 1) {
          Warn(At, Quoted(I, I + 2) + u" is empty; it stands for " + Quoted(I, I + 1));
          It.Unit = 1;
        } else if (C == u'(') {
          It.Child = Subs.size();
          Subs.push_back({I + 1, J, {}});
        } else {
          It.Unit = ReadClass(I + 1, J);
        }
        I = J + 1;
      } else {
        size_t Width = 1;
        It.Unit = C == u'.' ? 1 : (CharAt(P, I, End, Width) >= 0x10000 ? 2 : 1);
        I += Width;
      }
      if (I < End && P[I] == u'?') {
        I += 1;
      } else if (I < End && P[I] == u'{') {
        const size_t J = Find(I + 1, End, u'}');
        if (J == NoMatch) {
          Warn(I, u"\"{\" is never closed; it and the item before it produce nothing");
          break;
        }
        It.Count = ReadCount(I + 1, J);
        I = J + 1;
      }
      Alts.back().push_back(It);
      if (I < End && P[I] == u'|') {
        Alts.emplace_back();
        I += 1;
        if (I == End) Warn(I - 1, u"the alternative after the last \"|\" is empty; it gives an empty text");
      }
    }
    Subs[K].Alts = std::move(Alts);
  }
};

}  // namespace

TPatternCheck CheckPattern(UnicodeStringView Pattern, const std::vector<TStandIn>& StandIns) {
  return TChecker(Pattern, StandIns).Run();
}

}  // namespace quarnel
