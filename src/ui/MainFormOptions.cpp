// The inputs of the main window: the column, macro and rotate lines on the left with the stored
// column sets, the options of a run in the middle, and how all of them go to and come from the
// settings file.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <algorithm>
#include <limits>

#include "platform/SysUtils.h"
#include "generator/ReadyLists.h"
#include "settings/uAppFolder.h"
#include "settings/uStoredSettings.h"
#include "ui/DatabaseLoginUnit.h"
#include "ui/MainFormParts.h"
#include "ui/QtControls.h"
#include "ui/QtStrings.h"
#include "ui/QuarnelMainFormUnit.h"

namespace quarnel {

namespace {

// Builds the left and middle columns of the main window at fixed design coordinates, and carries
// their values to and from a TMainSettings record. ControlsToSettings and SettingsToControls
// mirror each other, with LoadSettings and SaveSettings around them for the file. One connection
// field serves two database servers: FServerTarget tells whose text it shows, and FOtherConnection
// holds the text of the other. Passwords take a separate way, through KeepPassword and
// ConnectionPassword to the secret store. The buttons for column sets work on the list from
// StoredColumnsList() and write the settings file right after a change.
constexpr char16_t SLoadSettingsTitle[] = u"Load Settings";
constexpr char16_t SDeleteSettingsTitle[] = u"Delete Settings";
constexpr char16_t SSettingsNotFound[] = u"Settings \"%s\" not found";
constexpr char16_t SReadySetKept[] = u"Settings \"%s\" come with Quarnel and cannot be deleted";

}  // namespace

// ---- creation ----

void TQuarnelMainForm::CreateLeftColumn() {
  TAnchors& A = *FAnchors;
  QWidget* C = FClient;
  RegExpMemo = NewMemo(C);
  RegExpLabel = NewLabel(C, u"Columns (ColumnName=RegExp):", RegExpMemo);
  A.Place(RegExpLabel, 16, 16);
  A.Place(RegExpMemo, 16, 35, 345, 195);
  // Sample lines to start from. They stay when LoadSettings finds nothing to read, and give way to
  // the stored columns otherwise.
  TStringList Defaults;
  Defaults.Add(u"Column1=[0-9]{6}");
  Defaults.Add(u"Column2=[A-Z]{5,10}");
  SetMemoLines(RegExpMemo, Defaults);
  ColumnsSplitter = new TSplitterBar(C);
  A.Place(ColumnsSplitter, 16, 230, 345, 6);

  ColumnsNameEdit = new QLineEdit(C);
  Label3 = NewLabel(C, u"Save, Load or Delete stored Columns:", ColumnsNameEdit);
  A.Place(Label3, 16, 236);
  A.Place(ColumnsNameEdit, 16, 255, 264, EditHeight);
  ColumnsSaveButton = new QPushButton(QStringLiteral("S&ave"), C);
  A.Place(ColumnsSaveButton, 286, 253, 75, 25);
  ColumnsListBox = new TVirtualListBox(C);
  A.Place(ColumnsListBox, 16, 284, 264, 56);
  ColumnsLoadButton = new QPushButton(QStringLiteral("&Load"), C);
  A.Place(ColumnsLoadButton, 286, 284, 75, 25);
  ColumnsDeleteButton = new QPushButton(QStringLiteral("D&elete"), C);
  A.Place(ColumnsDeleteButton, 286, 315, 75, 25);
  // The same state ColumnsNameEditChange gives for an empty name, which is what the field starts
  // with.
  ColumnsSaveButton->setEnabled(false);
  ColumnsLoadButton->setEnabled(false);
  ColumnsDeleteButton->setEnabled(false);

  MacroMemo = NewMemo(C);
  MacrosesLabel = NewLabel(C, u"RegExp Macro Tags (TagName=RegExp):", MacroMemo);
  A.Place(MacrosesLabel, 16, 347);
  // Held at top and bottom, so this memo takes up a change of the window's height. What stands
  // below it holds to the bottom alone, and SetSplitter counts on that when it adds DY to the 190.
  A.Place(MacroMemo, 16, 366, 345, 190, akLeft | akTop | akBottom);
  RotatesSplitter = new TSplitterBar(C);
  A.Place(RotatesSplitter, 16, 556, 345, 5, akLeft | akBottom);
  RotateMemo = NewMemo(C);
  Label5 = NewLabel(C, u"Rotate Lines (TagName=FilePath):", RotateMemo);
  A.Place(Label5, 16, 562, -1, -1, akLeft | akBottom);
  RotateRegExpCheckBox = new QCheckBox(QStringLiteral("&Regular Expressions"), C);
  A.Place(RotateRegExpCheckBox, 240, 561, -1, CheckHeight, akLeft | akBottom);
  A.Place(RotateMemo, 16, 584, 345, 60, akLeft | akBottom);

  // The first splitter gives the columns room from the macro tags, the second the rotate lines.
  A.Follow(RegExpMemo, 0, true);
  // Offset 0 moves these down as the columns memo grows. With an offset of 30 the columns memo
  // goes from 195 to 225 pixels, and the macro memo starts at 396 instead of 366.
  for (QWidget* W : std::initializer_list<QWidget*>{ColumnsSplitter, Label3, ColumnsNameEdit, ColumnsSaveButton,
                                                    ColumnsListBox, ColumnsLoadButton, ColumnsDeleteButton,
                                                    MacrosesLabel, MacroMemo})
    A.Follow(W, 0, false);
  // The macro memo pays for both splitters: it loses in height what it was moved down by offset 0,
  // so its lower edge stays, and it loses offset 1 at the bottom. Offsets of 30 and 20 leave 140
  // of its 190 pixels.
  A.Follow(MacroMemo, 0, true, -1);
  A.Follow(MacroMemo, 1, true, -1);
  for (QWidget* W : std::initializer_list<QWidget*>{RotatesSplitter, Label5, RotateRegExpCheckBox, RotateMemo})
    A.Follow(W, 1, false, -1);
  // Moved up and made taller by the same offset, so the rotate memo's lower edge stays where it
  // is.
  A.Follow(RotateMemo, 1, true);
  // D counts from where the drag began, so the offset at that moment is kept and D added to it
  // each time. Both splitters share FDragBase, since one drag runs at a time.
  ColumnsSplitter->OnDragStart = [this] { FDragBase = FAnchors->Offset(0); };
  ColumnsSplitter->OnDrag = [this](int D) { SetSplitter(0, FDragBase + D); };
  RotatesSplitter->OnDragStart = [this] { FDragBase = FAnchors->Offset(1); };
  // Subtracted, because dragging this bar up (a negative D) makes the rotate memo larger.
  RotatesSplitter->OnDrag = [this](int D) { SetSplitter(1, FDragBase - D); };

  LinkLabel = new TClickLabel(C);
  LinkLabel->setText(QStr(SMakerName));
  LinkLabel->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  {
    QPalette P = LinkLabel->palette();
    P.setColor(QPalette::WindowText, Qt::blue);
    LinkLabel->setPalette(P);
    LinkLabel->setCursor(Qt::PointingHandCursor);
  }
  A.Place(LinkLabel, 16, 669, 345, LinkLabel->fontMetrics().height(), akLeft | akBottom);
  EditionLabel = NewLabel(C, u"");
  A.Place(EditionLabel, 16, 688, 345, -1, akLeft | akBottom);
}

// Sets one splitter's offset, the pixels its memo has gained over its design height, after
// limiting it to the room there is. At the design height with the other offset at 0, index 0 may
// go from -135 to 150, which gives a columns memo of 60 to 345 pixels.
void TQuarnelMainForm::SetSplitter(int Index, int Offset) {
  constexpr int LeastMemo = 40;
  // How much taller or lower the client area is than designed; the macro memo has taken up this
  // difference.
  const int DY = FClient->height() - FormClientHeight;
  const int Other = FAnchors->Offset(1 - Index);
  // The macro memo keeps LeastMemo, the columns memo 60 and the rotate memo 30 pixels.
  const int Most = 190 + DY - LeastMemo - Other;
  // Least heights less the design heights given in CreateLeftColumn, 195 for the columns memo and
  // 60 for the rotate memo. Change them together.
  const int Least = Index == 0 ? 60 - 195 : 30 - 60;
  // The lower limit is applied last and wins: in a window so low that Most falls below Least, the
  // macro memo gives way first.
  FAnchors->SetOffset(Index, std::max(Least, std::min(Offset, Most)));
}

void TQuarnelMainForm::CreateMiddleColumn() {
  TAnchors& A = *FAnchors;
  QWidget* C = FClient;
  RowsEdit = new QLineEdit(QStringLiteral("1000"), C);
  RowsLabel = NewLabel(C, u"Ro&ws:", RowsEdit);
  A.Place(RowsLabel, 376, 38);
  A.Place(RowsEdit, 412, 35, 68, EditHeight);
  DelimiterEdit = new QLineEdit(QStringLiteral(","), C);
  DelimiterLabel = NewLabel(C, u"Deli&miter:", DelimiterEdit);
  A.Place(DelimiterLabel, 376, 70);
  A.Place(DelimiterEdit, 427, 67, 37, EditHeight);
  Label2 = NewLabel(C, u"Use ^t for TAB");
  A.Place(Label2, 470, 70);
  QuoteCheckBox = new QCheckBox(QStringLiteral("&Quoted Columns"), C);
  QuoteCheckBox->setChecked(true);
  A.Place(QuoteCheckBox, 376, 100, -1, CheckHeight);
  QuoteEdit = new QLineEdit(QStringLiteral("\""), C);
  Label4 = NewLabel(C, u"Q&uote Char:", QuoteEdit);
  A.Place(Label4, 392, 123);
  A.Place(QuoteEdit, 458, 123, 41, EditHeight);
  HeadersCheckBox = new QCheckBox(QStringLiteral("&Output Header"), C);
  HeadersCheckBox->setChecked(true);
  A.Place(HeadersCheckBox, 376, 150, -1, CheckHeight);
  AliasSymbolCheckBox = new TWrapCheckBox(QStringLiteral("&Don't output Columns that start with:"), C);
  AliasSymbolCheckBox->setChecked(true);
  A.Place(AliasSymbolCheckBox, 378, 173, 102, 44);
  AliasSymbolComboBox = new QComboBox(C);
  AliasSymbolComboBox->setEditable(true);
  // A typed symbol counts as the current text but is not added to the drop-down list.
  AliasSymbolComboBox->setInsertPolicy(QComboBox::NoInsert);
  AliasSymbolComboBox->addItems({QStringLiteral("@"), QStringLiteral("#")});
  AliasSymbolComboBox->setEditText(QStringLiteral("@"));
  A.Place(AliasSymbolComboBox, 486, 184, 43, EditHeight);

  GenerateButton = new QPushButton(QStringLiteral("&Generate List >>"), C);
  A.Place(GenerateButton, 392, 236, 105, 32);
  GenerateButton->setToolTip(QStringLiteral("Ctrl+Return; Escape breaks the run"));
  BreakButton = new QPushButton(QStringLiteral("Brea&k"), C);
  A.Place(BreakButton, 503, 236, 45, 32);
  BreakButton->hide();
  ProgressBar1 = new QProgressBar(C);
  ProgressBar1->setTextVisible(false);
  A.Place(ProgressBar1, 392, 274, 156, 17);
  ProgressBar1->hide();
  ElapsedTitleLabel = NewLabel(C, u"Elapsed Time:");
  A.Place(ElapsedTitleLabel, 392, 297);
  ElapsedLabel = NewLabel(C, u"0:00:00");
  ElapsedLabel->setAlignment(Qt::AlignRight | Qt::AlignTop);
  A.Place(ElapsedLabel, 498, 297, 50, -1);
  ProcessedTitleLabel = NewLabel(C, u"Generated Rows:");
  A.Place(ProcessedTitleLabel, 392, 316);
  ProcessedLabel = NewLabel(C, u"0");
  ProcessedLabel->setAlignment(Qt::AlignRight | Qt::AlignTop);
  A.Place(ProcessedLabel, 482, 316, 66, -1);

  // A text field, as seeds go up to the largest unsigned 64-bit number, far past the int range of
  // a spin box. CheckOwnInputs parses the text before a run.
  SeedEdit = new QLineEdit(C);
  SeedEdit->setPlaceholderText(QStringLiteral("random"));
  SeedEdit->setToolTip(QStringLiteral("The same seed and inputs give the same rows (0 to 18446744073709551615)"));
  SeedLabel = NewLabel(C, u"&Seed:", SeedEdit);
  A.Place(SeedLabel, 376, 346);
  A.Place(SeedEdit, 412, 343, 157, EditHeight);
  PredefinedMacrosesCheckBox = new QCheckBox(QStringLiteral("&Predefined Macro Tags:"), C);
  PredefinedMacrosesCheckBox->setChecked(true);
  A.Place(PredefinedMacrosesCheckBox, 376, 371, -1, CheckHeight);
  PMacroMemo = NewMemo(C);
  // For reading only, and not part of TMainSettings: of the predefined tags just the check box's
  // state is stored.
  PMacroMemo->setReadOnly(true);
  A.Place(PMacroMemo, 376, 394, 193, 250, akLeft | akTop | akBottom);
}

// Returns false once the user has been warned, so the caller has only to stop. The parsed seed is
// thrown away, as the call is made for its exception; exceptions of other types than
// ERowCountError pass through.
bool TQuarnelMainForm::CheckOwnInputs() {
  // The seed is read with the TRunSpec; a bad one is refused here first, as a warning.
  try {
    ParseSeed(UStr(SeedEdit->text().trimmed()));
  } catch (const ERowCountError& E) {
    TVForm::Warning(SGenerateCaption, E.Message());
    return false;
  }
  // The file name matters just for a run into SQLite, so an empty one is no obstacle while another
  // page or target is chosen.
  if (PageControl1->currentWidget() == SQLTabSheet && SQLTargetComboBox->currentIndex() == stSQLite &&
      SQLiteFileEdit->text().isEmpty()) {
    TVForm::Warning(SGenerateCaption, SEnterSQLiteFile);
    return false;
  }
  return true;
}

// ---- settings ----

void TQuarnelMainForm::GetMemoLines(const QPlainTextEdit* Memo, TStringList& Lines) {
  Lines.Clear();
  Lines.LoadFromText(UStr(Memo->toPlainText()));
}

// Puts breaks between the lines and none after the last, which would show as one more empty line:
// "A" and "B" become "A\nB", and an empty list empties the memo. Setting the whole text also
// clears the memo's undo history.
void TQuarnelMainForm::SetMemoLines(QPlainTextEdit* Memo, const TStringList& Lines) {
  QString Text;
  for (int I = 0; I < Lines.Count(); ++I) {
    if (I > 0) Text += QLatin1Char('\n');
    Text += QStr(Lines[I]);
  }
  Memo->setPlainText(Text);
}

// Fills S from the controls without changing them. A setting added here needs its counterpart in
// SettingsToControls, or a loaded value never reaches its control.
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
  // The Tables page is no run of the settings: the last page that is stands.
  S.Mode = PageControl1->currentWidget() == TablesTabSheet ? FRunPage : PageControl1->currentIndex();
  S.OutputFile = UStr(OutputFileEdit->text());
  S.OutFileFormat = OutFileFormatComboBox->currentIndex();
  S.OutFileEndings = OutFileEndingsComboBox->currentIndex();
  S.SQLTableName = UStr(SQLTableNameEdit->text());
  S.SQLEscapeNames = SQLEscapeNamesCheckBox->isChecked();
  S.SQLQuotes = SQLQuotesComboBox->currentIndex();
  // The file keeps 1 for JSON lines and 0 for anything else, not the combo box's index;
  // SettingsToControls translates back.
  S.OutFileType = OutFileTypeComboBox->currentIndex() == ftJsonLines ? 1 : 0;
  S.NullText = UStr(NullTextEdit->text());
  // A combo box with nothing chosen has index -1, which is stored as 0.
  S.SQLTarget = std::max(SQLTargetComboBox->currentIndex(), 0);
  S.SQLiteFile = UStr(SQLiteFileEdit->text());
  // A connection never goes to the file with its password, nor when it cannot be read (there is
  // no telling what of it is a password then).
  const bool MySQL = FServerTarget == stMySQL;
  // Sorts the two texts by server, whichever of them the field shows now. With MariaDB/MySQL
  // chosen, the field's text is the MySQL one and FOtherConnection the PostgreSQL one. The const
  // references keep the temporary strings alive to the end of the method.
  const QString& Postgres = MySQL ? FOtherConnection : PostgresConnectionEdit->text();
  const QString& MySQLText = MySQL ? PostgresConnectionEdit->text() : FOtherConnection;
  S.PostgresConnection = ConnectionWithoutPassword(Postgres, skPostgres);
  S.MySQLConnection = ConnectionWithoutPassword(MySQLText, skMySQL);
  S.SQLRowsPerInsert = SQLRowsPerInsertEdit->value();
  S.Seed = UStr(SeedEdit->text().trimmed());
  KeepGeometry(S);
}

// The way back from ControlsToSettings. Setting the controls fires their change signals as if the
// user had made the changes, so the order of the steps can matter.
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
  // A page number outside the run pages, as an edited file may hold, opens the result list.
  PageControl1->setCurrentIndex(S.Mode >= mpResultList && S.Mode <= mpSQLInsert ? S.Mode : mpResultList);
  OutputFileEdit->setText(QStr(S.OutputFile));
  OutFileFormatComboBox->setCurrentIndex(S.OutFileFormat);
  OutFileEndingsComboBox->setCurrentIndex(S.OutFileEndings);
  SQLTableNameEdit->setText(QStr(S.SQLTableName));
  SQLEscapeNamesCheckBox->setChecked(S.SQLEscapeNames);
  SQLQuotesComboBox->setCurrentIndex(S.SQLQuotes);
  OutFileTypeComboBox->setCurrentIndex(S.OutFileType == 1 ? ftJsonLines : ftDelimited);
  NullTextEdit->setText(QStr(S.NullText));
  SQLiteFileEdit->setText(QStr(S.SQLiteFile));
  // The field shows PostgreSQL's connection until MariaDB/MySQL is chosen.
  PostgresConnectionEdit->setText(QStr(FServerTarget == stMySQL ? S.MySQLConnection : S.PostgresConnection));
  // Both texts are placed by the target in force now, before the target combo box changes below.
  // Handlers of that change then find the two loaded connections in place, not the old ones.
  FOtherConnection = QStr(FServerTarget == stMySQL ? S.PostgresConnection : S.MySQLConnection);
  SQLTargetComboBox->setCurrentIndex(S.SQLTarget >= stText && S.SQLTarget <= stMySQL ? S.SQLTarget : stText);
  SQLRowsPerInsertEdit->setValue(S.SQLRowsPerInsert);
  SeedEdit->setText(QStr(S.Seed));
  RestoreGeometry(S);
}

// Reads the file over a record already filled from the controls, then shows the record. When the
// read returns false, the controls stay untouched.
void TQuarnelMainForm::LoadSettings() {
  const UnicodeString FileName = GetSettingsFileName(true);
  // Keys missing from the file leave their controls as they are.
  TMainSettings S;
  ControlsToSettings(S);
  S.WindowWidth = S.WindowHeight = 0;  // the design place, unless the file keeps one
  TStoredSettingsList& Stored = StoredColumnsList();
  // The qualified name is needed: a plain LoadSettings would find this method, not the free
  // function.
  if (!::quarnel::LoadSettings(FileName, S, Stored)) return;
  SettingsToControls(S);
  // The list box is virtual and holds just a count; ColumnsListBoxData supplies the names as rows
  // are drawn.
  ColumnsListBox->SetCount(ColumnSetRows().Count());
}

// Lets exceptions out to the caller; SaveSettingsNow is the variant that reports them.
void TQuarnelMainForm::SaveSettings() {
  TMainSettings S;
  ControlsToSettings(S);
  // S is filled first, so the connection handed over as the key is already without its password. A
  // secret store that refuses leads to a warning at most, and the file is still written.
  KeepPassword(Utf16ToUtf8(FServerTarget == stMySQL ? S.MySQLConnection : S.PostgresConnection));
  ::quarnel::SaveSettings(GetSettingsFileName(false), S, StoredColumnsList());
}

// For event handlers, as an exception must not escape into Qt's event loop. What was changed in
// memory stays changed when the write fails.
bool TQuarnelMainForm::SaveSettingsNow() {
  try {
    SaveSettings();
    return true;
  } catch (...) {
    ShowError(CurrentExceptionMessage());
    return false;
  }
}

// ---- the database password ----

void TQuarnelMainForm::KeepPassword(const std::string& AConnInfo) {
  // A password typed into the connection string moves to its own field, out of sight.
  std::string Without, InString;
  // A text that cannot be split, or one without a password, leaves both fields as they are.
  if (SplitPassword(Utf16ToUtf8(UStr(PostgresConnectionEdit->text())), Without, InString, ServerKind()) &&
      !InString.empty()) {
    PostgresConnectionEdit->setText(QString::fromStdString(Without));
    PostgresPasswordEdit->setText(QString::fromStdString(InString));
    // Set here so that the password just moved goes to the store in this same call.
    FPasswordEdited = true;
  }
  // With neither a connection nor a password there is nothing to file. The flag stays set in that
  // case, so a later save looks again.
  if (!FPasswordEdited || (AConnInfo.empty() && PostgresPasswordEdit->text().isEmpty())) return;
  // Cleared before the store is asked: a store that fails is not tried again at each save, but
  // only once the flag is set anew.
  FPasswordEdited = false;
  // ConnectionPassword looks the password up under a key built the same way, so the two must
  // change together.
  const QString Key = PasswordKey(AConnInfo, ServerKind());
  const QString Password = PostgresPasswordEdit->text();
  QString Error;
  // An emptied field removes the stored password instead of storing an empty one.
  const bool Kept = Password.isEmpty() ? SecretStore().Remove(Key, Error) : SecretStore().Write(Key, Password, Error);
  if (!Kept && !FPasswordWarned) {
    FPasswordWarned = true;
    TVForm::Warning(Format(SPasswordNotKept, {UStr(Error)}));
  }
}

// Drops the password it finds; storing it is KeepPassword's part. A text that cannot be split
// comes back empty.
UnicodeString TQuarnelMainForm::ConnectionWithoutPassword(const QString& AText, TServerKind AKind) const {
  std::string Without, Password;
  return SplitPassword(Utf16ToUtf8(UStr(AText)), Without, Password, AKind) ? Utf8ToUtf16(Without) : UnicodeString();
}

// What stands in the password field goes before what the store has. An empty result means that no
// password is known here.
std::string TQuarnelMainForm::ConnectionPassword(const std::string& AConnInfo) {
  if (!PostgresPasswordEdit->text().isEmpty()) return PostgresPasswordEdit->text().toStdString();
  QString Password, Error;
  // Nothing kept, or no store to ask: libpq looks in ~/.pgpass and PGPASSWORD.
  if (!SecretStore().Read(PasswordKey(AConnInfo, ServerKind()), Password, Error)) return {};
  // Blocks the field's signals until the method returns, so that filling in the stored password is
  // not taken for an edit.
  const QSignalBlocker Quiet(PostgresPasswordEdit);
  PostgresPasswordEdit->setText(Password);
  return Password.toStdString();
}

// ---- stored column sets ----

void TQuarnelMainForm::ColumnsNameEditChange() {
  // Also called directly after a set is saved or deleted: the name stays the same then, but
  // whether it may be deleted can change.
  const bool E = !ColumnsNameEdit->text().isEmpty();
  ColumnsSaveButton->setEnabled(E);
  ColumnsLoadButton->setEnabled(E);
  // The ready sets come with the program: there is nothing to delete.
  ColumnsDeleteButton->setEnabled(E && !ColumnSetRows().ReadySet(UStr(ColumnsNameEdit->text())));
}

void TQuarnelMainForm::ColumnsListBoxData(TObject*, int Index, UnicodeString& Data) { Data = ColumnSetRows().Name(Index); }

// Only copies the name to the field; the column lines change when the user presses Load. The range
// check covers a click with no row chosen.
void TQuarnelMainForm::ColumnsListBoxClick() {
  const int Index = ColumnsListBox->ItemIndex();
  if (Index >= 0 && Index < ColumnSetRows().Count()) ColumnsNameEdit->setText(QStr(ColumnSetRows().Name(Index)));
}

// Stores the column lines under the typed name, without the macro and rotate lines. A set of the
// user's own with that name is overwritten without a question.
void TQuarnelMainForm::ColumnsSaveButtonClick() {
  const UnicodeString Name = UStr(ColumnsNameEdit->text());
  if (Name.empty()) return;
  TStoredSettingsList& L = StoredColumnsList();
  TStoredSettings* Set = L.GetSettingsByName(Name);
  if (!Set) {
    // Under a ready set's name too: the new set is the user's own and hides the ready one.
    const int Index = L.Add(std::make_unique<TStoredSettings>(Name));
    // The list has taken over the new object, so the pointer is fetched back from it.
    Set = &L.Settings(Index);
    ColumnsListBox->SetCount(ColumnSetRows().Count());
  }
  TStringList Lines;
  GetMemoLines(RegExpMemo, Lines);
  Set->Settings().Assign(Lines);
  ColumnsNameEditChange();  // a set of the user's own under a ready set's name can go again
  // On disk at once: a set is not lost with a program that is killed.
  SaveSettingsNow();
}

// Looks among the user's own sets first, which is how one of them hides a ready set of the same
// name.
void TQuarnelMainForm::ColumnsLoadButtonClick() {
  const UnicodeString Name = UStr(ColumnsNameEdit->text());
  TStoredSettingsList& L = StoredColumnsList();
  const int Index = L.IndexOfName(Name);
  if (Index >= 0) {
    // A set of the user's own replaces the column lines only; the rotate lines stay.
    SetMemoLines(RegExpMemo, L.Settings(Index).Settings());
  } else if (const TReadySet* Ready = ColumnSetRows().ReadySet(Name)) {
    TStringList Columns, Rotates;
    // A ready set may bring rotate lines too, so it is applied to the present ones, while its
    // columns start from an empty list.
    GetMemoLines(RotateMemo, Rotates);
    ApplyReadySet(*Ready, Columns, Rotates);
    SetMemoLines(RegExpMemo, Columns);
    SetMemoLines(RotateMemo, Rotates);
  } else {
    TVForm::Warning(SLoadSettingsTitle, SSettingsNotFound, {Name});
  }
}

// Deletes from the user's own sets only. A name missing there gets one of two warnings, depending
// on whether it belongs to a ready set.
void TQuarnelMainForm::ColumnsDeleteButtonClick() {
  const UnicodeString Name = UStr(ColumnsNameEdit->text());
  TStoredSettingsList& L = StoredColumnsList();
  const int Index = L.IndexOfName(Name);
  if (Index < 0) {
    TVForm::Warning(SDeleteSettingsTitle, ColumnSetRows().ReadySet(Name) ? SReadySetKept : SSettingsNotFound, {Name});
    return;
  }
  // Asks with the name as the list holds it, and before the list is touched, so a refusal leaves
  // everything as it was.
  if (!Confirm(SDeleteSettingsTitle, SDeleteSetConfirm, {L.Settings(Index).Name()})) return;
  L.Delete(Index);
  ColumnsListBox->SetCount(ColumnSetRows().Count());
  // The name stays in the field. If a ready set was hidden under it, that set shows again and
  // Delete goes grey, while Load still works.
  ColumnsNameEditChange();
  SaveSettingsNow();
}

}  // namespace quarnel
