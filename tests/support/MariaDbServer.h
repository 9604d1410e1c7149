// A throwaway MariaDB server for tests: mariadb-install-db and mariadbd in a temporary folder,
// reached only through a Unix socket in that folder (no network), with one user who logs in by
// password. A fixture's SetUp takes the program's one server with QUARNEL_USE_MARIADB, which skips
// the test, saying why, when the server is not installed, and fails it when it is there but does
// not start.
#pragma once

#include <fcntl.h>
#include <mysql.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace quarnel::testing {

class TMariaDbServer {
 public:
  static constexpr const char* User = "quarnel";
  static constexpr const char* Password = "pw-for-mariadb-tests";

  TMariaDbServer() = default;
  TMariaDbServer(const TMariaDbServer&) = delete;
  TMariaDbServer& operator=(const TMariaDbServer&) = delete;
  ~TMariaDbServer() { Stop(); }

  // mariadbd and mariadb-install-db, or empty paths: QUARNEL_MARIADB_BINDIR, then Debian's places.
  static bool FindBinaries(std::filesystem::path& Server, std::filesystem::path& Install) {
    namespace fs = std::filesystem;
    std::vector<fs::path> Dirs;
    if (const char* Env = std::getenv("QUARNEL_MARIADB_BINDIR")) Dirs.emplace_back(Env);
    Dirs.insert(Dirs.end(), {"/usr/sbin", "/usr/bin", "/usr/local/sbin", "/usr/local/bin"});
    Server.clear();
    Install.clear();
    for (const fs::path& D : Dirs) {
      if (Server.empty() && fs::exists(D / "mariadbd")) Server = D / "mariadbd";
      if (Install.empty() && fs::exists(D / "mariadb-install-db")) Install = D / "mariadb-install-db";
    }
    return !Server.empty() && !Install.empty();
  }

  // Creates the data folder, starts the server and makes the user; false with Error set (the log
  // included) when that fails.
  bool Start(std::string& Error) {
    namespace fs = std::filesystem;
    if (!FindBinaries(FServer, FInstall)) {
      Error = "the MariaDB server (mariadbd, mariadb-install-db) is not installed";
      return false;
    }
    char Template[] = "/tmp/quarnel-mariadb-XXXXXX";
    if (!mkdtemp(Template)) {
      Error = "cannot create a temporary folder";
      return false;
    }
    FDir = Template;
    chmod(FDir.c_str(), 0755);
    const std::string Data = (FDir / "data").string();
    // Small logs and pool, nothing flushed at each commit: quick to make, quick to fill.
    const std::vector<std::string> Tuning = {"--innodb-buffer-pool-size=64M", "--innodb-log-file-size=8M",
                                             "--innodb-flush-log-at-trx-commit=0", "--innodb-doublewrite=0",
                                             "--skip-log-bin"};
    std::vector<std::string> Install = {FInstall.string(), "--no-defaults", "--datadir=" + Data,
                                        "--auth-root-authentication-method=socket", "--skip-test-db"};
    if (geteuid() == 0) Install.push_back("--user=root");
    Install.insert(Install.end(), Tuning.begin(), Tuning.end());
    if (Run(Install, (FDir / "install.log").string()) != 0) {
      Error = "mariadb-install-db failed:\n" + ReadLog("install.log");
      return false;
    }
    std::vector<std::string> Server = {FServer.string(), "--no-defaults", "--datadir=" + Data,
                                       "--socket=" + Socket(), "--skip-networking",
                                       "--pid-file=" + (FDir / "pid").string(), "--log-error=" + (FDir / "log").string(),
                                       "--character-set-server=utf8mb4", "--collation-server=utf8mb4_unicode_ci",
                                       "--local-infile=1"};
    if (geteuid() == 0) Server.push_back("--user=root");
    Server.insert(Server.end(), Tuning.begin(), Tuning.end());
    FPid = Spawn(Server, (FDir / "server.out").string());
    if (FPid <= 0) {
      Error = "cannot start mariadbd";
      return false;
    }
    // Up when the root user gets in through the socket.
    MYSQL* Root = nullptr;
    for (int Try = 0; Try < 600 && !Root; ++Try) {
      int Status = 0;
      if (waitpid(FPid, &Status, WNOHANG) == FPid) {
        FPid = 0;
        Error = "the server stopped:\n" + ReadLog("log");
        return false;
      }
      Root = mysql_init(nullptr);
      if (!mysql_real_connect(Root, nullptr, "root", nullptr, nullptr, 0, Socket().c_str(), 0)) {
        mysql_close(Root);
        Root = nullptr;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    }
    if (!Root) {
      Error = "the server did not start within 30 s:\n" + ReadLog("log");
      return false;
    }
    const std::string Make = std::string("CREATE USER '") + User + "'@'localhost' IDENTIFIED BY '" + Password +
                             "'; GRANT ALL ON *.* TO '" + User + "'@'localhost'";
    bool Made = true;
    for (const std::string& SQL : {Make.substr(0, Make.find(';')), Make.substr(Make.find(';') + 2)})
      Made = Made && mysql_query(Root, SQL.c_str()) == 0;
    if (!Made) Error = std::string("cannot make the test user: ") + mysql_error(Root);
    mysql_close(Root);
    return Made;
  }

  void Stop() {
    if (FPid > 0) {
      // No clean shutdown is needed: the folder goes with it.
      kill(FPid, SIGKILL);
      int Status = 0;
      while (waitpid(FPid, &Status, 0) < 0 && errno == EINTR) {
      }
      FPid = 0;
    }
    if (!FDir.empty()) {
      std::error_code Ec;
      std::filesystem::remove_all(FDir, Ec);
      FDir.clear();
    }
  }

  std::string Socket() const { return (FDir / "sock").string(); }
  // The connection string of quarnel-cli for Database (none: no default database), password
  // included unless told otherwise.
  std::string ConnInfo(const std::string& Database = "", bool WithPassword = true) const {
    std::string S = "socket=" + Socket() + " user=" + User;
    if (WithPassword) S += std::string(" password=") + Password;
    if (!Database.empty()) S += " database=" + Database;
    return S;
  }
  const std::filesystem::path& Dir() const { return FDir; }

  // The test program's server, started at the first call and stopped when the program ends;
  // nullptr with the reason in Why when there is none.
  static TMariaDbServer* Shared(std::string& Why) {
    static std::unique_ptr<TMariaDbServer> Server;
    static std::string Error;
    static bool Tried = false;
    if (!Tried) {
      Tried = true;
      Server = std::make_unique<TMariaDbServer>();
      if (!Server->Start(Error)) Server.reset();
    }
    Why = Error;
    return Server.get();
  }
  static bool Installed() {
    std::filesystem::path S, I;
    return FindBinaries(S, I);
  }

 private:
  std::filesystem::path FServer, FInstall, FDir;
  pid_t FPid = 0;

  std::string ReadLog(const char* Name) const {
    std::ifstream F(FDir / Name);
    std::stringstream S;
    S << F.rdbuf();
    return S.str();
  }

  // Starts Argv with stdout and stderr to LogFile; its process id.
  pid_t Spawn(const std::vector<std::string>& Argv, const std::string& LogFile) const {
    std::vector<char*> CArgv;
    for (const std::string& A : Argv) CArgv.push_back(const_cast<char*>(A.c_str()));
    CArgv.push_back(nullptr);
    const pid_t Pid = fork();
    if (Pid != 0) return Pid;
    const int Fd = open(LogFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (Fd >= 0) {
      dup2(Fd, 1);
      dup2(Fd, 2);
    }
    const int Null = open("/dev/null", O_RDONLY);
    if (Null >= 0) dup2(Null, 0);
    if (chdir(FDir.c_str()) != 0) _exit(126);
    execv(CArgv[0], CArgv.data());
    _exit(127);
  }

  int Run(const std::vector<std::string>& Argv, const std::string& LogFile) const {
    const pid_t Pid = Spawn(Argv, LogFile);
    if (Pid < 0) return -1;
    int Status = 0;
    while (waitpid(Pid, &Status, 0) < 0)
      if (errno != EINTR) return -1;
    return WIFEXITED(Status) ? WEXITSTATUS(Status) : 128;
  }
};

// A statement's first value, or "" (a NULL too); Error is set when the server refuses it.
inline std::string MariaDbValue(MYSQL* Db, const std::string& SQL, std::string* Error = nullptr) {
  if (mysql_real_query(Db, SQL.data(), SQL.size()) != 0) {
    if (Error) *Error = mysql_error(Db);
    else ADD_FAILURE() << SQL << ": " << mysql_error(Db);
    return "";
  }
  MYSQL_RES* R = mysql_store_result(Db);
  std::string V;
  if (R) {
    if (MYSQL_ROW Row = mysql_fetch_row(R); Row && Row[0]) V = Row[0];
    mysql_free_result(R);
  }
  return V;
}

// A connection to the server as its test user (Database: the default database, or none).
inline MYSQL* MariaDbConnect(const TMariaDbServer& Server, const std::string& Database = "") {
  MYSQL* Db = mysql_init(nullptr);
  mysql_optionsv(Db, MYSQL_SET_CHARSET_NAME, "utf8mb4");
  if (!mysql_real_connect(Db, nullptr, TMariaDbServer::User, TMariaDbServer::Password,
                          Database.empty() ? nullptr : Database.c_str(), 0, Server.Socket().c_str(),
                          CLIENT_MULTI_STATEMENTS)) {
    ADD_FAILURE() << "cannot connect to the test server: " << mysql_error(Db);
    mysql_close(Db);
    return nullptr;
  }
  mysql_query(Db, "SET SESSION time_zone = '+00:00'");
  return Db;
}

// Runs a script of several statements (a fixture); false with Error set at the first that fails.
inline bool MariaDbScript(MYSQL* Db, const std::string& Script, std::string& Error) {
  if (mysql_real_query(Db, Script.data(), Script.size()) != 0) {
    Error = mysql_error(Db);
    return false;
  }
  do {
    mysql_free_result(mysql_store_result(Db));
  } while (mysql_next_result(Db) == 0);
  if (mysql_errno(Db) != 0) {
    Error = mysql_error(Db);
    return false;
  }
  return true;
}

}  // namespace quarnel::testing

// In a fixture's SetUp: Var := the shared server, or the test is skipped (no server installed) or
// failed (it is there and did not start).
#define QUARNEL_USE_MARIADB(Var)                                                                            \
  do {                                                                                                      \
    std::string Why_;                                                                                       \
    Var = ::quarnel::testing::TMariaDbServer::Shared(Why_);                                                 \
    if (!Var && !::quarnel::testing::TMariaDbServer::Installed())                                           \
      GTEST_SKIP() << "MariaDB is not tested: " << Why_ << " (scripts/setup installs Debian's mariadb-server)"; \
    ASSERT_TRUE(Var) << "the throwaway MariaDB server did not start: " << Why_;                              \
  } while (0)
