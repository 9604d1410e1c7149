// The main window's frame: its creation, the menu and keys, the settings file, the Generate
// button and the host side of the Generate command. Each page has its unit (MainFormListPage,
// MainFormFilePage, MainFormSQLPage), the inputs on the left and in the middle theirs
// (MainFormOptions).
#include "ui/QuarnelMainFormUnit.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QShortcut>
#include <QSpinBox>
#include <QStyleOptionButton>
#include <QTabBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>
#include <cerrno>

#include "collections/uIntList.h"
#include "generator/QuarnelUnit.h"
#include "generator/ReadyLists.h"
#include "platform/Clock.h"
#include "platform/FileOps.h"
#include "platform/SysUtils.h"
#include "progress/uMsgEvent.h"
#include "progress/uProgress.h"
#include "settings/uAppFolder.h"
#include "settings/uStoredSettings.h"
#include "ui/DatabaseLoginUnit.h"
#include "ui/MainFormParts.h"
#include "ui/QtControls.h"
#include "ui/QtStrings.h"
#include "ui/ViewCSVFileUnit.h"

namespace quarnel {

namespace {

// The design area shrinks in height until the growing memos are this much smaller, never in
// width; a smaller window scrolls over it.
constexpr int MinClientHeight = 600;
constexpr int MinWindowWidth = 400, MinWindowHeight = 300;

constexpr char16_t SAliasCaption[] = u"&Don't output Columns that start with:";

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
    {fkLabel, u"Seed:", 412 - 376 - 2},
    {fkLabel, u"File Type:", 283 - 214 - 2},
    {fkLabel, u"NULL Text:", 283 - 214 - 2},
    {fkLabel, u"Rows per INSERT:", 312 - 216 - 2},
    {fkLabel, u"Send to:", 312 - 216 - 2},
    {fkLabel, u"Database file:", 312 - 216 - 2},
    {fkLabel, u"Connection:", 312 - 216 - 2},
    {fkLabel, u"Password:", 312 - 216 - 2},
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
    {fkList, u"Delimited", 94},
    {fkList, u"JSON Lines", 94},
    {fkList, u"SQL Text", 110},
    {fkList, u"SQLite", 110},
    {fkList, u"PostgreSQL", 130},
    {fkList, u"MariaDB/MySQL", 130},
};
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
  const QRect Wrapped = M.boundingRect(QRect(0, 0, 102 - Padding[fkCheckBox], 1000), Qt::TextWordWrap,
                                       PlainCaption(QStr(SAliasCaption)));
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

}  // namespace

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

// ---- TQuarnelMainForm: creation ----

TQuarnelMainForm::TQuarnelMainForm(QWidget* AOwner) : TVForm(AOwner) {
  setObjectName(QStringLiteral("QuarnelMainForm"));
  setFont(ChooseMainFormFont(font(), *style()));
  FPreviewColumns = std::make_unique<TPreviewColumns>(font());
  SetCaption(u"Quarnel");
  setAttribute(Qt::WA_DeleteOnClose, false);
  CreateControls();
  const int MenuHeight = MenuBar1->sizeHint().height();
  resize(FormClientWidth, FormClientHeight + MenuHeight);
  setMinimumSize(MinWindowWidth, MinWindowHeight);
  ConnectHandlers();
  FormCreate();
}

TQuarnelMainForm::~TQuarnelMainForm() { FormDestroy(); }

void TQuarnelMainForm::CreateControls() {
  auto* Layout = new QVBoxLayout(this);
  Layout->setContentsMargins(0, 0, 0, 0);
  Layout->setSpacing(0);
  CreateMenu();
  Layout->setMenuBar(MenuBar1);
  ClientScroll = new QScrollArea(this);
  ClientScroll->setFrameShape(QFrame::NoFrame);
  ClientScroll->setWidgetResizable(true);
  FClient = new QWidget;
  FClient->setObjectName(QStringLiteral("Client"));
  FClient->setMinimumSize(FormClientWidth, MinClientHeight);
  FClient->resize(FormClientWidth, FormClientHeight);
  ClientScroll->setWidget(FClient);
  Layout->addWidget(ClientScroll, 1);

  FAnchors = new TAnchors(FClient, QSize(FormClientWidth, FormClientHeight));
  CreateLeftColumn();
  CreateMiddleColumn();
  CreatePages();

  CloseButton = new QPushButton(QStringLiteral("&Close"), FClient);
  FAnchors->Place(CloseButton, 1049, 666, 81, 32, akRight | akBottom);
  ColumnWarningLabel = new QLabel(FClient);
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
  connect(Copy1, &QAction::triggered, this, [this] { Copy1Click(); });
  SelectAll1 = PopupMenu1->addAction(QStringLiteral("Select &All"));
  connect(SelectAll1, &QAction::triggered, this, [this] {
    if (FPopupComponent) FPopupComponent->SelectAll();
  });
  // Return presses the focused button, as Space does (a plain window has no default button).
  for (QPushButton* B : findChildren<QPushButton*>()) B->setAutoDefault(true);
  CreateKeys();

  SaveDialog1.Kind = fdSave;
  SaveDialog1.DefaultExt = u"csv";
  SaveDialog1.Filter = u"CSV files (*.csv)|*.csv|Text files (*.txt)|*.txt|All files (*.*)|*.*";
  SaveDialog1.OverwritePrompt = true;
  SaveDialog1.FileMustExist = false;
  SaveDialog2 = SaveDialog1;
  SaveDialog2.DefaultExt = u"sql";
  SaveDialog2.Filter = u"SQL files (*.sql)|*.sql|Text files (*.txt)|*.txt|All files (*.*)|*.*";
  // An existing database is filled, not replaced: no question about overwriting it.
  SQLiteDialog = SaveDialog1;
  SQLiteDialog.DefaultExt = u"db";
  SQLiteDialog.Filter = u"SQLite databases (*.db *.sqlite *.sqlite3)|*.db;*.sqlite;*.sqlite3|All files (*.*)|*.*";
  SQLiteDialog.OverwritePrompt = false;
}

void TQuarnelMainForm::CreatePages() {
  PageControl1 = new TPageControl(FClient);
  PageControl1->setObjectName(QStringLiteral("PageControl1"));
  FAnchors->Place(PageControl1, 584, 16, 546, 628, akLeft | akTop | akRight | akBottom);
  CreateListPage();
  CreateFilePage();
  CreateSQLPage();
  CreateTablesPage();
  PageControl1->setCurrentIndex(0);
}

void TQuarnelMainForm::CreateMenu() {
  MenuBar1 = new QMenuBar(this);
  MenuBar1->setNativeMenuBar(false);
  HelpMenu = MenuBar1->addMenu(QStringLiteral("&Help"));
  ReadMeAction = HelpMenu->addAction(QStringLiteral("&Read Me"));
  ReadMeAction->setShortcut(QKeySequence::HelpContents);
  HelpMenu->addSeparator();
  AboutAction = HelpMenu->addAction(QStringLiteral("&About Quarnel"));
}

void TQuarnelMainForm::CreateKeys() {
  // Window-wide: the memos and edits do not take these keys for themselves.
  GenerateShortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return), this);
  auto* Enter = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Enter), this);
  BreakShortcut = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  for (QShortcut* S : {GenerateShortcut, Enter, BreakShortcut}) S->setContext(Qt::WindowShortcut);
  connect(GenerateShortcut, &QShortcut::activated, this, [this] { GenerateButton->animateClick(); });
  connect(Enter, &QShortcut::activated, this, [this] { GenerateButton->animateClick(); });
  connect(BreakShortcut, &QShortcut::activated, this, [this] {
    if (BreakButton->isVisible() && BreakButton->isEnabled()) BreakButton->click();
  });
}

void TQuarnelMainForm::ConnectHandlers() {
  connect(CloseButton, &QPushButton::clicked, this, [this] { CloseButtonClick(); });
  connect(LinkLabel, &TClickLabel::clicked, this, [this] { LinkLabelClick(); });
  connect(PageControl1, &QTabWidget::currentChanged, this, [this] { PageControl1Change(); });
  PageControl1->OnChanging = [this] { return PageControl1Changing(); };
  connect(GenerateButton, &QPushButton::clicked, this, [this] { GenerateButtonClick(); });
  // Return in the row count starts the run, as the Generate button would.
  connect(RowsEdit, &QLineEdit::returnPressed, this, [this] {
    if (GenerateButton->isEnabled()) GenerateButton->click();
  });
  connect(ReadMeAction, &QAction::triggered, this, [this] { HelpReadMeClick(); });
  connect(AboutAction, &QAction::triggered, this, [this] { HelpAboutClick(); });

  connect(ColumnsNameEdit, &QLineEdit::textChanged, this, [this] { ColumnsNameEditChange(); });
  ColumnsListBox->OnData = [this](TObject* C, int I, UnicodeString& D) { ColumnsListBoxData(C, I, D); };
  connect(ColumnsListBox, &QListView::clicked, this, [this] { ColumnsListBoxClick(); });
  connect(ColumnsListBox->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this] { ColumnsListBoxClick(); });
  connect(ColumnsSaveButton, &QPushButton::clicked, this, [this] { ColumnsSaveButtonClick(); });
  connect(ColumnsLoadButton, &QPushButton::clicked, this, [this] { ColumnsLoadButtonClick(); });
  connect(ColumnsDeleteButton, &QPushButton::clicked, this, [this] { ColumnsDeleteButtonClick(); });
  ConnectPageHandlers();
}

void TQuarnelMainForm::FormCreate() {
  try {
    // The value generator, the preview buffers, the completion event, the stored column sets
    // and the progress tracker, in this order.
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
    for (QWidget* W : {static_cast<QWidget*>(ProgressBar1), static_cast<QWidget*>(ElapsedTitleLabel),
                       static_cast<QWidget*>(ElapsedLabel), static_cast<QWidget*>(ProcessedTitleLabel),
                       static_cast<QWidget*>(ProcessedLabel)})
      W->hide();
    BindProgress(FGenerate->Progress(), true);

    FReadySets.LoadFromFile(ReadySetsFileName());
    ColumnsListBox->SetCount(ColumnSetRows().Count());
    MakeSettingsFolder();
    LoadSettings();
    PageControl1Change();
  } catch (...) {
    ShowError(CurrentExceptionMessage());
  }
}

void TQuarnelMainForm::BindProgress(TProgress& Progress, bool Bind) {
  Progress.SetProgressBar(Bind ? FProgressBarControl.get() : nullptr);
  Progress.SetBreakButton(Bind ? FBreakButtonControl.get() : nullptr);
  Progress.SetElapsedTitleLabel(Bind ? FElapsedTitleControl.get() : nullptr);
  Progress.SetElapsedLabel(Bind ? FElapsedControl.get() : nullptr);
  Progress.SetProcessedTitleLabel(Bind ? FProcessedTitleControl.get() : nullptr);
  Progress.SetProcessedLabel(Bind ? FProcessedControl.get() : nullptr);
  if (!Bind) {
    Progress.OnStart = nullptr;
    Progress.AfterStop = nullptr;
    return;
  }
  // The time and the count stay shown after a run; only the bar and Break go with it.
  Progress.SetFlags({pfBBHidden});
  Progress.OnStart = [this](TObject*) {
    for (QWidget* W : {static_cast<QWidget*>(ProgressBar1), static_cast<QWidget*>(ElapsedTitleLabel),
                       static_cast<QWidget*>(ElapsedLabel), static_cast<QWidget*>(ProcessedTitleLabel),
                       static_cast<QWidget*>(ProcessedLabel)})
      W->show();
  };
  Progress.AfterStop = [this](TObject*) { ProgressBar1->hide(); };
  Progress.SetUpdatePeriod(1000);
}

void TQuarnelMainForm::FormDestroy() {
  if (!FGenerate) return;
  try {
    if (!FDiscardSettings) SaveSettings();
  } catch (...) {
    ShowError(CurrentExceptionMessage());
  }
  // The views let go of the command's rows, the tracker of the controls, before they go.
  FRowsTimer->stop();
  for (TRowsView* V : {ResultView, ResultView2, SQLMemo}) V->SetItemCount(0);
  FListRows = FSQLRows = nullptr;
  FListReader.reset();
  FSQLReader.reset();
  FGenerate.reset();
}

// ---- the window's size and place ----

void TQuarnelMainForm::RestoreGeometry(const TMainSettings& S) {
  FAnchors->SetOffset(0, S.ColumnsSplitter);
  FAnchors->SetOffset(1, S.RotatesSplitter);
  if (S.WindowWidth <= 0 || S.WindowHeight <= 0) return;
  const QRect Kept(S.WindowLeft, S.WindowTop, std::max(S.WindowWidth, minimumWidth()),
                   std::max(S.WindowHeight, minimumHeight()));
  resize(Kept.size());
  // A place on no screen (a monitor since removed) leaves the window where the program puts it.
  for (const QScreen* Screen : QGuiApplication::screens())
    if (Screen->availableGeometry().intersects(QRect(Kept.topLeft(), QSize(100, 50)))) {
      move(Kept.topLeft());
      setProperty("quarnelPlaced", true);
      break;
    }
  if (S.WindowMaximized) setWindowState(windowState() | Qt::WindowMaximized);
}

void TQuarnelMainForm::KeepGeometry(TMainSettings& S) const {
  // A maximized window keeps the size it comes back to.
  const QRect R = isMaximized() || isFullScreen() ? normalGeometry() : geometry();
  if (R.isValid()) {
    S.WindowLeft = R.left();
    S.WindowTop = R.top();
    S.WindowWidth = R.width();
    S.WindowHeight = R.height();
  }
  S.WindowMaximized = isMaximized();
  S.ColumnsSplitter = FAnchors->Offset(0);
  S.RotatesSplitter = FAnchors->Offset(1);
}

// ---- the window's handlers ----

void TQuarnelMainForm::CloseButtonClick() { close(); }

void TQuarnelMainForm::LinkLabelClick() {
  if (!OpenDocument(SMakerUrl)) CannotOpen(QStr(SMakerUrl));
}

void TQuarnelMainForm::CannotOpen(const QString& AWhat) { TVForm::Warning(Format(SNeedsXdgOpen, {UStr(AWhat)})); }

void TQuarnelMainForm::MakeSettingsFolder() {
  // A folder named on the command line that does not exist yet is made, as the per-user one is.
  const UnicodeString Folder = ExtractFileDir(GetSettingsFileName(true));
  if (Folder.empty() || DirectoryExists(Folder) || ForceDirectories(Folder)) return;
  const int Err = errno;
  TVForm::Warning(Format(SSettingsFolderNotMade, {Folder, SysErrorMessage(Err)}));
}

UnicodeString TQuarnelMainForm::ReadMeFileName() {
  // Installed: share/doc/quarnel next to bin; in the build tree: the same two folders up.
  const QString Program = QCoreApplication::applicationDirPath();
  for (const QString& Relative : {QStringLiteral("../share/doc/quarnel/README.md"),
                                  QStringLiteral("../../share/doc/quarnel/README.md")}) {
    const QFileInfo Info(QDir(Program).filePath(Relative));
    if (Info.isFile()) return UStr(Info.canonicalFilePath());
  }
  return {};
}

UnicodeString TQuarnelMainForm::AboutText() const {
  const UnicodeString ReadMe = ReadMeFileName();
  return u"Quarnel " + UnicodeString(SAppVersion) + u" (" + FormatEdition() +
         u")\n\nGenerates lists of random test data: a preview, a UTF-8 file, JSON Lines, SQL text, "
         u"or straight into SQLite, PostgreSQL or MariaDB/MySQL. quarnel-cli makes the same runs from a terminal.\n\n" +
         (ReadMe.empty() ? UnicodeString(u"The README (README.md) comes with the sources.")
                         : u"The README: " + ReadMe + u" (Help > Read Me opens it).");
}

void TQuarnelMainForm::HelpReadMeClick() {
  const UnicodeString ReadMe = ReadMeFileName();
  if (ReadMe.empty()) {
    Information(SAboutTitle, AboutText());
    return;
  }
  if (!OpenDocument(ReadMe)) CannotOpen(QStr(ReadMe));
}

void TQuarnelMainForm::HelpAboutClick() { Information(SAboutTitle, AboutText()); }

void TQuarnelMainForm::PageControl1Change() {
  QWidget* Page = PageControl1->currentWidget();
  if (Page != TablesTabSheet) FRunPage = PageControl1->currentIndex();
  GenerateButton->setText(Page == FileTabSheet     ? QStringLiteral("&Generate File >>")
                          : Page == TablesTabSheet ? QStringLiteral("&Generate Tables >>")
                                                   : QStringLiteral("&Generate List >>"));
}

bool TQuarnelMainForm::PageControl1Changing() { return GenerateButton->isEnabled(); }

void TQuarnelMainForm::GenerateButtonClick() {
  if (FRunning || !FGenerate) return;
  if (!CheckOwnInputs()) return;
  if (PageControl1->currentWidget() == TablesTabSheet) {
    FillTables();
    if (FCloseWhenIdle) {
      FCloseWhenIdle = false;
      close();
    }
    return;
  }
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
  // What was typed is kept before the window goes; when it cannot be, the window stays unless
  // the user says so.
  if (FGenerate && !FDiscardSettings) {
    try {
      SaveSettings();
    } catch (...) {
      if (!Confirm(SCloseTitle, Format(SCloseWithoutSettings, {CurrentExceptionMessage()}))) {
        Event->ignore();
        return;
      }
      FDiscardSettings = true;
    }
  }
  TVForm::closeEvent(Event);
}

void TQuarnelMainForm::keyPressEvent(QKeyEvent* Event) {
  // Escape belongs to Break: it never closes the window.
  if (Event->key() == Qt::Key_Escape) {
    Event->accept();
    return;
  }
  TVForm::keyPressEvent(Event);
}

// ---- the Generate command's host ----

TRunSpec TQuarnelMainForm::RunSpec() {
  ControlsToSettings(FInputs);
  TRunSpec Spec = RunSpecFromSettings(FInputs);
  std::string* ConnInfo = nullptr;
  if (auto* Postgres = std::get_if<TPostgresOutput>(&Spec.Output)) ConnInfo = &Postgres->ConnInfo;
  if (auto* MySQL = std::get_if<TMySQLOutput>(&Spec.Output)) ConnInfo = &MySQL->ConnInfo;
  if (ConnInfo) {
    // The settings never hold the password: it comes from the field or the desktop's secret store.
    const std::string Typed = Utf16ToUtf8(UStr(PostgresConnectionEdit->text()));
    std::string Without, InString;
    // A string that cannot be read fails at the connection, with the client library's reason.
    if (!SplitPassword(Typed, Without, InString, ServerKind()))
      *ConnInfo = Typed;
    else
      *ConnInfo = WithPassword(Without, InString.empty() ? ConnectionPassword(Without) : InString, ServerKind());
  }
  // The window writes the settings file at every run: no run may write over it.
  Spec.Inputs.push_back({GetSettingsFileName(false), u"the settings file"});
  return Spec;
}

void TQuarnelMainForm::PrepareDisplay(TGenerateMode Mode) {
  // A database load shows its progress and result on the SQL page.
  const bool ToDatabase = PageControl1->currentWidget() == SQLTabSheet && SQLTargetComboBox->currentIndex() != stText;
  if (ToDatabase) Mode = gmSQL;
  switch (Mode) {
    case gmFile:
      FileCompletedLabel->hide();
      FileWaitLabel->show();
      break;
    case gmList:
      // The command frees the rows of the run before right after this.
      ResultView->SetItemCount(0);
      ResultView->ClearColumns();
      ResultView2->SetItemCount(0);
      ResultView->InvalidateItemCache();
      ResultView2->InvalidateItemCache();
      FListRows = nullptr;
      FListReader.reset();
      ResultStatusLabel->clear();
      ListMemoChange();
      break;
    case gmSQL:
      SQLMemo->SetItemCount(0);
      SQLMemo->InvalidateItemCache();
      FSQLRows = nullptr;
      FSQLReader.reset();
      SQLCompletedLabel->hide();
      SQLWaitLabel->show();
      break;
  }
}

void TQuarnelMainForm::ProcessMessages() {
  Application().ProcessMessages();
  // A close asked for before the worker started found nothing to break yet.
  const TProgress& Progress = FFillProgress ? *FFillProgress : FGenerate->Progress();
  if (FCloseWhenIdle && !BreakButton->isHidden() && !Progress.Terminated()) FBreakButtonControl->Click();
}

void TQuarnelMainForm::SetGenerateEnabled(bool Enabled) {
  if (!Enabled) {
    // A disabled button hands its focus to the next control (the seed, with its text selected,
    // where the next key would replace it): the window keeps no focus during the run instead,
    // and Generate gets it back after, unless the user put it elsewhere meanwhile.
    FRefocusGenerate = GenerateButton->hasFocus();
    if (FRefocusGenerate) GenerateButton->clearFocus();
  }
  GenerateButton->setEnabled(Enabled);
  if (Enabled && FRefocusGenerate) {
    FRefocusGenerate = false;
    if (!QApplication::focusWidget() || QApplication::focusWidget()->window() != this) GenerateButton->setFocus();
  }
}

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
  FileWaitLabel->hide();
  SQLWaitLabel->hide();
  (void)Mode;
  // A run that ended early shows the rows it kept.
  if (FRowsTimer->isActive()) {
    FRowsTimer->stop();
    ShowRowsSoFar();
  }
}

}  // namespace quarnel
