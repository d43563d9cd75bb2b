// Starting the built program as a child process with its own arguments and environment, and
// waiting for it with a deadline; standard error is collected in a file.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

class TChildProcess {
 public:
  // Runs `program` with `arguments`; `environment` entries ("NAME=value") are added to the
  // current environment. Standard output and error go to `errorFile`.
  TChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                const std::vector<std::string>& environment, const std::string& errorFile,
                const std::string& workingDirectory = "")
      : FErrorFile(errorFile) {
    FPid = ::fork();
    if (FPid == 0) {
      const int fd = ::open(errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (fd >= 0) {
        ::dup2(fd, STDOUT_FILENO);
        ::dup2(fd, STDERR_FILENO);
      }
      if (!workingDirectory.empty() && ::chdir(workingDirectory.c_str()) != 0) ::_exit(126);
      for (const auto& entry : environment) ::putenv(const_cast<char*>(entry.c_str()));
      std::vector<char*> argv{const_cast<char*>(program.c_str())};
      for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
      argv.push_back(nullptr);
      ::execv(program.c_str(), argv.data());
      ::_exit(127);
    }
  }
  ~TChildProcess() {
    if (FPid > 0 && !FStatus) {
      ::kill(FPid, SIGKILL);
      ::waitpid(FPid, nullptr, 0);
    }
  }
  TChildProcess(const TChildProcess&) = delete;
  TChildProcess& operator=(const TChildProcess&) = delete;

  pid_t Pid() const { return FPid; }

  // The exit status once the child has ended within `deadline`; nothing when it still runs.
  std::optional<int> Wait(std::chrono::milliseconds deadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!FStatus) {
      int status = 0;
      if (::waitpid(FPid, &status, WNOHANG) == FPid) {
        FStatus = status;
        break;
      }
      if (std::chrono::steady_clock::now() >= end) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return FStatus;
  }

  void Terminate() { ::kill(FPid, SIGTERM); }

  std::string Output() const {
    std::ifstream in(FErrorFile);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

 private:
  pid_t FPid = -1;
  std::optional<int> FStatus;
  std::string FErrorFile;
};

// The output of a shell command, and its exit status.
inline std::pair<int, std::string> RunShell(const std::string& command) {
  std::string output;
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return {-1, output};
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  const int status = ::pclose(pipe);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

inline bool HaveTool(const std::string& name) {
  return RunShell("command -v " + name + " >/dev/null").first == 0;
}
