// The width meter of the preview tables: Qt's own measure, to within a pixel, for texts of every
// kind of script, and exactly Qt's for the texts it hands to Qt's layout.
#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <cstdlib>
#include <random>

#include <gtest/gtest.h>

#include "ui/QtStrings.h"
#include "ui/TextMeterUnit.h"

using namespace quarnel;

namespace {

struct TFontCase {
  const char* Family;
  double Points;
  bool Bold;
};

QFont MakeFont(const TFontCase& C) {
  QFont F(QApplication::font());
  F.setFamily(QString::fromLatin1(C.Family));
  F.setPointSizeF(C.Points);
  F.setBold(C.Bold);
  return F;
}

std::u16string RandomText(std::mt19937& R, const std::u16string& Alphabet, size_t MaxLength) {
  std::u16string S;
  const size_t Length = 1 + R() % MaxLength;
  // Surrogate pairs in an alphabet count as one character.
  std::vector<std::u16string> Chars;
  for (size_t I = 0; I < Alphabet.size(); ++I) {
    const bool Pair = Alphabet[I] >= 0xD800 && Alphabet[I] <= 0xDBFF;
    Chars.push_back(Alphabet.substr(I, Pair ? 2 : 1));
    if (Pair) ++I;
  }
  for (size_t I = 0; I < Length; ++I) S += Chars[R() % Chars.size()];
  return S;
}

std::string Utf8(const std::u16string& S) { return QStr(S).toStdString(); }

const TFontCase Fonts[] = {{"DejaVu Sans", 8, false},
                           {"DejaVu Sans Condensed", 7.5, false},
                           {"DejaVu Sans", 11, true},
                           {"DejaVu Serif", 9.5, false},
                           {"DejaVu Sans Mono", 8, false}};

}  // namespace

TEST(TextMeter, QtsMeasureWithinAPixelForEveryScript) {
  const std::u16string Alphabets[] = {
      u" !\"#$%&'()*+,-./0123456789:;<=>?@[\\]^_`{|}~ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz",
      u"AVTWYLPFfilj.,-'\" ",                                        // kerned and ligated pairs
      u"Jürgen Zoë ÄÖÜäöüßéèêçñøåÆŒœ€ ",                              // Latin with diacritics
      u"АБВГДЕЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯабвгдежзийклмнопрстуфхцчшщъыьэюя ",
      u"ΑΒΓΔΕΖΗΘΙΚΛΜΝΞΟΠΡΣΤΥΦΧΨΩαβγδεζηθικλμνξοπρστυφχψωάέήίόύώ ",
      u"漢字東京大阪日本語中文かなカナ한국어、。 123",                        // CJK (ideographs are not kerned)
      u"😀😃🎉🚀🍕❤✓ ok",                                               // single emoji and symbols
      u"Zoë Ωμέγα Жук 東京 😀 A-1",                                     // mixed
  };
  for (const TFontCase& C : Fonts) {
    if (!QFontDatabase::hasFamily(QString::fromLatin1(C.Family))) continue;
    SCOPED_TRACE(C.Family);
    TTextMeter Meter(MakeFont(C));
    std::mt19937 R(1234);
    int Off = 0;
    for (int I = 0; I < 8000; ++I) {
      const std::u16string S = RandomText(R, Alphabets[I % std::size(Alphabets)], I % 50 == 0 ? 60 : 14);
      const int Got = Meter.Width(S), Want = Meter.LayoutWidth(S);
      if (std::abs(Got - Want) > 1 && ++Off <= 5) ADD_FAILURE() << Utf8(S) << ": " << Got << " for " << Want;
    }
    EXPECT_EQ(Off, 0);
  }
}

TEST(TextMeter, TextsThatNeedShapingAreMeasuredByQt) {
  TTextMeter Meter(MakeFont(Fonts[0]));
  // A combining accent, Arabic, a flag, a family joined by ZWJ, an emoji with a
  // skin tone or a variation selector, conjoining jamo, a tab, a lone surrogate.
  const std::u16string Shaped[] = {u"Zoe\u0308", u"\u0645\u0631\u062D\u0628\u0627",
                                   u"\U0001F1E9\U0001F1EA", u"\U0001F468\u200D\U0001F469\u200D\U0001F467",
                                   u"\U0001F44D\U0001F3FD", u"\u2764\uFE0F", u"\u1112\u1161\u11AB",
                                   u"tab\there", std::u16string(1, u'\xD800') + u"x"};
  for (const std::u16string& S : Shaped) EXPECT_EQ(Meter.Width(S), Meter.LayoutWidth(S)) << Utf8(S);
  EXPECT_EQ(Meter.Kind(u'a'), TTextMeter::ckPlain);
  EXPECT_EQ(Meter.Kind(u'ж'), TTextMeter::ckPlain);
  EXPECT_EQ(Meter.Kind(U'\U0001F600'), TTextMeter::ckPlain);
  EXPECT_EQ(Meter.Kind(u'字'), TTextMeter::ckGrid);
  EXPECT_EQ(Meter.Kind(u'\u0301'), TTextMeter::ckShaped);
  EXPECT_EQ(Meter.Kind(u'\u200D'), TTextMeter::ckShaped);
  EXPECT_EQ(Meter.Kind(u'\u0628'), TTextMeter::ckShaped);
  EXPECT_EQ(Meter.Width(u""), 0);
}

TEST(TextMeter, MeasuringStopsAtTheLimit) {
  TTextMeter Meter(MakeFont(Fonts[0]));
  const std::u16string Long(100000, u'W'), LongShaped = u"e\u0301" + std::u16string(100000, u'W');
  for (const std::u16string* S : {&Long, &LongShaped}) {
    const int W = Meter.Width(*S, 284);
    EXPECT_GE(W, 284);
    EXPECT_LT(W, Meter.LayoutWidth(*S));  // only a start was measured
  }
  // Ideographs learn no pairs; neither do pairs that are met again.
  const size_t Before = Meter.LearntPairs();
  Meter.Width(u"東京大阪日本語中文");
  EXPECT_EQ(Meter.LearntPairs(), Before);
  Meter.Width(u"Жук");
  const size_t After = Meter.LearntPairs();
  Meter.Width(u"Жук Жук");
  EXPECT_EQ(Meter.LearntPairs(), After + 2);  // "к " and " Ж"
}
