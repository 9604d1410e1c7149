/*
 * Keeps the passwords of database connections apart from their connection strings. SplitPassword
 * rebuilds a string without its password and WithPassword puts one back, through libpq's parser
 * for PostgreSQL and through the MySQL helpers for skMySQL. The secrets go through SecretStore(),
 * which makes the keychain store on first use and holds it in one static slot that SetSecretStore
 * swaps. A keychain call blocks its caller in RunJob while events are still served, so other
 * window code can run before it returns.
 */
#include "ui/DatabaseLoginUnit.h"

#include <libpq-fe.h>
#include <qt6keychain/keychain.h>

#include <QEventLoop>
#include <QTimer>
#include <cstring>
#include <vector>

#include "run/MySQLTarget.h"

namespace quarnel {

namespace {

constexpr char SService[] = "Quarnel";
constexpr int AnswerTimeoutMs = 30000;  // the store may ask the user to unlock it

// Waits for a job of the store, serving the window's events meanwhile.
bool RunJob(QKeychain::Job& Job, QString& Error) {
  // The callers hold the job on their stack and read its error and text after it finished, so it
  // must not delete itself.
  Job.setAutoDelete(false);
  Job.setInsecureFallback(false);  // never a plain file instead of the store
  QEventLoop Loop;
  bool Done = false;
  // Loop is the context of this connection and of the timer below, so neither can touch Done or
  // Loop once the function has returned.
  QObject::connect(&Job, &QKeychain::Job::finished, &Loop, [&] {
    Done = true;
    Loop.quit();
  });
  QTimer::singleShot(AnswerTimeoutMs, &Loop, &QEventLoop::quit);
  Job.start();
  // A job that finishes inside start() has already called quit(), which does nothing before
  // exec(); entering the loop then would wait for the timer.
  if (!Done) Loop.exec();
  if (!Done) {
    Error = QStringLiteral("The desktop's secret store did not answer.");
    return false;
  }
  if (Job.error() == QKeychain::NoError) return true;
  // The empty Error is the only mark of a missing entry; Read's callers and Remove tell it from a
  // real failure by that.
  Error = Job.error() == QKeychain::EntryNotFound ? QString() : Job.errorString();
  return false;
}

class TKeychainStore : public TSecretStore {
 public:
  bool Read(const QString& Key, QString& Value, QString& Error) override {
    QKeychain::ReadPasswordJob Job(QString::fromLatin1(SService));
    Job.setKey(Key);
    if (!RunJob(Job, Error)) return false;
    Value = Job.textData();
    return true;
  }
  bool Write(const QString& Key, const QString& Value, QString& Error) override {
    QKeychain::WritePasswordJob Job(QString::fromLatin1(SService));
    Job.setKey(Key);
    Job.setTextData(Value);
    return RunJob(Job, Error);
  }
  bool Remove(const QString& Key, QString& Error) override {
    QKeychain::DeletePasswordJob Job(QString::fromLatin1(SService));
    Job.setKey(Key);
    return RunJob(Job, Error) || Error.isEmpty();
  }
};

std::unique_ptr<TSecretStore>& Installed() {
  static std::unique_ptr<TSecretStore> Store;
  return Store;
}

// One value of a key=value connection string: quoted, a quote or backslash inside escaped.
void AppendOption(std::string& Out, const char* Keyword, const char* Value) {
  if (!Out.empty()) Out += ' ';
  Out += Keyword;
  Out += "='";
  for (const char* C = Value; *C; ++C) {
    if (*C == '\'' || *C == '\\') Out += '\\';
    Out += *C;
  }
  Out += '\'';
}

struct TOptions {
  PQconninfoOption* List = nullptr;
  ~TOptions() {
    if (List) PQconninfoFree(List);
  }
};

bool Parse(const std::string& AConnInfo, TOptions& Options) {
  char* Error = nullptr;
  Options.List = PQconninfoParse(AConnInfo.c_str(), &Error);
  // libpq leaves the message to the caller to free; a null List is what reports the failure.
  if (Error) PQfreemem(Error);
  return Options.List != nullptr;
}

}  // namespace

TSecretStore& SecretStore() {
  std::unique_ptr<TSecretStore>& Store = Installed();
  if (!Store) Store = std::make_unique<TKeychainStore>();
  return *Store;
}

// After a null AStore the next SecretStore() call makes a new keychain store. A reference taken
// earlier from SecretStore() lives only as long as the returned pointer.
std::unique_ptr<TSecretStore> SetSecretStore(std::unique_ptr<TSecretStore> AStore) {
  std::unique_ptr<TSecretStore> Old = std::move(Installed());
  Installed() = std::move(AStore);
  return Old;
}

// The string goes into the key whole: a password still in it would show in the entry's name, and
// another spelling of the same connection gives another key.
QString PasswordKey(const std::string& AConnInfo, TServerKind AKind) {
  return (AKind == skMySQL ? QStringLiteral("mysql:") : QStringLiteral("postgresql:")) + QString::fromStdString(AConnInfo);
}

bool SplitPassword(const std::string& AConnInfo, std::string& AWithout, std::string& APassword, TServerKind AKind) {
  if (AKind == skMySQL) return SplitMySQLPassword(AConnInfo, AWithout, APassword);
  APassword.clear();
  // On a false return AWithout still holds the full input, so the result must be checked before it
  // is used.
  AWithout = AConnInfo;
  TOptions Options;
  if (!Parse(AConnInfo, Options)) return false;
  bool Found = false;
  std::string Rest;
  for (const PQconninfoOption* O = Options.List; O->keyword; ++O) {
    // The list has an entry for each option libpq knows; val is null for those the string does not
    // set.
    if (!O->val) continue;
    if (std::strcmp(O->keyword, "password") == 0) {
      APassword = O->val;
      Found = true;
      continue;
    }
    AppendOption(Rest, O->keyword, O->val);
  }
  // host=db password=x becomes host='db', while a string without a password keeps its own spelling
  // and so its PasswordKey.
  if (Found) AWithout = Rest;
  return true;
}

std::string WithPassword(const std::string& AConnInfo, const std::string& APassword, TServerKind AKind) {
  if (AKind == skMySQL) return MySQLWithPassword(AConnInfo, APassword);
  if (APassword.empty()) return AConnInfo;
  TOptions Options;
  // A string that does not parse fails the same way at the connection, without the password.
  if (!Parse(AConnInfo, Options)) return AConnInfo;
  std::string Out;
  // An old password is left out, so that the one appended below is the only one.
  for (const PQconninfoOption* O = Options.List; O->keyword; ++O)
    if (O->val && std::strcmp(O->keyword, "password") != 0) AppendOption(Out, O->keyword, O->val);
  AppendOption(Out, "password", APassword.c_str());
  return Out;
}

}  // namespace quarnel
