// Delivery through O_TMPFILE and linkat (or a private name) and rename.
#include "platform/Delivery.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "platform/DeliveryCommon.h"
#include "platform/Exceptions.h"
#include "platform/HostPath.h"
#include "platform/Text.h"

namespace {

constexpr mode_t kWritingMode = 0600;  // while written, nobody else may read it
constexpr mode_t kNewFileMode = 0666;  // as any new file, less the umask, once delivered

std::string Quoted(const std::string& host) { return "\"" + U16ToUtf8(ShownHostPath(host)) + "\""; }

std::string FolderOf(const std::string& host) {
  const size_t slash = host.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return host.substr(0, slash);
}

std::string NameOf(const std::string& host) {
  const size_t slash = host.rfind('/');
  return slash == std::string::npos ? host : host.substr(slash + 1);
}

// The process's umask without changing it (another thread may create files meanwhile); read
// from /proc, else taken and put back at once.
mode_t CurrentUmask() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Umask:", 0) == 0) return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
  }
  const mode_t mask = ::umask(022);
  ::umask(mask);
  return mask;
}

// A unique private name beside the target.
std::string PrivateNameFor(const std::string& folder, const std::string& name) {
  return folder + "/." + name + PrivateNameSuffix();
}

// A program killed in the instant between naming its file privately and moving it over the
// target leaves the complete new file under the private name. Every delivery file holds a lock
// on its file for its whole life, so a private name for this target whose lock can be taken
// belongs to no running program any more: it is removed.
void RemoveStalePrivateNames(const std::string& folder, const std::string& name) {
  DIR* d = ::opendir(folder.c_str());
  if (!d) return;
  while (const dirent* e = ::readdir(d)) {
    if (!IsPrivateNameFor<char>(e->d_name, name)) continue;
    const std::string path = folder + "/" + e->d_name;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat held, named;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &held) == 0 &&
        ::lstat(path.c_str(), &named) == 0 && held.st_ino == named.st_ino &&
        held.st_dev == named.st_dev)
      ::unlink(path.c_str());
    ::close(fd);
  }
  ::closedir(d);
}

// Signals that end the program by default are held back while a name is being moved, so an
// interrupted delivery leaves no private name behind.
class TSignalHold {
 public:
  TSignalHold() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) sigaddset(&set, s);
    pthread_sigmask(SIG_BLOCK, &set, &FOld);
  }
  ~TSignalHold() { pthread_sigmask(SIG_SETMASK, &FOld, nullptr); }
  TSignalHold(const TSignalHold&) = delete;
  TSignalHold& operator=(const TSignalHold&) = delete;

 private:
  sigset_t FOld;
};

// The delivery file's stream: its write and resize failures name the target file, and a write
// goes on after a short write until everything is written or the system says why it cannot
// (WriteWhole).
class TDeliveryStream final : public TFileStream {
 public:
  TDeliveryStream(int fd, std::u16string shownName, std::string hostTarget)
      : TFileStream(fd, std::move(shownName)), FHostTarget(std::move(hostTarget)) {}

  int64_t Write(const void* buffer, int64_t count) override {
    return WriteWhole(buffer, count, [this](const uint8_t* bytes, size_t size) {
      for (;;) {
        const ssize_t n = FSeekable ? ::pwrite(FHandle, bytes, size, static_cast<off_t>(FPosition))
                                    : ::write(FHandle, bytes, size);
        if (n > 0) {
          if (FSeekable) FPosition += n;
          return static_cast<size_t>(n);
        }
        if (n < 0 && errno == EINTR) continue;
        throw EWriteError("Cannot write " + Quoted(FHostTarget) + ": " +
                          std::strerror(n == 0 ? ENOSPC : errno));
      }
    });
  }
  void SetSize(int64_t newSize) override {
    if (::ftruncate(FHandle, newSize) != 0)
      throw EWriteError("Cannot write " + Quoted(FHostTarget) + ": " + std::strerror(errno));
    if (Position() > newSize) SetPosition(newSize);
  }

 private:
  std::string FHostTarget;
};

}  // namespace

TDeliveryFile::TDeliveryFile(const std::u16string& target) : FTarget(target) {
  const std::optional<std::string> host = HostPathOf(target);
  if (!host || host->empty() || host->back() == '/')
    throw EFCreateError("Cannot create file " + Quoted(U16ToUtf8(target)) + ". " +
                        std::strerror(ENOENT));
  FHostTarget = *host;
  FHostFolder = FolderOf(FHostTarget);

  int fd = ::open(FHostFolder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, kWritingMode);
  int err = errno;
  if (fd < 0 && (err == EOPNOTSUPP || err == EISDIR || err == EINVAL)) {
    // A file system without unnamed files: a private name, removed on every exit.
    for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
      FPrivateName = PrivateNameFor(FHostFolder, NameOf(FHostTarget));
      fd = ::open(FPrivateName.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, kWritingMode);
      err = errno;
      if (fd < 0 && err != EEXIST) break;
    }
    if (fd < 0) FPrivateName.clear();
  }
  if (fd < 0)
    throw EFCreateError("Cannot create file " + Quoted(FHostTarget) + ". " + std::strerror(err));
  // Held until the file is closed: it tells other programs that this file is being delivered.
  ::flock(fd, LOCK_EX | LOCK_NB);
  FStream = std::make_unique<TDeliveryStream>(fd, target, FHostTarget);
  TFileState state;
  if (FileStateOf(*FStream, state)) FIdentity = state.Identity;
}

TDeliveryFile::~TDeliveryFile() {
  if (!FDelivered && !FPrivateName.empty()) ::unlink(FPrivateName.c_str());
}

void TDeliveryFile::DeliverAs(bool replace, const TNameState* expected) {
  SvAssert(!FDelivered && FStream, "TDeliveryFile::Deliver: delivered already");
  const int fd = FStream->Handle();
  auto fail = [&](int err, const char* what) {
    throw EFCreateError("Cannot create file " + Quoted(FHostTarget) + ". " +
                        std::string(what[0] ? what : std::strerror(err)));
  };

  // The mode a new file gets; a replaced regular file passes its own on.
  mode_t mode = kNewFileMode & ~CurrentUmask();
  struct stat old;
  if (replace && ::lstat(FHostTarget.c_str(), &old) == 0 && S_ISREG(old.st_mode))
    mode = old.st_mode & 07777;
  if (::fchmod(fd, mode) != 0) fail(errno, "");
  if (::fsync(fd) != 0) fail(errno, "");
  RemoveStalePrivateNames(FHostFolder, NameOf(FHostTarget));

  // The name still holds what was noted when the run began. Checked as the last step before
  // the rename that takes the name, which POSIX cannot make conditional: a file another
  // program renames onto the name in the instant between the check and the rename (a few
  // system calls, with the signals held back) is replaced all the same.
  const auto stillAsNoted = [&] { return !expected || NameStateOf(FTarget) == *expected; };
  {
    TSignalHold hold;
    if (FPrivateName.empty()) {
      // Name the unnamed file: straight onto the target, which fails when anything has that
      // name, or onto a private name that then replaces the target.
      const std::string onto = replace ? PrivateNameFor(FHostFolder, NameOf(FHostTarget)) : FHostTarget;
      const std::string self = "/proc/self/fd/" + std::to_string(fd);
      int rc = ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, onto.c_str(), AT_SYMLINK_FOLLOW);
      if (rc != 0 && errno == ENOENT)  // no /proc: allowed to the privileged only
        rc = ::linkat(fd, "", AT_FDCWD, onto.c_str(), AT_EMPTY_PATH);
      if (rc != 0) {
        const int err = errno;
        if (err == EEXIST && !replace) fail(err, "A file of that name appeared meanwhile.");
        fail(err, "");
      }
      if (replace && !stillAsNoted()) {
        ::unlink(onto.c_str());
        fail(0, kTargetChangedMeanwhile);
      }
      if (replace && ::rename(onto.c_str(), FHostTarget.c_str()) != 0) {
        const int err = errno;
        ::unlink(onto.c_str());
        fail(err, "");
      }
    } else if (replace) {
      if (!stillAsNoted()) fail(0, kTargetChangedMeanwhile);
      if (::rename(FPrivateName.c_str(), FHostTarget.c_str()) != 0) fail(errno, "");
      FPrivateName.clear();
    } else {
      if (::link(FPrivateName.c_str(), FHostTarget.c_str()) != 0) {
        const int err = errno;
        if (err == EEXIST) fail(err, "A file of that name appeared meanwhile.");
        fail(err, "");
      }
      ::unlink(FPrivateName.c_str());
      FPrivateName.clear();
    }
  }
  FDelivered = true;
  // The new name itself reaches the disk with its folder.
  const int dir = ::open(FHostFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
}

bool NameExists(const std::u16string& path) {
  const std::optional<std::string> host = HostPathOf(path);
  struct stat st;
  return host && !host->empty() && ::lstat(host->c_str(), &st) == 0;
}

std::string ShownFileName(const std::u16string& path) {
  const std::optional<std::string> host = HostPathOf(path);
  return U16ToUtf8(ShownHostPath(host ? *host : U16ToUtf8(path)));
}
