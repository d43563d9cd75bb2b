// A private temporary folder per test (the shared one), with helpers that build fixtures through
// plain POSIX calls (so the code under test is checked against the real file system, not
// against itself).
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <stdexcept>
#include <string>

#include "platform/HostPath.h"
#include "platform/Text.h"
#include "support/TempFolder.h"

class TestFolder : public test_support::TempFolder {
 public:
  TestFolder() : TempFolder("sorvane-test-") {}

  void File(const std::string& rel, const std::string& content = "", mode_t mode = 0644) const {
    const int fd = ::open(Host(rel).c_str(), O_CREAT | O_WRONLY | O_TRUNC, mode);
    if (fd < 0) throw std::runtime_error("cannot create " + rel);
    if (!content.empty() && ::write(fd, content.data(), content.size()) != ssize_t(content.size()))
      throw std::runtime_error("cannot write " + rel);
    ::close(fd);
    ::chmod(Host(rel).c_str(), mode);
  }
  void Dir(const std::string& rel, mode_t mode = 0755) const {
    if (::mkdir(Host(rel).c_str(), mode) != 0) throw std::runtime_error("cannot mkdir " + rel);
  }
  void Link(const std::string& target, const std::string& rel) const {
    if (::symlink(target.c_str(), Host(rel).c_str()) != 0)
      throw std::runtime_error("cannot symlink " + rel);
  }
  void Fifo(const std::string& rel) const {
    if (::mkfifo(Host(rel).c_str(), 0644) != 0) throw std::runtime_error("cannot mkfifo " + rel);
  }
  bool Exists(const std::string& rel) const {
    struct stat st;
    return ::lstat(Host(rel).c_str(), &st) == 0;
  }
};

// Runs `check` as an unprivileged user so that permission fixtures mean what they say even
// when the tests run as root: as root it runs in a child process that has dropped to the
// "nobody" user (the folder is opened to others for that). Returns the check's result.
inline bool RunUnprivileged(const TestFolder& folder, const std::function<bool()>& check) {
  if (::geteuid() != 0) return check();
  ::chmod(folder.Host().c_str(), 0755);
  const pid_t pid = ::fork();
  if (pid == 0) {
    constexpr uid_t kNobody = 65534;
    if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(2);
    ::_exit(check() ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
