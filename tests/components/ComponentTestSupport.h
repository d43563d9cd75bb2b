// Helpers of the component tests: a private temporary folder per test, files written and read
// through the standard library (not through the engine), archives written by Python's zipfile
// as an independent writer, and a meter that records what it is shown.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "components/SvBrowse.h"
#include "platform/Text.h"
#include "support/TempFolder.h"
#include "support/TestData.h"
#include "support/Tools.h"

namespace component_test {

namespace fs = std::filesystem;

class TempFolder {
 public:
  fs::path Host(const std::string& rel = "") const { return rel.empty() ? FPath : FPath / rel; }
  // Engine form ("\" separators) of the folder or of `rel` inside it (either separator in `rel`).
  std::u16string Engine(const std::string& rel = "") const { return FFolder.Engine(rel); }
  void File(const std::string& rel, const std::string& content = "") const {
    fs::create_directories(Host(rel).parent_path());
    std::ofstream(Host(rel), std::ios::binary) << content;
  }
  void Dir(const std::string& rel) const { fs::create_directories(Host(rel)); }

 private:
  test_support::TempFolder FFolder{"sv_components_"};
  fs::path FPath{FFolder.Host()};
};

using test_support::ReadAll;

inline int Shell(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline bool HavePython() { return test_support::HaveTool("python3"); }

// A ZIP archive written by Python's zipfile holding `count` small members m0.txt, m1.txt, ...
inline void PythonZip(const fs::path& out, int count) {
  const std::string cmd =
      "python3 -c \"import zipfile,sys\n"
      "with zipfile.ZipFile(sys.argv[1],'w',zipfile.ZIP_DEFLATED) as z:\n"
      "  for i in range(int(sys.argv[2])): z.writestr('m%d.txt'%i,'x'*i)\" '" +
      out.string() + "' " + std::to_string(count);
  ASSERT_EQ(Shell(cmd), 0) << cmd;
}

// Records every call a component makes on it.
class TRecordingMeter : public ISvProgressMeter {
 public:
  void ShowProgress(uint8_t percentage) override { Shown.push_back(percentage); }
  void ResetMeter() override { ++Resets; }
  std::vector<uint8_t> Shown;
  int Resets = 0;
};

}  // namespace component_test
