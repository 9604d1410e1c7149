// The preview's width measure: the same number as QFontMetrics::horizontalAdvance for every
// text, whichever way it was found.
#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <random>

#include <gtest/gtest.h>

#include "ui/FontTextMeterUnit.h"
#include "ui/QtStrings.h"

using namespace quarnel;

namespace {

struct TFontCase {
  const char* Family;
  double Points;
  bool Bold;
};

// Starts from the application's font, so whatever the case doesn't set keeps the application's
// value. Points is fractional on purpose: setPointSizeF keeps the 9.5 of the serif case.
QFont MakeFont(const TFontCase& C) {
  QFont F(QApplication::font());
  F.setFamily(QString::fromLatin1(C.Family));
  F.setPointSizeF(C.Points);
  F.setBold(C.Bold);
  return F;
}

// The length is 1 + R() % MaxLength, so 14 gives 1 to 14 characters and never an empty text; the
// empty one is in the fixed list. MaxLength must not be 0. The view ends at the alphabet's
// terminating null, so no null character is drawn.
std::u16string RandomText(std::mt19937& R, const char16_t* Alphabet, size_t MaxLength) {
  const std::u16string_view A(Alphabet);
  std::u16string S(1 + R() % MaxLength, u' ');
  for (char16_t& C : S) C = A[R() % A.size()];
  return S;
}

}  // namespace

TEST(MainFormTextMeter, EqualsQtsMeasureForEveryText) {
  const TFontCase Fonts[] = {{"DejaVu Sans", 8, false},           {"DejaVu Sans Condensed", 8, false},
                             {"DejaVu Sans", 11, true},           {"DejaVu Serif", 9.5, false},
                             {"DejaVu Sans Mono", 8, false}};
  // Kerned pairs, ligature pairs, digits alone (no letter: another script for the shaper),
  // spaces at the ends, quotes, non-ASCII and texts past the fast path's length.
  const std::u16string Fixed[] = {u"AVATAR",    u"Wa.",       u"To, Ty",   u"office",      u"fluffy ffi",
                                  u"\"fi\"",    u"123456",    u"-1.50",    u"(7)",         u" lead",
                                  u"trail  ",   u"'quoted'",  u"A-V",      u"L'Y",         u"Ärger",
                                  u"naïve",     u"tab\there", u"",         u"x",           u"\u20AC 12",
                                  u"1.7 Tj",    u"[A-Z]{5}",  u"%%ROW%%",  u"\"Column1\"", u"ij j i",
                                  std::u16string(1500, u'W')};
  const char16_t* Alphabets[] = {u" !\"#$%&'()*+,-./0123456789:;<=>?@[\\]^_`{|}~"
                                 u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz",
                                 u"0123456789.,-+ ", u"AVTWYLPFfilj.,-'\" ", u"abcéü€ 1"};
  for (const TFontCase& C : Fonts) {
    // Without this check Qt would silently substitute another family, and the case would measure a
    // font it doesn't name.
    if (!QFontDatabase::hasFamily(QString::fromLatin1(C.Family))) continue;
    SCOPED_TRACE(C.Family);
    TFontTextMeter Meter(MakeFont(C));
    EXPECT_TRUE(Meter.FastPathEnabled());
    for (const std::u16string& S : Fixed) EXPECT_EQ(Meter.Width(S), Meter.SlowWidth(S)) << QStr(S).toStdString();
    // The constant seed gives the same texts for each font and on each run, so a reported text can
    // be reproduced.
    std::mt19937 R(1234);
    int Differ = 0;
    for (int I = 0; I < 12000; ++I) {
      // Every 50th text may reach 60 characters, 240 of the 12000; the rest stop at 14.
      const std::u16string S = RandomText(R, Alphabets[I % 4], I % 50 == 0 ? 60 : 14);
      // The && counts each mismatch but prints just the first five; a broken measure would
      // otherwise flood the log. The total is checked after the loop.
      if (Meter.Width(S) != Meter.SlowWidth(S) && ++Differ <= 5) ADD_FAILURE() << QStr(S).toStdString();
    }
    EXPECT_EQ(Differ, 0);
  }
}

TEST(MainFormTextMeter, LigaturePairsGoToQtAndKernedPairsDoNot) {
  QFont F(QApplication::font());
  F.setFamily("DejaVu Sans");
  F.setPointSizeF(8);
  TFontTextMeter Meter(F);
  // Asserted, not expected: the pair and character answers below are about the fast path and mean
  // little when it is off.
  ASSERT_TRUE(Meter.FastPathEnabled());
  EXPECT_FALSE(Meter.FastPair(u'f', u'i'));  // the "fi" ligature
  EXPECT_FALSE(Meter.FastPair(u'f', u'f'));
  EXPECT_TRUE(Meter.FastPair(u'A', u'V'));  // kerned, and summed exactly
  EXPECT_TRUE(Meter.FastPair(u'i', u'j'));  // the dotless-i rules need a combining mark
  EXPECT_TRUE(Meter.FastChar(u'i'));
  EXPECT_FALSE(Meter.FastChar(u'\t'));
  EXPECT_FALSE(Meter.FastChar(u'\u00E9'));
}
