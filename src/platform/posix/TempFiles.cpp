// Temporary folder and private, unlinked temporary files.
#include "platform/TempFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/Exceptions.h"
#include "platform/HostPath.h"
#include "platform/Text.h"

namespace {

std::string HostTempDirectory() {
  const char* t = std::getenv("TMPDIR");
  std::string dir = (t && *t) ? t : "/tmp";
  struct stat st;
  if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) dir = "/tmp";
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

bool IsDirectory(const std::string& host) {
  struct stat st;
  return !host.empty() && ::stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::u16string EngineName(const std::string& host) {
  std::optional<std::u16string> e = EnginePathOf(host);
  return e ? *e : Utf8ToU16(host);
}

// The host folder for a temporary file: `dir` when it names an existing folder, else the
// temporary folder.
std::string ChosenHostDirectory(const std::u16string& dir) {
  std::string hostDir;
  if (!dir.empty()) {
    if (std::optional<std::string> h = HostPathOf(dir)) hostDir = *h;
    while (hostDir.size() > 1 && hostDir.back() == '/') hostDir.pop_back();
  }
  if (!IsDirectory(hostDir)) hostDir = HostTempDirectory();
  return hostDir;
}

}  // namespace

std::u16string TempDirectoryPath() {
  std::u16string dir = EngineName(HostTempDirectory());
  if (dir.empty() || dir.back() != u'\\') dir += u'\\';
  return dir;
}

std::unique_ptr<TFileStream> CreatePrivateTempFile(const std::u16string& dir, const char* prefix) {
  const std::string hostDir = ChosenHostDirectory(dir);

  static std::atomic<unsigned> counter{0};
  const std::string shown = hostDir + (hostDir == "/" ? "" : "/") + prefix +
                            std::to_string(::getpid()) + "-" + std::to_string(++counter) + ".tmp";

  // O_TMPFILE never gives the file a name; file systems without it get a named file that is
  // unlinked at once.
  int fd = ::open(hostDir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) {
    std::string templ = hostDir + "/" + prefix + "XXXXXX";
    fd = ::mkostemp(templ.data(), O_CLOEXEC);
    if (fd >= 0) ::unlink(templ.c_str());
  }
  if (fd < 0) {
    const int err = errno;
    throw EFCreateError("Cannot create file \"" + shown + "\". " + std::strerror(err));
  }
  return AdoptFileStream(fd, EngineName(shown));
}

std::u16string CreateNamedTempFile(const std::u16string& dir, const char* prefix) {
  const std::string hostDir = ChosenHostDirectory(dir);
  constexpr char kSuffix[] = ".tmp";
  std::string templ = hostDir + (hostDir == "/" ? "" : "/") + prefix + "XXXXXX" + kSuffix;
  // mkostemps creates the file exclusively with mode 0600, so the name is new and private.
  const int fd = ::mkostemps(templ.data(), sizeof(kSuffix) - 1, O_CLOEXEC);
  if (fd < 0) return {};
  ::close(fd);
  std::optional<std::u16string> engine = EnginePathOf(templ);
  if (!engine) {  // a folder the engine cannot address: the name would be useless
    ::unlink(templ.c_str());
    return {};
  }
  return *engine;
}
