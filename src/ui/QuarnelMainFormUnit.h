// The main window: every input of a run, the Generate button, the three output pages (result
// list, result file, SQL insert), the stored column sets and the settings file. The window is
// the host of the Generate command: the command reads the inputs through it and hands it the
// results.
#pragma once

#include <QAbstractListModel>
#include <QListView>
#include <QTabWidget>
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/Classes.h"
#include "platform/UnicodeString.h"
#include "run/GenerateCommand.h"
#include "settings/uMainSettings.h"
#include "settings/uReadySets.h"
#include "run/RowFile.h"
#include "schema/SchemaFile.h"
#include "ui/DatabaseLoginUnit.h"
#include "ui/PreviewColumnsUnit.h"
#include "ui/RowsViewUnit.h"
#include "ui/ShellDialogsUnit.h"
#include "ui/VFormUnit.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QAction;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QShortcut;
class QSpinBox;
class QTabBar;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class QTimer;

namespace quarnel {

class TAnchors;
class TClickLabel;
class TSplitterBar;
class TSliceClock;
class TQtButton;
class TQtLabel;
class TQtProgressBar;
class TViewCSVFileForm;

// A page control whose page change can be refused: OnChanging is asked before the user's
// click, key or wheel turns to another page.
class TPageControl : public QTabWidget {
 public:
  explicit TPageControl(QWidget* AParent = nullptr);
  std::function<bool()> OnChanging;  // true allows the change

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;
  void keyPressEvent(QKeyEvent* Event) override;

 private:
  bool ChangeAllowed() const { return !OnChanging || OnChanging(); }
};

// A list box that holds no rows of its own: it asks OnData for the text of each row it shows.
class TVirtualListBox : public QListView {
 public:
  explicit TVirtualListBox(QWidget* AParent = nullptr);
  int Count() const;
  void SetCount(int ACount);
  // The selected row, or -1.
  int ItemIndex() const;
  void SetItemIndex(int AIndex);

  std::function<void(TObject* Control, int Index, UnicodeString& Data)> OnData;

 private:
  class TModel;
  TModel* FModel;  // owned through Qt's parent
};

// After the first of several column warnings; the tooltip holds them all.
inline constexpr char16_t SMoreColumnWarnings[] = u" (and %d more)";
// The Internet address that LinkLabel opens.
inline constexpr char16_t SMakerName[] = u"Quarnel Project";
inline constexpr char16_t SMakerUrl[] = u"https://www.quarnel.org/quarnel.php?referer=quarnel";
inline constexpr char16_t SAppVersion[] = u"" QUARNEL_VERSION;  // the project's, from CMake
inline constexpr char16_t SAboutTitle[] = u"About Quarnel";
inline constexpr char16_t SDeleteSetConfirm[] = u"Delete the stored columns \"%s\"?";
inline constexpr char16_t SEnterSQLiteFile[] = u"Please, enter the SQLite database file.";
inline constexpr char16_t SNeedsXdgOpen[] =
    u"\"%s\" cannot be opened: that needs xdg-open (the xdg-utils package), which is not installed.";
inline constexpr char16_t SSettingsFolderNotMade[] =
    u"The settings folder \"%s\" cannot be made: %s.\nWhat you type stays until the window closes, which asks "
    u"first.";
inline constexpr char16_t SCloseTitle[] = u"Close";
inline constexpr char16_t SCloseWithoutSettings[] =
    u"The settings cannot be kept: %s\n\nClose all the same, and lose what was typed?";
inline constexpr char16_t SPasswordNotKept[] =
    u"The password could not be kept in the desktop's secret store (%s). It is used until Quarnel closes; "
    u"keep it in ~/.pgpass or PGPASSWORD to have it next time.";

// The pages' outputs beyond the design: what the "Result File" page writes, where the "SQL Insert"
// page sends its rows.
enum TOutFileType : int { ftDelimited = 0, ftJsonLines = 1 };
enum TSQLTarget : int { stText = 0, stSQLite = 1, stPostgres = 2, stMySQL = 3 };
// The "Tables" page: where a draft comes from, where the tables go.
enum TDraftSource : int { dsSQLite = 0, dsPostgres = 1, dsMariaDB = 2 };
enum TFillTarget : int { fiFolderCsv = 0, fiFolderJson = 1, fiSQLScript = 2, fiSQLite = 3, fiPostgres = 4, fiMySQL = 5 };

class TQuarnelMainForm : public TVForm, private IGenerateHost {
  Q_OBJECT
 public:
  // Builds the controls, then FormCreate.
  explicit TQuarnelMainForm(QWidget* AOwner = nullptr);
  // FormDestroy.
  ~TQuarnelMainForm() override;

  // ---- the state of the window ----
  TGenerateCommand& Generate() { return *FGenerate; }
  TMsgEvent& CompleteEvent() { return FGenerate->CompleteEvent(); }
  TStoredSettingsList& StoredColumnsList() { return FGenerate->StoredColumns(); }
  // The rows of ColumnsListBox: the user's own sets, then the ready sets that none of them hides.
  TColumnSetRows ColumnSetRows() { return TColumnSetRows(StoredColumnsList(), FReadySets); }
  // True from the click on Generate until the command has shown its results.
  bool Running() const { return FRunning; }
  // Moments (MonotonicNow, ms) of the last run: the click, and the start and end of laying out
  // its result after the worker ended (the preview pass that finds and sizes the table's
  // columns, or the filling of the SQL text); 0 where the run had none.
  struct TRunTimes {
    int64_t Click = 0, PreviewStart = 0, PreviewEnd = 0;
  };
  const TRunTimes& LastRunTimes() const { return FRunTimes; }
  // Lines of the last list run that were measured for the table's columns (the header text and
  // the first rows), or the rows of the last SQL text shown.
  int64_t LinesLaidOut() const { return FLinesLaidOut; }
  // The table's columns after the last list run: names and widths in pixels.
  const TStringList& PreviewColumnNames() const;
  const TIntList& PreviewColumnWidths() const;
  // The outcome of the last Generate command.
  TGenerateOutcome LastOutcome() const { return FLastOutcome; }
  // The file viewer that "View Output File..." opens: the program's, or one of the window's own.
  TViewCSVFileForm& ViewCSVFileForm();
  void SetViewCSVFileForm(TViewCSVFileForm* AViewer) { FViewer = AViewer; }
  // Copies the controls to a settings record and back (a connection string without its password).
  void ControlsToSettings(TMainSettings& S) const;
  void SettingsToControls(const TMainSettings& S);
  // The design area below the menu bar: every control of the window lies in it. A window smaller
  // than its least size scrolls over it (ClientScroll).
  QWidget* Client() const { return FClient; }
  QScrollArea* ClientScroll = nullptr;
  // The README that Help offers: next to the installed program, or in the build tree.
  static UnicodeString ReadMeFileName();
  UnicodeString AboutText() const;

  // ---- the menu and the keys of the window ----
  QMenuBar* MenuBar1;
  QMenu* HelpMenu;
  QAction* ReadMeAction;
  QAction* AboutAction;
  QShortcut* GenerateShortcut;  // Ctrl+Return
  QShortcut* BreakShortcut;     // Escape

  // ---- controls, left column ----
  QLabel* RegExpLabel;
  QPlainTextEdit* RegExpMemo;
  QLabel* Label3;
  QLineEdit* ColumnsNameEdit;
  QPushButton* ColumnsSaveButton;
  TVirtualListBox* ColumnsListBox;
  QPushButton* ColumnsLoadButton;
  QPushButton* ColumnsDeleteButton;
  TSplitterBar* ColumnsSplitter;  // between the columns and the stored sets
  QLabel* MacrosesLabel;
  QPlainTextEdit* MacroMemo;
  TSplitterBar* RotatesSplitter;  // between the macro tags and the rotate lines
  QLabel* Label5;
  QCheckBox* RotateRegExpCheckBox;
  QPlainTextEdit* RotateMemo;
  TClickLabel* LinkLabel;
  QLabel* EditionLabel;

  // ---- middle column ----
  QLabel* RowsLabel;
  QLineEdit* RowsEdit;
  QLabel* DelimiterLabel;
  QLineEdit* DelimiterEdit;
  QLabel* Label2;
  QCheckBox* QuoteCheckBox;
  QLabel* Label4;
  QLineEdit* QuoteEdit;
  QCheckBox* HeadersCheckBox;
  QCheckBox* AliasSymbolCheckBox;
  QComboBox* AliasSymbolComboBox;
  QPushButton* GenerateButton;
  QPushButton* BreakButton;
  QProgressBar* ProgressBar1;
  QLabel* ElapsedTitleLabel;
  QLabel* ElapsedLabel;
  QLabel* ProcessedTitleLabel;
  QLabel* ProcessedLabel;
  QLabel* SeedLabel;
  QLineEdit* SeedEdit;
  QCheckBox* PredefinedMacrosesCheckBox;
  QPlainTextEdit* PMacroMemo;

  // ---- pages ----
  TPageControl* PageControl1;
  QWidget* ListTabSheet;
  QWidget* Panel1;
  QLabel* ResultLabel;
  QLabel* ResultStatusLabel;  // how the last list run ended
  TRowsView* ResultView;
  TRowsView* ResultView2;
  QTabBar* ResultTabSet;
  QWidget* Panel2;
  QPushButton* Button2;

  QWidget* FileTabSheet;
  QLabel* Label1;
  QLineEdit* OutputFileEdit;
  QPushButton* BrowseButton;
  QPushButton* Button1;
  QLabel* Label6;
  QComboBox* OutFileFormatComboBox;
  QLabel* Label7;
  QComboBox* OutFileEndingsComboBox;
  QPushButton* ViewOutputFileButton;
  QLabel* OutFileTypeLabel;
  QComboBox* OutFileTypeComboBox;
  QLabel* NullTextLabel;
  QLineEdit* NullTextEdit;
  QLabel* FileWaitLabel;
  QLabel* FileCompletedLabel;

  QWidget* SQLTabSheet;
  QWidget* Panel4;
  QLabel* Label9;
  QLineEdit* SQLTableNameEdit;
  QCheckBox* SQLEscapeNamesCheckBox;
  QLabel* Label11;
  QComboBox* SQLQuotesComboBox;
  QLabel* SQLRowsPerInsertLabel;
  QSpinBox* SQLRowsPerInsertEdit;
  QLabel* SQLTargetLabel;
  QComboBox* SQLTargetComboBox;
  QLabel* SQLiteFileLabel;
  QLineEdit* SQLiteFileEdit;
  QPushButton* SQLiteBrowseButton;
  QLabel* PostgresConnectionLabel;
  QLineEdit* PostgresConnectionEdit;
  QLabel* PostgresPasswordLabel;
  QLineEdit* PostgresPasswordEdit;
  QLabel* Label8;
  QLabel* SQLWaitLabel;
  QLabel* SQLCompletedLabel;
  // The statements of the last SQL text run, read from the run's rows as they are shown.
  TRowsView* SQLMemo;
  QWidget* Panel3;
  QPushButton* Button3;

  // The "Tables" page: a schema of several tables, opened, saved or drafted, and filled.
  QWidget* TablesTabSheet;
  QLabel* SchemaFileLabel;
  QLineEdit* SchemaFileEdit;
  QPushButton* SchemaOpenButton;
  QPushButton* SchemaSaveButton;
  QLabel* DraftLabel;
  QComboBox* DraftSourceComboBox;
  QLineEdit* DraftSourceEdit;
  QToolButton* DraftBrowseButton;
  QLabel* DraftRowsLabel;
  QLineEdit* DraftRowsEdit;
  QPushButton* DraftButton;
  QTreeWidget* TablesView;  // each table: name, rows, the result of the last fill
  QPushButton* TableInsertButton;
  QPushButton* TableRemoveButton;
  QLabel* TableNameLabel;
  QLineEdit* TableNameEdit;
  QLabel* TableRowsLabel;
  QLineEdit* TableRowsEdit;
  QCheckBox* TableRotateRegExpCheckBox;
  QLabel* TableColumnsLabel;
  QPlainTextEdit* TableColumnsMemo;
  QLabel* TableMacrosLabel;
  QPlainTextEdit* TableMacrosMemo;
  QLabel* TableRotatesLabel;
  QPlainTextEdit* TableRotatesMemo;
  QLabel* FillLabel;
  QComboBox* FillTargetComboBox;
  QLineEdit* FillTargetEdit;
  QToolButton* FillBrowseButton;
  QCheckBox* FillCreateTablesCheckBox;
  TFileDialogRequest SchemaDialog;
  TFileDialogRequest DraftDialog;
  TFileDialogRequest FillDialog;

  QPushButton* CloseButton;
  // Below the pages: what the columns of the last run cannot mean as written; hidden when nothing.
  QLabel* ColumnWarningLabel;

  // ---- non-visual parts ----
  TFileDialogRequest SaveDialog1;
  TFileDialogRequest SaveDialog2;
  TFileDialogRequest SQLiteDialog;
  QMenu* PopupMenu1;
  QAction* Copy1;
  QAction* SelectAll1;
  // The view for which PopupMenu1 was last opened (PopupComponent), or nullptr.
  TRowsView* PopupComponent() const { return FPopupComponent; }
  void SetPopupComponent(TRowsView* AView) { FPopupComponent = AView; }

  // ---- handlers ----
  void FormCreate();
  void FormDestroy();
  void BrowseButtonClick();
  void Button1Click();
  void ViewOutputFileButtonClick();
  void Button3Click();
  void CloseButtonClick();
  void LinkLabelClick();
  void PageControl1Change();
  bool PageControl1Changing();
  void GenerateButtonClick();
  void HelpReadMeClick();
  // Says that AWhat could not be opened for want of xdg-open.
  void CannotOpen(const QString& AWhat);
  void HelpAboutClick();
  void OutFileTypeComboBoxChange();
  void SQLTargetComboBoxChange();
  void SQLiteBrowseButtonClick();
  // The "Tables" page.
  const TSchema& Schema() const { return FSchema; }
  const UnicodeString& SchemaFileName() const { return FSchemaFileName; }
  void SetSchema(TSchema ASchema, const UnicodeString& AFileName);
  void SchemaOpenButtonClick();
  void SchemaSaveButtonClick();
  void DraftButtonClick();
  void TableInsertButtonClick();
  void TableRemoveButtonClick();
  void FillBrowseButtonClick();
  // Generate on the "Tables" page: every table of the schema, through the schema run.
  void FillTables();
  // Line ends of Copy and Save: LF unless the line endings say Windows.
  UnicodeString CopyLineBreak() const;

  // Result preview.
  void ResultViewData(TObject* Sender, TListItem& Item);
  void ResultView2Data(TObject* Sender, TListItem& Item);
  void SQLMemoData(TObject* Sender, TListItem& Item);
  void ResultViewKeyDown(TObject* Sender, uint16_t& Key, TShiftState Shift);
  void ResultView2KeyDown(TObject* Sender, uint16_t& Key, TShiftState Shift);
  void ResultTabSetChange(int NewTab);
  void Copy1Click();
  void Button2Click();
  void ListMemoChange();
  // The line a view shows at Row, as generated: a table row's whole line, the text view's header
  // line or rows, an SQL statement; read through Reader. False for a row that cannot be read.
  bool ViewLine(const TRowsView* View, int64_t Row, TRowFile::TReader& Reader, UnicodeString& Line) const;
  // Copies the selected lines of View to the clipboard; a selection beyond what the clipboard
  // takes is refused with a question that offers to save it instead.
  void CopyRows(TRowsView* View);
  // Saves the lines of View (all, or the selected ones) to a file the user chooses: streamed,
  // with a progress dialog whose Cancel leaves any old file as it was. False when nothing was
  // written (cancelled, an error shown).
  bool SaveRows(const TRowsView* View, bool Selection, TFileDialogRequest& Dialog);
  // The most text Copy puts on the clipboard, in characters.
  static constexpr int64_t ClipboardMaxChars = int64_t(16) << 20;

  // Stored column sets.
  void ColumnsNameEditChange();
  void ColumnsListBoxData(TObject* Control, int Index, UnicodeString& Data);
  void ColumnsListBoxClick();
  void ColumnsSaveButtonClick();
  void ColumnsLoadButtonClick();
  void ColumnsDeleteButtonClick();
  // Writes the settings file now (a stored set is kept at once); false after an error shown.
  bool SaveSettingsNow();

  // The settings file.
  void LoadSettings();
  void SaveSettings() override;

  // The lines of a memo as the string list sees them (a final line break adds no line).
  static void GetMemoLines(const QPlainTextEdit* Memo, TStringList& Lines);
  static void SetMemoLines(QPlainTextEdit* Memo, const TStringList& Lines);

 protected:
  void closeEvent(QCloseEvent* Event) override;
  void keyPressEvent(QKeyEvent* Event) override;

 private:
  std::unique_ptr<TGenerateCommand> FGenerate;
  TAnchors* FAnchors = nullptr;  // owned through Qt's parent
  TViewCSVFileForm* FViewer = nullptr;
  std::unique_ptr<TViewCSVFileForm> FOwnViewer;
  std::unique_ptr<TQtProgressBar> FProgressBarControl;
  std::unique_ptr<TQtButton> FBreakButtonControl;
  std::unique_ptr<TQtLabel> FElapsedTitleControl, FElapsedControl, FProcessedTitleControl, FProcessedControl;
  std::unique_ptr<TPreviewColumns> FPreviewColumns;
  TPreviewSplitter FSplitter{PreviewMaxColumns};  // splits the preview's lines as the run wrote them
  TMainSettings FInputs;
  TReadySets FReadySets;
  QWidget* FClient = nullptr;
  // The last file a run wrote as delimited lines, and how: the viewer splits it the same way.
  UnicodeString FLastFileName;
  TLineFormat FLastFileFormat;
  // The password of the server's connection: typed (and not yet kept), or taken from the secret
  // store for this session.
  bool FPasswordEdited = false;
  // The server whose connection the field shows (PostgreSQL or MariaDB/MySQL), and the other's.
  TSQLTarget FServerTarget = stPostgres;
  QString FOtherConnection;
  bool FPasswordWarned = false;
  TRowsView* FPopupComponent = nullptr;
  bool FRunning = false;
  TRunTimes FRunTimes;
  bool FCloseWhenIdle = false;
  bool FDiscardSettings = false;  // the user chose to close without the settings kept
  bool FRefocusGenerate = false;  // Generate had the focus when the run began
  TGenerateOutcome FLastOutcome = goNotRun;
  int64_t FLinesLaidOut = 0;
  // The rows the list page and the SQL text show (the run's as it goes, then the command's), and
  // the window's readers of them.
  const TRowFile* FListRows = nullptr;
  const TRowFile* FSQLRows = nullptr;
  std::unique_ptr<TRowFile::TReader> FListReader, FSQLReader;
  // Shows the kept rows of a run as they come.
  QTimer* FRowsTimer = nullptr;
  void ShowRowsSoFar();
  // Sizes the table's columns from the header text and the first rows.
  void LayOutColumns();

  void CreateControls();
  void CreateLeftColumn();
  void CreateMiddleColumn();
  void CreatePages();
  void CreateListPage();
  void CreateFilePage();
  void CreateSQLPage();
  void CreateTablesPage();
  void TablesControlsChange();
  void ShowTables();
  void ShowTable();
  void KeepTable();
  bool MayReplaceTables();
  // The row of the table a fill is making, or none.
  QTreeWidgetItem* FillItem() const;
  // Binds the window's progress controls to a tracker (the command's, or a schema run's), or
  // lets them go.
  void BindProgress(TProgress& Progress, bool Bind);
  class TFillHost;
  TSchema FSchema;
  UnicodeString FSchemaFileName;
  bool FSchemaChanged = false;
  bool FShowingTable = false;
  // During a fill: its tracker, the order it makes the tables in and how far it is.
  TProgress* FFillProgress = nullptr;
  std::vector<size_t> FFillOrder;
  int FFillIndex = -1;
  // The last of the three run pages shown: the settings' "Mode" while the Tables page is.
  int FRunPage = 0;
  void CreateMenu();
  void CreateKeys();
  void ConnectHandlers();
  void ConnectPageHandlers();
  void CopyFrom(TRowsView* AView);
  int FDragBase = 0;  // the splitter's offset when the drag began
  // Moves splitter Index (0 columns, 1 rotate lines) to Offset, within what leaves every memo usable.
  void SetSplitter(int Index, int Offset);
  void MakeSettingsFolder();
  void RestoreGeometry(const TMainSettings& S);
  void KeepGeometry(TMainSettings& S) const;
  // What the window checks before a run: the seed (handed to the command) and the SQLite file;
  // false after a warning.
  bool CheckOwnInputs();
  // The password for the connection: typed, or from the secret store.
  std::string ConnectionPassword(const std::string& AConnInfo);
  void KeepPassword(const std::string& AConnInfo);
  TServerKind ServerKind() const { return FServerTarget == stMySQL ? skMySQL : skPostgres; }
  // The field's connection string without its password (empty when it cannot be read).
  UnicodeString ConnectionWithoutPassword(const QString& AText, TServerKind AKind) const;

  // IGenerateHost
  TRunSpec RunSpec() override;
  void PrepareDisplay(TGenerateMode Mode) override;
  void ProcessMessages() override;
  void SetGenerateEnabled(bool Enabled) override;
  void Warning(const UnicodeString& Title, const UnicodeString& Text) override;
  void ShowColumnWarnings(const std::vector<UnicodeString>& Lines) override;
  void ShowError(const UnicodeString& Text) override;
  void HideWaitLabel(TGenerateMode Mode) override;
  void RowsKept(TGenerateMode Mode, const TRowFile& Rows) override;
  void LayOutResult(TGenerateMode Mode, const TRowFile& Rows) override;
  void ShowFileResult(const UnicodeString& Text) override;
  void ShowListResult(int64_t Rows, const UnicodeString& Text) override;
  void ShowSQLResult(const TRowFile* Rows, const UnicodeString& Text) override;
};

}  // namespace quarnel
