// A throwaway PostgreSQL cluster for tests: initdb and pg_ctl in a temporary folder, reached
// only through a Unix socket in that folder, with password authentication for the one user.
// When the tests run as root, the server runs as the unprivileged "postgres" user (or "nobody"),
// as PostgreSQL demands. A fixture's SetUp takes the program's one cluster with
// QUARNEL_USE_POSTGRES, which skips the test, saying why, when the server binaries are missing,
// and fails it when they are there but the cluster does not start.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace quarnel::testing {

class TPostgresCluster {
 public:
  static constexpr const char* User = "quarnel";
  static constexpr const char* Password = "pw-for-tests";

  TPostgresCluster() = default;
  TPostgresCluster(const TPostgresCluster&) = delete;
  TPostgresCluster& operator=(const TPostgresCluster&) = delete;
  ~TPostgresCluster() { Stop(); }

  // The folder of initdb, pg_ctl and postgres, or empty: QUARNEL_PG_BINDIR, then Debian's
  // /usr/lib/postgresql/<newest>/bin, then the PATH.
  static std::filesystem::path FindBinDir() {
    namespace fs = std::filesystem;
    const auto Complete = [](const fs::path& D) {
      return !D.empty() && fs::exists(D / "initdb") && fs::exists(D / "pg_ctl") && fs::exists(D / "postgres");
    };
    if (const char* Env = std::getenv("QUARNEL_PG_BINDIR"); Env && Complete(Env)) return Env;
    std::error_code Ec;
    fs::path Best;
    int BestVersion = -1;
    for (const auto& E : fs::directory_iterator("/usr/lib/postgresql", Ec)) {
      const int Version = std::atoi(E.path().filename().c_str());
      if (Version > BestVersion && Complete(E.path() / "bin")) {
        BestVersion = Version;
        Best = E.path() / "bin";
      }
    }
    if (!Best.empty()) return Best;
    if (const char* Path = std::getenv("PATH")) {
      std::stringstream S(Path);
      std::string Dir;
      while (std::getline(S, Dir, ':'))
        if (Complete(Dir)) return fs::canonical(fs::path(Dir) / "initdb", Ec).parent_path();
    }
    return {};
  }

  // Creates and starts the cluster; false with Error set when that fails (the log included).
  // BinDir empty: FindBinDir(). Fsync off makes the tests quicker; benchmarks keep it.
  bool Start(std::string& Error, bool Fsync = false) {
    namespace fs = std::filesystem;
    FBinDir = FindBinDir();
    if (FBinDir.empty()) {
      Error = "the PostgreSQL server binaries (initdb, pg_ctl, postgres) are not installed";
      return false;
    }
    char Template[] = "/tmp/quarnel-pg-XXXXXX";
    if (!mkdtemp(Template)) {
      Error = "cannot create a temporary folder";
      return false;
    }
    FDir = Template;
    if (!FindServerUser(Error)) return false;
    {
      std::ofstream Pw(FDir / "pw");
      Pw << Password << "\n";
    }
    if (geteuid() == 0) {
      for (const fs::path& P : {FDir, FDir / "pw"})
        if (chown(P.c_str(), FUid, FGid) != 0) {
          Error = "cannot hand the cluster's folder to the server's user";
          return false;
        }
    }
    const std::string Data = (FDir / "data").string(), Log = (FDir / "log").string();
    if (RunAsServerUser({(FBinDir / "initdb").string(), "-D", Data, "-U", User, "--pwfile=" + (FDir / "pw").string(),
                         "-A", "scram-sha-256", "-E", "UTF8", "--locale=C", "--no-sync"},
                        Log) != 0) {
      Error = "initdb failed:\n" + ReadLog();
      return false;
    }
    std::string Options = "-c listen_addresses='' -k " + FDir.string() + " -p " + std::to_string(Port);
    if (!Fsync) Options += " -c fsync=off -c synchronous_commit=off -c full_page_writes=off";
    if (RunAsServerUser({(FBinDir / "pg_ctl").string(), "-D", Data, "-l", Log, "-w", "-t", "60", "-o", Options, "start"},
                        Log + ".ctl") != 0) {
      Error = "the server did not start:\n" + ReadLog();
      return false;
    }
    FRunning = true;
    return true;
  }

  void Stop() {
    namespace fs = std::filesystem;
    if (FRunning)
      RunAsServerUser({(FBinDir / "pg_ctl").string(), "-D", (FDir / "data").string(), "-m", "immediate", "-w", "stop"},
                      (FDir / "log.ctl").string());
    FRunning = false;
    if (!FDir.empty()) {
      std::error_code Ec;
      fs::remove_all(FDir, Ec);
      FDir.clear();
    }
  }

  // A libpq connection string for the database "postgres" (or DbName).
  std::string ConnInfo(const std::string& DbName = "postgres") const {
    return "host=" + FDir.string() + " port=" + std::to_string(Port) + " user=" + User + " password=" + Password +
           " dbname=" + DbName + " connect_timeout=10";
  }
  const std::filesystem::path& Dir() const { return FDir; }
  const std::filesystem::path& BinDir() const { return FBinDir; }
  static constexpr int Port = 5432;  // the socket is in the cluster's own folder: no clash

  // The test program's cluster, started at the first call and stopped when the program ends;
  // nullptr with the reason in Why when there is none.
  static TPostgresCluster* Shared(std::string& Why) {
    static std::unique_ptr<TPostgresCluster> Cluster;
    static std::string Error;
    static bool Tried = false;
    if (!Tried) {
      Tried = true;
      Cluster = std::make_unique<TPostgresCluster>();
      if (!Cluster->Start(Error)) Cluster.reset();
    }
    Why = Error;
    return Cluster.get();
  }

 private:
  std::filesystem::path FBinDir, FDir;
  uid_t FUid = 0;
  gid_t FGid = 0;
  bool FRunning = false;

  bool FindServerUser(std::string& Error) {
    FUid = geteuid();
    FGid = getegid();
    if (FUid != 0) return true;
    for (const char* Name : {"postgres", "nobody"})
      if (const passwd* Pw = getpwnam(Name)) {
        FUid = Pw->pw_uid;
        FGid = Pw->pw_gid;
        return true;
      }
    Error = "running as root, and neither the user postgres nor nobody exists to run the server";
    return false;
  }

  std::string ReadLog() const {
    std::stringstream S;
    for (const char* Name : {"log", "log.ctl"}) {
      std::ifstream F(FDir / Name);
      S << F.rdbuf();
    }
    return S.str();
  }

  // Runs Argv with stdout and stderr appended to LogFile, as the server's user; its exit code.
  int RunAsServerUser(const std::vector<std::string>& Argv, const std::string& LogFile) const {
    // Everything the child needs is made before the fork: it only makes system calls.
    std::vector<char*> CArgv;
    for (const std::string& A : Argv) CArgv.push_back(const_cast<char*>(A.c_str()));
    CArgv.push_back(nullptr);
    const pid_t Pid = fork();
    if (Pid < 0) return -1;
    if (Pid == 0) {
      const int Fd = open(LogFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      if (Fd >= 0) {
        dup2(Fd, 1);
        dup2(Fd, 2);
      }
      const int Null = open("/dev/null", O_RDONLY);
      if (Null >= 0) dup2(Null, 0);
      if (geteuid() == 0) {
        if (Fd >= 0 && fchown(Fd, FUid, FGid) != 0) _exit(126);
        if (setgroups(0, nullptr) != 0 || setgid(FGid) != 0 || setuid(FUid) != 0) _exit(126);
      }
      if (chdir(FDir.c_str()) != 0) _exit(126);
      execv(CArgv[0], CArgv.data());
      _exit(127);
    }
    int Status = 0;
    while (waitpid(Pid, &Status, 0) < 0)
      if (errno != EINTR) return -1;
    return WIFEXITED(Status) ? WEXITSTATUS(Status) : 128;
  }
};

}  // namespace quarnel::testing

// In a fixture's SetUp: Var := the shared cluster, or the test is skipped (no server binaries)
// or failed (they are there, the cluster did not start).
#define QUARNEL_USE_POSTGRES(Var)                                                                         \
  do {                                                                                                    \
    std::string Why_;                                                                                     \
    Var = ::quarnel::testing::TPostgresCluster::Shared(Why_);                                             \
    if (!Var && ::quarnel::testing::TPostgresCluster::FindBinDir().empty())                               \
      GTEST_SKIP() << "PostgreSQL is not tested: " << Why_ << " (scripts/setup installs Debian's postgresql)"; \
    ASSERT_TRUE(Var) << "the throwaway PostgreSQL cluster did not start: " << Why_;                      \
  } while (0)
