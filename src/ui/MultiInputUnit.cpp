/*
 * Asks the user for one value in a small modal dialog and hands it back only after OK. Each box
 * supplies its rule as a lambda; the dialog runs it on the edit's text at the start and after each
 * change, and enables OK by the answer. The text, character and real-number boxes go through one
 * shared runner, while the whole-number box builds the dialog around its own spin edit. The editor
 * must be created and filled before the layout step, which connects it and checks its first text.
 */
#include "ui/MultiInputUnit.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QChar>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <algorithm>
#include <climits>
#include <limits>

#include "ui/QtStrings.h"
#include "ui/ResStrings.h"

namespace quarnel {

bool IsTextAllowed(const UnicodeString& AText, bool AAllowEmpty, TAllowOnlyOptions AAllowOnly) {
  // The empty text is settled first, so AAllowEmpty decides it even when the set is empty and
  // would admit any other text.
  if (AText.empty()) return AAllowEmpty;
  if (AAllowOnly.Empty()) return true;
  TAllowOnlyOptions A = AAllowOnly;
  if (A.Contains(aoLetters)) A.Include(aoAZ);
  if (A.Contains(aoAZ)) {
    A.Include(aoCapitalAZ);
    A.Include(aoSmallAZ);
  }
  for (const char16_t C : AText) {
    bool Ok;
    if (C >= u'A' && C <= u'Z')
      Ok = A.Contains(aoCapitalAZ);
    else if (C >= u'a' && C <= u'z')
      Ok = A.Contains(aoSmallAZ);
    else if (C >= u'0' && C <= u'9')
      Ok = A.Contains(aoDigits);
    else
      switch (C) {
        case u' ': Ok = A.Contains(aoSpace); break;
        case u'.': Ok = A.Contains(aoPeriod); break;
        case u',': Ok = A.Contains(aoComma); break;
        case u';': Ok = A.Contains(aoSemicolon); break;
        case u'-': Ok = A.Contains(aoHyphenMinus); break;
        case u'+': Ok = A.Contains(aoPlus); break;
        case u'_': Ok = A.Contains(aoUnderscore); break;
        case u'*': Ok = A.Contains(aoAsterisk); break;
        // ASCII letters never get here, so this is for letters such as é, which need aoLetters
        // itself and not just aoAZ. The test sees one UTF-16 code unit, and a surrogate is no
        // letter, so a character outside the basic plane is refused by any non-empty set.
        default: Ok = A.Contains(aoLetters) && QChar(C).isLetter();
      }
    if (!Ok) return false;
  }
  return true;
}

// Value is written only on success, so the caller's number survives a failed read. Leading zeros
// are accepted ("007" gives 7); a lone minus sign, a plus sign or a space fails.
bool TMultiInputBox::TryReadInt(const UnicodeString& AText, int32_t& Value) {
  size_t I = 0;
  const bool Negative = !AText.empty() && AText[0] == u'-';
  if (Negative) I = 1;
  if (I >= AText.size()) return false;
  int64_t N = 0;
  for (; I < AText.size(); ++I) {
    const char16_t C = AText[I];
    if (C < u'0' || C > u'9') return false;
    N = N * 10 + (C - u'0');
    // The limit is one above INT32_MAX because the sign is applied later: "-2147483648" passes
    // through 2147483648 here, and without its minus the range check after the loop refuses it.
    if (N > int64_t(INT32_MAX) + 1) return false;  // stops long digit runs before they overflow
  }
  if (Negative) N = -N;
  if (N < INT32_MIN || N > INT32_MAX) return false;
  Value = static_cast<int32_t>(N);
  return true;
}

namespace {

// The number edit: a line edit with up and down arrows. The text is free (within the allowed
// characters), so an out-of-range number can be typed and simply keeps OK disabled; the arrows
// step from the number shown, or from the last position when the text is no number.
class TNumSpinEdit : public QAbstractSpinBox {
 public:
  TNumSpinEdit(int32_t AMin, int32_t AMax, int32_t AValue, QWidget* AParent)
      : QAbstractSpinBox(AParent), FMin(AMin), FMax(AMax), FPosition(std::clamp(AValue, AMin, std::max(AMin, AMax))) {
    setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    setAccelerated(false);
    setWrapping(false);
    // The value is shown as given while FPosition is clamped: 50 in a range of 1 to 10 shows 50
    // with OK disabled, and the position is 10.
    lineEdit()->setText(QString::number(AValue));
    connect(lineEdit(), &QLineEdit::textChanged, this, [this] { update(); });
  }

  void stepBy(int Steps) override {
    // The sum is made in 64 bits so that a step beyond the 32-bit range cannot overflow before the
    // clamp.
    const int64_t N = std::clamp<int64_t>(int64_t(Current()) + Steps, FMin, FMax);
    FPosition = static_cast<int32_t>(N);
    lineEdit()->setText(QString::number(N));
    lineEdit()->selectAll();
  }

 protected:
  StepEnabled stepEnabled() const override {
    const int32_t V = Current();
    StepEnabled E = StepNone;
    if (V < FMax) E |= StepUpEnabled;
    if (V > FMin) E |= StepDownEnabled;
    return E;
  }

  // Filters characters, not values: an empty edit, a lone minus or a number out of range passes
  // here, so it can stand while the user types, and the dialog's rule keeps OK disabled meanwhile.
  QValidator::State validate(QString& Input, int&) const override {
    for (qsizetype I = 0; I < Input.size(); ++I) {
      const QChar C = Input[I];
      // Digits only; a minus sign, in front, only when the range has negative numbers.
      if (C.isDigit() && C.unicode() < 128) continue;
      if (C == QLatin1Char('-') && I == 0 && FMin < 0) continue;
      return QValidator::Invalid;
    }
    return QValidator::Acceptable;
  }

  void fixup(QString&) const override {}

 private:
  int32_t FMin, FMax;
  // Set by the constructor and by stepBy, not by typing: after a step to 5, typing 8 and then
  // clearing the edit, the up arrow gives 6.
  int32_t FPosition;

  int32_t Current() const {
    int32_t V;
    // A typed number outside the range is first pulled to the nearer limit: with 1 to 10 and 50 in
    // the edit, one step down gives 9.
    if (TMultiInputBox::TryReadInt(UStr(lineEdit()->text()), V)) return std::clamp(V, FMin, std::max(FMin, FMax));
    return FPosition;
  }
};

// Build has to run before exec and Text, because it creates the buttons, sets FTextEdit and
// FValidate and fixes the size. The child widgets belong to the dialog and are destroyed with it.
class TInputBoxDialog : public QDialog {
 public:
  TInputBoxDialog(QWidget* AOwner, const UnicodeString& ATitle, const UnicodeString& AText)
      : QDialog(AOwner), FPrompt(QStr(AText)) {
    setObjectName(QStringLiteral("MultiInputBox"));
    setWindowTitle(QStr(ATitle));
    setFont(QApplication::font());
  }

  // Lays the dialog out around AEditor (a line edit or the number edit); Validate decides
  // whether OK is enabled and runs now and after every change of the text.
  void Build(QWidget* AEditor, QLineEdit* ATextEdit, std::function<bool(const QString&)> AValidate) {
    constexpr int ClientWidth = 400, Margin = 19, IconSize = 32, PromptLeft = Margin + IconSize + 11;
    constexpr int ButtonHeight = 25, MinButtonWidth = 75;

    auto* Image = new QLabel(this);
    Image->setObjectName(QStringLiteral("Image"));
    Image->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxQuestion, nullptr, this).pixmap(IconSize, IconSize));
    Image->setGeometry(Margin, Margin, IconSize, IconSize);

    const int PromptWidth = ClientWidth - Margin - PromptLeft;
    // The height is left open so that a long prompt grows downwards. Measuring uses the same
    // PromptFlags as paintEvent; with others the drawn text could wrap differently from the room
    // kept for it.
    const QRect Measured = fontMetrics().boundingRect(QRect(0, 0, PromptWidth, INT_MAX), PromptFlags, FPrompt);
    FPromptRect = QRect(PromptLeft, Margin, PromptWidth, std::max(Measured.height(), fontMetrics().height()));

    AEditor->setObjectName(QStringLiteral("Edit"));
    // QRect::bottom() is the last row inside the rectangle, hence the + 1. A prompt 16 pixels high
    // starts at 19 and ends at 34, so the edit starts at 40.
    const int EditTop = FPromptRect.bottom() + 1 + 5;
    const int EditHeight = AEditor->sizeHint().height();
    AEditor->setGeometry(PromptLeft, EditTop, ClientWidth - PromptLeft - Margin, EditHeight);
    FSeparatorY = EditTop + EditHeight + 19;

    FOK = new QPushButton(QStr(SOKButton), this);
    FOK->setObjectName(QStringLiteral("OKButton"));
    FOK->setDefault(true);
    FCancel = new QPushButton(QStr(SCancelButton), this);
    FCancel->setObjectName(QStringLiteral("CancelButton"));
    // The buttons are placed from the right edge, so OK's position depends on Cancel's width. With
    // both 75 wide, Cancel starts at 314 and OK at 232, 7 pixels apart.
    const int CancelWidth = std::max(MinButtonWidth, FCancel->sizeHint().width());
    const int OKWidth = std::max(MinButtonWidth, FOK->sizeHint().width());
    const int ButtonTop = FSeparatorY + 12;
    FCancel->setGeometry(ClientWidth - CancelWidth - 11, ButtonTop, CancelWidth, ButtonHeight);
    FOK->setGeometry(ClientWidth - CancelWidth - 11 - 7 - OKWidth, ButtonTop, OKWidth, ButtonHeight);
    connect(FOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(FCancel, &QPushButton::clicked, this, &QDialog::reject);
    setFixedSize(ClientWidth, ButtonTop + ButtonHeight + 11);

    // Revalidate uses both members, so they are set before it can run. The direct call is needed
    // because the initial text was put in before the connection existed.
    FValidate = std::move(AValidate);
    FTextEdit = ATextEdit;
    connect(ATextEdit, &QLineEdit::textChanged, this, [this] { Revalidate(); });
    Revalidate();
    AEditor->setFocus();
    ATextEdit->selectAll();
  }

  QString Text() const { return FTextEdit->text(); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter P(this);
    P.fillRect(QRect(0, 0, width(), FSeparatorY), Qt::white);
    P.setPen(QColor(223, 223, 223));
    P.drawLine(0, FSeparatorY, width(), FSeparatorY);
    // The area is white whatever the desktop's colours, so the prompt is drawn in black.
    P.setPen(Qt::black);
    P.setFont(font());
    P.drawText(FPromptRect, PromptFlags, FPrompt);
  }

 private:
  // Word wrap; an ampersand is shown as it is (no mnemonic).
  static constexpr int PromptFlags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;
  QString FPrompt;
  QRect FPromptRect;
  int FSeparatorY = 0;
  QPushButton* FOK = nullptr;
  QPushButton* FCancel = nullptr;
  QLineEdit* FTextEdit = nullptr;
  std::function<bool(const QString&)> FValidate;

  void Revalidate() { FOK->setEnabled(FValidate(FTextEdit->text())); }
};

// Converts the text already present, then whatever the user enters. The handler listens to
// textEdited, which setText does not emit, so it does not call itself again; textChanged is still
// emitted, and so the dialog's rule sees the converted text too.
void ApplyCharCase(QLineEdit* AEdit, TEditCharCase ACase) {
  if (ACase == ecNormal) return;
  auto Convert = [ACase](const QString& T) { return ACase == ecUpperCase ? T.toUpper() : T.toLower(); };
  AEdit->setText(Convert(AEdit->text()));
  QObject::connect(AEdit, &QLineEdit::textEdited, AEdit, [AEdit, Convert](const QString& T) {
    const QString C = Convert(T);
    if (C == T) return;
    // setText moves the cursor to the end, so the position is read before and put back after,
    // capped because the conversion can change the length.
    const int Pos = AEdit->cursorPosition();
    AEdit->setText(C);
    AEdit->setCursorPosition(std::min(Pos, static_cast<int>(C.size())));
  });
}

// The text boxes share everything but the rule and the length limit.
bool RunTextBox(QWidget* AOwner, const UnicodeString& ATitle, const UnicodeString& AText, UnicodeString& Value,
                TEditCharCase ACharCase, int AMaxLength, std::function<bool(const QString&)> AValidate) {
  TInputBoxDialog Dialog(AOwner, ATitle, AText);
  auto* Edit = new QLineEdit(&Dialog);
  // The limit goes in before the text so that it also cuts an initial value that is too long; 0
  // leaves Qt's default limit.
  if (AMaxLength > 0) Edit->setMaxLength(AMaxLength);
  Edit->setText(QStr(Value));
  ApplyCharCase(Edit, ACharCase);
  Dialog.Build(Edit, Edit, std::move(AValidate));
  if (Dialog.exec() != QDialog::Accepted) return false;
  Value = UStr(Dialog.Text());
  return true;
}

QLocale NumberLocale() {
  QLocale L;  // the default locale: the user's, unless the program set another
  // Group separators are neither written nor accepted: with English settings 1234.5 shows as
  // "1234.5", and "1,234" is not read as a number.
  L.setNumberOptions(QLocale::OmitGroupSeparator | QLocale::RejectGroupSeparator);
  return L;
}

}  // namespace

bool TMultiInputBox::NumInputBox(QWidget* AOwner, const UnicodeString& ATitle, const UnicodeString& AText,
                                 int32_t& Value, int32_t AMin, int32_t AMax) {
  TInputBoxDialog Dialog(AOwner, ATitle, AText);
  auto* Spin = new TNumSpinEdit(AMin, AMax, Value, &Dialog);
  QLineEdit* Edit = Spin->findChild<QLineEdit*>();
  Dialog.Build(Spin, Edit, [AMin, AMax](const QString& T) {
    int32_t N;
    return TryReadInt(UStr(T), N) && N >= AMin && N <= AMax;
  });
  if (Dialog.exec() != QDialog::Accepted) return false;
  int32_t N;
  if (!TryReadInt(UStr(Dialog.Text()), N)) return false;
  Value = N;
  return true;
}

bool TMultiInputBox::TextInputBox(QWidget* AOwner, const UnicodeString& ATitle, const UnicodeString& AText,
                                  UnicodeString& Value, TEditCharCase ACharCase, bool AAllowEmptyString,
                                  TAllowOnlyOptions AAllowOnly) {
  return RunTextBox(AOwner, ATitle, AText, Value, ACharCase, 0, [AAllowEmptyString, AAllowOnly](const QString& T) {
    return quarnel::IsTextAllowed(UStr(T), AAllowEmptyString, AAllowOnly);
  });
}

bool TMultiInputBox::CharInputBox(QWidget* AOwner, const UnicodeString& ATitle, const UnicodeString& AText,
                                  char16_t& Value, TEditCharCase ACharCase, TAllowOnlyOptions AAllowOnly) {
  // A zero Value opens the box empty. S receives the result, so Value stays untouched until a
  // character has been accepted.
  UnicodeString S = Value ? UnicodeString(1, Value) : UnicodeString();
  if (!RunTextBox(AOwner, ATitle, AText, S, ACharCase, 1, [AAllowOnly](const QString& T) {
        return quarnel::IsTextAllowed(UStr(T), false, AAllowOnly);
      }))
    return false;
  if (S.empty()) return false;
  Value = S[0];
  return true;
}

bool TMultiInputBox::TextInputBoxEx(QWidget* AOwner, const UnicodeString& ATitle, const UnicodeString& AText,
                                    UnicodeString& Value, TEditCharCase ACharCase,
                                    TInputVerifierFunc AInputVerifierFunc) {
  return RunTextBox(AOwner, ATitle, AText, Value, ACharCase, 0, [AInputVerifierFunc](const QString& T) {
    // Calling an empty std::function would throw, so it is tested first; without a verifier any
    // text passes, the empty one included.
    return !AInputVerifierFunc || AInputVerifierFunc(UStr(T));
  });
}

bool TMultiInputBox::FloatInputBox(QWidget* AOwner, const UnicodeString& ATitle, const UnicodeString& AText,
                                   double& Value, double AMin, double AMax) {
  const QLocale L = NumberLocale();
  auto Read = [L](const QString& T, double& V) {
    bool Ok = false;
    V = L.toDouble(T, &Ok);
    return Ok;
  };
  // The shortest digits that read back as the same double, so 0.1 shows as 0.1. Writing and
  // reading share one locale; otherwise the initial text might not be readable.
  UnicodeString S = UStr(L.toString(Value, 'g', QLocale::FloatingPointShortest));
  double Result = Value;
  if (!RunTextBox(AOwner, ATitle, AText, S, ecNormal, 0, [Read, AMin, AMax](const QString& T) {
        double V;
        // A NaN fails both comparisons, so it cannot be confirmed whatever the limits are.
        return Read(T, V) && V >= AMin && V <= AMax;
      }))
    return false;
  if (!Read(QStr(S), Result)) return false;
  Value = Result;
  return true;
}

}  // namespace quarnel
