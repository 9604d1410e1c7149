// The "Tables" page: a schema drafted from an SQLite file, edited and filled into another, with
// each table's result in its row; saved and opened again; the schema's errors said before anything
// is written; Break during a fill.
#include <sqlite3.h>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include "MainFormTestSupport.h"
#include "progress/uProgress.h"
#include "support/SqliteQuery.h"
#include "ui/MainFormParts.h"

using namespace quarnel;
using quarnel::test::TMainFormTest;
using quarnel::testing::SqliteValue;

namespace {

using TMainFormTables = TMainFormTest;

// Runs all statements in SQL on the database file, which sqlite3_open creates if it is missing.
// ASSERT_EQ leaves only this function, so a caller goes on after a failed open. SQLite allocates
// the error text, so it is given back with sqlite3_free, which accepts null.
void Exec(const QString& Db, const char* SQL) {
  sqlite3* Conn = nullptr;
  ASSERT_EQ(sqlite3_open(Db.toUtf8().constData(), &Conn), SQLITE_OK);
  char* Error = nullptr;
  EXPECT_EQ(sqlite3_exec(Conn, SQL, nullptr, nullptr, &Error), SQLITE_OK) << (Error ? Error : "");
  sqlite3_free(Error);
  sqlite3_close(Conn);
}

// Opens read-only so that looking at a missing file does not create it. A failed open gives -1,
// which no count can equal.
int64_t Value(const QString& Db, const std::string& SQL) {
  sqlite3* Conn = nullptr;
  if (sqlite3_open_v2(Db.toUtf8().constData(), &Conn, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) return -1;
  const int64_t V = SqliteValue(Conn, SQL);
  sqlite3_close(Conn);
  return V;
}

QStringList Column(QTreeWidget* View, int C) {
  QStringList L;
  for (int I = 0; I < View->topLevelItemCount(); ++I) L << View->topLevelItem(I)->text(C);
  return L;
}

// Answers every file dialog with AFileName, while it lives.
class TDialogAnswer {
 public:
  explicit TDialogAnswer(QString AFileName) {
    // The lambda owns the name, so it stays valid whenever a dialog is opened. The handler in use
    // before is kept in FOld and the destructor puts it back, so the answer ends with the
    // enclosing block.
    FOld = SetFileDialogHandler([Name = std::move(AFileName)](QWidget*, TFileDialogRequest& R) {
      R.FileName = UStr(Name);
      return true;
    });
  }
  ~TDialogAnswer() { SetFileDialogHandler(FOld); }

 private:
  TFileDialogHandler FOld;
};

// Replaces the text of an edit as typed, so that the page takes it.
void Type(QLineEdit* Edit, const QString& Text) {
  // Selecting first makes the first key replace the old text. QLineEdit emits textEdited for key
  // input but not for setText. An empty Text sends no keys and so leaves the old text in place.
  Edit->selectAll();
  QTest::keyClicks(Edit, Text);
}

TQuarnelMainForm& TablesPage(TQuarnelMainForm& F) {
  F.PageControl1->setCurrentWidget(F.TablesTabSheet);
  QApplication::processEvents();
  EXPECT_EQ(PlainCaption(F.GenerateButton->text()), "Generate Tables >>");
  return F;
}

// orders is created before customers although it refers to it, so a draft that lists customers
// first cannot just be following the order of creation.
const char* const ShopSQL =
    "PRAGMA foreign_keys = ON;"
    "CREATE TABLE orders (id INTEGER PRIMARY KEY, customer_id INTEGER NOT NULL REFERENCES customers (id), "
    "total NUMERIC(8,2) CHECK (total > 0));"
    "CREATE TABLE customers (id INTEGER PRIMARY KEY, name VARCHAR(40) NOT NULL, email VARCHAR(60) UNIQUE);";

}  // namespace

TEST_F(TMainFormTables, ASchemaDraftedFromAnSQLiteFileFillsAnother) {
  const QString Source = TempPath("shop.db"), Copy = TempPath("copy.db");
  Exec(Source, ShopSQL);
  TQuarnelMainForm& F = TablesPage(NewForm());
  F.DraftSourceComboBox->setCurrentIndex(dsSQLite);
  F.DraftSourceEdit->setText(Source);
  F.DraftRowsEdit->setText("50");
  F.DraftButton->click();
  // gtest evaluates the streamed text only when the check fails, which is when there is a first
  // box to quote.
  ASSERT_TRUE(FBoxes.Calls.empty()) << QStr(FBoxes.Calls[0].Text).toStdString();
  // Parents first, every table with the draft's rows.
  EXPECT_EQ(Column(F.TablesView, 0), QStringList({"customers", "orders"}));
  EXPECT_EQ(Column(F.TablesView, 1), QStringList({"50", "50"}));

  // The orders get more rows, typed into the table's inputs.
  F.TablesView->setCurrentItem(F.TablesView->topLevelItem(1));
  // Making a row current loads that table into the inputs, so the typing below changes orders and
  // leaves customers at 50.
  EXPECT_EQ(F.TableNameEdit->text(), "orders");
  EXPECT_TRUE(F.TableColumnsMemo->toPlainText().contains("customer_id=%%REF:customers.id%%"))
      << F.TableColumnsMemo->toPlainText().toStdString();
  Type(F.TableRowsEdit, "120");
  EXPECT_EQ(F.Schema().Tables[1].Rows, u"120");
  EXPECT_EQ(F.TablesView->topLevelItem(1)->text(1), "120");

  F.FillTargetComboBox->setCurrentIndex(fiSQLite);
  F.FillTargetEdit->setText(Copy);
  F.SeedEdit->setText("7");
  F.GenerateButton->click();
  ASSERT_EQ(F.LastOutcome(), goCompleted) << (FBoxes.Calls.empty() ? "" : QStr(FBoxes.Calls[0].Text).toStdString());
  EXPECT_EQ(Column(F.TablesView, 2), QStringList({"Completed. 50 rows loaded into \"customers\".",
                                                  "Completed. 120 rows loaded into \"orders\"."}));
  EXPECT_EQ(Value(Copy, "SELECT count(*) FROM customers"), 50);
  EXPECT_EQ(Value(Copy, "SELECT count(*) FROM orders"), 120);
  // Every order refers to a customer there is.
  EXPECT_EQ(Value(Copy, "SELECT count(*) FROM orders WHERE customer_id NOT IN (SELECT id FROM customers)"), 0);
  EXPECT_TRUE(F.GenerateButton->isEnabled());
  EXPECT_TRUE(F.BreakButton->isHidden());
  // The list page's runs go on with their own tracker.
  F.PageControl1->setCurrentIndex(0);
  F.RowsEdit->setText("3");
  F.GenerateButton->click();
  EXPECT_EQ(F.ResultView->ItemCount(), 3);
}

TEST_F(TMainFormTables, ASchemaIsSavedAndOpenedAgain) {
  TQuarnelMainForm& F = TablesPage(NewForm());
  F.TableInsertButton->click();
  F.TableInsertButton->click();
  EXPECT_EQ(Column(F.TablesView, 0), QStringList({"table1", "table2"}));
  // The table inserted last is the current one, so this renames table2 to items.
  Type(F.TableNameEdit, "items");
  F.TableColumnsMemo->setPlainText("owner=%%REF:table1.id%%\nqty=%%INT:1,9%%");
  const QString File = TempPath("shop.schema");
  {
    TDialogAnswer Answer(File);
    F.SchemaSaveButton->click();
  }
  EXPECT_EQ(F.SchemaFileEdit->text(), File);
  QFile Saved(File);
  ASSERT_TRUE(Saved.open(QIODevice::ReadOnly));
  const QString Text = QString::fromUtf8(Saved.readAll());
  EXPECT_TRUE(Text.contains("[items]\n")) << Text.toStdString();
  EXPECT_TRUE(Text.contains("Column=owner=%%REF:table1.id%%\n"));

  // Removing asks first; No keeps the table.
  FBoxes.Answer = false;
  F.TableRemoveButton->click();
  EXPECT_EQ(F.Schema().Tables.size(), 2u);
  FBoxes.Answer = true;
  F.TableRemoveButton->click();
  EXPECT_EQ(Column(F.TablesView, 0), QStringList({"table1"}));

  // Opening asks before it replaces tables not saved, then takes the file's.
  FBoxes.Calls.clear();
  {
    TDialogAnswer Answer(File);
    F.SchemaOpenButton->click();
  }
  // The removal of items made the tables differ from the saved file, so opening asks. The answer
  // is still Yes from above, so the file's two tables replace the one left.
  ASSERT_EQ(FBoxes.Calls.size(), 1u);
  EXPECT_EQ(FBoxes.Calls[0].Kind, mkConfirm);
  EXPECT_EQ(Column(F.TablesView, 0), QStringList({"table1", "items"}));
  F.TablesView->setCurrentItem(F.TablesView->topLevelItem(1));
  EXPECT_EQ(F.TableColumnsMemo->toPlainText(), "owner=%%REF:table1.id%%\nqty=%%INT:1,9%%");
}

// What is wrong with the schema is said before anything is written: the folder stays empty, the
// database file is not made.
TEST_F(TMainFormTables, TheSchemasErrorsComeBeforeAnythingIsWritten) {
  TQuarnelMainForm& F = TablesPage(NewForm());
  F.TableInsertButton->click();
  // The only table is table1, so the reference to client.id has no table to point at.
  F.TableColumnsMemo->setPlainText("id=%%ROW%%\nclient=%%REF:client.id%%");
  const QString Folder = TempPath("out");
  QDir().mkpath(Folder);
  struct TCase {
    int Target;
    QString Where;
  } Cases[] = {{fiFolderCsv, Folder}, {fiSQLite, TempPath("never.db")}};
  // Both places are checked on each pass, so whichever target is chosen, the other must stay
  // untouched too.
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Target);
    FBoxes.Calls.clear();
    F.FillTargetComboBox->setCurrentIndex(C.Target);
    F.FillTargetEdit->setText(C.Where);
    F.GenerateButton->click();
    EXPECT_EQ(F.LastOutcome(), goFailed);
    ASSERT_EQ(FBoxes.Calls.size(), 1u);
    EXPECT_EQ(QStr(FBoxes.Calls[0].Text), "Table \"table1\", column \"client\": %%REF:client.id%%: no table \"client\" in "
                                          "the schema");
    EXPECT_TRUE(QDir(Folder).isEmpty());
    EXPECT_FALSE(QFile::exists(TempPath("never.db")));
    EXPECT_EQ(F.TablesView->topLevelItem(0)->text(2), "");
  }
  // Nothing to fill, or nowhere to: said, nothing run.
  FBoxes.Calls.clear();
  F.FillTargetEdit->clear();
  F.GenerateButton->click();
  ASSERT_EQ(FBoxes.Calls.size(), 1u);
  EXPECT_EQ(FBoxes.Calls[0].Kind, mkWarning);
}

TEST_F(TMainFormTables, BreakStopsTheFillAndSaysWhereItStopped) {
  TQuarnelMainForm& F = TablesPage(NewForm());
  F.TableInsertButton->click();
  F.TableInsertButton->click();
  // Two billion rows keep table2 running long enough for the break to land in it, while table1
  // with 5 rows is soon done.
  Type(F.TableRowsEdit, "2000000000");  // table2, made after table1
  F.TablesView->setCurrentItem(F.TablesView->topLevelItem(0));
  Type(F.TableRowsEdit, "5");
  const QString Folder = TempPath("out");
  QDir().mkpath(Folder);
  F.FillTargetComboBox->setCurrentIndex(fiFolderCsv);
  F.FillTargetEdit->setText(Folder);
  TSafetyBreak Safety(F, 30000);
  QString FirstWhileSecondRuns;
  // Set up before the click, because the click returns only when the run is over. The condition
  // waits until the second row says it is generating, so that the break falls in table2.
  WhenDuringRun([&] { return F.BreakButton->isVisible() && F.TablesView->topLevelItem(1)->text(2) == "Generating..."; },
                [&] {
                  // Read before the break, which proves that the first result is shown while the
                  // run goes on and not only at its end.
                  FirstWhileSecondRuns = F.TablesView->topLevelItem(0)->text(2);
                  F.BreakButton->click();
                });
  F.GenerateButton->click();
  EXPECT_EQ(F.LastOutcome(), goBroken) << (FBoxes.Calls.empty() ? "" : QStr(FBoxes.Calls[0].Text).toStdString());
  EXPECT_EQ(FirstWhileSecondRuns, "Completed. 5 rows generated.");
  EXPECT_TRUE(F.TablesView->topLevelItem(1)->text(2).startsWith("Stopped: ")) << F.TablesView->topLevelItem(1)->text(2).toStdString();
  // The break does not undo a table that was finished before it: table1.csv stays.
  EXPECT_TRUE(QFile::exists(Folder + "/table1.csv"));
  EXPECT_TRUE(F.GenerateButton->isEnabled());
}
