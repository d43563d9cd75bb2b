// A private temporary folder per test: made with mkdtemp under TempBase() and removed with
// everything in it, folders a test made unreadable or unwritable included. Each layer's test
// support wraps it with the accessors its tests are written against.
#pragma once

#include <dirent.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>

#include "platform/HostPath.h"

namespace test_support {

// The engine form ("\" separated) of a host path the tests made. Such paths are plain names
// below the temporary folder; one the engine cannot address is a fault of the test itself.
inline std::u16string EngineOf(const std::string& hostPath) {
  const std::optional<std::u16string> engine = EnginePathOf(hostPath);
  if (!engine) throw std::runtime_error("no engine form for " + hostPath);
  return *engine;
}

// Gives `path` and every folder below it owner read, write and search rights again. Each folder
// is opened up before it is listed, so folders inside an unreadable folder are reached too;
// links are not followed.
inline void RestoreFolderRights(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
  ::chmod(path.c_str(), (st.st_mode & 07777) | S_IRWXU);
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) return;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") RestoreFolderRights(path + "/" + name);
  }
  ::closedir(dir);
}

// Whether every folder from the root down to `path` may be searched by users other than its
// owner (and so by the unprivileged user that permission tests run as).
inline bool SearchableByOthers(std::string path) {
  while (!path.empty()) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || (st.st_mode & S_IXOTH) == 0) return false;
    if (path == "/") break;
    const size_t slash = path.rfind('/');
    path = slash == 0 ? "/" : path.substr(0, slash);
  }
  return true;
}

// Where the temporary folders go: TMPDIR, or /tmp. As root, permission fixtures are checked by
// an unprivileged user, who must reach them: a TMPDIR inside a private folder (a fresh
// `mktemp -d`, mode 0700) gives way to /tmp then.
inline std::string TempBase() {
  const char* t = std::getenv("TMPDIR");
  const std::string base = t && *t ? t : "/tmp";
  if (::geteuid() == 0 && !SearchableByOthers(base)) return "/tmp";
  return base;
}

class TempFolder {
 public:
  // `prefix` starts the folder's name; mkdtemp adds six characters of its own.
  explicit TempFolder(const std::string& prefix) {
    std::string pattern = TempBase() + "/" + prefix + "XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    FRoot = pattern;
  }
  ~TempFolder() {
    // Rights first, so that removal cannot fail on the permission fixtures.
    RestoreFolderRights(FRoot);
    ::nftw(
        FRoot.c_str(),
        [](const char* p, const struct stat*, int, struct FTW*) { return ::remove(p); }, 32,
        FTW_DEPTH | FTW_PHYS);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  // Host path of the folder itself or of `rel` inside it ("/" separated).
  std::string Host(const std::string& rel = "") const {
    return rel.empty() ? FRoot : FRoot + "/" + rel;
  }
  // Engine path of the folder or of `rel` inside it (either separator in `rel`).
  std::u16string Engine(std::string rel = "") const {
    for (char& c : rel)
      if (c == '\\') c = '/';
    return EngineOf(Host(rel));
  }

 private:
  std::string FRoot;
};

}  // namespace test_support
