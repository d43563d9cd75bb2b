// Files and folders of the host: existence tests, attributes mapped to the Windows bits, the
// folder search with its attribute filter, and the listing of one folder for the walk through a
// tree (FolderWalk.cpp).
#include "platform/FileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#if defined(__linux__)
#include <linux/magic.h>
#include <sys/vfs.h>
#endif
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <utility>

#include "platform/Exceptions.h"
#include "platform/FileSystemHost.h"
#include "platform/HostPath.h"
#include "platform/Text.h"

namespace {

// Turns engine paths into host paths, asks the system about the entries and hands the answers back
// as Windows attribute bits, engine names and plain result values. Attributes come from
// AttributesOf, so single lookups, probes and searches agree on them; only the quick search takes
// them from the type in the folder listing when it can. FindEntries lists one folder, while
// WalkFolder goes down a whole tree and records what it passes over. CreateDir reports failure by
// throwing; the others use their return values.
struct DirCloser {
  void operator()(DIR* d) const { ::closedir(d); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

// stat() of an engine path; nothing when the path cannot name a host entry or does not exist.
std::optional<struct stat> StatOf(const std::u16string& path, std::string* hostOut = nullptr) {
  std::optional<std::string> host = HostPathOf(path);
  if (!host || host->empty()) return std::nullopt;
  struct stat st;
  if (::stat(host->c_str(), &st) != 0) return std::nullopt;
  // Moved out only after stat has succeeded, so on failure the caller's string keeps its old
  // value.
  if (hostOut) *hostOut = std::move(*host);
  return st;
}

// The last non-empty component of a host path ("" for the root).
std::string_view LastComponent(std::string_view host) {
  while (host.size() > 1 && host.back() == '/') host.remove_suffix(1);
  // "/a/b//" has been cut to "/a/b" and gives "b"; "/" keeps its one slash and gives an empty
  // view.
  const size_t slash = host.rfind('/');
  return slash == std::string_view::npos ? host : host.substr(slash + 1);
}

// The file type sets exactly one of the directory, archive and system bits. Hidden comes from a
// leading dot, read-only from the owner's write bit alone, whoever runs the program. A regular
// ".cfg" of mode 0444 gets faArchive, faHidden and faReadOnly.
uint32_t AttributesOf(std::string_view name, const struct stat& st) {
  uint32_t attr = 0;
  if (S_ISDIR(st.st_mode)) {
    attr |= faDirectory;
  } else if (S_ISREG(st.st_mode)) {
    attr |= faArchive;
  } else {
    attr |= faSysFile;
  }
  if (!name.empty() && name[0] == '.' && name != "." && name != "..") attr |= faHidden;
  if ((st.st_mode & S_IWUSR) == 0) attr |= faReadOnly;
  return attr;
}

// The engine form of a host name, or nothing when the engine cannot address it.
std::optional<std::u16string> EngineNameOf(std::string_view hostName) {
  // A backslash separates components in engine paths, so a host name containing one would be read
  // as two names.
  if (hostName.find_first_of("\\:") != std::string_view::npos) return std::nullopt;
  std::u16string name = Utf8ToU16(hostName);
  if (HasEscapedBytes(name)) return std::nullopt;
  return name;
}

std::string JoinHost(const std::string& dir, std::string_view name) {
  // An empty folder means the current one: a slash added here would turn "a" into "/a" at the
  // root.
  if (dir.empty()) return std::string(name);
  std::string out = dir;
  if (out.back() != '/') out += '/';
  out += name;
  return out;
}

}  // namespace

bool FileExists(const std::u16string& path) {
  std::optional<struct stat> st = StatOf(path);
  // Whatever is not a folder counts as a file, fifos and devices included. A dangling link does
  // not exist, because stat follows it.
  return st && !S_ISDIR(st->st_mode);
}

bool DirectoryExists(const std::u16string& path) {
  std::optional<struct stat> st = StatOf(path);
  return st && S_ISDIR(st->st_mode);
}

bool DeleteFile(const std::u16string& path) {
  std::optional<std::string> host = HostPathOf(path);
  // unlink removes a symbolic link itself, not the file it leads to.
  return host && !host->empty() && ::unlink(host->c_str()) == 0;
}

void CreateDir(const std::u16string& path) {
  std::optional<std::string> host = HostPathOf(path);
  if (!host || host->empty())
    throw EInOutError(ENOENT, "Cannot create directory \"" + U16ToUtf8(path) + "\"");
  // Makes one level only: a missing parent or an existing entry of that name fails and throws. The
  // umask narrows the mode.
  if (::mkdir(host->c_str(), 0777) != 0)
    throw EInOutError(errno, "Cannot create directory \"" + U16ToUtf8(ShownHostPath(*host)) + "\"");
}

bool GetFileAttributeData(const std::u16string& path, TFileAttributeData& data) {
  std::string host;
  std::optional<struct stat> st = StatOf(path, &host);
  if (!st) return false;
  data.Attributes = AttributesOf(LastComponent(host), *st);
  // Only a regular file has a content size; st_size of a folder would measure its own listing
  // data.
  data.Size = S_ISREG(st->st_mode) ? static_cast<int64_t>(st->st_size) : 0;
  data.ModifiedUnix = static_cast<int64_t>(st->st_mtim.tv_sec);
  data.Mode = st->st_mode;
  data.Device = st->st_dev;
  data.Inode = st->st_ino;
  return true;
}

bool DescribeOpenedFile(TFileStream& file, const std::u16string& path, TFileAttributeData& data,
                        TFileState& state, bool& stateKnown) {
  // Cleared first, so the early return below cannot leave an old true behind.
  stateKnown = false;
  // The opening's own query of the descriptor, else one made now.
  struct stat st {};
  // Reusing the opening's result saves a system call. Either source describes the opened file
  // itself, even if the path has since been given to another one.
  if (const TFileStream::TOpenedStat& opened = file.OpenedStat(); opened.Known) {
    st.st_mode = static_cast<mode_t>(opened.Mode);
    st.st_dev = static_cast<dev_t>(opened.Device);
    st.st_ino = static_cast<ino_t>(opened.Inode);
    st.st_size = static_cast<off_t>(opened.Size);
    st.st_mtim.tv_sec = static_cast<time_t>(opened.ModifiedSeconds);
    st.st_mtim.tv_nsec = static_cast<long>(opened.ModifiedNanoseconds);
  } else if (::fstat(file.Handle(), &st) != 0) {
    return false;
  }
  // Of the name only the hidden bit depends on its last component, which is looked at in
  // engine form (host form differs in the separators only).
  std::u16string_view name(path);
  while (name.size() > 1 && (name.back() == u'\\' || name.back() == u'/')) name.remove_suffix(1);
  const size_t slash = name.find_last_of(u"\\/");
  if (slash != std::u16string_view::npos) name.remove_prefix(slash + 1);
  const bool hidden = !name.empty() && name[0] == u'.' && name != u"." && name != u"..";
  // AttributesOf looks at the name only for its leading dot, so a fixed name with or without one
  // is enough and the path needs no conversion.
  data.Attributes = AttributesOf(hidden ? ".x" : "x", st);
  data.Size = S_ISREG(st.st_mode) ? static_cast<int64_t>(st.st_size) : 0;
  data.ModifiedUnix = static_cast<int64_t>(st.st_mtim.tv_sec);
  data.Mode = st.st_mode;
  data.Device = st.st_dev;
  data.Inode = st.st_ino;
  state.Identity = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
  // The raw size for every type, unlike data.Size, which is zero for anything but a regular file;
  // FileStateOf fills it the same way, so the two states can be compared.
  state.Size = static_cast<int64_t>(st.st_size);
  state.ModifiedNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 +
                     static_cast<int64_t>(st.st_mtim.tv_nsec);
  stateKnown = true;
  return true;
}

bool SetFileModified(const std::u16string& path, int64_t unixSeconds) {
  std::optional<std::string> host = HostPathOf(path);
  if (!host || host->empty()) return false;
  struct timespec times[2];
  times[0].tv_sec = 0;
  // Leaves the access time as it is; only the modification time is set, to a whole second.
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = static_cast<time_t>(unixSeconds);
  times[1].tv_nsec = 0;
  return ::utimensat(AT_FDCWD, host->c_str(), times, 0) == 0;
}

bool SetFileAttributes(const std::u16string& path, uint32_t attributes) {
  std::string host;
  std::optional<struct stat> st = StatOf(path, &host);
  if (!st) return false;
  // Keeps the permission, setuid, setgid and sticky bits and drops the file type, which chmod does
  // not set.
  mode_t mode = st->st_mode & 07777;
  // Only faReadOnly has an effect. Setting it clears all three write bits, clearing it gives back
  // the owner's alone: 0664 becomes 0444, and then 0644.
  if (attributes & faReadOnly) {
    mode &= ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH);
  } else {
    mode |= S_IWUSR;
  }
  // An unchanged mode needs no chmod and so succeeds even on a file the process does not own.
  return mode == (st->st_mode & 07777) || ::chmod(host.c_str(), mode) == 0;
}

std::vector<TSearchRec> FindEntries(const std::u16string& mask, uint32_t attr,
                                    std::vector<std::string>* unaddressable, TSearchDetail detail) {
  std::vector<TSearchRec> found;
  std::u16string folder, name;
  SplitMask(mask, u"\\/", folder, name);
  if (name.empty()) return found;

  std::string hostFolder;
  if (!folder.empty()) {
    std::optional<std::string> h = HostPathOf(folder);
    if (!h) return found;
    hostFolder = *h;
  }

  if (!HasWildcards(name)) {
    // One entry of exactly that name, found by its path alone.
    std::optional<std::string> hostName = HostPathOf(name);
    if (!hostName || *hostName == "." || *hostName == "..") return found;
    struct stat st;
    if (::stat(JoinHost(hostFolder, *hostName).c_str(), &st) != 0) return found;
    const uint32_t a = AttributesOf(*hostName, st);
    if (PassesFilter(a, attr)) found.push_back({name, name, a, st.st_dev, st.st_ino});
    return found;
  }

  DirHandle dir(::opendir(hostFolder.empty() ? "." : hostFolder.c_str()));
  if (!dir) return found;
  const int dfd = ::dirfd(dir.get());
  const bool quick = detail == TSearchDetail::Quick;
  while (const dirent* e = ::readdir(dir.get())) {
    const std::string_view hostName = e->d_name;
    if (hostName == "." || hostName == "..") continue;
    const bool hidden = hostName[0] == '.';
    if (hidden && !(attr & faHidden)) continue;

    uint32_t a;
    bool isDir;
    struct stat st {};
    if (quick && (e->d_type == DT_REG || e->d_type == DT_FIFO || e->d_type == DT_SOCK ||
                  e->d_type == DT_CHR || e->d_type == DT_BLK)) {
      isDir = false;
      a = (e->d_type == DT_REG ? faArchive : faSysFile) | (hidden ? faHidden : 0);
      st.st_ino = e->d_ino;
    } else {
      // fstatat never opens the entry (a fifo must not be opened by a search); it follows
      // links, so a dangling link fails here and does not exist.
      if (::fstatat(dfd, e->d_name, &st, 0) != 0) continue;
      isDir = S_ISDIR(st.st_mode);
      a = AttributesOf(hostName, st);
      if (quick) a &= ~faReadOnly;
    }
    if (!PassesFilter(a, attr)) continue;
    std::optional<std::u16string> engineName = EngineNameOf(hostName);
    if (!engineName) {
      if (unaddressable) {
        std::string full = JoinHost(hostFolder, hostName);
        if (isDir) full += '/';
        unaddressable->push_back(std::move(full));
      }
      continue;
    }
    found.push_back({*engineName, *engineName, a, st.st_dev, st.st_ino});
  }
  return found;
}

TPathProbe ProbePath(const std::u16string& path) {
  TPathProbe probe;
  std::optional<std::string> host = HostPathOf(path);
  if (!host || host->empty()) return probe;
  struct stat st;
  if (::stat(host->c_str(), &st) == 0) {
    probe.State = S_ISDIR(st.st_mode) ? TPathState::Directory : TPathState::File;
    probe.Attributes = AttributesOf(LastComponent(*host), st);
    return probe;
  }
  // Saved at once, because the lstat below may overwrite errno.
  probe.Error = errno;
  switch (probe.Error) {
    case ENOENT:
    case ENOTDIR: {
      struct stat link;
      // stat gives the same error for a missing name and for a link whose target is missing; lstat
      // looks at the link itself and tells them apart.
      const bool isLink = ::lstat(host->c_str(), &link) == 0 && S_ISLNK(link.st_mode);
      probe.State = isLink ? TPathState::DanglingLink : TPathState::Missing;
      break;
    }
    case ELOOP: probe.State = TPathState::LinkLoop; break;
    case EACCES:
    case EPERM: probe.State = TPathState::PermissionDenied; break;
    case ENAMETOOLONG: probe.State = TPathState::TooLong; break;
    default: probe.State = TPathState::Unreachable; break;
  }
  return probe;
}

int ReadOpenError(const std::u16string& path) {
  std::optional<std::string> host = HostPathOf(path);
  if (!host || host->empty()) return ENOENT;
  // Opening is the real test of read access. Without O_NONBLOCK, a fifo with no writer would block
  // the call.
  const int fd = ::open(host->c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno;
  ::close(fd);
  return 0;
}

TWalkStart HostWalkStart(const std::u16string& dir) {
  TWalkStart start;
  std::optional<std::string> host = HostPathOf(dir);
  if (!host || host->empty()) {
    start.Failure = TPassedOver{U16ToUtf8(dir), TPassedOverKind::Unlistable, ENOENT};
    return start;
  }
  start.Path = std::move(*host);
  start.Engine = dir;
  while (start.Engine.size() > 1 && (start.Engine.back() == u'\\' || start.Engine.back() == u'/'))
    start.Engine.pop_back();
  return start;
}

std::string HostShownFolder(const THostFolderPath& path, const std::u16string&) { return path; }

struct THostFolderListing::TImpl {
  std::string Path;
  DirHandle Dir;
  int Error = 0;
};

THostFolderListing::THostFolderListing(const THostFolderPath& path)
    : FImpl(std::make_unique<TImpl>()) {
  FImpl->Path = path;
  FImpl->Dir.reset(::opendir(path.c_str()));
  if (!FImpl->Dir) FImpl->Error = errno;
}

THostFolderListing::~THostFolderListing() = default;

int THostFolderListing::Error() const { return FImpl->Error; }

std::optional<TFolderIdentity> THostFolderListing::Identity() const {
  struct stat self;
  if (::fstat(::dirfd(FImpl->Dir.get()), &self) != 0) return std::nullopt;
  return TFolderIdentity{self.st_dev, self.st_ino};
}

bool THostFolderListing::Next(TWalkEntry& entry) {
  DIR* dir = FImpl->Dir.get();
  const int dfd = ::dirfd(dir);
  while (const dirent* e = ::readdir(dir)) {
    const std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    std::string host = JoinHost(FImpl->Path, name);
    const auto passOver = [&](TPassedOverKind kind, int error = 0) {
      entry.Passed = TPassedOver{std::move(host), kind, error};
      return true;
    };
    const bool hidden = name[0] == '.';
    const unsigned char type = e->d_type;
    if (type == DT_REG) {
      if (hidden) return passOver(TPassedOverKind::Hidden);
      continue;
    }
    if (type == DT_FIFO || type == DT_SOCK || type == DT_CHR || type == DT_BLK)
      return passOver(hidden ? TPassedOverKind::Hidden : TPassedOverKind::Special);
    // A folder, a link or an entry of unknown type: fstatat follows links and never opens the
    // entry.
    struct stat st;
    if (::fstatat(dfd, e->d_name, &st, 0) != 0) {
      const int err = errno;
      if (hidden) return passOver(TPassedOverKind::Hidden);
      if (err == ENOENT || err == ENOTDIR) return passOver(TPassedOverKind::DanglingLink, err);
      if (err == ELOOP) return passOver(TPassedOverKind::LinkLoop, err);
      return passOver(TPassedOverKind::Unreachable, err);
    }
    if (!S_ISDIR(st.st_mode)) {
      if (hidden) return passOver(TPassedOverKind::Hidden);
      if (!S_ISREG(st.st_mode)) return passOver(TPassedOverKind::Special);
      continue;
    }
    entry.Shown = host;
    entry.Path = std::move(host);
    entry.Name = EngineNameOf(name);
    entry.Identity = {st.st_dev, st.st_ino};
    return true;
  }
  return false;
}

std::u16string GetCurrentDir() {
  std::string buffer(PATH_MAX, '\0');
  // ERANGE means the buffer is too small, so it doubles and tries again; any other error gives an
  // empty string.
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) return {};
    buffer.resize(buffer.size() * 2);
  }
  buffer.resize(std::char_traits<char>::length(buffer.c_str()));
  std::optional<std::u16string> engine = EnginePathOf(buffer);
  std::u16string dir = engine ? *engine : Utf8ToU16(buffer);
  while (dir.size() > 1 && dir.back() == u'\\') dir.pop_back();
  return dir;
}

std::u16string ExecutableDirectory() {
  std::string buffer(PATH_MAX, '\0');
  const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
  // The added backslash keeps the form of the normal result, whose host path ends in a slash.
  if (n <= 0) return GetCurrentDir() + u"\\";
  buffer.resize(static_cast<size_t>(n));
  // Cuts the program's name but keeps the slash: "/opt/x/prog" becomes "/opt/x/".
  buffer.resize(buffer.rfind('/') + 1);
  std::optional<std::u16string> engine = EnginePathOf(buffer);
  return engine ? *engine : Utf8ToU16(buffer);
}

std::string SystemFileReason() { return "not a regular file (a fifo, socket or device)"; }

bool SystemFilesLeftOutByRule() { return false; }

bool SizeIsMadeUp(const std::u16string& path) {
#if defined(__linux__)
  const std::optional<std::string> host = HostPathOf(path);
  struct statfs fs;
  if (!host || ::statfs(host->c_str(), &fs) != 0) return false;
  switch (static_cast<unsigned long>(fs.f_type)) {
    case PROC_SUPER_MAGIC:
    case SYSFS_MAGIC:
    case DEBUGFS_MAGIC:
    case TRACEFS_MAGIC:
    case SECURITYFS_MAGIC:
    case CGROUP_SUPER_MAGIC:
    case CGROUP2_SUPER_MAGIC:
    case PSTOREFS_MAGIC:
    case 0x62656570:  // configfs
      return true;
    default: return false;
  }
#else
  (void)path;
  return false;
#endif
}

int64_t DiskFreeSpace(const std::u16string& path) {
  std::optional<std::string> host = HostPathOf(path);
  if (!host) return -1;
  // Here an empty path means the current folder, where the other queries treat it as naming
  // nothing.
  if (host->empty()) *host = ".";
  struct statvfs vfs;
  if (::statvfs(host->c_str(), &vfs) != 0) {
    // The path itself may not exist yet (a file about to be written): ask its folder.
    const size_t slash = host->rfind('/');
    // Goes up one level only: "out/new.bin" asks "out/", and if that is missing too the result is
    // -1.
    const std::string folder = slash == std::string::npos ? "." : host->substr(0, slash + 1);
    if (::statvfs(folder.c_str(), &vfs) != 0) return -1;
  }
  // Counts the blocks open to unprivileged users, in units of f_frsize: 1000 blocks of 4096 bytes
  // give 4096000. Both are widened before multiplying.
  return static_cast<int64_t>(vfs.f_bavail) * static_cast<int64_t>(vfs.f_frsize);
}
