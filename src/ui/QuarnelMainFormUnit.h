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
#include "ui/DatabaseLoginUnit.h"
#include "ui/PreviewColumnsUnit.h"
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
class QShortcut;
class QSpinBox;
class QTabBar;

namespace quarnel {

class TAnchors;
class TClickLabel;
class TLinesView;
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
inline constexpr char16_t SPasswordNotKept[] =
    u"The password could not be kept in the desktop's secret store (%s). It is used until Quarnel closes; "
    u"keep it in ~/.pgpass or PGPASSWORD to have it next time.";

// The pages' outputs beyond the design: what the "Result File" page writes, where the "SQL Insert"
// page sends its rows.
enum TOutFileType : int { ftDelimited = 0, ftJsonLines = 1 };
enum TSQLTarget : int { stText = 0, stSQLite = 1, stPostgres = 2, stMySQL = 3 };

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
  // Lines of the last list or SQL run that were laid out (measured for the table, put into the
  // SQL text): all of them, unless Break cut the layout short.
  int LinesLaidOut() const { return FLinesLaidOut; }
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
  // The design area below the menu bar: every control of the window lies in it.
  QWidget* Client() const { return FClient; }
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
  TListView* ResultView;
  TListView* ResultView2;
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
  // The statements of the last SQL text run, read from the run's result as they are shown.
  TLinesView* SQLMemo;
  QWidget* Panel3;
  QPushButton* Button3;

  QPushButton* CloseButton;
  // Below the pages: what the columns of the last run cannot mean as written; hidden when nothing.
  QLabel* ColumnWarningLabel;

  // ---- non-visual parts ----
  TFileDialogRequest SaveDialog1;
  TFileDialogRequest SaveDialog2;
  TFileDialogRequest SQLiteDialog;
  QMenu* PopupMenu1;
  QAction* Copy1;
  // The view for which PopupMenu1 was last opened (PopupComponent), or nullptr.
  TListView* PopupComponent() const { return FPopupComponent; }
  void SetPopupComponent(TListView* AView) { FPopupComponent = AView; }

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
  void HelpAboutClick();
  void OutFileTypeComboBoxChange();
  void SQLTargetComboBoxChange();
  void SQLiteBrowseButtonClick();
  // Line ends of Copy and Save: LF unless the line endings say Windows.
  UnicodeString CopyLineBreak() const;

  // Result preview.
  void ResultViewData(TObject* Sender, TListItem& Item);
  void ResultView2Data(TObject* Sender, TListItem& Item);
  void ResultViewChange(TObject* Sender, int ItemIndex, TItemChange Change);
  void ResultViewKeyDown(TObject* Sender, uint16_t& Key, TShiftState Shift);
  void ResultView2KeyDown(TObject* Sender, uint16_t& Key, TShiftState Shift);
  void ResultTabSetChange(int NewTab);
  void Copy1Click();
  void Button2Click();
  void ListMemoChange();
  void GetResultViewLines(TStringList& lst);
  void GetResultView2Lines(TStringList& lst);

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
  TListView* FPopupComponent = nullptr;
  bool FRunning = false;
  TRunTimes FRunTimes;
  bool FCloseWhenIdle = false;
  TGenerateOutcome FLastOutcome = goNotRun;
  int FLinesLaidOut = 0;
  bool FStopLayout = false;  // Break pressed while the results are laid out

  void CreateControls();
  void CreateLeftColumn();
  void CreateMiddleColumn();
  void CreatePages();
  void CreateListPage();
  void CreateFilePage();
  void CreateSQLPage();
  void CreateMenu();
  void CreateKeys();
  void ConnectHandlers();
  void ConnectPageHandlers();
  void CopyFrom(TListView* AView);
  bool KeepResponsive(TSliceClock& Clock);
  void LayOutPreview(const TStrings& Lines);
  int FDragBase = 0;  // the splitter's offset when the drag began
  // Moves splitter Index (0 columns, 1 rotate lines) to Offset, within what leaves every memo usable.
  void SetSplitter(int Index, int Offset);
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
  void SaveLines(const TStrings& Lines, TFileDialogRequest& Dialog);

  // IGenerateHost
  TRunSpec RunSpec() override;
  void PrepareDisplay(TGenerateMode Mode) override;
  void ProcessMessages() override;
  void SetGenerateEnabled(bool Enabled) override;
  void Warning(const UnicodeString& Title, const UnicodeString& Text) override;
  void ShowColumnWarnings(const std::vector<UnicodeString>& Lines) override;
  void ShowError(const UnicodeString& Text) override;
  void HideWaitLabel(TGenerateMode Mode) override;
  void LayOutResult(TGenerateMode Mode, const TStrings& Lines) override;
  void ShowFileResult(const UnicodeString& Text) override;
  void ShowListResult(int64_t Rows) override;
  void ShowSQLResult(const TStrings* Lines, const UnicodeString& Text) override;
};

}  // namespace quarnel
