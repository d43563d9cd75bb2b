// Helpers of the command-line tests: running sorvane-zip as a child process with chosen
// arguments, environment, standard input and folder, and running the peer tools (Info-ZIP,
// 7-Zip, Python's zipfile, bsdtar) as oracles; a private temporary folder per test.
#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "support/FileFixtures.h"
#include "support/TempFolder.h"
#include "support/TestData.h"
#include "support/Tools.h"

namespace cli_test {

namespace fs = std::filesystem;

inline const std::string& SorvaneBinary() {
  static const std::string path = std::string(SORVANE_BINARY_DIR) + "/src/cli/sorvane-zip";
  return path;
}

struct TRunResult {
  int Status = -1;  // exit status, or -1 when the child did not exit normally
  std::string Out;
  std::string Err;
};

struct TRunOptions {
  std::map<std::string, std::optional<std::string>> Env;  // nullopt: unset the variable
  std::string Input;                                      // written to standard input
  std::string Folder;                                     // working folder ("" = unchanged)
};

// Runs `program` with `args` and collects its output and exit status.
inline TRunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                             const TRunOptions& options = {}) {
  int in[2], out[2], err[2];
  if (::pipe(in) != 0 || ::pipe(out) != 0 || ::pipe(err) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) ::close(fd);
    if (!options.Folder.empty() && ::chdir(options.Folder.c_str()) != 0) ::_exit(127);
    for (const auto& [name, value] : options.Env) {
      if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
      else
        ::unsetenv(name.c_str());
    }
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execvp(program.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  // The input is small: it fits the pipe, so writing it all first cannot block for long.
  size_t written = 0;
  while (written < options.Input.size()) {
    const ssize_t n =
        ::write(in[1], options.Input.data() + written, options.Input.size() - written);
    if (n <= 0) break;
    written += static_cast<size_t>(n);
  }
  ::close(in[1]);
  TRunResult result;
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.Out, &result.Err};
  int open = 2;
  while (open > 0) {
    if (::poll(fds, 2, -1) < 0) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[65536];
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<size_t>(n));
      } else {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  result.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

inline TRunResult RunSorvane(const std::vector<std::string>& args,
                             const TRunOptions& options = {}) {
  return RunProgram(SorvaneBinary(), args, options);
}

// Runs sorvane-zip so that file permissions apply: directly for a normal user; as root, as the
// unprivileged user through setpriv, from a copy of the program in `shared` (the build folder
// may lie inside a folder that user cannot enter). Nothing when root cannot arrange that (no
// setpriv, or /tmp closed to others): the caller skips.
inline std::optional<TRunResult> RunSorvaneUnprivileged(
    const std::vector<std::string>& args, const test_support::SharedTempFolder& shared,
    TRunOptions options = {}) {
  if (!test_support::RunningAsRoot()) return RunSorvane(args, options);
  if (!test_support::FindTool({"setpriv"}) || !shared.Reachable()) return std::nullopt;
  const std::string copy = shared.Host("sorvane-zip");
  if (!fs::exists(copy)) {
    fs::copy_file(SorvaneBinary(), copy);
    ::chmod(copy.c_str(), 0755);
  }
  options.Env["TMPDIR"] = shared.Host();
  std::vector<std::string> all{"--reuid=" + std::to_string(test_support::kUnprivilegedId),
                               "--regid=" + std::to_string(test_support::kUnprivilegedId),
                               "--clear-groups", copy};
  all.insert(all.end(), args.begin(), args.end());
  return RunProgram("setpriv", all, options);
}

// Python's zipfile as an oracle (see zip_oracle.py).
inline const std::string& Oracle() {
  static const std::string path = std::string(SORVANE_SOURCE_DIR) + "/tests/cli/zip_oracle.py";
  return path;
}

// Bytes Deflate cannot shrink, reproducible from the seed.
inline std::string RandomBytes(size_t n, uint32_t seed) {
  return test_support::RandomBytes<std::string>(n, seed);
}

// Text-like bytes that compress well.
inline std::string TextBytes(size_t n, uint32_t seed) {
  static const char* const kWords[] = {"archive ", "deflate ", "folder ", "header ", "zip ",
                                       "item\n",   "page ",    "swap ",   "cipher ", "name "};
  std::mt19937 g(seed);
  std::string s;
  s.reserve(n + 16);
  while (s.size() < n) s += kWords[g() % 10];
  s.resize(n);
  return s;
}

using test_support::FindTool;

// 7-Zip: Debian's 7zip package installs 7zz; older setups have 7z.
inline std::optional<std::string> SevenZip() { return FindTool({"7zz", "7z"}); }

class TempFolder {
 public:
  std::string Path(const std::string& rel = "") const {
    return rel.empty() ? FPath.string() : (FPath / rel).string();
  }
  void File(const std::string& rel, const std::string& content = "") const {
    fs::create_directories((FPath / rel).parent_path());
    std::ofstream(FPath / rel, std::ios::binary) << content;
  }
  void Dir(const std::string& rel) const { fs::create_directories(FPath / rel); }

 private:
  test_support::TempFolder FFolder{"sv_cli_"};
  fs::path FPath{FFolder.Host()};
};

inline std::string ReadAll(const std::string& path) { return test_support::ReadAll(path); }

// Every regular file under `root`, by its path relative to `root`, with its contents.
inline std::map<std::string, std::string> FilesUnder(const std::string& root) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (e.is_regular_file()) files[fs::relative(e.path(), root).string()] = ReadAll(e.path());
  }
  return files;
}

// The lines of a text, without their line ends.
inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

}  // namespace cli_test
