#include "ui/FontTextMeterUnit.h"

#include <QFontMetricsF>
#include <QRawFont>
#include <QString>
#include <algorithm>
#include <functional>
#include <cmath>
#include <string_view>
#include <tuple>
#include <vector>

namespace quarnel {

namespace {

constexpr int N = TFontTextMeter::CharCount;
using TCharSet = std::bitset<N>;
// Longer texts are measured by Qt: it splits very long texts into several shaping runs.
constexpr size_t MaxFastLength = 1000;

bool IsLatinLetter(int C) { return (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z'); }

// One OpenType table, read big-endian with every read checked: a read outside the table
// marks it broken, and a broken table turns the fast path off.
class TOTTable {
 public:
  explicit TOTTable(QByteArray AData) : FData(std::move(AData)) {}
  bool Empty() const { return FData.isEmpty(); }
  bool Broken() const { return FBroken; }
  size_t Size() const { return static_cast<size_t>(FData.size()); }
  uint16_t U16(size_t Off) {
    if (Off + 2 > Size()) {
      FBroken = true;
      return 0;
    }
    const auto* P = reinterpret_cast<const uint8_t*>(FData.constData()) + Off;
    return static_cast<uint16_t>((P[0] << 8) | P[1]);
  }
  uint32_t U32(size_t Off) { return (uint32_t(U16(Off)) << 16) | U16(Off + 2); }
  uint32_t Tag(size_t Off) { return U32(Off); }

 private:
  QByteArray FData;
  bool FBroken = false;
};

// Calls Fn(Glyph, CoverageIndex) for every glyph of a coverage table.
template <typename F>
void ForCoverage(TOTTable& T, size_t Off, F&& Fn) {
  const uint16_t Format = T.U16(Off);
  const uint16_t Count = T.U16(Off + 2);
  if (Format == 1) {
    for (uint16_t I = 0; I < Count && !T.Broken(); ++I) Fn(T.U16(Off + 4 + 2 * size_t(I)), int(I));
  } else if (Format == 2) {
    for (uint16_t R = 0; R < Count && !T.Broken(); ++R) {
      const size_t Rec = Off + 4 + 6 * size_t(R);
      const uint16_t Start = T.U16(Rec), End = T.U16(Rec + 2), StartIndex = T.U16(Rec + 4);
      for (uint32_t G = Start; G <= End && !T.Broken(); ++G) Fn(uint16_t(G), int(StartIndex + (G - Start)));
    }
  } else {
    T.U16(T.Size());  // an unknown format: broken
  }
}

// The class of Glyph in a class definition table (offset 0: no table, every glyph class 0).
uint16_t ClassOf(TOTTable& T, size_t Off, uint16_t Glyph, bool HasTable) {
  if (!HasTable) return 0;
  const uint16_t Format = T.U16(Off);
  if (Format == 1) {
    const uint16_t Start = T.U16(Off + 2), Count = T.U16(Off + 4);
    if (Glyph >= Start && Glyph - Start < Count) return T.U16(Off + 6 + 2 * size_t(Glyph - Start));
    return 0;
  }
  if (Format == 2) {
    const uint16_t Count = T.U16(Off + 2);
    for (uint16_t R = 0; R < Count && !T.Broken(); ++R) {
      const size_t Rec = Off + 4 + 6 * size_t(R);
      if (Glyph >= T.U16(Rec) && Glyph <= T.U16(Rec + 2)) return T.U16(Rec + 4);
    }
    return 0;
  }
  T.U16(T.Size());
  return 0;
}

struct TSubtable {
  uint16_t Type;
  size_t Off;
};

struct TLookupSet {
  std::vector<TSubtable> Subtables;
  bool IgnoresBaseGlyphs = false;
};

// Every subtable of every lookup, extension subtables resolved to what they hold.
TLookupSet ReadLookups(TOTTable& T, uint16_t ExtensionType) {
  TLookupSet R;
  if (T.Empty()) return R;
  const size_t List = T.U16(8);
  const uint16_t Count = T.U16(List);
  for (uint16_t I = 0; I < Count && !T.Broken(); ++I) {
    const size_t Lookup = List + T.U16(List + 2 + 2 * size_t(I));
    const uint16_t Type = T.U16(Lookup), Flag = T.U16(Lookup + 2), Subs = T.U16(Lookup + 4);
    if (Flag & 0x0002) R.IgnoresBaseGlyphs = true;
    for (uint16_t S = 0; S < Subs && !T.Broken(); ++S) {
      size_t Off = Lookup + T.U16(Lookup + 6 + 2 * size_t(S));
      uint16_t SubType = Type;
      if (Type == ExtensionType) {
        SubType = T.U16(Off + 2);
        Off += T.U32(Off + 4);
      }
      R.Subtables.push_back({SubType, Off});
    }
  }
  return R;
}

// Which characters and pairs of characters the sum of advances and pair adjustments measures
// exactly. The glyphs that printable ASCII can turn into (through any substitution of the
// font, whichever feature it belongs to) are followed; everything that could make a glyph's
// width depend on more than its left neighbour sends the characters concerned to Qt.
class TFontAnalysis {
 public:
  TFontAnalysis(const QRawFont& ARaw, const std::array<uint16_t, N>& AGlyph)
      : FGsub(ARaw.fontTable("GSUB")), FGpos(ARaw.fontTable("GPOS")), FGdef(ARaw.fontTable("GDEF")), FSrc(65536) {
    // Shaping by state machines (Apple's tables) is not a matter of pairs.
    for (const char* Tag : {"morx", "mort", "kerx"})
      if (!ARaw.fontTable(Tag).isEmpty()) Usable = false;
    TOTTable Kern(ARaw.fontTable("kern"));
    if (!Kern.Empty()) CheckKernTable(Kern);
    for (int C = 0; C < N; ++C)
      if (AGlyph[C] != 0) FSrc[AGlyph[C]].set(C);
    FSubs = ReadLookups(FGsub, 7);
    FPos = ReadLookups(FGpos, 9);
    if (!Usable) return;
    Close();
    CheckSubstitutions();
    CheckPositionings();
    CheckGlyphClasses();
    if (FGsub.Broken() || FGpos.Broken() || FGdef.Broken()) Usable = false;
  }

  bool Usable = true;
  TCharSet SlowChars;
  std::array<TCharSet, N> SlowPairs{};

 private:
  TOTTable FGsub, FGpos, FGdef;
  std::vector<TCharSet> FSrc;  // per glyph: the characters it may stand for
  std::vector<uint16_t> FReach;
  std::vector<bool> FLigatureOutput = std::vector<bool>(65536);
  TLookupSet FSubs, FPos;

  bool In(uint16_t G) const { return FSrc[G].any(); }
  void MarkSlow(uint16_t G) { SlowChars |= FSrc[G]; }
  bool Add(uint16_t G, const TCharSet& From) {
    const TCharSet Old = FSrc[G];
    FSrc[G] |= From;
    return FSrc[G] != Old;
  }

  void CheckKernTable(TOTTable& Kern) {
    // The OpenType kern table holds pairs (formats 0 and 2); Apple's version may hold more.
    if (Kern.U16(0) != 0) {
      Usable = false;
      return;
    }
    const uint16_t Count = Kern.U16(2);
    size_t Off = 4;
    for (uint16_t I = 0; I < Count && !Kern.Broken(); ++I) {
      const uint16_t Length = Kern.U16(Off + 2), Coverage = Kern.U16(Off + 4);
      const uint16_t Format = Coverage >> 8;
      if ((Format != 0 && Format != 2) || Length < 6) Usable = false;
      Off += Length;
    }
    if (Kern.Broken()) Usable = false;
  }

  // Follows substitutions from the ASCII glyphs until no new glyph is reached.
  void Close() {
    bool Changed = true;
    for (int Round = 0; Changed && Round < 64; ++Round) {
      Changed = false;
      for (const TSubtable& S : FSubs.Subtables) {
        TOTTable& T = FGsub;
        const size_t Off = S.Off;
        const uint16_t Format = T.U16(Off);
        const size_t Cov = Off + T.U16(Off + 2);
        switch (S.Type) {
          case 1:
            if (Format == 1) {
              const uint16_t Delta = T.U16(Off + 4);
              ForCoverage(T, Cov, [&](uint16_t G, int) {
                if (In(G)) Changed |= Add(uint16_t(G + Delta), FSrc[G]);
              });
            } else {
              const uint16_t Count = T.U16(Off + 4);
              ForCoverage(T, Cov, [&](uint16_t G, int I) {
                if (In(G) && I < Count) Changed |= Add(T.U16(Off + 6 + 2 * size_t(I)), FSrc[G]);
              });
            }
            break;
          case 2:
          case 3: {
            const uint16_t Count = T.U16(Off + 4);
            ForCoverage(T, Cov, [&](uint16_t G, int I) {
              if (!In(G) || I >= Count) return;
              const size_t Seq = Off + T.U16(Off + 6 + 2 * size_t(I));
              const uint16_t Len = T.U16(Seq);
              const TCharSet From = FSrc[G];
              for (uint16_t K = 0; K < Len && !T.Broken(); ++K) Changed |= Add(T.U16(Seq + 2 + 2 * size_t(K)), From);
            });
            break;
          }
          case 4: {
            const uint16_t Count = T.U16(Off + 4);
            ForCoverage(T, Cov, [&](uint16_t G, int I) {
              if (!In(G) || I >= Count) return;
              const size_t Set = Off + T.U16(Off + 6 + 2 * size_t(I));
              const uint16_t Ligs = T.U16(Set);
              for (uint16_t L = 0; L < Ligs && !T.Broken(); ++L) {
                const size_t Lig = Set + T.U16(Set + 2 + 2 * size_t(L));
                const uint16_t Out = T.U16(Lig), Comps = T.U16(Lig + 2);
                TCharSet From = FSrc[G];
                bool All = true;
                for (uint16_t K = 1; K < Comps && !T.Broken(); ++K) {
                  const uint16_t C = T.U16(Lig + 4 + 2 * size_t(K - 1));
                  All = All && In(C);
                  From |= FSrc[C];
                }
                if (All) {
                  if (Comps > 1) FLigatureOutput[Out] = true;
                  Changed |= Add(Out, From);
                }
              }
            });
            break;
          }
          default:
            break;
        }
        if (T.Broken()) return;
      }
    }
    for (uint32_t G = 0; G < 65536; ++G)
      if (In(uint16_t(G))) FReach.push_back(uint16_t(G));
  }

  // Classes of a class definition table that some reachable glyph has.
  std::vector<bool> ReachableClasses(TOTTable& T, size_t Off, bool HasTable) {
    std::vector<bool> Sat;
    for (const uint16_t G : FReach) {
      const uint16_t C = ClassOf(T, Off, G, HasTable);
      if (C >= Sat.size()) Sat.resize(size_t(C) + 1);
      Sat[C] = true;
    }
    return Sat;
  }

  bool CoverageMeets(TOTTable& T, size_t Off) {
    bool Any = false;
    ForCoverage(T, Off, [&](uint16_t G, int) { Any = Any || In(G); });
    return Any;
  }
  void MarkCoveredSlow(TOTTable& T, size_t Off) {
    ForCoverage(T, Off, [&](uint16_t G, int) {
      if (In(G)) MarkSlow(G);
    });
  }

  // A rule set of formats 1 and 2: whether some rule's whole context (its values being glyphs or
  // classes) passes the test of its position.
  template <typename FTest>
  static bool AnyRuleFits(TOTTable& T, size_t Set, bool Chained, const FTest& Back, const FTest& Input,
                          const FTest& Ahead) {
    auto AllPass = [&](size_t At, uint16_t Count, const FTest& Test) {
      for (uint16_t K = 0; K < Count; ++K)
        if (!Test(T.U16(At + 2 * size_t(K)))) return false;
      return true;
    };
    const uint16_t Rules = T.U16(Set);
    for (uint16_t R = 0; R < Rules && !T.Broken(); ++R) {
      size_t P = Set + T.U16(Set + 2 + 2 * size_t(R));
      bool Ok = true;
      if (Chained) {
        const uint16_t BackCount = T.U16(P);
        Ok = Ok && AllPass(P + 2, BackCount, Back);
        P += 2 + 2 * size_t(BackCount);
        const uint16_t InCount = T.U16(P);
        const uint16_t More = InCount > 0 ? InCount - 1 : 0;
        Ok = Ok && AllPass(P + 2, More, Input);
        P += 2 + 2 * size_t(More);
        Ok = Ok && AllPass(P + 2, T.U16(P), Ahead);
      } else {
        const uint16_t InCount = T.U16(P);
        Ok = Ok && AllPass(P + 4, InCount > 0 ? InCount - 1 : 0, Input);
      }
      if (Ok) return true;
    }
    return false;
  }

  // A contextual subtable (GSUB 5 and 6, GPOS 7 and 8): every reachable glyph that can start a
  // rule whose whole context could be made of reachable glyphs sends its characters to Qt.
  void CheckContextual(TOTTable& T, size_t Off, bool Chained) {
    const uint16_t Format = T.U16(Off);
    if (Format == 1) {
      const size_t Cov = Off + T.U16(Off + 2);
      const uint16_t Sets = T.U16(Off + 4);
      const std::function<bool(uint16_t)> Reachable = [&](uint16_t G) { return In(G); };
      ForCoverage(T, Cov, [&](uint16_t G, int I) {
        if (!In(G) || I >= Sets) return;
        const uint16_t SetRel = T.U16(Off + 6 + 2 * size_t(I));
        if (SetRel == 0) return;
        if (AnyRuleFits(T, Off + SetRel, Chained, Reachable, Reachable, Reachable)) MarkSlow(G);
      });
    } else if (Format == 2) {
      const size_t Cov = Off + T.U16(Off + 2);
      std::vector<bool> BackSat, InSat, AheadSat;
      size_t InDef = 0;
      bool HasInDef = false;
      uint16_t Sets;
      size_t SetArray;
      auto Def = [&](size_t At, std::vector<bool>& Sat) {
        const uint16_t Rel = T.U16(At);
        Sat = ReachableClasses(T, Off + Rel, Rel != 0);
        return std::pair<size_t, bool>(Off + Rel, Rel != 0);
      };
      if (Chained) {
        Def(Off + 4, BackSat);
        std::tie(InDef, HasInDef) = Def(Off + 6, InSat);
        Def(Off + 8, AheadSat);
        Sets = T.U16(Off + 10);
        SetArray = Off + 12;
      } else {
        std::tie(InDef, HasInDef) = Def(Off + 4, InSat);
        BackSat = AheadSat = InSat;
        Sets = T.U16(Off + 6);
        SetArray = Off + 8;
      }
      auto SatisfiedBy = [](const std::vector<bool>& Sat) {
        return std::function<bool(uint16_t)>([&Sat](uint16_t C) { return C < Sat.size() && Sat[C]; });
      };
      const auto BackOk = SatisfiedBy(BackSat), InOk = SatisfiedBy(InSat), AheadOk = SatisfiedBy(AheadSat);
      ForCoverage(T, Cov, [&](uint16_t G, int) {
        if (!In(G)) return;
        const uint16_t Class = ClassOf(T, InDef, G, HasInDef);
        if (Class >= Sets) return;
        const uint16_t SetRel = T.U16(SetArray + 2 * size_t(Class));
        if (SetRel == 0) return;
        if (AnyRuleFits(T, Off + SetRel, Chained, BackOk, InOk, AheadOk)) MarkSlow(G);
      });
    } else if (Format == 3) {
      // Coverage tables per position: each must meet the reachable glyphs.
      std::vector<size_t> Input;
      bool Ok = true;
      size_t P = Off + 2;
      if (Chained) {
        const uint16_t Back = T.U16(P);
        for (uint16_t K = 0; K < Back; ++K) Ok = Ok && CoverageMeets(T, Off + T.U16(P + 2 + 2 * size_t(K)));
        P += 2 + 2 * size_t(Back);
        const uint16_t InCount = T.U16(P);
        for (uint16_t K = 0; K < InCount; ++K) Input.push_back(Off + T.U16(P + 2 + 2 * size_t(K)));
        P += 2 + 2 * size_t(InCount);
        const uint16_t Ahead = T.U16(P);
        for (uint16_t K = 0; K < Ahead; ++K) Ok = Ok && CoverageMeets(T, Off + T.U16(P + 2 + 2 * size_t(K)));
      } else {
        const uint16_t InCount = T.U16(P);
        for (uint16_t K = 0; K < InCount; ++K) Input.push_back(Off + T.U16(P + 4 + 2 * size_t(K)));
      }
      for (const size_t C : Input) Ok = Ok && CoverageMeets(T, C);
      if (Ok && !Input.empty()) MarkCoveredSlow(T, Input[0]);
    } else {
      Usable = false;
    }
  }

  void CheckSubstitutions() {
    TOTTable& T = FGsub;
    for (const TSubtable& S : FSubs.Subtables) {
      const size_t Off = S.Off;
      switch (S.Type) {
        case 2: {
          // One glyph becoming none or several: no longer one glyph per character.
          const size_t Cov = Off + T.U16(Off + 2);
          const uint16_t Count = T.U16(Off + 4);
          ForCoverage(T, Cov, [&](uint16_t G, int I) {
            if (In(G) && I < Count && T.U16(Off + T.U16(Off + 6 + 2 * size_t(I))) != 1) MarkSlow(G);
          });
          break;
        }
        case 4: {
          // A ligature starts at a pair: that pair, wherever its glyphs come from, goes to Qt.
          const size_t Cov = Off + T.U16(Off + 2);
          const uint16_t Count = T.U16(Off + 4);
          ForCoverage(T, Cov, [&](uint16_t G, int I) {
            if (!In(G) || I >= Count) return;
            const size_t Set = Off + T.U16(Off + 6 + 2 * size_t(I));
            const uint16_t Ligs = T.U16(Set);
            for (uint16_t L = 0; L < Ligs && !T.Broken(); ++L) {
              const size_t Lig = Set + T.U16(Set + 2 + 2 * size_t(L));
              const uint16_t Comps = T.U16(Lig + 2);
              if (Comps < 2) continue;
              const uint16_t Second = T.U16(Lig + 4);
              if (!In(Second)) continue;
              for (int A = 0; A < N; ++A)
                if (FSrc[G][size_t(A)]) SlowPairs[size_t(A)] |= FSrc[Second];
            }
          });
          break;
        }
        case 5:
          CheckContextual(T, Off, false);
          break;
        case 6:
          CheckContextual(T, Off, true);
          break;
        case 8: {
          const size_t Cov = Off + T.U16(Off + 2);
          bool Ok = CoverageMeets(T, Cov);
          size_t P = Off + 4;
          for (int Part = 0; Part < 2; ++Part) {
            const uint16_t Count = T.U16(P);
            for (uint16_t K = 0; K < Count; ++K) Ok = Ok && CoverageMeets(T, Off + T.U16(P + 2 + 2 * size_t(K)));
            P += 2 + 2 * size_t(Count);
          }
          if (Ok) MarkCoveredSlow(T, Cov);
          break;
        }
        default:
          break;
      }
    }
  }

  void CheckPositionings() {
    TOTTable& T = FGpos;
    for (const TSubtable& S : FPos.Subtables) {
      const size_t Off = S.Off;
      switch (S.Type) {
        case 2:
          // An adjustment of the second glyph makes the next pair start after it.
          if (T.U16(Off + 6) != 0 && CoverageMeets(T, Off + T.U16(Off + 2))) Usable = false;
          break;
        case 3:  // cursive attachment chains glyphs together
        case 4:  // the first coverage of the mark attachments lists the marks
        case 5:
        case 6:
          MarkCoveredSlow(T, Off + T.U16(Off + 2));
          break;
        case 7:
          CheckContextual(T, Off, false);
          break;
        case 8:
          CheckContextual(T, Off, true);
          break;
        default:
          break;
      }
    }
  }

  // Marks and ligature parts are skipped by lookups that ignore them, so their neighbours
  // become pairs; lookups that ignore base glyphs could pair glyphs across an unclassified one.
  void CheckGlyphClasses() {
    if (FGdef.Empty()) return;
    const uint16_t Rel = FGdef.U16(4);
    if (Rel == 0) return;
    bool Unclassified = false, Base = false;
    for (const uint16_t G : FReach) {
      if (FLigatureOutput[G]) continue;  // only made by a ligature, whose pair goes to Qt anyway
      const uint16_t C = ClassOf(FGdef, Rel, G, true);
      if (C >= 2) MarkSlow(G);
      if (C == 0) Unclassified = true;
      if (C == 1) Base = true;
    }
    if ((FSubs.IgnoresBaseGlyphs || FPos.IgnoresBaseGlyphs) && Unclassified && Base) Usable = false;
  }
};

}  // namespace

struct TFontTextMeter::TTables {
  // Advances and pair adjustments in 1/64 pixel, as Qt adds them up: once as shaped in a text
  // with a Latin letter (Latin script), once in a text without one (common script).
  int32_t AdvLatin[N];
  int32_t AdvCommon[N];
  int32_t KernLatin[N][N];
  int32_t KernCommon[N][N];
  bool Letter[N];
  TCharSet Slow;
  std::array<TCharSet, N> SlowPairs;
};

TFontTextMeter::TFontTextMeter(const QFont& AFont) : FFont(AFont), FMetrics(AFont) {}
TFontTextMeter::~TFontTextMeter() = default;

int TFontTextMeter::SlowWidth(UnicodeStringView Text) const {
  if (Text.empty()) return 0;
  // Borrows the characters: no copy per value.
  return FMetrics.horizontalAdvance(
      QString::fromRawData(reinterpret_cast<const QChar*>(Text.data()), static_cast<qsizetype>(Text.size())));
}

void TFontTextMeter::Build() {
  FBuilt = true;
  const QRawFont Raw = QRawFont::fromFont(FFont);
  if (!Raw.isValid()) return;
  std::array<uint16_t, N> Glyph{};
  for (int C = 0; C < N; ++C) {
    const QList<quint32> G = Raw.glyphIndexesForString(QString(QChar(char16_t(FirstChar + C))));
    if (G.size() == 1 && G[0] > 0 && G[0] < 65536) Glyph[size_t(C)] = uint16_t(G[0]);
  }
  const TFontAnalysis Font(Raw, Glyph);
  if (!Font.Usable) return;

  auto T = std::make_unique<TTables>();
  T->Slow = Font.SlowChars;
  T->SlowPairs = Font.SlowPairs;
  for (int C = 0; C < N; ++C) {
    T->Letter[C] = IsLatinLetter(FirstChar + C);
    if (Glyph[size_t(C)] == 0) T->Slow.set(size_t(C));  // drawn by another font
  }
  auto Fast = [&](int A) { return !T->Slow[size_t(A)]; };
  auto FastPair = [&](int A, int B) { return Fast(A) && Fast(B) && !T->SlowPairs[size_t(A)][size_t(B)]; };

  // Latin advances of the other characters are found around a letter that pairs freely.
  int Anchor = -1;
  for (const char Candidate : std::string_view("nmuoehHINx")) {
    const int A = Candidate - FirstChar;
    bool Free = Fast(A);
    for (int C = 0; C < N && Free; ++C) Free = !T->SlowPairs[size_t(A)][size_t(C)] && !T->SlowPairs[size_t(C)][size_t(A)];
    if (Free) {
      Anchor = A;
      break;
    }
  }
  if (Anchor < 0) return;

  const QFontMetricsF M(FFont);
  auto W = [&](std::initializer_list<int> Chars) {
    QString S;
    for (const int C : Chars) S += QChar(char16_t(FirstChar + C));
    return static_cast<int32_t>(std::lround(M.horizontalAdvance(S) * 64));
  };
  for (int C = 0; C < N; ++C) {
    if (!Fast(C)) continue;
    T->AdvCommon[C] = W({C});
    T->AdvLatin[C] = T->Letter[C] ? T->AdvCommon[C] : W({Anchor, C}) + W({C, Anchor}) - W({Anchor, C, Anchor});
  }
  for (int A = 0; A < N; ++A)
    for (int B = 0; B < N; ++B) {
      T->KernLatin[A][B] = T->KernCommon[A][B] = 0;
      if (!FastPair(A, B)) continue;
      if (T->Letter[A] || T->Letter[B]) {
        T->KernLatin[A][B] = W({A, B}) - T->AdvLatin[A] - T->AdvLatin[B];
      } else {
        T->KernCommon[A][B] = W({A, B}) - T->AdvCommon[A] - T->AdvCommon[B];
        T->KernLatin[A][B] = W({Anchor, A, B}) - W({Anchor, A}) - T->AdvLatin[B];
      }
    }
  FTables = std::move(T);
}

int TFontTextMeter::Width(UnicodeStringView Text) {
  if (!FBuilt) Build();
  const TTables* T = FTables.get();
  if (!T || Text.empty() || Text.size() > MaxFastLength) return SlowWidth(Text);
  int64_t Latin = 0, Common = 0;
  bool HasLetter = false;
  unsigned Prev = N;
  for (const char16_t Ch : Text) {
    const unsigned C = unsigned(Ch) - FirstChar;
    if (C >= unsigned(N) || T->Slow[C]) return SlowWidth(Text);
    HasLetter |= T->Letter[C];
    Latin += T->AdvLatin[C];
    Common += T->AdvCommon[C];
    if (Prev != unsigned(N)) {
      if (T->SlowPairs[Prev][C]) return SlowWidth(Text);
      Latin += T->KernLatin[Prev][C];
      Common += T->KernCommon[Prev][C];
    }
    Prev = C;
  }
  // Qt rounds the sum of its 1/64-pixel advances to the nearest pixel, halves up.
  return static_cast<int>((HasLetter ? Latin : Common) + 32) >> 6;
}

bool TFontTextMeter::FastPathEnabled() {
  if (!FBuilt) Build();
  return FTables != nullptr;
}

bool TFontTextMeter::FastChar(char16_t C) {
  if (!FastPathEnabled()) return false;
  const unsigned I = unsigned(C) - FirstChar;
  return I < unsigned(N) && !FTables->Slow[I];
}

bool TFontTextMeter::FastPair(char16_t A, char16_t B) {
  if (!FastChar(A) || !FastChar(B)) return false;
  return !FTables->SlowPairs[unsigned(A) - FirstChar][unsigned(B) - FirstChar];
}

}  // namespace quarnel
