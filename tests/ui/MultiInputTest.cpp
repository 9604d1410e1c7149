/*
 * Drives the modal input boxes with the keys and clicks a user would make, and checks what the
 * caller gets back. The box call blocks while its dialog is open, so WithModalDialog takes two
 * callables: the second opens the box, the first works on the dialog meanwhile. Widgets are found
 * by object name ("Edit", "OKButton", "CancelButton"), so renaming one in the dialog breaks these
 * tests. The result and the value are checked after the box has returned. The two text rules,
 * IsTextAllowed and TryReadInt, are covered by tables without a dialog.
 */
#include <gtest/gtest.h>

#include <QAbstractSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "ui/MultiInputUnit.h"
#include "UiTestSupport.h"

using namespace quarnel;
using quarnel::test::WithModalDialog;

namespace {

// Returns null when the dialog has no widget named "Edit". The spin box is tried first, since
// there the name belongs to the spin box and its inner edit has to be looked up as a child.
QLineEdit* EditOf(QDialog& D) {
  // The number box's edit sits inside its spin box; the others are the edit itself.
  if (auto* Spin = D.findChild<QAbstractSpinBox*>("Edit")) return Spin->findChild<QLineEdit*>();
  return D.findChild<QLineEdit*>("Edit");
}
QPushButton* OK(QDialog& D) { return D.findChild<QPushButton*>("OKButton"); }

// Replaces the edit's text as typed by the user.
void Type(QLineEdit* E, const QString& S) {
  // Backspace clears the selection even when S is empty, where keyClicks would send nothing and
  // leave the old text. Real key events matter: they pass through the edit's input filtering one
  // character at a time, which setText would skip.
  E->selectAll();
  QTest::keyClick(E, Qt::Key_Backspace);
  QTest::keyClicks(E, S);
}

}  // namespace

// Two rules meet here. Empty text depends on AllowEmpty alone, whatever the options; for other
// text an empty option set allows everything, and a filled one must cover each character. So "A b"
// fails with both letter ranges and passes once aoSpace is added.
TEST(MultiInput, IsTextAllowedTable) {
  struct Case {
    const char16_t* Text;
    bool AllowEmpty;
    TAllowOnlyOptions Allow;
    bool Ok;
  } Cases[] = {
      {u"", false, {}, false},
      {u"", true, {aoDigits}, true},
      {u"anything <>!", false, {}, true},
      {u"12.5", false, {aoDigits, aoPeriod}, true},
      {u"12,5", false, {aoDigits, aoPeriod}, false},
      {u"Z\u00FCrich", false, {aoLetters}, true},
      {u"a1", false, {aoLetters}, false},
      {u"ABC", false, {aoAZ}, true},
      {u"\u00FC", false, {aoAZ}, false},  // aoAZ is only A..Z and a..z
      {u"ABC", false, {aoSmallAZ}, false},
      {u"abc", false, {aoSmallAZ}, true},
      {u"A b", false, {aoCapitalAZ, aoSmallAZ}, false},
      {u"A b", false, {aoCapitalAZ, aoSmallAZ, aoSpace}, true},
      {u"-+_*;,", false, {aoHyphenMinus, aoPlus, aoUnderscore, aoAsterisk, aoSemicolon, aoComma}, true},
      {u"a\tb", false, {aoLetters}, false},
      {u"\U0001F600", false, {aoLetters}, false},  // a surrogate pair is no letter
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(quarnel::Utf16ToUtf8(C.Text));
    EXPECT_EQ(IsTextAllowed(C.Text, C.AllowEmpty, C.Allow), C.Ok);
  }
}

// The whole text has to be a decimal int32: a lone sign, a leading space, a $ prefix and values
// one past either limit are refused. The last case has twenty digits, too many even for 64 bits,
// so a wider intermediate type alone would not catch it.
TEST(MultiInput, TryReadIntTable) {
  struct Case {
    const char16_t* Text;
    bool Ok;
    int32_t Value;
  } Cases[] = {
      {u"0", true, 0},          {u"-2147483648", true, INT32_MIN}, {u"2147483647", true, INT32_MAX},
      {u"2147483648", false, 0}, {u"-2147483649", false, 0},        {u"", false, 0},
      {u"-", false, 0},          {u" 5", false, 0},                 {u"$1F", false, 0},
      {u"99999999999999999999", false, 0},
  };
  for (const Case& C : Cases) {
    int32_t V = 0;
    EXPECT_EQ(TMultiInputBox::TryReadInt(C.Text, V), C.Ok) << quarnel::Utf16ToUtf8(C.Text);
    // The Value column of a refused text is only a filler; what V holds after a failure is not
    // checked.
    if (C.Ok) {
      EXPECT_EQ(V, C.Value);
    }
  }
}

TEST(MultiInput, NumInputBoxEnablesOKOnlyForANumberInRange) {
  int32_t Value = 500;
  bool Result = true;
  WithModalDialog(
      [](QDialog& D) {
        QLineEdit* E = EditOf(D);
        ASSERT_NE(E, nullptr);
        EXPECT_EQ(D.windowTitle(), "Max. View Rows");
        EXPECT_EQ(E->text(), "500");
        EXPECT_TRUE(OK(D)->isEnabled());
        // One value below the minimum of 1, no value at all, one past the int32 maximum, and one
        // far past it.
        for (const char* Bad : {"0", "", "2147483648", "99999999999"}) {
          Type(E, Bad);
          EXPECT_FALSE(OK(D)->isEnabled()) << Bad;
        }
        QTest::keyClick(E, Qt::Key_Return);  // OK is disabled: Enter does nothing
        EXPECT_TRUE(D.isVisible());
        Type(E, "2147483647");
        EXPECT_TRUE(OK(D)->isEnabled());
        QTest::keyClick(E, Qt::Key_Up);  // the up arrow at the maximum stays there
        EXPECT_EQ(E->text(), "2147483647");
        QTest::keyClick(E, Qt::Key_Down);
        EXPECT_EQ(E->text(), "2147483646");
        // OK is enabled again, so this time Enter accepts the dialog, with the 2147483646 that the
        // down arrow left.
        QTest::keyClick(E, Qt::Key_Return);
      },
      [&] { Result = TMultiInputBox::NumInputBox(nullptr, u"Max. View Rows", u"Please, enter Max. View Rows", Value, 1, 2147483647); });
  EXPECT_TRUE(Result);
  EXPECT_EQ(Value, 2147483646);
}

// The typed 7 lies within 1 to 100, so OK would have accepted it; only the way of leaving keeps it
// from the caller. Result starts as true so that the false must come from the box.
TEST(MultiInput, CancelEscapeAndCloseKeepTheValue) {
  for (int Way = 0; Way < 3; ++Way) {
    int32_t Value = 42;
    bool Result = true;
    WithModalDialog(
        [Way](QDialog& D) {
          Type(EditOf(D), "7");
          if (Way == 0) D.findChild<QPushButton*>("CancelButton")->click();
          if (Way == 1) QTest::keyClick(EditOf(D), Qt::Key_Escape);
          if (Way == 2) D.close();
        },
        [&] { Result = TMultiInputBox::NumInputBox(nullptr, u"T", u"P", Value, 1, 100); });
    EXPECT_FALSE(Result) << Way;
    EXPECT_EQ(Value, 42) << Way;
  }
}

// Characters that don't fit are dropped while typing, the range is judged afterwards. With minimum
// 0, "-5" loses its sign and leaves a valid 5. With minimum -10 a sign is taken, but only in
// front, so "5-" leaves 5. "-11" can be typed in full, yet it is below -10 and OK stays disabled.
TEST(MultiInput, MinusSignOnlyWithANegativeMinimum) {
  struct Case {
    int32_t Min;
    QString Typed, Shown;
    bool OkEnabled;
  } Cases[] = {
      {0, "-5", "5", true},
      {1, "1a2", "12", true},
      {-10, "-5", "-5", true},
      {-10, "5-", "5", true},
      {-10, "-11", "-11", false},
  };
  for (const Case& C : Cases) {
    int32_t Value = 3;
    WithModalDialog(
        [&C](QDialog& D) {
          Type(EditOf(D), C.Typed);
          EXPECT_EQ(EditOf(D)->text(), C.Shown) << C.Typed.toStdString();
          EXPECT_EQ(OK(D)->isEnabled(), C.OkEnabled) << C.Typed.toStdString();
        },
        [&] { TMultiInputBox::NumInputBox(nullptr, u"T", u"P", Value, C.Min, 100); });
  }
}

TEST(MultiInput, TextAndCharBoxes) {
  UnicodeString Text = u"1";
  bool Result = false;
  WithModalDialog(
      [](QDialog& D) {
        // The comma is not swallowed as in the number box: that would leave 125, which the options
        // allow, and OK would be enabled.
        Type(EditOf(D), "12,5");
        EXPECT_FALSE(OK(D)->isEnabled());
        Type(EditOf(D), "12.5");
        EXPECT_TRUE(OK(D)->isEnabled());
        OK(D)->click();
      },
      [&] { Result = TMultiInputBox::TextInputBox(nullptr, u"T", u"P", Text, ecNormal, false, {aoDigits, aoPeriod}); });
  EXPECT_TRUE(Result);
  EXPECT_EQ(Text, u"12.5");

  // The upper-case mode applies to the initial text as well as to typed keys: "ab" is shown as
  // "AB" before any input.
  UnicodeString Upper = u"ab";
  WithModalDialog(
      [](QDialog& D) {
        EXPECT_EQ(EditOf(D)->text(), "AB");
        // End drops any selection and puts the caret last, so the c is appended and can't replace
        // the AB.
        QTest::keyClick(EditOf(D), Qt::Key_End);
        QTest::keyClicks(EditOf(D), "c");
        EXPECT_EQ(EditOf(D)->text(), "ABC");
        OK(D)->click();
      },
      [&] { TMultiInputBox::TextInputBox(nullptr, u"T", u"P", Upper, ecUpperCase, true, {}); });
  EXPECT_EQ(Upper, u"ABC");

  char16_t Ch = u'x';
  WithModalDialog(
      [](QDialog& D) {
        EXPECT_EQ(EditOf(D)->maxLength(), 1);
        Type(EditOf(D), "");
        EXPECT_FALSE(OK(D)->isEnabled());  // never an empty character
        QTest::keyClicks(EditOf(D), "q");
        OK(D)->click();
      },
      [&] { Result = TMultiInputBox::CharInputBox(nullptr, u"T", u"P", Ch, ecNormal, {}); });
  EXPECT_TRUE(Result);
  EXPECT_EQ(Ch, u'q');

  // Here a callback on the whole text decides about OK, in place of a set of allowed characters.
  UnicodeString Verified = u"x";
  WithModalDialog(
      [](QDialog& D) {
        Type(EditOf(D), "no");
        EXPECT_FALSE(OK(D)->isEnabled());
        Type(EditOf(D), "yes");
        EXPECT_TRUE(OK(D)->isEnabled());
      },
      [&] {
        TMultiInputBox::TextInputBoxEx(nullptr, u"T", u"P", Verified, ecNormal,
                                       [](const UnicodeString& S) { return S == u"yes"; });
      });
}

TEST(MultiInput, FloatInputBoxUsesTheUsersDecimalSeparator) {
  // Must be set before the box opens, as it already formats the initial value with a comma. The
  // default locale is shared by the whole process, so it is put back to C before the checks.
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  double Value = 0.25;
  bool Result = false;
  WithModalDialog(
      [](QDialog& D) {
        EXPECT_EQ(EditOf(D)->text(), "0,25");
        Type(EditOf(D), "0.5");
        EXPECT_FALSE(OK(D)->isEnabled());
        Type(EditOf(D), "1,5");
        EXPECT_FALSE(OK(D)->isEnabled());  // above the maximum
        Type(EditOf(D), "0,5");
        EXPECT_TRUE(OK(D)->isEnabled());
        OK(D)->click();
      },
      [&] { Result = TMultiInputBox::FloatInputBox(nullptr, u"T", u"P", Value, 0, 1); });
  QLocale::setDefault(QLocale::c());
  EXPECT_TRUE(Result);
  // Exact comparison is fine here: 0.5 has an exact binary form.
  EXPECT_EQ(Value, 0.5);
}

TEST(MultiInput, ALongPromptMakesTheDialogTallerAndMovesTheRestDown) {
  struct TLayout {
    int Height, EditTop, OkTop, CancelRight, OkRight, CancelLeft;
    bool WhiteAboveSeparator;
  };
  // Opens a box with the given prompt and copies its geometry out as plain numbers while the
  // dialog is still up, so two dialogs can be compared later.
  auto Measure = [](const UnicodeString& Prompt) {
    TLayout L{};
    int32_t Value = 1;
    WithModalDialog(
        [&L](QDialog& D) {
          auto* Spin = D.findChild<QAbstractSpinBox*>("Edit");
          auto* Ok = OK(D);
          auto* Cancel = D.findChild<QPushButton*>("CancelButton");
          L = {D.height(), Spin->y(), Ok->y(), Cancel->geometry().right(), Ok->geometry().right(),
               Cancel->x(), false};
          EXPECT_EQ(D.width(), 400);
          EXPECT_EQ(Ok->height(), 25);
          // QRect::bottom() is the last row inside the rectangle, hence the + 1; the gap to the
          // button is 31 pixels.
          EXPECT_EQ(Ok->y(), Spin->geometry().bottom() + 1 + 31);
          EXPECT_EQ(D.height(), Ok->y() + 25 + 11);
          EXPECT_NE(D.findChild<QLabel*>("Image"), nullptr);
          const QImage Shot = D.grab().toImage();
          // Samples column 2, left of the controls: white at the top, and the grey separator 20
          // rows below the spin box's last row, which is 12 rows above the top of OK.
          L.WhiteAboveSeparator = Shot.pixelColor(2, 2) == Qt::white &&
                                  Shot.pixelColor(2, Spin->geometry().bottom() + 19 + 1) == QColor(223, 223, 223);
        },
        [&] { TMultiInputBox::NumInputBox(nullptr, u"T", Prompt, Value, 1, 9); });
    return L;
  };
  const TLayout Short = Measure(u"Please, enter Max. View Rows");
  const TLayout Long = Measure(UnicodeString(40, u'x') + u" & " +
                               u"a prompt long enough to wrap over several lines of the dialog, word after word "
                               u"after word after word after word after word after word");
  EXPECT_GT(Long.Height, Short.Height);
  // All the extra height goes to the prompt: the edit and the button move down by exactly that
  // amount.
  EXPECT_EQ(Long.Height - Short.Height, Long.EditTop - Short.EditTop);
  EXPECT_EQ(Long.Height - Short.Height, Long.OkTop - Short.OkTop);
  // right() is the last column inside, so an 11 pixel margin in a width of 400 gives 388.
  EXPECT_EQ(Short.CancelRight, 400 - 11 - 1);
  EXPECT_EQ(Short.OkRight, Short.CancelLeft - 7 - 1);
  EXPECT_TRUE(Short.WhiteAboveSeparator);
}
