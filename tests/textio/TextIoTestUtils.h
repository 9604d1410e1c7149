// Helpers shared by the text file tests: a scratch folder and byte-level file access.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/Streams.h"
#include "platform/UnicodeString.h"

namespace quarnel::testing {

// A fresh folder under the system's temporary folder, removed with everything in it afterwards.
class TScratchDir {
 public:
  TScratchDir() {
    std::string Templ = (std::filesystem::temp_directory_path() / "quarnel-textio-XXXXXX").string();
    if (::mkdtemp(Templ.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    FPath = Templ;
  }
  ~TScratchDir() {
    std::error_code Ec;
    std::filesystem::remove_all(FPath, Ec);
  }
  std::string Path(const std::string& Name) const { return (FPath / Name).string(); }
  UnicodeString UPath(const std::string& Name) const { return Utf8ToUtf16(Path(Name)); }

 private:
  std::filesystem::path FPath;
};

inline std::string ReadBytes(const std::string& Path) {
  std::ifstream In(Path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::string& Path, const std::string& Bytes) {
  std::ofstream Out(Path, std::ios::binary | std::ios::trunc);
  Out << Bytes;
}

inline std::string StreamBytes(const TMemoryStream& S) { return std::string(S.Data().begin(), S.Data().end()); }

inline void SetBytes(TMemoryStream& S, const std::string& Bytes) {
  S.Clear();
  S.Write(Bytes.data(), static_cast<int64_t>(Bytes.size()));
  S.SetPosition(0);
}

}  // namespace quarnel::testing
