// A private temporary folder per test (the shared one), filled through std::filesystem, so the
// window's model is checked against the real file system.
#pragma once

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "platform/Text.h"
#include "support/TempFolder.h"

class TTempFolder {
 public:
  // Host path of the folder or of `relative` inside it, as UTF-8 and as the model's UTF-16.
  std::string Path(const std::string& relative = "") const {
    return relative.empty() ? FPath.string() : (FPath / relative).string();
  }
  std::u16string Host(const std::string& relative = "") const { return Utf8ToU16(Path(relative)); }

  void File(const std::string& relative, const std::string& content = "data") const {
    std::filesystem::create_directories((FPath / relative).parent_path());
    std::ofstream out(FPath / relative, std::ios::binary);
    out << content;
    if (!out) throw std::runtime_error("cannot write " + relative);
  }
  void Dir(const std::string& relative) const {
    std::filesystem::create_directories(FPath / relative);
  }
  bool Exists(const std::string& relative) const {
    return std::filesystem::exists(FPath / relative);
  }

 private:
  test_support::TempFolder FFolder{"sorvane-app-"};
  std::filesystem::path FPath{FFolder.Host()};
};
