// The "Tables" page: a schema of several tables, as quarnel-cli's --schema and --draft-schema
// take it. A schema file is opened and saved, or drafted from a database's catalog; each table's
// name, rows, columns, macro tags and rotate lines are edited in inputs like those of the main
// page; Generate fills every table, parents first, into a folder of files, one SQL script or a
// database, through the schema run quarnel-cli drives: the same checks before anything is
// written, the progress of the table being made, Break, and each table's result in its row.
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "platform/Random.h"
#include "platform/SysUtils.h"
#include "progress/uProgress.h"
#include "schema/SchemaDraft.h"
#include "schema/SchemaKeys.h"
#include "schema/SchemaRun.h"
#include "settings/uAppFolder.h"
#include "settings/uAtomicFile.h"
#include "ui/MainFormParts.h"
#include "ui/QtStrings.h"
#include "ui/QuarnelMainFormUnit.h"

namespace quarnel {

namespace {

constexpr char16_t STablesTitle[] = u"Tables";
constexpr char16_t SEnterFillTarget[] = u"Please, enter where the tables go: a folder, a file or a connection.";
constexpr char16_t SEnterDraftSource[] = u"Please, enter the database to draft from: a file or a connection.";
constexpr char16_t SNoTables[] = u"The schema has no tables: open a schema file, draft one or insert a table.";
constexpr char16_t SReplaceTables[] = u"Replace the tables being edited, which are not saved?";
constexpr char16_t SRemoveTable[] = u"Remove the table \"%s\"?";
constexpr char16_t SDraftNoTables[] = u"The database has no tables.";
constexpr char16_t SWaiting[] = u"Waiting";
constexpr char16_t SGenerating[] = u"Generating...";

// The schema file's own dialog filter.
constexpr char16_t SSchemaFilter[] = u"Schema files (*.schema)|*.schema|Text files (*.txt)|*.txt|All files (*.*)|*.*";

// The order is that of the header labels in CreateTablesPage and of the texts ShowTables gives
// each item; all three change together.
enum TTablesColumn : int { tcName, tcRows, tcResult };

// For the table "orders", the text 'Table "orders": done' becomes 'done'. The prefix counts only
// at the very start, and a text without it comes back unchanged, which TFillHost::ShowResult uses
// to tell whether a text names a given table.
UnicodeString TableResult(const UnicodeString& Table, const UnicodeString& Text) {
  // The schema run names the table in front of its texts; its row names it already.
  const UnicodeString Prefix = u"Table \"" + Table + u"\": ";
  return Text.rfind(Prefix, 0) == 0 ? Text.substr(Prefix.size()) : Text;
}

}  // namespace

// The host of a schema run: the window's controls show the table being made, its row in the tables
// view its progress and its result.
class TQuarnelMainForm::TFillHost : public IGenerateHost {
 public:
  explicit TFillHost(TQuarnelMainForm& AForm) : F(AForm) {}

  // The schema run hands each table's TRunSpec to the command: only the showing is asked of this host.
  void SaveSettings() override {}
  TRunSpec RunSpec() override { return {}; }
  // FillTables sets FFillIndex to -1, so the first table's call makes it 0. With an FFillOrder of
  // 2, 0, 1 that marks row 2 of the view, then rows 0 and 1; when the order could not be planned,
  // FillItem gives null and no row is marked.
  void PrepareDisplay(TGenerateMode) override {
    // A table's run begins: the next one of the order.
    ++F.FFillIndex;
    if (QTreeWidgetItem* Item = F.FillItem()) Item->setText(tcResult, QStr(SGenerating));
  }
  void ProcessMessages() override { F.ProcessMessages(); }
  void SetGenerateEnabled(bool Enabled) override { F.SetGenerateEnabled(Enabled); }
  void Warning(const UnicodeString& Title, const UnicodeString& Text) override { F.Warning(Title, Text); }
  void ShowColumnWarnings(const std::vector<UnicodeString>& Lines) override { F.ShowColumnWarnings(Lines); }
  void ShowError(const UnicodeString& Text) override {
    // Takes "Generating..." off the row before the message, so that a failed table does not look
    // as if it were still being made.
    if (QTreeWidgetItem* Item = F.FillItem()) Item->setText(tcResult, QString());
    F.ShowError(Text);
  }
  void HideWaitLabel(TGenerateMode) override {}
  void ShowFileResult(const UnicodeString& Text) override { ShowResult(Text); }
  void ShowListResult(int64_t, const UnicodeString& Text) override { ShowResult(Text); }
  void ShowSQLResult(const TRowFile*, const UnicodeString& Text) override { ShowResult(Text); }

 private:
  TQuarnelMainForm& F;

  // A load's texts come once it commits, all together: each goes to the table it names.
  void ShowResult(const UnicodeString& Text) {
    if (Text.empty()) return;
    QTreeWidgetItem* Item = nullptr;
    // Finds the first row whose name the text carries in front: TableResult returns a shorter text
    // just when it cut the prefix off, so a changed size means a match.
    for (int I = 0; I < F.TablesView->topLevelItemCount() && !Item; ++I) {
      QTreeWidgetItem* Candidate = F.TablesView->topLevelItem(I);
      if (TableResult(UStr(Candidate->text(tcName)), Text).size() != Text.size()) Item = Candidate;
    }
    // A text that names no row goes to the table being made, if FFillIndex lies within the order.
    if (!Item) Item = F.FillItem();
    if (Item) Item->setText(tcResult, QStr(TableResult(UStr(Item->text(tcName)), Text)));
  }
};

void TQuarnelMainForm::CreateTablesPage() {
  TablesTabSheet = new QWidget(PageControl1);  // the window's font from the start
  auto* Layout = new QVBoxLayout(TablesTabSheet);
  Layout->setContentsMargins(PageBorder, PageBorder, PageBorder, PageBorder);
  // The layout's margins keep the border, so Client is just the area in which the design
  // coordinates below count, and its resizing drives the anchors.
  auto* Client = new QWidget(TablesTabSheet);
  Layout->addWidget(Client);
  // Owned by Client as its QObject parent, so no member has to keep it. No control below is
  // anchored to the bottom: extra width is shared out, extra height stays free under the last row.
  auto* A = new TAnchors(Client, QSize(PageClientWidth, PageClientHeight));
  constexpr uint8_t akWide = akLeft | akTop | akRight;

  // The schema file.
  SchemaFileEdit = new QLineEdit(Client);
  SchemaFileEdit->setReadOnly(true);
  SchemaFileEdit->setPlaceholderText(QStringLiteral("not saved yet"));
  SchemaFileLabel = NewLabel(Client, u"Schema file:", SchemaFileEdit);
  A->Place(SchemaFileLabel, 0, 3);
  // Ends at 360, six pixels before the Open button. Both follow the same extra width, the input by
  // growing and the button by moving, so the gap stays six.
  A->Place(SchemaFileEdit, 70, 0, 290, EditHeight, akWide);
  SchemaOpenButton = new QPushButton(QStringLiteral("Ope&n..."), Client);
  A->Place(SchemaOpenButton, 366, -2, 75, 25, akRight | akTop);
  SchemaSaveButton = new QPushButton(QStringLiteral("Sa&ve..."), Client);
  A->Place(SchemaSaveButton, 447, -2, 75, 25, akRight | akTop);

  // A draft from a database.
  DraftSourceComboBox = NewDropDownList(Client, {u"SQLite file", u"PostgreSQL", u"MariaDB/MySQL"});
  DraftLabel = NewLabel(Client, u"Draft from:", DraftSourceComboBox);
  A->Place(DraftLabel, 0, 33);
  A->Place(DraftSourceComboBox, 70, 30, 104, EditHeight);
  DraftSourceEdit = new QLineEdit(Client);
  A->Place(DraftSourceEdit, 180, 30, 152, EditHeight, akWide);
  DraftBrowseButton = new QToolButton(Client);
  DraftBrowseButton->setText(QStringLiteral("..."));
  DraftBrowseButton->setToolTip(QStringLiteral("Choose the SQLite file"));
  A->Place(DraftBrowseButton, 334, 30, 24, EditHeight, akRight | akTop);
  DraftRowsEdit = new QLineEdit(QStringLiteral("1000"), Client);
  DraftRowsEdit->setToolTip(QStringLiteral("The rows of every table of the draft"));
  DraftRowsLabel = NewLabel(Client, u"Rows:", DraftRowsEdit);
  A->Place(DraftRowsLabel, 366, 33, -1, -1, akRight | akTop);
  A->Place(DraftRowsEdit, 400, 30, 41, EditHeight, akRight | akTop);
  DraftButton = new QPushButton(QStringLiteral("Dra&ft"), Client);
  A->Place(DraftButton, 447, 28, 75, 25, akRight | akTop);

  // The tables, each with its result of the last fill.
  TablesView = new QTreeWidget(Client);
  TablesView->setObjectName(QStringLiteral("TablesView"));
  TablesView->setRootIsDecorated(false);
  TablesView->setUniformRowHeights(true);
  TablesView->setColumnCount(3);
  TablesView->setHeaderLabels({QStringLiteral("Table"), QStringLiteral("Rows"), QStringLiteral("Result")});
  TablesView->header()->setStretchLastSection(true);
  TablesView->setColumnWidth(tcName, 150);
  TablesView->setColumnWidth(tcRows, 80);
  A->Place(TablesView, 0, 60, 522, 130, akWide);
  TableInsertButton = new QPushButton(QStringLiteral("&Insert table"), Client);
  A->Place(TableInsertButton, 0, 194, 90, 25);
  TableRemoveButton = new QPushButton(QStringLiteral("Remove ta&ble"), Client);
  A->Place(TableRemoveButton, 96, 194, 90, 25);

  // The table chosen: the inputs of the main page.
  TableNameEdit = new QLineEdit(Client);
  TableNameLabel = NewLabel(Client, u"Table:", TableNameEdit);
  A->Place(TableNameLabel, 0, 229);
  A->Place(TableNameEdit, 40, 226, 150, EditHeight);
  TableRowsEdit = new QLineEdit(Client);
  TableRowsLabel = NewLabel(Client, u"Rows:", TableRowsEdit);
  A->Place(TableRowsLabel, 200, 229);
  A->Place(TableRowsEdit, 236, 226, 90, EditHeight);
  TableRotateRegExpCheckBox = new QCheckBox(QStringLiteral("Regular E&xpressions"), Client);
  TableRotateRegExpCheckBox->setToolTip(QStringLiteral("The rotate lines of this table are patterns"));
  A->Place(TableRotateRegExpCheckBox, 340, 228, -1, CheckHeight);
  TableColumnsMemo = NewMemo(Client);
  TableColumnsLabel = NewLabel(Client, u"Columns (ColumnName=RegExp):", TableColumnsMemo);
  A->Place(TableColumnsLabel, 0, 254);
  A->Place(TableColumnsMemo, 0, 272, 522, 118, akWide);
  TableMacrosMemo = NewMemo(Client);
  TableMacrosLabel = NewLabel(Client, u"RegExp Macro Tags (TagName=RegExp):", TableMacrosMemo);
  A->Place(TableMacrosLabel, 0, 396);
  // Keeps its width of 258; the rotate lines beside it, from 264 to 522, take all the extra width.
  A->Place(TableMacrosMemo, 0, 414, 258, 76);
  TableRotatesMemo = NewMemo(Client);
  TableRotatesLabel = NewLabel(Client, u"Rotate Lines (TagName=FilePath):", TableRotatesMemo);
  A->Place(TableRotatesLabel, 264, 396);
  A->Place(TableRotatesMemo, 264, 414, 258, 76, akWide);

  // Where the tables go.
  FillTargetComboBox =
      NewDropDownList(Client, {u"Folder of CSV files", u"Folder of JSON Lines", u"SQL script", u"SQLite", u"PostgreSQL",
                                u"MariaDB/MySQL"});
  FillLabel = NewLabel(Client, u"Fill into:", FillTargetComboBox);
  A->Place(FillLabel, 0, 503);
  A->Place(FillTargetComboBox, 56, 500, 130, EditHeight);
  FillTargetEdit = new QLineEdit(Client);
  A->Place(FillTargetEdit, 192, 500, 300, EditHeight, akWide);
  FillBrowseButton = new QToolButton(Client);
  FillBrowseButton->setText(QStringLiteral("..."));
  A->Place(FillBrowseButton, 498, 500, 24, EditHeight, akRight | akTop);
  FillCreateTablesCheckBox = new QCheckBox(QStringLiteral("Start with CREATE &TABLE statements"), Client);
  A->Place(FillCreateTablesCheckBox, 56, 528, -1, CheckHeight);

  PageControl1->addTab(TablesTabSheet, QString::fromUtf16(STablesTitle));

  SchemaDialog.Kind = fdOpen;
  SchemaDialog.DefaultExt = u"schema";
  SchemaDialog.Filter = SSchemaFilter;
  DraftDialog.Kind = fdOpen;
  // FillBrowseButtonClick borrows this filter for an SQLite target.
  DraftDialog.Filter = u"SQLite databases (*.db *.sqlite *.sqlite3)|*.db;*.sqlite;*.sqlite3|All files (*.*)|*.*";

  connect(SchemaOpenButton, &QPushButton::clicked, this, [this] { SchemaOpenButtonClick(); });
  connect(SchemaSaveButton, &QPushButton::clicked, this, [this] { SchemaSaveButtonClick(); });
  connect(DraftButton, &QPushButton::clicked, this, [this] { DraftButtonClick(); });
  connect(DraftBrowseButton, &QToolButton::clicked, this, [this] {
    DraftDialog.FileName = UStr(DraftSourceEdit->text());
    if (ExecuteFileDialog(this, DraftDialog)) DraftSourceEdit->setText(QStr(DraftDialog.FileName));
  });
  connect(DraftSourceComboBox, &QComboBox::currentIndexChanged, this, [this] { TablesControlsChange(); });
  connect(FillTargetComboBox, &QComboBox::currentIndexChanged, this, [this] { TablesControlsChange(); });
  connect(FillBrowseButton, &QToolButton::clicked, this, [this] { FillBrowseButtonClick(); });
  connect(TableInsertButton, &QPushButton::clicked, this, [this] { TableInsertButtonClick(); });
  connect(TableRemoveButton, &QPushButton::clicked, this, [this] { TableRemoveButtonClick(); });
  connect(TablesView, &QTreeWidget::currentItemChanged, this, [this] { ShowTable(); });
  // What is typed goes to the table at once.
  for (QLineEdit* E : {TableNameEdit, TableRowsEdit})
    connect(E, &QLineEdit::textEdited, this, [this] { KeepTable(); });
  // textChanged, like the check box's toggled below, also fires when code sets the control, unlike
  // textEdited above; KeepTable relies on FShowingTable to ignore what ShowTable puts in.
  for (QPlainTextEdit* M : {TableColumnsMemo, TableMacrosMemo, TableRotatesMemo})
    connect(M, &QPlainTextEdit::textChanged, this, [this] { KeepTable(); });
  connect(TableRotateRegExpCheckBox, &QCheckBox::toggled, this, [this] { KeepTable(); });
  ShowTables();
  TablesControlsChange();
}

void TQuarnelMainForm::TablesControlsChange() {
  const int Source = DraftSourceComboBox->currentIndex();
  DraftBrowseButton->setEnabled(Source == dsSQLite);
  DraftSourceEdit->setPlaceholderText(Source == dsSQLite     ? QStringLiteral("shop.db")
                                      : Source == dsMariaDB ? QStringLiteral("host=... database=... user=...")
                                                            : QStringLiteral("host=... dbname=... user=..."));
  const int Target = FillTargetComboBox->currentIndex();
  // Disabling keeps the check mark; FillTables passes it on whatever the target is.
  FillCreateTablesCheckBox->setEnabled(Target == fiSQLScript);
  FillBrowseButton->setEnabled(Target != fiPostgres && Target != fiMySQL);
  static const char* const Hints[] = {"a folder: one NAME.csv a table", "a folder: one NAME.jsonl a table",
                                      "the script file",                "the database file",
                                      "host=... dbname=... user=...",   "host=... database=... user=..."};
  // One hint for each of the six entries of FillTargetComboBox, in the list's order. The clamp
  // keeps the index inside the array even when the box has no choice and gives -1.
  FillTargetEdit->setPlaceholderText(QString::fromLatin1(Hints[std::clamp(Target, 0, 5)]));
}

// ---- the schema and its tables ----

QTreeWidgetItem* TQuarnelMainForm::FillItem() const {
  // The order holds indexes into FSchema.Tables, which are also the view's rows, as ShowTables
  // adds one item per table in the same order. The result is null before the first table, past the
  // last and without an order.
  return FFillIndex >= 0 && size_t(FFillIndex) < FFillOrder.size()
             ? TablesView->topLevelItem(int(FFillOrder[size_t(FFillIndex)]))
             : nullptr;
}

void TQuarnelMainForm::ShowTables() {
  // clear and setCurrentItem would otherwise report the change of the current item and run
  // ShowTable while the view is being rebuilt; one call at the end does it instead.
  const QSignalBlocker Quiet(TablesView);
  const int Current = TablesView->currentIndex().row();
  TablesView->clear();
  // The result column starts empty, so a rebuild drops the texts of the last fill.
  for (const TSchemaTable& T : FSchema.Tables)
    TablesView->addTopLevelItem(new QTreeWidgetItem({QStr(T.Name), QStr(T.Rows), QString()}));
  // The selection stays on its row or goes to the last one: with row 2 of three tables removed,
  // two are left and the clamp gives 1; with none selected, -1 becomes 0. Without tables the upper
  // bound would be -1, below the lower one, which std::clamp does not allow.
  if (!FSchema.Tables.empty())
    TablesView->setCurrentItem(TablesView->topLevelItem(std::clamp(Current, 0, int(FSchema.Tables.size()) - 1)));
  ShowTable();
}

void TQuarnelMainForm::ShowTable() {
  const int Row = TablesView->currentIndex().row();
  const bool Any = Row >= 0 && size_t(Row) < FSchema.Tables.size();
  // Without this flag, a change of the check box or of a memo would call KeepTable, which stores
  // all inputs at once: the lines still shown from the previous table would overwrite T's own
  // before they are displayed.
  FShowingTable = true;
  // Takes the place of a table when no row is chosen, so that the same lines empty the inputs.
  const TSchemaTable Empty;
  const TSchemaTable& T = Any ? FSchema.Tables[size_t(Row)] : Empty;
  TableNameEdit->setText(Any ? QStr(T.Name) : QString());
  TableRowsEdit->setText(Any ? QStr(T.Rows) : QString());
  TableRotateRegExpCheckBox->setChecked(T.RotateRegExp);
  SetMemoLines(TableColumnsMemo, T.Columns);
  SetMemoLines(TableMacrosMemo, T.Macros);
  SetMemoLines(TableRotatesMemo, T.Rotates);
  FShowingTable = false;
  for (QWidget* W : std::initializer_list<QWidget*>{TableNameEdit, TableRowsEdit, TableRotateRegExpCheckBox,
                                                    TableColumnsMemo, TableMacrosMemo, TableRotatesMemo,
                                                    TableRemoveButton})
    W->setEnabled(Any);
}

// Copies every input into the chosen table, whichever of them changed, and updates its item in
// place. Calling ShowTables instead would clear the results and set the inputs again, and with
// them the cursor, at each key.
void TQuarnelMainForm::KeepTable() {
  const int Row = TablesView->currentIndex().row();
  if (FShowingTable || Row < 0 || size_t(Row) >= FSchema.Tables.size()) return;
  TSchemaTable& T = FSchema.Tables[size_t(Row)];
  T.Name = UStr(TableNameEdit->text());
  T.Rows = UStr(TableRowsEdit->text());
  T.RotateRegExp = TableRotateRegExpCheckBox->isChecked();
  GetMemoLines(TableColumnsMemo, T.Columns);
  GetMemoLines(TableMacrosMemo, T.Macros);
  GetMemoLines(TableRotatesMemo, T.Rotates);
  QTreeWidgetItem* Item = TablesView->topLevelItem(Row);
  Item->setText(tcName, QStr(T.Name));
  Item->setText(tcRows, QStr(T.Rows));
  FSchemaChanged = true;
}

// Replaces the whole schema and counts it as unchanged, which suits a file just loaded;
// DraftButtonClick sets FSchemaChanged again afterwards. An empty file name leaves SchemaFileEdit
// with its placeholder "not saved yet".
void TQuarnelMainForm::SetSchema(TSchema ASchema, const UnicodeString& AFileName) {
  FSchema = std::move(ASchema);
  FSchemaFileName = AFileName;
  FSchemaChanged = false;
  SchemaFileEdit->setText(QStr(AFileName));
  ShowTables();
}

bool TQuarnelMainForm::MayReplaceTables() {
  // Asks only when there are both unsaved changes and tables to lose; on a refusal the callers
  // leave the schema alone.
  return !FSchemaChanged || FSchema.Tables.empty() || Confirm(STablesTitle, SReplaceTables);
}

void TQuarnelMainForm::SchemaOpenButtonClick() {
  if (!MayReplaceTables()) return;
  SchemaDialog.Kind = fdOpen;
  SchemaDialog.FileMustExist = true;
  SchemaDialog.FileName = FSchemaFileName;
  if (!ExecuteFileDialog(this, SchemaDialog)) return;
  try {
    // The file is loaded before SetSchema begins, so one that cannot be read leaves the tables
    // being edited as they were.
    SetSchema(LoadSchemaFile(SchemaDialog.FileName), SchemaDialog.FileName);
  } catch (...) {
    ShowError(CurrentExceptionMessage());
  }
}

void TQuarnelMainForm::SchemaSaveButtonClick() {
  SchemaDialog.Kind = fdSave;
  SchemaDialog.OverwritePrompt = true;
  SchemaDialog.FileName = FSchemaFileName;
  if (!ExecuteFileDialog(this, SchemaDialog)) return;
  try {
    TStringList Lines;
    WriteSchema(FSchema, Lines);
    std::string Bytes;
    for (int I = 0; I < Lines.Count(); ++I) {
      // The file is UTF-8, and each line ends in a line feed, the last one too.
      AppendUtf16ToUtf8(Lines[I], Bytes);
      Bytes += '\n';
    }
    WriteFileAtomically(SchemaDialog.FileName, Bytes);
    // Name and changed mark follow only after the write: when it throws, the schema still counts
    // as unsaved and keeps its old file name.
    FSchemaFileName = SchemaDialog.FileName;
    SchemaFileEdit->setText(QStr(FSchemaFileName));
    FSchemaChanged = false;
  } catch (...) {
    ShowError(CurrentExceptionMessage());
  }
}

// The inputs are checked first, then the user is asked, then the database is read; the tables are
// replaced last, so a failure on the way keeps those being edited.
void TQuarnelMainForm::DraftButtonClick() {
  const UnicodeString Source = UStr(DraftSourceEdit->text().trimmed());
  if (Source.empty()) {
    TVForm::Warning(STablesTitle, SEnterDraftSource);
    return;
  }
  int64_t Rows = 0;
  try {
    Rows = ParseRowCount(UStr(DraftRowsEdit->text()), u"Rows");
  } catch (const Exception& E) {
    TVForm::Warning(STablesTitle, E.Message());
    return;
  }
  if (!MayReplaceTables()) return;
  try {
    const int Kind = DraftSourceComboBox->currentIndex();
    // SQLite gets its file name as it is, the servers their connection strings in UTF-8. Any kind
    // but SQLite and MariaDB is taken as PostgreSQL, here and in the choice of the dialect below.
    const std::vector<TDraftTable> Tables = Kind == dsSQLite    ? ReadSQLiteCatalog(Source)
                                            : Kind == dsMariaDB ? ReadMySQLCatalog(Utf16ToUtf8(Source))
                                                                : ReadPostgresCatalog(Utf16ToUtf8(Source));
    if (Tables.empty()) {
      TVForm::Warning(STablesTitle, SDraftNoTables);
      return;
    }
    SetSchema(DraftSchema(Tables, Kind == dsSQLite ? ddSQLite : Kind == dsMariaDB ? ddMySQL : ddPostgres, Rows),
              UnicodeString());
    FSchemaChanged = true;  // a draft is not saved anywhere yet
  } catch (...) {
    ShowError(CurrentExceptionMessage());
  }
}

void TQuarnelMainForm::TableInsertButtonClick() {
  TSchemaTable T;
  // Counts up from the number of tables plus one until a name is free: with table1 and table3
  // present, N starts at 3, which is taken, and the new table becomes table4.
  for (int N = int(FSchema.Tables.size()) + 1;; ++N) {
    T.Name = u"table" + IntToStr(N);
    if (!FSchema.Find(T.Name)) break;
  }
  T.Rows = u"1000";
  T.Columns.Add(u"id=%%ROW%%");
  const int Row = TablesView->currentIndex().row();
  // Behind the chosen table, or at the end when none is chosen: row 0 of three gives place 1.
  const size_t At = Row < 0 ? FSchema.Tables.size() : size_t(Row) + 1;
  FSchema.Tables.insert(FSchema.Tables.begin() + std::ptrdiff_t(At), std::move(T));
  FSchemaChanged = true;
  ShowTables();
  // ShowTables kept the selection by row number. Its signal blocker is gone by now, so moving to
  // the new row runs ShowTable, which fills the inputs before the name is selected for overtyping.
  TablesView->setCurrentItem(TablesView->topLevelItem(int(At)));
  TableNameEdit->setFocus();
  TableNameEdit->selectAll();
}

void TQuarnelMainForm::TableRemoveButtonClick() {
  const int Row = TablesView->currentIndex().row();
  if (Row < 0 || size_t(Row) >= FSchema.Tables.size()) return;
  if (!Confirm(STablesTitle, SRemoveTable, {FSchema.Tables[size_t(Row)].Name})) return;
  // ShowTables then selects the table that moved up into this row, or the new last one.
  FSchema.Tables.erase(FSchema.Tables.begin() + Row);
  FSchemaChanged = true;
  ShowTables();
}

void TQuarnelMainForm::FillBrowseButtonClick() {
  TFileDialogRequest& D = FillDialog;
  const int Target = FillTargetComboBox->currentIndex();
  D.FileName = UStr(FillTargetEdit->text());
  D.Kind = fdSave;
  D.Folder = Target == fiFolderCsv || Target == fiFolderJson;
  D.OverwritePrompt = Target == fiSQLScript;  // a database is filled, not replaced
  D.DefaultExt = Target == fiSQLScript ? u"sql" : Target == fiSQLite ? u"db" : u"";
  D.Filter = Target == fiSQLScript ? u"SQL files (*.sql)|*.sql|All files (*.*)|*.*"
             : Target == fiSQLite  ? UnicodeString(DraftDialog.Filter)
                                   : UnicodeString();
  if (ExecuteFileDialog(this, D)) FillTargetEdit->setText(QStr(D.FileName));
}

// ---- filling the tables ----

void TQuarnelMainForm::FillTables() {
  if (FSchema.Tables.empty()) {
    TVForm::Warning(STablesTitle, SNoTables);
    return;
  }
  const UnicodeString Target = UStr(FillTargetEdit->text().trimmed());
  if (Target.empty()) {
    TVForm::Warning(STablesTitle, SEnterFillTarget);
    return;
  }
  // The window's inputs reach the settings file first, as for every run.
  try {
    SaveSettings();
  } catch (...) {
    ShowError(CurrentExceptionMessage());
    return;
  }
  TSchemaRunOptions O;
  // Each case fills the one of OutputDir, FileName and ConnInfo that goes with its output; the
  // default is PostgreSQL.
  switch (FillTargetComboBox->currentIndex()) {
    case fiFolderCsv: O.Output = soDelimitedFiles; O.OutputDir = Target; break;
    case fiFolderJson: O.Output = soJsonFiles; O.OutputDir = Target; break;
    case fiSQLScript: O.Output = soSQLText; O.FileName = Target; break;
    case fiSQLite: O.Output = soSQLite; O.FileName = Target; break;
    case fiMySQL: O.Output = soMySQL; O.ConnInfo = Utf16ToUtf8(Target); break;
    default: O.Output = soPostgres; O.ConnInfo = Utf16ToUtf8(Target); break;
  }
  O.CreateTables = FillCreateTablesCheckBox->isChecked();
  O.SQLRowsPerInsert = SQLRowsPerInsertEdit->value();
  // When the input yields no seed, EntropySeed supplies one, so two such fills need not give the
  // same rows.
  O.Seed = ParseSeed(UStr(SeedEdit->text().trimmed())).value_or(EntropySeed());
  O.Inputs = {{GetSettingsFileName(false), u"the settings file"}};
  if (!FSchemaFileName.empty()) O.Inputs.push_back({FSchemaFileName, u"the schema file"});
  // The options of every table's lines come from the window, as quarnel-cli's from its settings.
  TMainSettings Base;
  ControlsToSettings(Base);

  FFillOrder.clear();
  try {
    // Planned here to know which row is being made. If the plan fails, the order stays empty, no
    // row is marked as being made, and Run.Execute is still called.
    FFillOrder = PlanSchema(FSchema).Order;
  } catch (...) {
    // The schema run says what is wrong, before anything is written.
  }
  FFillIndex = -1;
  for (int I = 0; I < TablesView->topLevelItemCount(); ++I) TablesView->topLevelItem(I)->setText(tcResult, QStr(SWaiting));

  // The tables stay as they are while they are made: their rows show the fill.
  const std::initializer_list<QWidget*> Editing = {TablesView,      TableInsertButton, TableRemoveButton,
                                                   SchemaOpenButton, DraftButton,      TableNameEdit};
  // The window goes on handling events while the tables are made, through the host's
  // ProcessMessages. Inserting, removing or opening then would shift the rows that FFillOrder
  // points at, and a new name would keep ShowResult from finding the row its text names.
  for (QWidget* W : Editing) W->setEnabled(false);
  // Declared before Run and so destroyed after it: Run holds on to no host that is already gone.
  TFillHost Host(*this);
  TSchemaRun Run(Host, std::move(Base), FSchema, std::move(O));
  TProgress& Progress = Run.Command().Progress();
  BindProgress(Progress, true);
  // Progress is reached through Run, a local, so both this pointer and the binding are taken back
  // before the method returns.
  FFillProgress = &Progress;
  FRunning = true;
  FRunTimes = TRunTimes();
  FRunTimes.Click = MonotonicNow();
  try {
    FLastOutcome = Run.Execute();
  } catch (...) {
    // Caught here so that the steps below run in either case; otherwise FRunning would stay set
    // and the table controls disabled.
    FLastOutcome = goFailed;
    ShowError(CurrentExceptionMessage());
  }
  FRunning = false;
  FFillProgress = nullptr;
  BindProgress(Progress, false);
  BindProgress(FGenerate->Progress(), true);
  for (QWidget* W : Editing) W->setEnabled(true);
  // The loop above enables the name and the Remove button even when no table is chosen; ShowTable
  // sets them by the selection again.
  ShowTable();
  // Tables the run did not reach say so no more.
  for (int I = 0; I < TablesView->topLevelItemCount(); ++I) {
    QTreeWidgetItem* Item = TablesView->topLevelItem(I);
    // Only the two interim texts are cleared; results written by ShowResult stay until the next
    // fill or rebuild of the view.
    if (Item->text(tcResult) == QStr(SWaiting) || Item->text(tcResult) == QStr(SGenerating))
      Item->setText(tcResult, QString());
  }
}

}  // namespace quarnel
