// The outputs of quarnel-cli from the window: JSON Lines and the null text on the file page,
// SQLite and PostgreSQL loads and rows per INSERT on the SQL page, a seed; every one of them
// kept in the settings file, a database password never in the clear.
#include <libpq-fe.h>
#include <sqlite3.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <map>

#include "MainFormTestSupport.h"
#include "support/PostgresCluster.h"
#include "ui/DatabaseLoginUnit.h"
#include "ui/RowsViewUnit.h"

using namespace quarnel;
using quarnel::test::TMainFormTest;

namespace {

// The desktop's secret store, in memory.
class TMemorySecrets : public TSecretStore {
 public:
  std::map<QString, QString> Kept;
  bool Read(const QString& Key, QString& Value, QString& Error) override {
    Error.clear();
    const auto It = Kept.find(Key);
    if (It == Kept.end()) return false;
    Value = It->second;
    return true;
  }
  bool Write(const QString& Key, const QString& Value, QString&) override {
    Kept[Key] = Value;
    return true;
  }
  bool Remove(const QString& Key, QString&) override {
    Kept.erase(Key);
    return true;
  }
};

class TMainFormOutputs : public TMainFormTest {
 protected:
  void SetUp() override {
    TMainFormTest::SetUp();
    auto Store = std::make_unique<TMemorySecrets>();
    FSecrets = Store.get();
    SetSecretStore(std::move(Store));
  }
  void TearDown() override {
    TMainFormTest::TearDown();  // the window keeps its password first
    SetSecretStore(nullptr);
  }
  QByteArray SettingsBytes() const {
    QFile File(QStr(FSettingsFile));
    return File.open(QIODevice::ReadOnly) ? File.readAll() : QByteArray();
  }
  TMemorySecrets* FSecrets = nullptr;
};

QByteArray FileBytes(const QString& Path) {
  QFile File(Path);
  return File.open(QIODevice::ReadOnly) ? File.readAll() : QByteArray();
}

// Rows of a query on an SQLite file, each row's values joined by '|', NULL as "<null>".
QStringList SQLiteRows(const QString& Path, const char* Query) {
  sqlite3* Db = nullptr;
  QStringList Rows;
  if (sqlite3_open_v2(Path.toUtf8().constData(), &Db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close(Db);
    return {QStringLiteral("cannot open")};
  }
  sqlite3_stmt* S = nullptr;
  if (sqlite3_prepare_v2(Db, Query, -1, &S, nullptr) == SQLITE_OK) {
    while (sqlite3_step(S) == SQLITE_ROW) {
      QStringList Values;
      for (int C = 0; C < sqlite3_column_count(S); ++C)
        Values << (sqlite3_column_type(S, C) == SQLITE_NULL
                       ? QStringLiteral("<null>")
                       : QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(S, C))));
      Rows << Values.join(u'|');
    }
  } else {
    Rows << QString::fromUtf8(sqlite3_errmsg(Db));
  }
  sqlite3_finalize(S);
  sqlite3_close(Db);
  return Rows;
}

}  // namespace

TEST_F(TMainFormOutputs, TheNewControlsSurviveARestartAndThePasswordNeverReachesTheFile) {
  const QString Db = TempPath("people.db");
  {
    TQuarnelMainForm& F = NewForm();
    F.OutFileTypeComboBox->setCurrentIndex(ftJsonLines);
    F.NullTextEdit->setText("\\N");
    F.SQLTargetComboBox->setCurrentIndex(stPostgres);
    F.SQLiteFileEdit->setText(Db);
    // A password written into the connection string leaves it for the secret store.
    F.PostgresConnectionEdit->setText("host=db.example user=ann password='s3 cr3t'");
    F.SQLRowsPerInsertEdit->setValue(250);
    F.SeedEdit->setText(" 42 ");
    F.PageControl1->setCurrentIndex(2);
  }
  DestroyForm();
  const QByteArray Bytes = SettingsBytes();
  EXPECT_FALSE(Bytes.contains("s3 cr3t"));
  EXPECT_FALSE(Bytes.contains("password"));
  TStringList Lines;
  Lines.LoadFromFile(FSettingsFile);
  const std::map<const char16_t*, QString> Keys = {
      {u"OutFileType", "JSONLines"}, {u"NullText", "\\N"},  {u"SQLTarget", "PostgreSQL"},
      {u"SQLiteFile", Db},           {u"SQLRowsPerInsert", "250"}, {u"Seed", "42"},
      {u"PostgresConnection", "user='ann' host='db.example'"},
  };
  for (const auto& [Key, Value] : Keys) EXPECT_EQ(QStr(Lines.GetValue(Key)), Value) << QStr(Key).toStdString();
  EXPECT_EQ(FSecrets->Kept[PasswordKey("user='ann' host='db.example'")], "s3 cr3t");

  TQuarnelMainForm& F = NewForm();
  EXPECT_EQ(F.OutFileTypeComboBox->currentIndex(), ftJsonLines);
  EXPECT_FALSE(F.NullTextEdit->isEnabled());  // JSON Lines write null
  EXPECT_EQ(F.NullTextEdit->text(), "\\N");
  EXPECT_EQ(F.SQLTargetComboBox->currentIndex(), stPostgres);
  EXPECT_TRUE(F.PostgresConnectionEdit->isVisibleTo(&F));
  EXPECT_FALSE(F.SQLiteFileEdit->isVisibleTo(&F));
  EXPECT_EQ(F.SQLiteFileEdit->text(), Db);
  EXPECT_EQ(F.PostgresConnectionEdit->text(), "user='ann' host='db.example'");
  EXPECT_EQ(F.SQLRowsPerInsertEdit->value(), 250);
  EXPECT_EQ(F.SeedEdit->text(), "42");

  // A password typed into its field replaces the kept one; emptied, it is forgotten.
  F.PostgresPasswordEdit->setFocus();
  QTest::keyClicks(F.PostgresPasswordEdit, "other");
  DestroyForm();
  EXPECT_EQ(FSecrets->Kept[PasswordKey("user='ann' host='db.example'")], "other");
  EXPECT_FALSE(SettingsBytes().contains("other"));
}

// MariaDB/MySQL has a connection string of its own next to PostgreSQL's, its password kept apart
// under its own name.
TEST_F(TMainFormOutputs, MariaDBKeepsItsOwnConnectionAndItsPasswordApart) {
  {
    TQuarnelMainForm& F = NewForm();
    F.PageControl1->setCurrentIndex(2);
    F.SQLTargetComboBox->setCurrentIndex(stPostgres);
    F.PostgresConnectionEdit->setText("host=pg.example user=ann");
    F.SQLTargetComboBox->setCurrentIndex(stMySQL);
    EXPECT_TRUE(F.PostgresConnectionEdit->isVisibleTo(&F));
    EXPECT_EQ(F.PostgresConnectionEdit->text(), "");
    F.PostgresConnectionEdit->setText("socket=/run/m.sock user=bob password='my s3cret' database=shop");
    F.PageControl1->setCurrentIndex(2);
  }
  DestroyForm();
  const QByteArray Bytes = SettingsBytes();
  EXPECT_FALSE(Bytes.contains("my s3cret"));
  TStringList Lines;
  Lines.LoadFromFile(FSettingsFile);
  EXPECT_EQ(QStr(Lines.GetValue(u"SQLTarget")), "MySQL");
  EXPECT_EQ(QStr(Lines.GetValue(u"MySQLConnection")), "socket='/run/m.sock' user='bob' database='shop'");
  // A string without a password stays as it was typed.
  EXPECT_EQ(QStr(Lines.GetValue(u"PostgresConnection")), "host=pg.example user=ann");
  EXPECT_EQ(FSecrets->Kept[PasswordKey("socket='/run/m.sock' user='bob' database='shop'", skMySQL)], "my s3cret");

  TQuarnelMainForm& F = NewForm();
  EXPECT_EQ(F.SQLTargetComboBox->currentIndex(), stMySQL);
  EXPECT_EQ(F.PostgresConnectionEdit->text(), "socket='/run/m.sock' user='bob' database='shop'");
  F.SQLTargetComboBox->setCurrentIndex(stPostgres);
  EXPECT_EQ(F.PostgresConnectionEdit->text(), "host=pg.example user=ann");
  EXPECT_EQ(F.PostgresPasswordEdit->text(), "");
}

TEST_F(TMainFormOutputs, SettingsOutOfRangeFallBackToTheDesign) {
  QFile File(QStr(FSettingsFile));
  ASSERT_TRUE(File.open(QIODevice::WriteOnly));
  File.write("OutFileType=Excel\r\nSQLTarget=Oracle\r\nSQLRowsPerInsert=0\r\nWindowWidth=-5\r\n");
  File.close();
  TQuarnelMainForm& F = NewForm();
  EXPECT_EQ(F.OutFileTypeComboBox->currentIndex(), ftDelimited);
  EXPECT_EQ(F.SQLTargetComboBox->currentIndex(), stText);
  EXPECT_EQ(F.SQLRowsPerInsertEdit->value(), 1);
  EXPECT_GE(F.width(), 1154);
}

// The file page writes JSON Lines or delimited lines with the null text; the SQL text puts
// several rows into one INSERT; the same seed makes the same file.
TEST_F(TMainFormOutputs, JsonLinesTheNullTextRowsPerInsertAndTheSeed) {
  TQuarnelMainForm& F = NewForm();
  F.RegExpMemo->setPlainText("id=%%ROW%%\nopt=%%NULL:50%%x");
  F.RowsEdit->setText("40");
  F.SeedEdit->setText("7");
  F.HeadersCheckBox->setChecked(false);
  F.QuoteCheckBox->setChecked(false);
  F.OutFileEndingsComboBox->setCurrentIndex(1);  // Unix
  F.PageControl1->setCurrentIndex(1);

  const QString Json = TempPath("rows.jsonl");
  F.OutputFileEdit->setText(Json);
  F.OutFileTypeComboBox->setCurrentIndex(ftJsonLines);
  F.GenerateButton->click();
  const QList<QByteArray> Objects = FileBytes(Json).split('\n');
  ASSERT_EQ(Objects.size(), 41);  // a line feed after each
  int JsonNulls = 0;
  for (int I = 0; I < 40; ++I) {
    EXPECT_TRUE(Objects[I].startsWith("{\"id\":\"" + QByteArray::number(I + 1) + "\",\"opt\":")) << Objects[I].data();
    JsonNulls += Objects[I].endsWith("\"opt\":null}");
  }
  EXPECT_GT(JsonNulls, 0);
  EXPECT_LT(JsonNulls, 40);

  const QString Csv = TempPath("rows.csv");
  F.OutputFileEdit->setText(Csv);
  F.OutFileTypeComboBox->setCurrentIndex(ftDelimited);
  F.NullTextEdit->setText("\\N");
  F.GenerateButton->click();
  const QByteArray First = FileBytes(Csv);
  // The same seed: the NULLs fall on the same rows as in the JSON Lines.
  const QList<QByteArray> CsvLines = First.split('\n');
  ASSERT_EQ(CsvLines.size(), 41);
  for (int I = 0; I < 40; ++I)
    EXPECT_EQ(CsvLines[I].endsWith(",\\N"), Objects[I].endsWith("\"opt\":null}")) << CsvLines[I].data();
  F.GenerateButton->click();
  EXPECT_EQ(FileBytes(Csv), First);
  F.SeedEdit->setText("8");
  F.GenerateButton->click();
  EXPECT_NE(FileBytes(Csv), First);

  F.SeedEdit->setText("18446744073709551616");  // one past the largest
  FBoxes.Calls.clear();
  F.GenerateButton->click();
  ASSERT_EQ(FBoxes.Calls.size(), 1u);
  EXPECT_TRUE(QStr(FBoxes.Calls[0].Text).startsWith("Seed: \"18446744073709551616\" is not a whole number"));
  EXPECT_NE(FileBytes(Csv), First);  // no run

  F.SeedEdit->clear();
  F.SQLTableNameEdit->setText("t");
  F.SQLRowsPerInsertEdit->setValue(16);
  F.PageControl1->setCurrentIndex(2);
  F.GenerateButton->click();
  // Three statements of 16, 16 and 8 rows, a row a line.
  ASSERT_EQ(F.SQLMemo->ItemCount(), 40);
  auto Line = [&](int I) { return QStr(F.SQLMemo->FetchItem(I).Caption); };
  EXPECT_TRUE(Line(0).startsWith("INSERT INTO t (id,opt) VALUES ('1',")) << Line(0).toStdString();
  EXPECT_TRUE(Line(1).startsWith("('2',")) << Line(1).toStdString();
  EXPECT_TRUE(Line(15).endsWith(");"));
  EXPECT_TRUE(Line(16).startsWith("INSERT INTO t (id,opt) VALUES ('17',"));
  EXPECT_TRUE(Line(38).endsWith("),"));
  EXPECT_TRUE(Line(39).endsWith(");"));
  EXPECT_EQ(F.SQLCompletedLabel->text(), "3 SQL statements generated.");
}

TEST_F(TMainFormOutputs, SQLiteLoadsIntoTheChosenFile) {
  TQuarnelMainForm& F = NewForm();
  F.RegExpMemo->setPlainText("id=%%ROW%%\nname=[a-z]{3}\nopt=%%NULL:100%%");
  F.RowsEdit->setText("25");
  F.SQLTableNameEdit->setText("people");
  F.PageControl1->setCurrentIndex(2);
  F.SQLTargetComboBox->setCurrentIndex(stSQLite);
  EXPECT_FALSE(F.SQLRowsPerInsertEdit->isEnabled());

  // Without a file: asked for one, nothing run.
  F.GenerateButton->click();
  ASSERT_EQ(FBoxes.Calls.size(), 1u);
  EXPECT_EQ(QStr(FBoxes.Calls[0].Text), "Please, enter the SQLite database file.");

  // The file dialog chooses it and asks nothing about an existing file.
  const QString Db = TempPath("load.db");
  const TFileDialogHandler Old = SetFileDialogHandler([&](QWidget*, TFileDialogRequest& R) {
    EXPECT_FALSE(R.OverwritePrompt);
    R.FileName = UStr(Db);
    return true;
  });
  F.SQLiteBrowseButton->click();
  SetFileDialogHandler(Old);
  EXPECT_EQ(F.SQLiteFileEdit->text(), Db);
  F.GenerateButton->click();
  EXPECT_EQ(F.SQLCompletedLabel->text().left(9), "Completed");
  EXPECT_EQ(SQLiteRows(Db, "SELECT count(*), count(opt), min(CAST(id AS INTEGER)), max(CAST(id AS INTEGER)) FROM people"),
            QStringList({"25|0|1|25"}));
  EXPECT_EQ(F.SQLMemo->ItemCount(), 0);  // a load shows no statements
}

// The password typed once reaches the server and, through the secret store, the next session.
TEST_F(TMainFormOutputs, PostgreSQLLoadsWithThePasswordFromItsFieldThenFromTheStore) {
  quarnel::testing::TPostgresCluster* Cluster = nullptr;
  QUARNEL_USE_POSTGRES(Cluster);
  const std::string Connection = "host=" + Cluster->Dir().string() + " port=" +
                                 std::to_string(quarnel::testing::TPostgresCluster::Port) + " user=" +
                                 quarnel::testing::TPostgresCluster::User + " dbname=postgres connect_timeout=10";
  auto Count = [&] {
    PGconn* Conn = PQconnectdb(Cluster->ConnInfo().c_str());
    PGresult* R = PQexec(Conn, "SELECT count(*) FROM window_rows");
    const std::string N = PQresultStatus(R) == PGRES_TUPLES_OK ? PQgetvalue(R, 0, 0) : PQresultErrorMessage(R);
    PQclear(R);
    PQfinish(Conn);
    return N;
  };
  auto Prepare = [&](TQuarnelMainForm& F) {
    F.RegExpMemo->setPlainText("id=%%ROW%%\nname=[a-z]{3}");
    F.RowsEdit->setText("30");
    F.SQLTableNameEdit->setText("window_rows");
    F.PageControl1->setCurrentIndex(2);
    F.SQLTargetComboBox->setCurrentIndex(stPostgres);
  };
  {
    TQuarnelMainForm& F = NewForm();
    Prepare(F);
    F.PostgresConnectionEdit->setText(QString::fromStdString(Connection));
    F.GenerateButton->click();  // no password anywhere: the server refuses
    ASSERT_FALSE(FBoxes.Calls.empty());
    EXPECT_TRUE(QStr(FBoxes.Calls.back().Text).contains("password")) << QStr(FBoxes.Calls.back().Text).toStdString();
    FBoxes.Calls.clear();
    F.PostgresPasswordEdit->setFocus();
    QTest::keyClicks(F.PostgresPasswordEdit, quarnel::testing::TPostgresCluster::Password);
    F.GenerateButton->click();
    EXPECT_TRUE(FBoxes.Calls.empty()) << (FBoxes.Calls.empty() ? "" : QStr(FBoxes.Calls[0].Text).toStdString());
    EXPECT_EQ(Count(), "30");
  }
  DestroyForm();
  EXPECT_FALSE(SettingsBytes().contains(quarnel::testing::TPostgresCluster::Password));
  TQuarnelMainForm& F = NewForm();
  Prepare(F);
  EXPECT_TRUE(F.PostgresPasswordEdit->text().isEmpty());
  F.GenerateButton->click();
  EXPECT_TRUE(FBoxes.Calls.empty()) << (FBoxes.Calls.empty() ? "" : QStr(FBoxes.Calls[0].Text).toStdString());
  EXPECT_EQ(Count(), "60");
}
