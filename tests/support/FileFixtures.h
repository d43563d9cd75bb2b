// File-system fixtures that the plain std::filesystem calls cannot make or remove: a folder
// chain deeper than the system's path limit, and folders that an unprivileged user can reach
// whatever folder the clone and TMPDIR lie in (for the tests that depend on permissions, which
// root ignores).
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/TempFolder.h"

namespace test_support {

// A chain of folders below `parent`, each named with `nameLength` times 'd', deep enough that
// the full path of its last folder is longer than PATH_MAX; a file "bottom.txt" lies in the
// last one. Made and removed through folder handles, since no full path reaches the bottom.
class DeepFolderChain {
 public:
  explicit DeepFolderChain(const std::string& parent, size_t nameLength = 200) {
    FName.assign(nameLength, 'd');
    const size_t levels = PATH_MAX / (nameLength + 1) + 2;
    int fd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error("cannot open " + parent);
    FFds.push_back(fd);
    for (size_t i = 0; i < levels; ++i) {
      if (::mkdirat(fd, FName.c_str(), 0755) != 0) throw std::runtime_error("mkdirat failed");
      fd = ::openat(fd, FName.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (fd < 0) throw std::runtime_error("openat failed");
      FFds.push_back(fd);
    }
    const int file = ::openat(fd, "bottom.txt", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (file < 0 || ::write(file, "deep", 4) != 4) throw std::runtime_error("bottom.txt");
    ::close(file);
  }
  ~DeepFolderChain() {
    ::unlinkat(FFds.back(), "bottom.txt", 0);
    for (size_t i = FFds.size() - 1; i > 0; --i) {
      ::close(FFds[i]);
      ::unlinkat(FFds[i - 1], FName.c_str(), AT_REMOVEDIR);
    }
    ::close(FFds[0]);
  }
  DeepFolderChain(const DeepFolderChain&) = delete;
  DeepFolderChain& operator=(const DeepFolderChain&) = delete;

  // The name of each folder of the chain.
  const std::string& Name() const { return FName; }

 private:
  std::string FName;
  std::vector<int> FFds;
};

// The user that permission tests run as when the tests themselves run as root.
inline constexpr uid_t kUnprivilegedId = 65534;

inline bool RunningAsRoot() { return ::geteuid() == 0; }

// A temporary folder that the unprivileged user may enter and write: below /tmp (not TMPDIR,
// which may lie inside a private folder), with every right for everyone. The folders above it
// must let that user through: Reachable() says whether they do.
class SharedTempFolder {
 public:
  explicit SharedTempFolder(const std::string& prefix) {
    std::string pattern = "/tmp/" + prefix + "XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    FRoot = pattern;
    ::chmod(FRoot.c_str(), 0777);
  }
  ~SharedTempFolder() {
    RestoreFolderRights(FRoot);
    ::nftw(
        FRoot.c_str(),
        [](const char* p, const struct stat*, int, struct FTW*) { return ::remove(p); }, 32,
        FTW_DEPTH | FTW_PHYS);
  }
  SharedTempFolder(const SharedTempFolder&) = delete;
  SharedTempFolder& operator=(const SharedTempFolder&) = delete;

  std::string Host(const std::string& rel = "") const {
    return rel.empty() ? FRoot : FRoot + "/" + rel;
  }

  // Whether every folder from the root down to this one may be searched by others.
  bool Reachable() const { return SearchableByOthers(FRoot); }

 private:
  std::string FRoot;
};

}  // namespace test_support
