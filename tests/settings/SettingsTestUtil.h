// Helpers shared by the settings tests: a scratch folder and environment variables restored
// when a test ends.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "platform/UnicodeString.h"

namespace quarnel::testing_util {

inline std::string ReadBytes(const std::string& Path) {
  std::ifstream F(Path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(F), {});
}

inline void WriteBytes(const std::string& Path, const std::string& Bytes) {
  std::ofstream F(Path, std::ios::binary | std::ios::trunc);
  F << Bytes;
}

// A fresh folder under the test temp folder, removed (permissions restored first) at the end.
class TScratchDir {
 public:
  TScratchDir() {
    const auto* Info = ::testing::UnitTest::GetInstance()->current_test_info();
    FPath = std::filesystem::path(::testing::TempDir()) /
            ("quarnel_" + std::string(Info->test_suite_name()) + "_" + Info->name() + "_" + std::to_string(::getpid()));
    std::filesystem::remove_all(FPath);
    std::filesystem::create_directories(FPath);
  }
  ~TScratchDir() {
    std::error_code Ec;
    for (auto It = std::filesystem::recursive_directory_iterator(FPath, Ec);
         It != std::filesystem::recursive_directory_iterator(); It.increment(Ec))
      if (It->is_directory(Ec)) ::chmod(It->path().c_str(), 0700);
    ::chmod(FPath.c_str(), 0700);
    std::filesystem::remove_all(FPath, Ec);
  }
  std::string Str(const std::string& Sub = "") const { return Sub.empty() ? FPath.string() : (FPath / Sub).string(); }
  UnicodeString U(const std::string& Sub = "") const { return Utf8ToUtf16(Str(Sub)); }

 private:
  std::filesystem::path FPath;
};

// Sets (or unsets, with nullopt) an environment variable until the end of the scope.
class TEnvVar {
 public:
  TEnvVar(const char* Name, const std::optional<std::string>& Value) : FName(Name) {
    if (const char* Old = std::getenv(Name)) FOld = Old;
    if (Value)
      ::setenv(Name, Value->c_str(), 1);
    else
      ::unsetenv(Name);
  }
  ~TEnvVar() {
    if (FOld)
      ::setenv(FName.c_str(), FOld->c_str(), 1);
    else
      ::unsetenv(FName.c_str());
  }

 private:
  std::string FName;
  std::optional<std::string> FOld;
};

}  // namespace quarnel::testing_util
