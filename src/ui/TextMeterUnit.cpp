#include "ui/TextMeterUnit.h"

#include <QChar>
#include <QString>
#include <algorithm>
#include <cmath>
#include <limits>

namespace quarnel {

namespace {

// Longer texts that go to Qt's layout are measured by their start first: a column is never
// as wide as this many characters.
constexpr size_t ShapedPrefix = 512;

QString ToQString(UnicodeStringView Text) {
  return QString::fromRawData(reinterpret_cast<const QChar*>(Text.data()), static_cast<qsizetype>(Text.size()));
}

QString CodePointString(char32_t C) { return QString::fromUcs4(&C, 1); }

TTextMeter::TCharKind KindOf(char32_t C) {
  switch (QChar::category(C)) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_Surrogate:
    case QChar::Other_NotAssigned:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
      return TTextMeter::ckShaped;
    default:
      break;
  }
  // Characters that combine with their neighbours although their category does not say so:
  // regional indicators pair into flags, skin tones modify the emoji before them, conjoining
  // jamo build Hangul syllables, and the fraction slash turns the digits around it into a
  // fraction.
  if ((C >= 0x1F1E6 && C <= 0x1F1FF) || (C >= 0x1F3FB && C <= 0x1F3FF) || (C >= 0x1100 && C <= 0x11FF) ||
      (C >= 0xA960 && C <= 0xA97F) || (C >= 0xD7B0 && C <= 0xD7FF) || C == 0x2044)
    return TTextMeter::ckShaped;
  switch (QChar::script(C)) {
    case QChar::Script_Common:
    case QChar::Script_Latin:
    case QChar::Script_Greek:
    case QChar::Script_Cyrillic:
    case QChar::Script_Armenian:
    case QChar::Script_Georgian:
      return TTextMeter::ckPlain;
    case QChar::Script_Han:
    case QChar::Script_Hiragana:
    case QChar::Script_Katakana:
    case QChar::Script_Bopomofo:
    case QChar::Script_Hangul:
      return TTextMeter::ckGrid;
    default:
      return TTextMeter::ckShaped;
  }
}

}  // namespace

TTextMeter::TTextMeter(const QFont& AFont)
    : FFont(AFont),
      FMetrics(AFont),
      FExact(AFont),
      FAsciiPairs(size_t(AsciiSpan) * AsciiSpan, std::numeric_limits<float>::quiet_NaN()) {}

TTextMeter::~TTextMeter() = default;

float TTextMeter::Advance(char32_t C) const { return static_cast<float>(FExact.horizontalAdvance(CodePointString(C))); }

float TTextMeter::MeasurePair(char32_t A, char32_t B) const {
  const char32_t Two[2] = {A, B};
  return static_cast<float>(FExact.horizontalAdvance(QString::fromUcs4(Two, 2)) - Advance(A) - Advance(B));
}

const TTextMeter::TCharInfo& TTextMeter::Learn(char32_t C) {
  TCharInfo Info;
  Info.Kind = KindOf(C);
  if (Info.Kind != ckShaped) Info.Advance = Advance(C);
  if (C >= 0x10000) return FAstral[C] = Info;
  std::unique_ptr<TCharInfo[]>& Page = FPages[C >> 8];
  if (!Page) Page = std::make_unique<TCharInfo[]>(256);
  return Page[C & 0xFF] = Info;
}

float TTextMeter::PairAdjustment(char32_t A, TCharKind KA, char32_t B, TCharKind KB) {
  if (A >= FirstAscii && A <= LastAscii && B >= FirstAscii && B <= LastAscii) {
    float& Known = FAsciiPairs[size_t(A - FirstAscii) * AsciiSpan + (B - FirstAscii)];
    if (std::isnan(Known)) Known = MeasurePair(A, B);
    return Known;
  }
  // Ideographs are set on a grid, and fonts do not kern emoji or the rare scripts beyond the
  // first plane: learning their pairs would cost more than it finds.
  if (KA == ckGrid || KB == ckGrid || A >= 0x10000 || B >= 0x10000) return 0;
  const uint32_t Key = (uint32_t(A) << 16) | uint32_t(B);
  const auto It = FPairs.find(Key);
  if (It != FPairs.end()) return It->second;
  if (FPairs.size() >= MaxPairs) return 0;
  return FPairs[Key] = MeasurePair(A, B);
}

int TTextMeter::Width(UnicodeStringView Text, int Limit) {
  double Sum = 0;
  char32_t Prev = 0;
  TCharKind PrevKind = ckUnknown;
  const size_t N = Text.size();
  for (size_t I = 0; I < N; ++I) {
    char32_t C = Text[I];
    if (C >= 0xD800 && C <= 0xDFFF) {
      if (C >= 0xDC00 || I + 1 >= N || Text[I + 1] < 0xDC00 || Text[I + 1] > 0xDFFF) return ShapedWidth(Text, Limit);
      C = 0x10000 + ((C - 0xD800) << 10) + (Text[++I] - 0xDC00);
    }
    const TCharInfo& Char = Info(C);
    if (Char.Kind == ckShaped) return ShapedWidth(Text, Limit);
    Sum += Char.Advance;
    if (Prev != 0) Sum += PairAdjustment(Prev, PrevKind, C, Char.Kind);
    if (Sum >= Limit) return std::max(Limit, static_cast<int>(std::lround(Sum)));
    Prev = C;
    PrevKind = Char.Kind;
  }
  return static_cast<int>(std::lround(Sum));
}

int TTextMeter::LayoutWidth(UnicodeStringView Text) const { return FMetrics.horizontalAdvance(ToQString(Text)); }

int TTextMeter::ShapedWidth(UnicodeStringView Text, int Limit) const {
  if (Text.size() > ShapedPrefix) {
    size_t N = ShapedPrefix;
    if (Text[N - 1] >= 0xD800 && Text[N - 1] <= 0xDBFF) --N;  // a pair stays whole
    const int Start = LayoutWidth(Text.substr(0, N));
    if (Start >= Limit) return Start;
  }
  return LayoutWidth(Text);
}

}  // namespace quarnel
