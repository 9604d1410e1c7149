#include "ui/QuarnelMainFormUnit.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QTabBar>
#include <QPlainTextDocumentLayout>
#include <QTextCursor>
#include <QTextDocument>
#include <QThread>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>
#include <vector>

#include "collections/uIntList.h"
#include "generator/QuarnelUnit.h"
#include "generator/ReadyLists.h"
#include "platform/Clock.h"
#include "platform/SysUtils.h"
#include "progress/uMsgEvent.h"
#include "progress/uProgress.h"
#include "settings/uAppFolder.h"
#include "settings/uStoredSettings.h"
#include "textio/uCSVParser.h"
#include "ui/PreviewColumnsUnit.h"
#include "ui/QtControls.h"
#include "ui/QtStrings.h"
#include "ui/ViewCSVFileUnit.h"

namespace quarnel {

namespace {

// Design sizes: the window's client area and the client area of a page inside its border.
constexpr int FormClientWidth = 1154;
constexpr int FormClientHeight = 715;
constexpr int PageBorder = 8;
constexpr int PageClientWidth = 522;
constexpr int PageClientHeight = 580;
// Heights of the controls whose height the layout leaves to the control.
constexpr int EditHeight = 21;
constexpr int CheckHeight = 17;
// The window may shrink in height until the growing memos are this much smaller; its width
// never goes below the design, where the fixed controls of the pages would be cut off.
constexpr int MinClientHeight = 600;

constexpr char16_t SStoredColumns[] = u"StoredColumns";
constexpr char16_t SLoadSettingsTitle[] = u"Load Settings";
constexpr char16_t SDeleteSettingsTitle[] = u"Delete Settings";
constexpr char16_t SSettingsNotFound[] = u"Settings \"%s\" not found";
constexpr char16_t SReadySetKept[] = u"Settings \"%s\" come with Quarnel and cannot be deleted";
constexpr char16_t SResultList[] = u"Result list (%d):";
constexpr char16_t SGenerateList[] = u"Generate List >>";
constexpr char16_t SGenerateFile[] = u"Generate File >>";
constexpr char16_t SOutputFileTitle[] = u"Output File";
constexpr char16_t SCSVFilter[] = u"CSV files (*.csv)|*.csv|Text files (*.txt)|*.txt|All files (*.*)|*.*";
constexpr char16_t SSQLFilter[] = u"SQL files (*.sql)|*.sql|Text files (*.txt)|*.txt|All files (*.*)|*.*";

enum TAnchor : uint8_t { akLeft = 1, akTop = 2, akRight = 4, akBottom = 8 };
constexpr uint8_t akLeftTop = akLeft | akTop;

// Every caption whose room is tight: a label in front of another control with the room the
// layout leaves it, a fixed-size button, check box or drop-down list item with its control's
// width. A font fits the window when all of them fit.
enum TFitKind : uint8_t { fkLabel, fkButton, fkCheckBox, fkList, fkKindCount };
struct TFitRule {
  TFitKind Kind;
  const char16_t* Text;
  int Room;
};
constexpr TFitRule FitRules[] = {
    {fkLabel, u"Rows:", 412 - 376 - 2},
    {fkLabel, u"Delimiter:", 427 - 376 - 2},
    {fkLabel, u"Use ^t for TAB", 569 - 470},
    {fkLabel, u"Quote Char:", 458 - 392 - 2},
    {fkLabel, u"Rotate Lines (TagName=FilePath):", 240 - 16 - 2},
    {fkLabel, u"Format:", 258 - 214 - 2},
    {fkLabel, u"Line Endings:", 283 - 214 - 2},
    {fkLabel, u"Table Name:", 66 - 0 - 2},
    {fkLabel, u"using", 52 - 21 - 2},
    {fkLabel, u"SQL Insert Statements:", 122 - 3 - 2},
    {fkLabel, u"Generated Rows:", 482 - 392 + 30},  // the count is right-aligned in its label
    {fkButton, u"Save", 75},
    {fkButton, u"Load", 75},
    {fkButton, u"Delete", 75},
    {fkButton, u"Generate List >>", 105},
    {fkButton, u"Generate File >>", 105},
    {fkButton, u"Break", 45},
    {fkButton, u"Save to file...", 105},
    {fkButton, u"Browse...", 75},
    {fkButton, u"Explore to file", 111},
    {fkButton, u"View Output File...", 119},
    {fkButton, u"Close", 81},
    {fkCheckBox, u"Regular Expressions", 361 - 240},
    {fkList, u"UTF-8 without BOM", 119},
    {fkList, u"UTF-8", 119},
    {fkList, u"Windows", 94},
    {fkList, u"Unix", 94},
    {fkList, u"Double Quotes", 105},
    {fkList, u"Backticks", 105},
    {fkList, u"Square Brackets", 105},
};
constexpr char16_t SAliasCaption[] = u"Don't output Columns that start with:";

// What a button or a check box adds to its caption's width under a style: frame and margins,
// the check box's indicator. Measured around a wide caption, past any least width a style
// gives small buttons. Buttons are auto-default (Return presses them).
int StylePadding(QStyle& Style, TFitKind Kind, const QFontMetrics& Metrics) {
  if (Kind != fkButton && Kind != fkCheckBox) return 0;
  constexpr int Wide = 1000;
  QStyleOptionButton O;
  O.fontMetrics = Metrics;
  O.text = QStringLiteral("x");
  if (Kind == fkButton) O.features = QStyleOptionButton::AutoDefaultButton;
  const QStyle::ContentsType Type = Kind == fkButton ? QStyle::CT_PushButton : QStyle::CT_CheckBox;
  return Style.sizeFromContents(Type, &O, QSize(Wide, Metrics.height())).width() - Wide;
}

// A drop-down list's own idea of the room it needs for Item: frame, margins and arrow.
int ListWidth(QStyle& Style, const QFont& F, const QString& Item) {
  QComboBox Box;
  Box.setStyle(&Style);
  Box.setFont(F);
  Box.addItem(Item);
  return Box.sizeHint().width();
}

bool FontFits(const QFont& F, QStyle& Style) {
  const QFontMetrics M(F);
  int Padding[fkKindCount];
  for (int K = 0; K < fkKindCount; ++K) Padding[K] = StylePadding(Style, TFitKind(K), M);
  for (const TFitRule& R : FitRules) {
    const QString Text = QStr(R.Text);
    const int Need = R.Kind == fkList ? ListWidth(Style, F, Text) : M.horizontalAdvance(Text) + Padding[R.Kind];
    if (Need > R.Room) return false;
  }
  // The alias check box's caption wraps within 102 x 44 pixels, next to its box.
  const QRect Wrapped =
      M.boundingRect(QRect(0, 0, 102 - Padding[fkCheckBox], 1000), Qt::TextWordWrap, QStr(SAliasCaption));
  return Wrapped.height() <= 44;
}

// The window was laid out for Tahoma 8 pt. Where Tahoma is missing: the desktop's own family, a
// condensed family, or a narrow one, at the largest size from 8 pt down at which every caption
// fits under the window's style.
QFont ChooseMainFormFont(const QFont& ADesktopFont, QStyle& AStyle) {
  const QString Families[] = {QStringLiteral("Tahoma"), ADesktopFont.family(), QStringLiteral("DejaVu Sans Condensed"),
                              QStringLiteral("Liberation Sans Narrow")};
  QFont F(ADesktopFont);
  for (double Size = 8; Size >= 6; Size -= 0.5) {
    for (const QString& Family : Families) {
      if (Family != ADesktopFont.family() && !QFontDatabase::hasFamily(Family)) continue;
      F.setFamily(Family);
      F.setPointSizeF(Size);
      if (FontFits(F, AStyle)) return F;
    }
  }
  F.setFamily(ADesktopFont.family());
  return F;
}

void FitLabel(QLabel* L) {
  const QFontMetrics M(L->font());
  L->resize(M.horizontalAdvance(L->text()) + 1, M.height());
}

// A check box whose caption wraps within the box's width.
class TWrapCheckBox : public QCheckBox {
 public:
  using QCheckBox::QCheckBox;

 protected:
  void paintEvent(QPaintEvent*) override {
    QStylePainter P(this);
    QStyleOptionButton Opt;
    initStyleOption(&Opt);
    const QString Text = Opt.text;
    Opt.text.clear();
    P.drawControl(QStyle::CE_CheckBox, Opt);
    Opt.text = Text;
    QRect R = style()->subElementRect(QStyle::SE_CheckBoxContents, &Opt, this);
    R.setRight(rect().right());
    P.drawText(R, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, Text);
  }
  bool hitButton(const QPoint& Pos) const override { return rect().contains(Pos); }
};

// A label as wide as its caption.
QLabel* NewLabel(QWidget* Parent, const char16_t* Caption) {
  auto* L = new QLabel(QStr(Caption), Parent);
  FitLabel(L);
  return L;
}

// A memo. A read-only one has no cursor to move, so Ctrl+Home and Ctrl+End scroll to its
// start and end, as Home and End do.
class TMemo : public QPlainTextEdit {
 public:
  using QPlainTextEdit::QPlainTextEdit;

 protected:
  void keyPressEvent(QKeyEvent* Event) override {
    const bool ToStart = Event->key() == Qt::Key_Home, ToEnd = Event->key() == Qt::Key_End;
    if (isReadOnly() && (ToStart || ToEnd) && (Event->modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier) {
      verticalScrollBar()->triggerAction(ToStart ? QAbstractSlider::SliderToMinimum : QAbstractSlider::SliderToMaximum);
      if (ToStart) horizontalScrollBar()->triggerAction(QAbstractSlider::SliderToMinimum);
      Event->accept();
      return;
    }
    QPlainTextEdit::keyPressEvent(Event);
  }
};

QPlainTextEdit* NewMemo(QWidget* Parent) {
  auto* M = new TMemo(Parent);
  M->setLineWrapMode(QPlainTextEdit::NoWrap);
  M->setWordWrapMode(QTextOption::NoWrap);
  M->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  M->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  M->setTabChangesFocus(true);
  return M;
}

QComboBox* NewDropDownList(QWidget* Parent, std::initializer_list<const char16_t*> Items) {
  auto* C = new QComboBox(Parent);
  for (const char16_t* Item : Items) C->addItem(QStr(Item));
  C->setCurrentIndex(0);
  return C;
}

// A panel: a plain container without a bevel.
QWidget* NewPanel(QWidget* Parent) {
  auto* P = new QWidget(Parent);
  P->setAutoFillBackground(false);
  return P;
}


}  // namespace

// Keeps the children of one parent at their design places: a child anchored to both opposite
// edges grows with the parent, one anchored to the right or bottom edge only moves with it.
class TAnchors : public QObject {
 public:
  TAnchors(QWidget* AParent, QSize ADesignSize) : QObject(AParent), FParent(AParent), FDesign(ADesignSize) {
    AParent->installEventFilter(this);
  }

  // Height or width -1: the control's own size hint.
  void Place(QWidget* W, int X, int Y, int Width = -1, int Height = -1, uint8_t Anchors = akLeftTop) {
    // Labels come sized to their captions.
    const bool Sized = qobject_cast<QLabel*>(W) != nullptr;
    if (Width < 0) Width = Sized ? W->width() : W->sizeHint().width();
    if (Height < 0) Height = Sized ? W->height() : W->sizeHint().height();
    FItems.push_back({W, QRect(X, Y, Width, Height), Anchors});
    Apply(FItems.back(), FParent->size());
  }

  void ApplyAll() {
    for (const TItem& I : FItems) Apply(I, FParent->size());
  }

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override {
    if (Watched == FParent && Event->type() == QEvent::Resize) ApplyAll();
    return false;
  }

 private:
  struct TItem {
    QWidget* W;
    QRect R;
    uint8_t Anchors;
  };
  QWidget* FParent;
  QSize FDesign;
  std::vector<TItem> FItems;

  void Apply(const TItem& I, QSize Size) const {
    const int DX = Size.width() - FDesign.width();
    const int DY = Size.height() - FDesign.height();
    QRect R = I.R;
    if (I.Anchors & akRight) {
      if (I.Anchors & akLeft)
        R.setWidth(std::max(R.width() + DX, 0));
      else
        R.moveLeft(R.left() + DX);
    }
    if (I.Anchors & akBottom) {
      if (I.Anchors & akTop)
        R.setHeight(std::max(R.height() + DY, 0));
      else
        R.moveTop(R.top() + DY);
    }
    I.W->setGeometry(R);
  }
};

// ---- TPageControl ----

TPageControl::TPageControl(QWidget* AParent) : QTabWidget(AParent) { tabBar()->installEventFilter(this); }

bool TPageControl::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched == tabBar()) {
    switch (Event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonDblClick: {
        const auto* M = static_cast<QMouseEvent*>(Event);
        const int Tab = tabBar()->tabAt(M->position().toPoint());
        if (Tab >= 0 && Tab != currentIndex() && !ChangeAllowed()) return true;
        break;
      }
      case QEvent::Wheel:
      case QEvent::KeyPress:
        if (!ChangeAllowed()) return true;
        break;
      default:
        break;
    }
  }
  return QTabWidget::eventFilter(Watched, Event);
}

void TPageControl::keyPressEvent(QKeyEvent* Event) {
  // Ctrl+Tab and Ctrl+PgUp/PgDn turn pages.
  if ((Event->modifiers() & Qt::ControlModifier) &&
      (Event->key() == Qt::Key_Tab || Event->key() == Qt::Key_Backtab || Event->key() == Qt::Key_PageUp ||
       Event->key() == Qt::Key_PageDown) &&
      !ChangeAllowed()) {
    Event->accept();
    return;
  }
  QTabWidget::keyPressEvent(Event);
}

// ---- TVirtualListBox ----

class TVirtualListBox::TModel : public QAbstractListModel {
 public:
  explicit TModel(TVirtualListBox& AOwner) : QAbstractListModel(&AOwner), FOwner(AOwner) {}
  int rowCount(const QModelIndex& Parent) const override { return Parent.isValid() ? 0 : FCount; }
  QVariant data(const QModelIndex& Index, int Role) const override {
    if (Role != Qt::DisplayRole || !Index.isValid() || Index.row() >= FCount) return {};
    UnicodeString Data;
    if (FOwner.OnData) FOwner.OnData(&FDummy, Index.row(), Data);
    return QStr(Data);
  }
  void SetCount(int ACount) {
    beginResetModel();
    FCount = std::max(ACount, 0);
    endResetModel();
  }
  int FCount = 0;

 private:
  TVirtualListBox& FOwner;
  mutable TObject FDummy;
};

TVirtualListBox::TVirtualListBox(QWidget* AParent) : QListView(AParent), FModel(new TModel(*this)) {
  setModel(FModel);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setUniformItemSizes(true);
}

int TVirtualListBox::Count() const { return FModel->FCount; }

void TVirtualListBox::SetCount(int ACount) {
  // Resetting drops the selection; a row that still exists stays selected.
  const int Old = ItemIndex();
  FModel->SetCount(ACount);
  if (Old >= 0 && Old < Count()) {
    const QSignalBlocker Block(selectionModel());
    SetItemIndex(Old);
  }
}

int TVirtualListBox::ItemIndex() const {
  const QModelIndexList Rows = selectionModel()->selectedRows();
  return Rows.isEmpty() ? -1 : Rows.first().row();
}

void TVirtualListBox::SetItemIndex(int AIndex) {
  if (AIndex < 0 || AIndex >= Count()) {
    selectionModel()->clearSelection();
    return;
  }
  selectionModel()->setCurrentIndex(FModel->index(AIndex), QItemSelectionModel::ClearAndSelect);
}

// ---- TQuarnelMainForm::TSliceClock ----

// Cuts a long job of the window thread into slices: the window's messages are due when the job
// begins and whenever a slice of work is over, so that it repaints and Break works meanwhile.
class TQuarnelMainForm::TSliceClock {
 public:
  // The clock is read at every LookEvery-th step (a power of two), so that short steps do not
  // pay for it.
  explicit TSliceClock(unsigned ALookEvery) : FMask(ALookEvery - 1) {}

  bool Due() {
    if (FStarted && (++FSteps & FMask) != 0) return false;
    if (FStarted && std::chrono::steady_clock::now() - FSliceStart < SliceLength) return false;
    FStarted = true;
    return true;
  }
  void StartSlice() { FSliceStart = std::chrono::steady_clock::now(); }

 private:
  static constexpr std::chrono::milliseconds SliceLength{25};
  const unsigned FMask;
  bool FStarted = false;
  unsigned FSteps = 0;
  std::chrono::steady_clock::time_point FSliceStart;
};

// ---- TQuarnelMainForm: creation ----

TQuarnelMainForm::TQuarnelMainForm(QWidget* AOwner) : TVForm(AOwner) {
  setObjectName(QStringLiteral("QuarnelMainForm"));
  setFont(ChooseMainFormFont(font(), *style()));
  FPreviewColumns = std::make_unique<TPreviewColumns>(font());
  SetCaption(u"Quarnel");
  setAttribute(Qt::WA_DeleteOnClose, false);
  resize(FormClientWidth, FormClientHeight);
  setMinimumSize(FormClientWidth, MinClientHeight);
  CreateControls();
  ConnectHandlers();
  FormCreate();
}

TQuarnelMainForm::~TQuarnelMainForm() {
  FormDestroy();
  if (FDisposal.joinable()) FDisposal.join();
}

void TQuarnelMainForm::CreateControls() {
  FAnchors = new TAnchors(this, QSize(FormClientWidth, FormClientHeight));
  CreateLeftColumn();
  CreateMiddleColumn();
  CreatePages();

  CloseButton = new QPushButton(QStringLiteral("Close"), this);
  FAnchors->Place(CloseButton, 1049, 666, 81, 32, akRight | akBottom);
  ColumnWarningLabel = new QLabel(this);
  ColumnWarningLabel->setWordWrap(true);
  ColumnWarningLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  {
    QPalette P = ColumnWarningLabel->palette();
    P.setColor(QPalette::WindowText, QColor(0xA0, 0x40, 0x00));
    ColumnWarningLabel->setPalette(P);
  }
  FAnchors->Place(ColumnWarningLabel, 584, 650, 457, 48, akLeft | akRight | akBottom);
  ColumnWarningLabel->hide();

  PopupMenu1 = new QMenu(this);
  Copy1 = PopupMenu1->addAction(QStringLiteral("&Copy"));
  // Return presses the focused button, as Space does (a plain window has no default button).
  for (QPushButton* B : findChildren<QPushButton*>()) B->setAutoDefault(true);

  SaveDialog1.Kind = fdSave;
  SaveDialog1.DefaultExt = u"csv";
  SaveDialog1.Filter = SCSVFilter;
  SaveDialog1.OverwritePrompt = true;
  SaveDialog1.FileMustExist = false;
  SaveDialog2 = SaveDialog1;
  SaveDialog2.DefaultExt = u"sql";
  SaveDialog2.Filter = SSQLFilter;
}

void TQuarnelMainForm::CreateLeftColumn() {
  TAnchors& A = *FAnchors;
  RegExpLabel = NewLabel(this, u"Columns (ColumnName=RegExp):");
  A.Place(RegExpLabel, 16, 16);
  RegExpMemo = NewMemo(this);
  A.Place(RegExpMemo, 16, 35, 345, 195);
  TStringList Defaults;
  Defaults.Add(u"Column1=[0-9]{6}");
  Defaults.Add(u"Column2=[A-Z]{5,10}");
  SetMemoLines(RegExpMemo, Defaults);

  Label3 = NewLabel(this, u"Save, Load or Delete stored Columns:");
  A.Place(Label3, 16, 236);
  ColumnsNameEdit = new QLineEdit(this);
  A.Place(ColumnsNameEdit, 16, 255, 264, EditHeight);
  ColumnsSaveButton = new QPushButton(QStringLiteral("Save"), this);
  A.Place(ColumnsSaveButton, 286, 253, 75, 25);
  ColumnsListBox = new TVirtualListBox(this);
  A.Place(ColumnsListBox, 16, 284, 264, 56);
  ColumnsLoadButton = new QPushButton(QStringLiteral("Load"), this);
  A.Place(ColumnsLoadButton, 286, 284, 75, 25);
  ColumnsDeleteButton = new QPushButton(QStringLiteral("Delete"), this);
  A.Place(ColumnsDeleteButton, 286, 315, 75, 25);
  ColumnsSaveButton->setEnabled(false);
  ColumnsLoadButton->setEnabled(false);
  ColumnsDeleteButton->setEnabled(false);

  MacrosesLabel = NewLabel(this, u"RegExp Macro Tags (TagName=RegExp):");
  A.Place(MacrosesLabel, 16, 347);
  MacroMemo = NewMemo(this);
  A.Place(MacroMemo, 16, 366, 345, 190, akLeft | akTop | akBottom);
  Label5 = NewLabel(this, u"Rotate Lines (TagName=FilePath):");
  A.Place(Label5, 16, 562, -1, -1, akLeft | akBottom);
  RotateRegExpCheckBox = new QCheckBox(QStringLiteral("Regular Expressions"), this);
  A.Place(RotateRegExpCheckBox, 240, 561, -1, CheckHeight, akLeft | akBottom);
  RotateMemo = NewMemo(this);
  A.Place(RotateMemo, 16, 584, 345, 60, akLeft | akBottom);

  LinkLabel = new TClickLabel(this);
  LinkLabel->setText(QStr(SMakerName));
  LinkLabel->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  {
    QPalette P = LinkLabel->palette();
    P.setColor(QPalette::WindowText, Qt::blue);
    LinkLabel->setPalette(P);
    LinkLabel->setCursor(Qt::PointingHandCursor);
  }
  A.Place(LinkLabel, 16, 669, 345, LinkLabel->fontMetrics().height(), akLeft | akBottom);
  EditionLabel = NewLabel(this, u"");
  A.Place(EditionLabel, 16, 688, 345, -1, akLeft | akBottom);
}

void TQuarnelMainForm::CreateMiddleColumn() {
  TAnchors& A = *FAnchors;
  RowsLabel = NewLabel(this, u"Rows:");
  A.Place(RowsLabel, 376, 38);
  RowsEdit = new QLineEdit(QStringLiteral("1000"), this);
  A.Place(RowsEdit, 412, 35, 68, EditHeight);
  DelimiterLabel = NewLabel(this, u"Delimiter:");
  A.Place(DelimiterLabel, 376, 70);
  DelimiterEdit = new QLineEdit(QStringLiteral(","), this);
  A.Place(DelimiterEdit, 427, 67, 37, EditHeight);
  Label2 = NewLabel(this, u"Use ^t for TAB");
  A.Place(Label2, 470, 70);
  QuoteCheckBox = new QCheckBox(QStringLiteral("Quoted Columns"), this);
  QuoteCheckBox->setChecked(true);
  A.Place(QuoteCheckBox, 376, 100, -1, CheckHeight);
  Label4 = NewLabel(this, u"Quote Char:");
  A.Place(Label4, 392, 123);
  QuoteEdit = new QLineEdit(QStringLiteral("\""), this);
  A.Place(QuoteEdit, 458, 123, 41, EditHeight);
  HeadersCheckBox = new QCheckBox(QStringLiteral("Output Header"), this);
  HeadersCheckBox->setChecked(true);
  A.Place(HeadersCheckBox, 376, 150, -1, CheckHeight);
  AliasSymbolCheckBox = new TWrapCheckBox(QStr(SAliasCaption), this);
  AliasSymbolCheckBox->setChecked(true);
  A.Place(AliasSymbolCheckBox, 378, 173, 102, 44);
  AliasSymbolComboBox = new QComboBox(this);
  AliasSymbolComboBox->setEditable(true);
  AliasSymbolComboBox->setInsertPolicy(QComboBox::NoInsert);
  AliasSymbolComboBox->addItems({QStringLiteral("@"), QStringLiteral("#")});
  AliasSymbolComboBox->setEditText(QStringLiteral("@"));
  A.Place(AliasSymbolComboBox, 486, 184, 43, EditHeight);

  GenerateButton = new QPushButton(QStr(SGenerateList), this);
  A.Place(GenerateButton, 392, 236, 105, 32);
  BreakButton = new QPushButton(QStringLiteral("Break"), this);
  A.Place(BreakButton, 503, 236, 45, 32);
  BreakButton->hide();
  ProgressBar1 = new QProgressBar(this);
  ProgressBar1->setTextVisible(false);
  A.Place(ProgressBar1, 392, 274, 156, 17);
  ProgressBar1->hide();
  ElapsedTitleLabel = NewLabel(this, u"Elapsed Time:");
  A.Place(ElapsedTitleLabel, 392, 297);
  ElapsedLabel = NewLabel(this, u"0:00:00");
  ElapsedLabel->setAlignment(Qt::AlignRight | Qt::AlignTop);
  A.Place(ElapsedLabel, 498, 297, 50, -1);
  ProcessedTitleLabel = NewLabel(this, u"Generated Rows:");
  A.Place(ProcessedTitleLabel, 392, 316);
  ProcessedLabel = NewLabel(this, u"0");
  ProcessedLabel->setAlignment(Qt::AlignRight | Qt::AlignTop);
  A.Place(ProcessedLabel, 482, 316, 66, -1);

  PredefinedMacrosesCheckBox = new QCheckBox(QStringLiteral("Predefined Macro Tags:"), this);
  PredefinedMacrosesCheckBox->setChecked(true);
  A.Place(PredefinedMacrosesCheckBox, 376, 343, -1, CheckHeight);
  PMacroMemo = NewMemo(this);
  PMacroMemo->setReadOnly(true);
  A.Place(PMacroMemo, 376, 366, 193, 278, akLeft | akTop | akBottom);
}

void TQuarnelMainForm::CreatePages() {
  PageControl1 = new TPageControl(this);
  PageControl1->setObjectName(QStringLiteral("PageControl1"));
  FAnchors->Place(PageControl1, 584, 16, 546, 628, akLeft | akTop | akRight | akBottom);
  CreateListPage();
  CreateFilePage();
  CreateSQLPage();
  PageControl1->setCurrentIndex(0);
}

void TQuarnelMainForm::CreateListPage() {
  ListTabSheet = new QWidget(PageControl1);  // the window's font from the start
  auto* Layout = new QVBoxLayout(ListTabSheet);
  Layout->setContentsMargins(PageBorder, PageBorder, PageBorder, PageBorder);
  Layout->setSpacing(0);

  Panel1 = NewPanel(ListTabSheet);
  Panel1->setFixedHeight(22);
  ResultLabel = NewLabel(Panel1, SResultList);
  ResultLabel->setText(QStr(Format(SResultList, {int64_t(0)})));
  ResultLabel->move(0, 2);
  ResultLabel->resize(PageClientWidth, 16);
  Layout->addWidget(Panel1);

  auto SetUpView = [this](TListView* V) {
    V->SetMultiSelect(true);
    V->setSelectionBehavior(QAbstractItemView::SelectRows);
    V->SetColumnClick(false);
    V->setContextMenuPolicy(Qt::CustomContextMenu);
  };
  ResultView = new TListView(ListTabSheet);
  ResultView->setObjectName(QStringLiteral("ResultView"));
  SetUpView(ResultView);
  Layout->addWidget(ResultView, 1);
  ResultView2 = new TListView(ListTabSheet);
  ResultView2->setObjectName(QStringLiteral("ResultView2"));
  SetUpView(ResultView2);
  ResultView2->SetShowColumnHeaders(false);
  ResultView2->AddColumn(u"Line");
  ResultView2->horizontalHeader()->setStretchLastSection(true);
  Layout->addWidget(ResultView2, 1);

  ResultTabSet = new QTabBar(ListTabSheet);
  ResultTabSet->setShape(QTabBar::RoundedSouth);
  ResultTabSet->setDrawBase(false);
  ResultTabSet->setExpanding(false);
  ResultTabSet->addTab(QStringLiteral("List"));
  ResultTabSet->addTab(QStringLiteral("Text"));
  ResultTabSet->setCurrentIndex(0);
  Layout->addWidget(ResultTabSet);

  Panel2 = NewPanel(ListTabSheet);
  Panel2->setFixedHeight(37);
  Button2 = new QPushButton(QStringLiteral("Save to file..."), Panel2);
  Button2->setGeometry(0, 6, 105, 25);
  Layout->addWidget(Panel2);

  PageControl1->addTab(ListTabSheet, QStringLiteral("Result List"));
}

void TQuarnelMainForm::CreateFilePage() {
  FileTabSheet = new QWidget(PageControl1);  // the window's font from the start
  auto* Layout = new QVBoxLayout(FileTabSheet);
  Layout->setContentsMargins(PageBorder, PageBorder, PageBorder, PageBorder);
  auto* Client = new QWidget(FileTabSheet);
  Layout->addWidget(Client);
  auto* A = new TAnchors(Client, QSize(PageClientWidth, PageClientHeight));

  Label1 = NewLabel(Client, u"Output File:");
  A->Place(Label1, 3, 3);
  OutputFileEdit = new QLineEdit(Client);
  A->Place(OutputFileEdit, 3, 22, 514, EditHeight, akLeft | akTop | akRight);
  BrowseButton = new QPushButton(QStringLiteral("Browse..."), Client);
  A->Place(BrowseButton, 3, 49, 75, 25);
  Button1 = new QPushButton(QStringLiteral("Explore to file"), Client);
  A->Place(Button1, 84, 49, 111, 25);
  Label6 = NewLabel(Client, u"Format:");
  A->Place(Label6, 214, 54);
  OutFileFormatComboBox = NewDropDownList(Client, {u"UTF-8 without BOM", u"UTF-8"});
  A->Place(OutFileFormatComboBox, 258, 51, 119, EditHeight);
  Label7 = NewLabel(Client, u"Line Endings:");
  A->Place(Label7, 214, 81);
  OutFileEndingsComboBox = NewDropDownList(Client, {u"Windows", u"Unix"});
  A->Place(OutFileEndingsComboBox, 283, 78, 94, EditHeight);
  ViewOutputFileButton = new QPushButton(QStringLiteral("View Output File..."), Client);
  A->Place(ViewOutputFileButton, 400, 49, 119, 25);
  FileWaitLabel = NewLabel(Client, u"Generating...");
  A->Place(FileWaitLabel, 3, 80);
  FileWaitLabel->hide();
  FileCompletedLabel = NewLabel(Client, u"Completed.");
  A->Place(FileCompletedLabel, 3, 80, 205, -1);
  FileCompletedLabel->hide();

  PageControl1->addTab(FileTabSheet, QStringLiteral("Result File"));
}

void TQuarnelMainForm::CreateSQLPage() {
  SQLTabSheet = new QWidget(PageControl1);  // the window's font from the start
  auto* Layout = new QVBoxLayout(SQLTabSheet);
  Layout->setContentsMargins(PageBorder, PageBorder, PageBorder, PageBorder);
  Layout->setSpacing(0);

  Panel4 = NewPanel(SQLTabSheet);
  Panel4->setFixedHeight(105);
  Label9 = NewLabel(Panel4, u"Table Name:");
  Label9->move(0, 3);
  SQLTableNameEdit = new QLineEdit(Panel4);
  SQLTableNameEdit->setGeometry(66, 0, 121, EditHeight);
  SQLEscapeNamesCheckBox = new QCheckBox(QStringLiteral("Escape Table and Column Names"), Panel4);
  SQLEscapeNamesCheckBox->setGeometry(1, 27, SQLEscapeNamesCheckBox->sizeHint().width(), CheckHeight);
  Label11 = NewLabel(Panel4, u"using");
  Label11->move(21, 53);
  SQLQuotesComboBox = NewDropDownList(Panel4, {u"Double Quotes", u"Backticks", u"Square Brackets"});
  SQLQuotesComboBox->setGeometry(52, 50, 105, EditHeight);
  Label8 = NewLabel(Panel4, u"SQL Insert Statements:");
  Label8->move(3, 86);
  SQLWaitLabel = NewLabel(Panel4, u"Generating...");
  SQLWaitLabel->move(122, 86);
  SQLWaitLabel->hide();
  SQLCompletedLabel = NewLabel(Panel4, u"Completed.");
  SQLCompletedLabel->setGeometry(122, 86, PageClientWidth - 122, SQLCompletedLabel->height());
  SQLCompletedLabel->hide();
  Layout->addWidget(Panel4);

  SQLMemo = NewMemo(SQLTabSheet);
  SQLMemo->setReadOnly(true);
  SQLMemo->setUndoRedoEnabled(false);  // it holds a run's statements, filled in pieces
  Layout->addWidget(SQLMemo, 1);

  Panel3 = NewPanel(SQLTabSheet);
  Panel3->setFixedHeight(37);
  Button3 = new QPushButton(QStringLiteral("Save to file..."), Panel3);
  Button3->setGeometry(0, 6, 105, 25);
  Layout->addWidget(Panel3);

  PageControl1->addTab(SQLTabSheet, QStringLiteral("SQL Insert"));
}

void TQuarnelMainForm::ConnectHandlers() {
  connect(BrowseButton, &QPushButton::clicked, this, [this] { BrowseButtonClick(); });
  connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
  connect(ViewOutputFileButton, &QPushButton::clicked, this, [this] { ViewOutputFileButtonClick(); });
  connect(Button3, &QPushButton::clicked, this, [this] { Button3Click(); });
  connect(CloseButton, &QPushButton::clicked, this, [this] { CloseButtonClick(); });
  connect(LinkLabel, &TClickLabel::clicked, this, [this] { LinkLabelClick(); });
  connect(PageControl1, &QTabWidget::currentChanged, this, [this] { PageControl1Change(); });
  PageControl1->OnChanging = [this] { return PageControl1Changing(); };
  connect(GenerateButton, &QPushButton::clicked, this, [this] { GenerateButtonClick(); });

  ResultView->OnData = [this](TObject* S, TListItem& I) { ResultViewData(S, I); };
  ResultView2->OnData = [this](TObject* S, TListItem& I) { ResultView2Data(S, I); };
  ResultView->OnChange = [this](TObject* S, int I, TItemChange C) { ResultViewChange(S, I, C); };
  ResultView2->OnChange = [this](TObject* S, int I, TItemChange C) { ResultViewChange(S, I, C); };
  ResultView->OnKeyDown = [this](TObject* S, uint16_t& K, TShiftState Sh) { ResultViewKeyDown(S, K, Sh); };
  ResultView2->OnKeyDown = [this](TObject* S, uint16_t& K, TShiftState Sh) { ResultView2KeyDown(S, K, Sh); };
  for (TListView* V : {ResultView, ResultView2})
    connect(V, &QWidget::customContextMenuRequested, this, [this, V](const QPoint& P) {
      FPopupComponent = V;
      PopupMenu1->popup(V->viewport()->mapToGlobal(P));
    });
  connect(ResultTabSet, &QTabBar::currentChanged, this, [this](int NewTab) { ResultTabSetChange(NewTab); });
  connect(Copy1, &QAction::triggered, this, [this] { Copy1Click(); });
  connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });

  connect(ColumnsNameEdit, &QLineEdit::textChanged, this, [this] { ColumnsNameEditChange(); });
  ColumnsListBox->OnData = [this](TObject* C, int I, UnicodeString& D) { ColumnsListBoxData(C, I, D); };
  connect(ColumnsListBox, &QListView::clicked, this, [this] { ColumnsListBoxClick(); });
  connect(ColumnsListBox->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this] { ColumnsListBoxClick(); });
  connect(ColumnsSaveButton, &QPushButton::clicked, this, [this] { ColumnsSaveButtonClick(); });
  connect(ColumnsLoadButton, &QPushButton::clicked, this, [this] { ColumnsLoadButtonClick(); });
  connect(ColumnsDeleteButton, &QPushButton::clicked, this, [this] { ColumnsDeleteButtonClick(); });
}

void TQuarnelMainForm::FormCreate() {
  try {
    // The value generator, the preview buffers, the parser (500 columns), the completion
    // event, the stored column sets and the progress tracker, in this order.
    FGenerate = std::make_unique<TGenerateCommand>(static_cast<IGenerateHost&>(*this));
    TStringList PMacros;
    for (const UnicodeStringView Text : AllPredefinedTagTexts()) PMacros.Add(UnicodeString(Text));
    SetMemoLines(PMacroMemo, PMacros);
    SetCaption(Caption() + u" " + SAppVersion);
    EditionLabel->setText(QStr(FormatEdition()));
    ResultView->show();
    ResultView2->hide();

    FProgressBarControl = std::make_unique<TQtProgressBar>(ProgressBar1);
    FBreakButtonControl = std::make_unique<TQtButton>(BreakButton);
    FElapsedTitleControl = std::make_unique<TQtLabel>(ElapsedTitleLabel);
    FElapsedControl = std::make_unique<TQtLabel>(ElapsedLabel);
    FProcessedTitleControl = std::make_unique<TQtLabel>(ProcessedTitleLabel);
    FProcessedControl = std::make_unique<TQtLabel>(ProcessedLabel);
    TProgress& Progress = FGenerate->Progress();
    Progress.SetProgressBar(FProgressBarControl.get());
    Progress.SetBreakButton(FBreakButtonControl.get());
    Progress.SetElapsedTitleLabel(FElapsedTitleControl.get());
    Progress.SetElapsedLabel(FElapsedControl.get());
    Progress.SetProcessedTitleLabel(FProcessedTitleControl.get());
    Progress.SetProcessedLabel(FProcessedControl.get());
    Progress.SetFlags({pfPBHidden, pfBBHidden});
    Progress.SetUpdatePeriod(1000);
    Progress.OnBreakClicked = [this](TObject*) { FStopLayout = true; };

    FReadySets.LoadFromFile(ReadySetsFileName());
    ColumnsListBox->SetCount(ColumnSetRows().Count());
    LoadSettings();
    PageControl1Change();
  } catch (...) {
    ShowError(CurrentExceptionMessage());
  }
}

void TQuarnelMainForm::FormDestroy() {
  if (!FGenerate) return;
  try {
    SaveSettings();
  } catch (...) {
    ShowError(CurrentExceptionMessage());
  }
  // The tracker lets go of the controls before they go.
  FGenerate.reset();
}

// ---- settings ----

void TQuarnelMainForm::GetMemoLines(const QPlainTextEdit* Memo, TStringList& Lines) {
  Lines.Clear();
  Lines.LoadFromText(UStr(Memo->toPlainText()));
}

void TQuarnelMainForm::SetMemoLines(QPlainTextEdit* Memo, const TStringList& Lines) {
  QString Text;
  for (int I = 0; I < Lines.Count(); ++I) {
    if (I > 0) Text += QLatin1Char('\n');
    Text += QStr(Lines[I]);
  }
  Memo->setPlainText(Text);
}

void TQuarnelMainForm::ControlsToSettings(TMainSettings& S) const {
  GetMemoLines(RegExpMemo, S.Columns);
  GetMemoLines(MacroMemo, S.Macros);
  GetMemoLines(RotateMemo, S.Rotates);
  S.UseAliasSymbol = AliasSymbolCheckBox->isChecked();
  S.AliasSymbol = UStr(AliasSymbolComboBox->currentText());
  S.RotateRegExp = RotateRegExpCheckBox->isChecked();
  S.PredefinedMacroses = PredefinedMacrosesCheckBox->isChecked();
  S.Rows = UStr(RowsEdit->text());
  S.Delimiter = UStr(DelimiterEdit->text());
  S.QuoteValues = QuoteCheckBox->isChecked();
  S.QuoteChar = UStr(QuoteEdit->text());
  S.WriteHeader = HeadersCheckBox->isChecked();
  S.Mode = PageControl1->currentIndex();
  S.OutputFile = UStr(OutputFileEdit->text());
  S.OutFileFormat = OutFileFormatComboBox->currentIndex();
  S.OutFileEndings = OutFileEndingsComboBox->currentIndex();
  S.SQLTableName = UStr(SQLTableNameEdit->text());
  S.SQLEscapeNames = SQLEscapeNamesCheckBox->isChecked();
  S.SQLQuotes = SQLQuotesComboBox->currentIndex();
  S.NullText = FNullText;
}

void TQuarnelMainForm::SettingsToControls(const TMainSettings& S) {
  SetMemoLines(RegExpMemo, S.Columns);
  SetMemoLines(MacroMemo, S.Macros);
  SetMemoLines(RotateMemo, S.Rotates);
  AliasSymbolCheckBox->setChecked(S.UseAliasSymbol);
  AliasSymbolComboBox->setEditText(QStr(S.AliasSymbol));
  RotateRegExpCheckBox->setChecked(S.RotateRegExp);
  PredefinedMacrosesCheckBox->setChecked(S.PredefinedMacroses);
  RowsEdit->setText(QStr(S.Rows));
  DelimiterEdit->setText(QStr(S.Delimiter));
  QuoteCheckBox->setChecked(S.QuoteValues);
  QuoteEdit->setText(QStr(S.QuoteChar));
  HeadersCheckBox->setChecked(S.WriteHeader);
  PageControl1->setCurrentIndex(S.Mode >= mpResultList && S.Mode <= mpSQLInsert ? S.Mode : mpResultList);
  OutputFileEdit->setText(QStr(S.OutputFile));
  OutFileFormatComboBox->setCurrentIndex(S.OutFileFormat);
  OutFileEndingsComboBox->setCurrentIndex(S.OutFileEndings);
  SQLTableNameEdit->setText(QStr(S.SQLTableName));
  SQLEscapeNamesCheckBox->setChecked(S.SQLEscapeNames);
  SQLQuotesComboBox->setCurrentIndex(S.SQLQuotes);
  FNullText = S.NullText;
}

void TQuarnelMainForm::LoadSettings() {
  const UnicodeString FileName = GetSettingsFileName(true);
  // Keys missing from the file leave their controls as they are.
  TMainSettings S;
  ControlsToSettings(S);
  TStoredSettingsList& Stored = StoredColumnsList();
  if (!::quarnel::LoadSettings(FileName, S, Stored)) return;
  SettingsToControls(S);
  ColumnsListBox->SetCount(ColumnSetRows().Count());
}

void TQuarnelMainForm::SaveSettings() {
  TMainSettings S;
  ControlsToSettings(S);
  ::quarnel::SaveSettings(GetSettingsFileName(false), S, StoredColumnsList());
}

// ---- handlers of the window and the output pages ----

void TQuarnelMainForm::BrowseButtonClick() {
  SaveDialog1.FileName = UStr(OutputFileEdit->text());
  if (ExecuteFileDialog(this, SaveDialog1)) OutputFileEdit->setText(QStr(SaveDialog1.FileName));
}

void TQuarnelMainForm::Button1Click() { ExploreToFile(UStr(OutputFileEdit->text())); }

void TQuarnelMainForm::ViewOutputFileButtonClick() {
  ViewCSVFileForm().Execute(SOutputFileTitle, UStr(OutputFileEdit->text()), !HeadersCheckBox->isChecked());
}

TViewCSVFileForm& TQuarnelMainForm::ViewCSVFileForm() {
  if (FViewer) return *FViewer;
  if (!FOwnViewer) FOwnViewer = std::make_unique<TViewCSVFileForm>();
  return *FOwnViewer;
}

void TQuarnelMainForm::Button3Click() {
  if (!ExecuteFileDialog(this, SaveDialog2)) return;
  try {
    TStringList Lines;
    GetMemoLines(SQLMemo, Lines);
    Lines.SaveToFile(SaveDialog2.FileName);
  } catch (...) {
    ShowError(CurrentExceptionMessage());
  }
}

void TQuarnelMainForm::CloseButtonClick() { close(); }

void TQuarnelMainForm::LinkLabelClick() { OpenDocument(SMakerUrl); }

void TQuarnelMainForm::PageControl1Change() {
  GenerateButton->setText(QStr(PageControl1->currentWidget() == FileTabSheet ? SGenerateFile : SGenerateList));
}

bool TQuarnelMainForm::PageControl1Changing() { return GenerateButton->isEnabled(); }

void TQuarnelMainForm::GenerateButtonClick() {
  if (FRunning || !FGenerate) return;
  FRunning = true;
  FRunTimes = TRunTimes();
  FRunTimes.Click = MonotonicNow();
  try {
    FLastOutcome = FGenerate->Execute();
  } catch (...) {
    FLastOutcome = goFailed;
    ShowError(CurrentExceptionMessage());
  }
  FRunning = false;
  // A close asked for during the run waited for it to end.
  if (FCloseWhenIdle) {
    FCloseWhenIdle = false;
    close();
  }
}

void TQuarnelMainForm::closeEvent(QCloseEvent* Event) {
  if (FRunning) {
    // The worker still uses the generator, the tracker and the run's lists: break the run
    // and close once the command has ended and kept the rows written.
    FCloseWhenIdle = true;
    if (FGenerate) FBreakButtonControl->Click();
    Event->ignore();
    return;
  }
  TVForm::closeEvent(Event);
}

// ---- the Generate command's host ----

const TMainSettings& TQuarnelMainForm::Inputs() {
  ControlsToSettings(FInputs);
  return FInputs;
}

void TQuarnelMainForm::PrepareDisplay(TGenerateMode Mode) {
  switch (Mode) {
    case gmFile:
      FileCompletedLabel->hide();
      FileWaitLabel->show();
      break;
    case gmList:
      ResultView->SetItemCount(0);
      ResultView->ClearColumns();
      ResultView2->SetItemCount(0);
      ResultView->InvalidateItemCache();
      ResultView2->InvalidateItemCache();
      ListMemoChange();
      break;
    case gmSQL:
      ClearSQLMemo();
      SQLCompletedLabel->hide();
      SQLWaitLabel->show();
      break;
  }
}

void TQuarnelMainForm::ProcessMessages() {
  Application().ProcessMessages();
  // A close asked for before the worker started found nothing to break yet.
  if (FCloseWhenIdle && !BreakButton->isHidden() && !FGenerate->Progress().Terminated()) FBreakButtonControl->Click();
}

void TQuarnelMainForm::SetGenerateEnabled(bool Enabled) { GenerateButton->setEnabled(Enabled); }

void TQuarnelMainForm::Warning(const UnicodeString& Title, const UnicodeString& Text) {
  TVForm::Warning(Title, Text);
}

void TQuarnelMainForm::ShowError(const UnicodeString& Text) { ErrorMessage(Text); }

void TQuarnelMainForm::ShowColumnWarnings(const std::vector<UnicodeString>& Lines) {
  // A line that does not stop the run: the first warning, the others behind it in the tooltip.
  if (Lines.empty()) {
    ColumnWarningLabel->hide();
    ColumnWarningLabel->clear();
    ColumnWarningLabel->setToolTip(QString());
    return;
  }
  UnicodeString Text = Lines.front(), All;
  if (Lines.size() > 1) Text += Format(SMoreColumnWarnings, {int64_t(Lines.size() - 1)});
  for (const UnicodeString& Line : Lines) All += (All.empty() ? u"" : u"\n") + Line;
  ColumnWarningLabel->setText(QStr(Text));
  ColumnWarningLabel->setToolTip(QStr(All));
  ColumnWarningLabel->show();
}

void TQuarnelMainForm::HideWaitLabel(TGenerateMode Mode) {
  if (Mode == gmFile) FileWaitLabel->hide();
  if (Mode == gmSQL) SQLWaitLabel->hide();
}

const TStringList& TQuarnelMainForm::PreviewColumnNames() const { return FPreviewColumns->Names(); }

const TIntList& TQuarnelMainForm::PreviewColumnWidths() const { return FPreviewColumns->Widths(); }

bool TQuarnelMainForm::KeepResponsive(TSliceClock& Clock) {
  if (!Clock.Due()) return !FStopLayout;
  ProcessMessages();
  Clock.StartSlice();
  return !FStopLayout && !FCloseWhenIdle;
}

void TQuarnelMainForm::LayOutResult(TGenerateMode Mode, const TStrings& Lines) {
  FStopLayout = false;
  FLinesLaidOut = 0;
  // A run broken before keeps Break usable, to cut the layout short as well.
  FBreakButtonControl->SetEnabled(true);
  FRunTimes.PreviewStart = MonotonicNow();
  if (Mode == gmList)
    LayOutPreview(Lines);
  else if (Mode == gmSQL)
    FillSQLMemo(Lines);
  FRunTimes.PreviewEnd = MonotonicNow();
}

void TQuarnelMainForm::LayOutPreview(const TStrings& Lines) {
  // The columns are named by the header text (written or not), and by any line with more
  // columns than those before it; the parser finds the delimiter on the way.
  const TGenerateCommand& G = *FGenerate;
  TCSVParser& Parser = FGenerate->CSVParser();
  TPreviewColumns& Columns = *FPreviewColumns;
  Columns.Clear(font());
  Parser.ParseLine(G.PreviewHeaderText(), true);
  Columns.Add(Parser, true);
  TSliceClock Clock(64);  // a line takes a microsecond or so
  int I = G.PreviewHeader() ? 1 : 0;
  for (; I < Lines.Count(); ++I) {
    if (!KeepResponsive(Clock)) break;
    Parser.ParseLine(Lines[I], true);
    Columns.Add(Parser, true);
  }
  FLinesLaidOut = I;
}

void TQuarnelMainForm::ClearSQLMemo() {
  // Freeing a document of a million statements takes the window a fifth of a second: a large
  // one is swapped for a new document and freed on a thread of its own.
  constexpr int LargeDocument = 50000;
  QTextDocument* Old = SQLMemo->document();
  if (Old->blockCount() < LargeDocument) {
    SQLMemo->clear();
    return;
  }
  auto* Fresh = new QTextDocument(SQLMemo);
  Fresh->setDocumentLayout(new QPlainTextDocumentLayout(Fresh));
  Fresh->setDefaultFont(Old->defaultFont());
  Fresh->setUndoRedoEnabled(false);
  Old->setParent(nullptr);  // the memo frees a document it parents when it gets another
  SQLMemo->setDocument(Fresh);
  Old->moveToThread(nullptr);  // so that the freeing thread may take it over
  if (FDisposal.joinable()) FDisposal.join();
  FDisposal = std::thread([Old] {
    Old->moveToThread(QThread::currentThread());
    delete Old;
  });
}

void TQuarnelMainForm::FillSQLMemo(const TStrings& Lines) {
  // A memo takes a million lines at a few microseconds each: in batches, between which the
  // window's messages are processed.
  constexpr int BatchLines = 1000;
  constexpr qsizetype BatchChars = qsizetype(1) << 16;
  ClearSQLMemo();
  QTextCursor Cursor(SQLMemo->document());
  QString Batch;
  TSliceClock Clock(1);  // a batch takes milliseconds
  int I = 0;
  while (I < Lines.Count() && KeepResponsive(Clock)) {
    Batch.clear();
    for (const int First = I; I < Lines.Count() && I - First < BatchLines && Batch.size() < BatchChars; ++I) {
      if (I > 0) Batch += QLatin1Char('\n');
      const UnicodeString& Line = Lines[I];
      Batch.append(reinterpret_cast<const QChar*>(Line.data()), static_cast<qsizetype>(Line.size()));
    }
    Cursor.movePosition(QTextCursor::End);
    Cursor.insertText(Batch);
  }
  FLinesLaidOut = I;
}

void TQuarnelMainForm::ShowFileResult(const UnicodeString& Text) {
  FileWaitLabel->hide();
  FileCompletedLabel->setText(QStr(Text));
  FileCompletedLabel->show();
}

void TQuarnelMainForm::ShowListResult(int64_t) {
  const TGenerateCommand& G = *FGenerate;
  ResultView->AddColumn(u"#", TPreviewColumns::MinWidth);
  ResultView->AddColumns(FPreviewColumns->Names(), &FPreviewColumns->Widths());
  const int Lines = G.PreviewLines().Count();
  ResultView->SetItemCount(G.PreviewHeader() ? std::max(Lines - 1, 0) : Lines);
  ResultView2->SetItemCount(Lines);
  ResultView->InvalidateItemCache();
  ResultView2->InvalidateItemCache();
  ResultView->viewport()->update();
  ResultView2->viewport()->update();
  ListMemoChange();
}

void TQuarnelMainForm::ShowSQLResult(const TStrings* Lines, const UnicodeString& Text) {
  // The memo was filled when the result was laid out; a Break may have cut that short, and
  // the count tells what the memo holds.
  if (Text.empty()) return;
  SQLWaitLabel->hide();
  const bool Cut = Lines && FLinesLaidOut < Lines->Count();
  SQLCompletedLabel->setText(QStr(Cut ? Format(SSQLCompleted, {int64_t(FLinesLaidOut)}) : Text));
  SQLCompletedLabel->show();
}

// ---- the result preview ----

void TQuarnelMainForm::ResultViewData(TObject*, TListItem& Item) {
  const TGenerateCommand& G = *FGenerate;
  const TStrings& Lines = G.PreviewLines();
  if (FPreviewColumns->Count() == 0) {
    Item.Caption = G.PreviewStatus();
    return;
  }
  const int Line = G.PreviewHeader() ? Item.Index + 1 : Item.Index;
  if (Line >= Lines.Count()) {
    Item.Caption = u"...";
    return;
  }
  Item.Caption = IntToStr(Item.Index + 1);
  TCSVParser& Parser = FGenerate->CSVParser();
  Parser.ParseLine(Lines[Line], false);
  const int N = Parser.ColumnCount();
  Item.SubItems.reserve(static_cast<size_t>(N));
  for (int I = 0; I < N; ++I) Item.SubItems.emplace_back(Parser.ColumnView(I));
}

void TQuarnelMainForm::ResultView2Data(TObject*, TListItem& Item) {
  const TGenerateCommand& G = *FGenerate;
  const TStrings& Lines = G.PreviewLines();
  if (FPreviewColumns->Count() == 0)
    Item.Caption = G.PreviewStatus();
  else if (Item.Index < Lines.Count())
    Item.Caption = Lines[Item.Index];
  else
    Item.Caption = u"...";
}

void TQuarnelMainForm::ResultViewChange(TObject* Sender, int ItemIndex, TItemChange Change) {
  ListViewChange(Sender, ItemIndex, Change);
}

void TQuarnelMainForm::ResultViewKeyDown(TObject*, uint16_t& Key, TShiftState Shift) {
  if (Key == u'C' && (Shift & ssCtrl)) {
    CopyFrom(ResultView);
    // Qt's own Ctrl+C would put the current cell alone on the clipboard.
    Key = 0;
  }
}

void TQuarnelMainForm::ResultView2KeyDown(TObject*, uint16_t& Key, TShiftState Shift) {
  if (Key == u'C' && (Shift & ssCtrl)) {
    CopyFrom(ResultView2);
    Key = 0;
  }
}

void TQuarnelMainForm::CopyFrom(TListView* AView) {
  FPopupComponent = AView;
  Copy1Click();
}

void TQuarnelMainForm::ResultTabSetChange(int NewTab) {
  if (NewTab == 1) {
    ResultView->hide();
    ResultView2->show();
  } else {
    ResultView2->hide();
    ResultView->show();
  }
}

namespace {

// The selected rows of a view in ascending order, walked range by range: a million selected
// rows cost one pass, not one lookup each.
template <typename F>
void ForEachSelectedRow(TListView* View, F&& Fn) {
  std::vector<std::pair<int, int>> Ranges;
  for (const QItemSelectionRange& R : View->selectionModel()->selection()) Ranges.emplace_back(R.top(), R.bottom());
  std::sort(Ranges.begin(), Ranges.end());
  int Next = 0;  // rows below it were visited
  for (const auto& [Top, Bottom] : Ranges)
    for (int Row = std::max(Top, Next); Row <= Bottom && Row < View->ItemCount(); ++Row) {
      Fn(Row);
      Next = Row + 1;
    }
}

}  // namespace

void TQuarnelMainForm::GetResultViewLines(TStringList& lst) {
  const TGenerateCommand& G = *FGenerate;
  const TStrings& Lines = G.PreviewLines();
  const bool NoColumns = FPreviewColumns->Count() == 0;
  ForEachSelectedRow(ResultView, [&](int Row) {
    const int Line = G.PreviewHeader() ? Row + 1 : Row;
    if (NoColumns)
      lst.Add(G.PreviewStatus());
    else if (Line < Lines.Count())
      lst.Add(Lines[Line]);
    else
      lst.Add(u"...");
  });
}

void TQuarnelMainForm::GetResultView2Lines(TStringList& lst) {
  const TGenerateCommand& G = *FGenerate;
  const TStrings& Lines = G.PreviewLines();
  const bool NoColumns = FPreviewColumns->Count() == 0;
  ForEachSelectedRow(ResultView2, [&](int Row) {
    if (NoColumns)
      lst.Add(G.PreviewStatus());
    else if (Row < Lines.Count())
      lst.Add(Lines[Row]);
    else
      lst.Add(u"...");
  });
}

void TQuarnelMainForm::Copy1Click() {
  TStringList Lines;
  if (FPopupComponent == ResultView)
    GetResultViewLines(Lines);
  else if (FPopupComponent == ResultView2)
    GetResultView2Lines(Lines);
  else
    return;
  QGuiApplication::clipboard()->setText(QStr(Lines.Text()));
}

void TQuarnelMainForm::Button2Click() {
  if (!ExecuteFileDialog(this, SaveDialog1)) return;
  try {
    FGenerate->PreviewLines().SaveToFile(SaveDialog1.FileName);
  } catch (...) {
    ShowError(CurrentExceptionMessage());
  }
}

void TQuarnelMainForm::ListMemoChange() {
  ResultLabel->setText(QStr(Format(SResultList, {int64_t(FGenerate ? FGenerate->PreviewLines().Count() : 0)})));
}

// ---- stored column sets ----

void TQuarnelMainForm::ColumnsNameEditChange() {
  const bool E = !ColumnsNameEdit->text().isEmpty();
  ColumnsSaveButton->setEnabled(E);
  ColumnsLoadButton->setEnabled(E);
  ColumnsDeleteButton->setEnabled(E);
}

void TQuarnelMainForm::ColumnsListBoxData(TObject*, int Index, UnicodeString& Data) { Data = ColumnSetRows().Name(Index); }

void TQuarnelMainForm::ColumnsListBoxClick() {
  const int Index = ColumnsListBox->ItemIndex();
  if (Index >= 0 && Index < ColumnSetRows().Count()) ColumnsNameEdit->setText(QStr(ColumnSetRows().Name(Index)));
}

void TQuarnelMainForm::ColumnsSaveButtonClick() {
  const UnicodeString Name = UStr(ColumnsNameEdit->text());
  if (Name.empty()) return;
  TStoredSettingsList& L = StoredColumnsList();
  TStoredSettings* Set = L.GetSettingsByName(Name);
  if (!Set) {
    // Under a ready set's name too: the new set is the user's own and hides the ready one.
    const int Index = L.Add(std::make_unique<TStoredSettings>(Name));
    Set = &L.Settings(Index);
    ColumnsListBox->SetCount(ColumnSetRows().Count());
  }
  TStringList Lines;
  GetMemoLines(RegExpMemo, Lines);
  Set->Settings().Assign(Lines);
}

void TQuarnelMainForm::ColumnsLoadButtonClick() {
  const UnicodeString Name = UStr(ColumnsNameEdit->text());
  TStoredSettingsList& L = StoredColumnsList();
  const int Index = L.IndexOfName(Name);
  if (Index >= 0) {
    SetMemoLines(RegExpMemo, L.Settings(Index).Settings());
  } else if (const TReadySet* Ready = ColumnSetRows().ReadySet(Name)) {
    TStringList Columns, Rotates;
    GetMemoLines(RotateMemo, Rotates);
    ApplyReadySet(*Ready, Columns, Rotates);
    SetMemoLines(RegExpMemo, Columns);
    SetMemoLines(RotateMemo, Rotates);
  } else {
    TVForm::Warning(SLoadSettingsTitle, SSettingsNotFound, {Name});
  }
}

void TQuarnelMainForm::ColumnsDeleteButtonClick() {
  const UnicodeString Name = UStr(ColumnsNameEdit->text());
  TStoredSettingsList& L = StoredColumnsList();
  const int Index = L.IndexOfName(Name);
  if (Index < 0) {
    TVForm::Warning(SDeleteSettingsTitle, ColumnSetRows().ReadySet(Name) ? SReadySetKept : SSettingsNotFound, {Name});
    return;
  }
  L.Delete(Index);
  ColumnsListBox->SetCount(ColumnSetRows().Count());
}

}  // namespace quarnel
