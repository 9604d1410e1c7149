// Runs the built quarnel-cli (QUARNEL_CLI) as a process and collects its stdout, stderr and exit
// code; a fixture gives each test a temporary folder for the settings and the files it makes.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <poll.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace quarnel::testing {

struct TCliResult {
  int Exit = -1;  // the exit code, or 128 + the signal that ended it
  std::string Out, Err;
};

// Runs Argv[0] with the arguments that follow; HOME and XDG_CONFIG_HOME are left out of the
// environment unless Env names them. OnOutput runs whenever stdout grew, with the child's pid
// and everything read so far; OnStart once the child runs.
inline TCliResult RunProcess(std::vector<std::string> Argv, const std::vector<std::string>& Env = {},
                             const std::function<void(pid_t, const std::string&)>& OnOutput = {},
                             const std::function<void(pid_t)>& OnStart = {}) {
  int OutPipe[2], ErrPipe[2];
  EXPECT_EQ(pipe(OutPipe), 0);
  EXPECT_EQ(pipe(ErrPipe), 0);
  posix_spawn_file_actions_t Actions;
  posix_spawn_file_actions_init(&Actions);
  posix_spawn_file_actions_adddup2(&Actions, OutPipe[1], 1);
  posix_spawn_file_actions_adddup2(&Actions, ErrPipe[1], 2);
  posix_spawn_file_actions_addclose(&Actions, OutPipe[0]);
  posix_spawn_file_actions_addclose(&Actions, ErrPipe[0]);
  posix_spawn_file_actions_addopen(&Actions, 0, "/dev/null", O_RDONLY, 0);

  std::vector<char*> CArgv;
  for (auto& A : Argv) CArgv.push_back(A.data());
  CArgv.push_back(nullptr);
  std::vector<std::string> EnvStrings;
  for (char** E = environ; *E; ++E) {
    const std::string S = *E;
    if (S.rfind("XDG_CONFIG_HOME=", 0) == 0 || S.rfind("HOME=", 0) == 0) continue;
    EnvStrings.push_back(S);
  }
  EnvStrings.insert(EnvStrings.end(), Env.begin(), Env.end());
  std::vector<char*> CEnv;
  for (auto& E : EnvStrings) CEnv.push_back(E.data());
  CEnv.push_back(nullptr);

  pid_t Pid = 0;
  const int Spawned = posix_spawn(&Pid, CArgv[0], &Actions, nullptr, CArgv.data(), CEnv.data());
  posix_spawn_file_actions_destroy(&Actions);
  close(OutPipe[1]);
  close(ErrPipe[1]);
  TCliResult R;
  if (Spawned != 0) {
    ADD_FAILURE() << "cannot start " << CArgv[0];
    close(OutPipe[0]);
    close(ErrPipe[0]);
    return R;
  }
  if (OnStart) OnStart(Pid);
  pollfd Fds[2] = {{OutPipe[0], POLLIN, 0}, {ErrPipe[0], POLLIN, 0}};
  int Open = 2;
  std::vector<char> Buffer(65536);
  while (Open > 0) {
    if (poll(Fds, 2, -1) < 0) break;
    for (int I = 0; I < 2; ++I) {
      if (Fds[I].fd < 0 || !(Fds[I].revents & (POLLIN | POLLHUP))) continue;
      const ssize_t N = read(Fds[I].fd, Buffer.data(), Buffer.size());
      if (N <= 0) {
        close(Fds[I].fd);
        Fds[I].fd = -1;
        --Open;
        continue;
      }
      (I == 0 ? R.Out : R.Err).append(Buffer.data(), static_cast<size_t>(N));
      if (I == 0 && OnOutput) OnOutput(Pid, R.Out);
    }
  }
  int Status = 0;
  waitpid(Pid, &Status, 0);
  R.Exit = WIFEXITED(Status) ? WEXITSTATUS(Status) : 128 + WTERMSIG(Status);
  return R;
}

inline std::string ReadWholeFile(const std::filesystem::path& P) {
  std::ifstream F(P, std::ios::binary);
  std::stringstream S;
  S << F.rdbuf();
  return S.str();
}

// A temporary folder per test for the settings file and the outputs; HOME and XDG_CONFIG_HOME
// point into it, so nothing of the user's is read or written.
class TCliTest : public ::testing::Test {
 protected:
  std::filesystem::path Dir;

  TCliTest() {
    char Template[] = "/tmp/quarnel-cli-XXXXXX";
    Dir = mkdtemp(Template);
  }
  ~TCliTest() override { std::filesystem::remove_all(Dir); }

  TCliResult Run(std::vector<std::string> Args, const std::function<void(pid_t, const std::string&)>& OnOutput = {},
                 const std::function<void(pid_t)>& OnStart = {}) {
    Args.insert(Args.begin(), {QUARNEL_CLI, "-settingsdir", Dir.string()});
    return RunProcess(Args, {"HOME=" + Dir.string(), "XDG_CONFIG_HOME=" + (Dir / "config").string()}, OnOutput,
                      OnStart);
  }
  std::string Path(const char* Name) const { return (Dir / Name).string(); }

  // Runs quarnel-cli with Args on a run too long to end by itself, and sends Signal (Ctrl+C by
  // default) once Ready says the run is under way; the result.
  TCliResult Interrupted(const std::vector<std::string>& Args, const std::function<bool()>& Ready,
                         int Signal = SIGINT) {
    std::thread Watcher;
    std::atomic<bool> Done{false};
    const TCliResult R = Run(Args, {}, [&](pid_t Pid) {
      Watcher = std::thread([&Done, &Ready, Pid, Signal] {
        const auto Deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (!Done && !Ready() && std::chrono::steady_clock::now() < Deadline)
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
        kill(Pid, Done ? 0 : Signal);
      });
    });
    Done = true;
    if (Watcher.joinable()) Watcher.join();
    return R;
  }
};

}  // namespace quarnel::testing
