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

// TMPDIR counts only when it names an existing folder. Trailing slashes go so that callers can add
// their own, but a lone "/" is kept because it is the root.
std::string HostTempDirectory() {
  const char* t = std::getenv("TMPDIR");
  std::string dir = (t && *t) ? t : "/tmp";
  struct stat st;
  if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) dir = "/tmp";
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

// An empty path is no folder; CreatePrivateTempFile relies on this to reach its fallback.
bool IsDirectory(const std::string& host) {
  struct stat st;
  return !host.empty() && ::stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A host path containing "\" or ":" has no engine form; its plain UTF-16 text is used instead,
// with "/" left as it is.
std::u16string EngineName(const std::string& host) {
  std::optional<std::u16string> e = EnginePathOf(host);
  return e ? *e : Utf8ToU16(host);
}

}  // namespace

std::u16string TempDirectoryPath() {
  std::u16string dir = EngineName(HostTempDirectory());
  if (dir.empty() || dir.back() != u'\\') dir += u'\\';
  return dir;
}

std::unique_ptr<TFileStream> CreatePrivateTempFile(const std::u16string& dir, const char* prefix) {
  std::string hostDir;
  if (!dir.empty()) {
    // A folder that has no host form leaves hostDir empty, and the check below then picks the
    // temporary folder.
    if (std::optional<std::string> h = HostPathOf(dir)) hostDir = *h;
    while (hostDir.size() > 1 && hostDir.back() == '/') hostDir.pop_back();
  }
  if (!IsDirectory(hostDir)) hostDir = HostTempDirectory();

  // This name is never created on disk. The process id and the atomic counter keep it distinct
  // between running processes and between threads, as in "/tmp/VMS1234-1.tmp".
  static std::atomic<unsigned> counter{0};
  const std::string shown = hostDir + (hostDir == "/" ? "" : "/") + prefix +
                            std::to_string(::getpid()) + "-" + std::to_string(++counter) + ".tmp";

  // O_TMPFILE never gives the file a name; file systems without it get a named file that is
  // unlinked at once.
  int fd = ::open(hostDir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) {
    std::string templ = hostDir + "/" + prefix + "XXXXXX";
    // mkostemp writes the chosen name over the X's in templ, so the unlink below removes the real
    // file; the open descriptor keeps its data alive.
    fd = ::mkostemp(templ.data(), O_CLOEXEC);
    if (fd >= 0) ::unlink(templ.c_str());
  }
  if (fd < 0) {
    // errno is saved first because building the message may change it.
    const int err = errno;
    throw EFCreateError("Cannot create file \"" + shown + "\". " + std::strerror(err));
  }
  return AdoptFileStream(fd, EngineName(shown));
}
