// The "SQL Insert" page: the table, the quoting of names and the rows per statement of the SQL
// text, which is shown through a view that reads the run's statements from its rows file as they
// are made; or a load straight into an SQLite file or a PostgreSQL database.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

#include "platform/SysUtils.h"
#include "ui/MainFormParts.h"
#include "ui/QtStrings.h"
#include "ui/QuarnelMainFormUnit.h"

namespace quarnel {

// Panel4 and Panel3 have fixed heights and children at fixed places; SQLMemo alone has a stretch,
// so it takes the height that is left. The handlers are connected in ConnectPageHandlers, which
// needs the controls made here, so no signal has set up the target's inputs yet: the last line
// calls SQLTargetComboBoxChange itself.
void TQuarnelMainForm::CreateSQLPage() {
  SQLTabSheet = new QWidget(PageControl1);  // the window's font from the start
  auto* Layout = new QVBoxLayout(SQLTabSheet);
  Layout->setContentsMargins(PageBorder, PageBorder, PageBorder, PageBorder);
  Layout->setSpacing(0);

  Panel4 = NewPanel(SQLTabSheet);
  Panel4->setFixedHeight(132);
  SQLTableNameEdit = new QLineEdit(Panel4);
  Label9 = NewLabel(Panel4, u"&Table Name:", SQLTableNameEdit);
  Label9->move(0, 3);
  SQLTableNameEdit->setGeometry(66, 0, 121, EditHeight);
  SQLEscapeNamesCheckBox = new QCheckBox(QStringLiteral("Escape Table and Column &Names"), Panel4);
  SQLEscapeNamesCheckBox->setGeometry(1, 27, SQLEscapeNamesCheckBox->sizeHint().width(), CheckHeight);
  SQLQuotesComboBox = NewDropDownList(Panel4, {u"Double Quotes", u"Backticks", u"Square Brackets"});
  Label11 = NewLabel(Panel4, u"using", SQLQuotesComboBox);
  Label11->move(21, 53);
  SQLQuotesComboBox->setGeometry(52, 50, 105, EditHeight);

  // Right of the design's controls: the statement size and where the rows go.
  SQLRowsPerInsertEdit = new QSpinBox(Panel4);
  SQLRowsPerInsertEdit->setRange(1, MaxRowsPerInsert);
  SQLRowsPerInsertEdit->setToolTip(QStringLiteral("One INSERT ... VALUES (...),(...); for this many rows"));
  SQLRowsPerInsertLabel = NewLabel(Panel4, u"Rows per &INSERT:", SQLRowsPerInsertEdit);
  SQLRowsPerInsertLabel->move(216, 3);
  SQLRowsPerInsertEdit->setGeometry(312, 0, 80, EditHeight);
  // SQLTargetComboBoxChange compares the index with the values of TSQLTarget and casts it to that
  // type, so items and enum have to keep the same order.
  SQLTargetComboBox = NewDropDownList(Panel4, {u"SQL Text", u"SQLite", u"PostgreSQL", u"MariaDB/MySQL"});
  SQLTargetComboBox->setToolTip(QStringLiteral("SQLite, PostgreSQL and MariaDB/MySQL: the rows go straight into the "
                                               "table, created when it does not exist"));
  SQLTargetLabel = NewLabel(Panel4, u"Send to:", SQLTargetComboBox);
  SQLTargetLabel->move(216, 30);
  SQLTargetComboBox->setGeometry(312, 27, 130, EditHeight);
  SQLiteFileEdit = new QLineEdit(Panel4);
  SQLiteFileLabel = NewLabel(Panel4, u"Database file:", SQLiteFileEdit);
  SQLiteFileLabel->move(216, 56);
  SQLiteFileEdit->setGeometry(312, 53, 129, EditHeight);
  SQLiteBrowseButton = new QPushButton(QStringLiteral("&Browse..."), Panel4);
  SQLiteBrowseButton->setObjectName(QStringLiteral("SQLiteBrowseButton"));
  SQLiteBrowseButton->setGeometry(447, 51, 75, 25);
  PostgresConnectionEdit = new QLineEdit(Panel4);
  PostgresConnectionEdit->setPlaceholderText(QStringLiteral("host=... dbname=... user=..."));
  PostgresConnectionEdit->setToolTip(QStringLiteral("libpq's connection string, key=value pairs or a URI"));
  PostgresConnectionLabel = NewLabel(Panel4, u"Connection:", PostgresConnectionEdit);
  // Same place as the SQLite file's row: SQLTargetComboBoxChange shows one or the other, or
  // neither for SQL text. Both rows end at PageClientWidth, as 447 + 75 and 312 + 210 are 522.
  PostgresConnectionLabel->move(216, 56);
  PostgresConnectionEdit->setGeometry(312, 53, 210, EditHeight);
  PostgresPasswordEdit = new QLineEdit(Panel4);
  PostgresPasswordEdit->setEchoMode(QLineEdit::Password);
  PostgresPasswordEdit->setPlaceholderText(QStringLiteral("keyring, ~/.pgpass or PGPASSWORD"));
  PostgresPasswordEdit->setToolTip(QStringLiteral("Kept in the desktop's secret store, never in the settings file"));
  PostgresPasswordLabel = NewLabel(Panel4, u"Password:", PostgresPasswordEdit);
  PostgresPasswordLabel->move(216, 83);
  PostgresPasswordEdit->setGeometry(312, 80, 210, EditHeight);

  // Made before Label8, which takes it as its buddy.
  SQLMemo = new TRowsView(SQLTabSheet);
  SQLMemo->setObjectName(QStringLiteral("SQLMemo"));
  SQLMemo->SetShowColumnHeaders(false);
  SQLMemo->viewport()->setCursor(Qt::IBeamCursor);
  Label8 = NewLabel(Panel4, u"SQL Insert Statements:", SQLMemo);
  Label8->move(3, 113);
  SQLWaitLabel = NewLabel(Panel4, u"Generating...");
  SQLWaitLabel->move(122, 113);
  SQLWaitLabel->hide();
  SQLCompletedLabel = NewLabel(Panel4, u"Completed.");
  // Widened past its own caption to 522 - 122 = 400 pixels, because ShowSQLResult puts other texts
  // in it without fitting it again. It shares its place with SQLWaitLabel, so that one is hidden
  // before this one is shown.
  SQLCompletedLabel->setGeometry(122, 113, PageClientWidth - 122, SQLCompletedLabel->height());
  SQLCompletedLabel->hide();
  Layout->addWidget(Panel4);
  Layout->addWidget(SQLMemo, 1);

  Panel3 = NewPanel(SQLTabSheet);
  Panel3->setFixedHeight(37);
  Button3 = new QPushButton(QStringLiteral("Save to &file..."), Panel3);
  Button3->setGeometry(0, 6, 105, 25);
  Layout->addWidget(Panel3);

  PageControl1->addTab(SQLTabSheet, QStringLiteral("SQL Insert"));
  SQLTargetComboBoxChange();
}

void TQuarnelMainForm::ConnectPageHandlers() {
  SQLMemo->OnData = [this](TObject* S, TListItem& I) { SQLMemoData(S, I); };
  SQLMemo->OnKeyDown = [this](TObject*, uint16_t& Key, TShiftState Shift) {
    if (Key == u'C' && (Shift & ssCtrl)) {
      CopyFrom(SQLMemo);
      Key = 0;
    }
  };
  SQLMemo->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(SQLMemo, &QWidget::customContextMenuRequested, this, [this](const QPoint& P) {
    // QMenu's popup does not wait for a choice, so the view the menu was opened on is noted for
    // whatever is chosen later.
    FPopupComponent = SQLMemo;
    PopupMenu1->popup(SQLMemo->viewport()->mapToGlobal(P));
  });
  connect(Button3, &QPushButton::clicked, this, [this] { Button3Click(); });
  connect(SQLTargetComboBox, &QComboBox::currentIndexChanged, this, [this] { SQLTargetComboBoxChange(); });
  connect(SQLiteBrowseButton, &QPushButton::clicked, this, [this] { SQLiteBrowseButtonClick(); });
  // textEdited comes from the user's typing and not from setText, so a password put in or cleared
  // by code leaves the flag alone.
  connect(PostgresPasswordEdit, &QLineEdit::textEdited, this, [this] { FPasswordEdited = true; });
  // Another connection has another password.
  connect(PostgresConnectionEdit, &QLineEdit::textEdited, this, [this] {
    // A password the user typed stays while the connection is being edited; one that was not typed
    // belongs to the old string and goes.
    if (!FPasswordEdited) PostgresPasswordEdit->clear();
  });
}

void TQuarnelMainForm::SQLTargetComboBoxChange() {
  const int Target = SQLTargetComboBox->currentIndex();
  // Each server keeps its own connection string; another connection has another password.
  if ((Target == stPostgres || Target == stMySQL) && Target != FServerTarget) {
    // FOtherConnection holds the string of the server not shown. With PostgreSQL's "host=a" in the
    // input and "host=b" kept, choosing MariaDB shows "host=b" and keeps "host=a"; choosing
    // PostgreSQL again swaps them back. Passing through SQL text or SQLite swaps nothing, as
    // FServerTarget still names the last server.
    const QString Shown = PostgresConnectionEdit->text();
    PostgresConnectionEdit->setText(FOtherConnection);
    FOtherConnection = Shown;
    FServerTarget = static_cast<TSQLTarget>(Target);
    PostgresPasswordEdit->clear();
    FPasswordEdited = false;
  }
  // Taken from FServerTarget rather than Target, so that the hints match the connection string in
  // the input even while it is hidden.
  const bool MySQL = FServerTarget == stMySQL;
  PostgresConnectionEdit->setPlaceholderText(MySQL ? QStringLiteral("host=... database=... user=...")
                                                   : QStringLiteral("host=... dbname=... user=..."));
  PostgresConnectionEdit->setToolTip(MySQL ? QStringLiteral("key=value pairs: host, port, socket, user, database")
                                           : QStringLiteral("libpq's connection string, key=value pairs or a URI"));
  PostgresPasswordEdit->setPlaceholderText(MySQL ? QStringLiteral("keyring, ~/.my.cnf or MYSQL_PWD")
                                                 : QStringLiteral("keyring, ~/.pgpass or PGPASSWORD"));
  // The casts give the braced list one element type; the compiler cannot deduce one from labels,
  // edits and buttons mixed.
  for (QWidget* W : {static_cast<QWidget*>(SQLiteFileLabel), static_cast<QWidget*>(SQLiteFileEdit),
                     static_cast<QWidget*>(SQLiteBrowseButton)})
    W->setVisible(Target == stSQLite);
  for (QWidget* W : {static_cast<QWidget*>(PostgresConnectionLabel), static_cast<QWidget*>(PostgresConnectionEdit),
                     static_cast<QWidget*>(PostgresPasswordLabel), static_cast<QWidget*>(PostgresPasswordEdit)})
    W->setVisible(Target == stPostgres || Target == stMySQL);
  // The databases take the rows one by one and always quote their names.
  const bool Text = Target == stText;
  // Disabled, not cleared: the values stay for the next SQL text, and FillTables on the Tables
  // page reads the rows per INSERT from here whatever this target is.
  for (QWidget* W : {static_cast<QWidget*>(SQLRowsPerInsertLabel), static_cast<QWidget*>(SQLRowsPerInsertEdit),
                     static_cast<QWidget*>(SQLEscapeNamesCheckBox), static_cast<QWidget*>(Label11),
                     static_cast<QWidget*>(SQLQuotesComboBox)})
    W->setEnabled(Text);
}

void TQuarnelMainForm::SQLiteBrowseButtonClick() {
  // The dialog is given the typed name to start from; a cancelled one leaves the input as it was.
  SQLiteDialog.FileName = UStr(SQLiteFileEdit->text());
  if (ExecuteFileDialog(this, SQLiteDialog)) SQLiteFileEdit->setText(QStr(SQLiteDialog.FileName));
}

void TQuarnelMainForm::Button3Click() { SaveRows(SQLMemo, false, SaveDialog2); }

void TQuarnelMainForm::SQLMemoData(TObject*, TListItem& Item) {
  // The view asks for its rows through OnData. Without a reader, or when the row cannot be read
  // yet, the row shows dots instead of an error.
  if (!FSQLReader || !FSQLReader->Read(Item.Index, Item.Caption)) Item.Caption = u"...";
}

void TQuarnelMainForm::ShowSQLResult(const TRowFile* Rows, const UnicodeString& Text) {
  // The view shows the statements as they come; a run stopped by an error shows those made
  // before it.
  FRowsTimer->stop();
  // Without Rows the earlier count stays. The timer no longer ticks, so the call below brings the
  // view to its final state.
  if (Rows) FLinesLaidOut = Rows->RowCount();
  ShowRowsSoFar();
  // An empty text reports no result: the rows are shown, but the labels stay as they are.
  if (Text.empty()) return;
  SQLWaitLabel->hide();
  SQLCompletedLabel->setText(QStr(Text));
  SQLCompletedLabel->show();
}

}  // namespace quarnel
