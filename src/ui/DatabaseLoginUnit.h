// The password of a PostgreSQL or MariaDB/MySQL connection never reaches the settings file in the
// clear: the window keeps the connection string without it, and the password in the desktop's
// secret store (the freedesktop Secret Service or KWallet, through QtKeychain). Without one the
// password comes from ~/.pgpass or PGPASSWORD (libpq), MYSQL_PWD or ~/.my.cnf (MariaDB).
#pragma once

#include <QString>
#include <memory>
#include <string>

namespace quarnel {

// The desktop's secret store, one replaceable instance, so that tests keep secrets in memory.
class TSecretStore {
 public:
  virtual ~TSecretStore() = default;
  // True with Value when Key has a secret; false with an empty Error when it has none, with the
  // store's reason when the store could not be asked.
  virtual bool Read(const QString& Key, QString& Value, QString& Error) = 0;
  virtual bool Write(const QString& Key, const QString& Value, QString& Error) = 0;
  // True also when Key had no secret.
  virtual bool Remove(const QString& Key, QString& Error) = 0;
};

// The store in use: the desktop's, unless one was set. SetSecretStore(nullptr) brings the
// desktop's back; the previous one is returned.
TSecretStore& SecretStore();
std::unique_ptr<TSecretStore> SetSecretStore(std::unique_ptr<TSecretStore> AStore);

// The servers whose connection strings the window keeps.
enum TServerKind : int { skPostgres, skMySQL };

// The name under which the password of a connection is kept.
QString PasswordKey(const std::string& AConnInfo, TServerKind AKind = skPostgres);

// Takes the password out of a connection string (libpq's key=value pairs or URI, MariaDB's
// key=value pairs): Password gets it and the result is the string without it (as key=value
// pairs); a string without a password comes back as it was. False when the string cannot be read:
// then nothing of it may be kept.
bool SplitPassword(const std::string& AConnInfo, std::string& AWithout, std::string& APassword,
                   TServerKind AKind = skPostgres);
// AConnInfo with APassword added (as key=value pairs); unchanged for an empty password.
std::string WithPassword(const std::string& AConnInfo, const std::string& APassword, TServerKind AKind = skPostgres);

}  // namespace quarnel
