// A private temporary folder per test, filled through std::filesystem, so the window's model is
// checked against the real file system.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "platform/Text.h"

class TTempFolder {
 public:
  TTempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "sorvane-app-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    FPath = pattern;
  }
  ~TTempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(FPath, ignored);
  }
  TTempFolder(const TTempFolder&) = delete;
  TTempFolder& operator=(const TTempFolder&) = delete;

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
  std::filesystem::path FPath;
};
