// File identity and change state through fstat/stat.
#include "platform/FileState.h"

#include <sys/stat.h>

#include <cerrno>

#include "platform/HostPath.h"

namespace {

// Reads a file's identity, size and modification time with one system query, on an open descriptor
// or on a path whose links are followed. Both routes share one conversion, and it runs only after
// the query succeeds, so a false result leaves the caller's state untouched.
void Fill(const struct stat& st, TFileState& state) {
  state.Identity = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
  state.Size = static_cast<int64_t>(st.st_size);
  state.ModifiedNs =
      static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + static_cast<int64_t>(st.st_mtim.tv_nsec);
}

}  // namespace

bool FileStateOf(THandleStream& stream, TFileState& state) {
  struct stat st;
  if (::fstat(stream.Handle(), &st) != 0) return false;
  Fill(st, state);
  return true;
}

bool FileStateOf(const std::u16string& path, TFileState& state) {
  const std::optional<std::string> host = HostPathOf(path);
  struct stat st;
  if (!host || host->empty() || ::stat(host->c_str(), &st) != 0) return false;
  Fill(st, state);
  return true;
}

TNameState NameStateOf(const std::u16string& path) {
  TNameState name;
  const std::optional<std::string> host = HostPathOf(path);
  struct stat st;
  if (!host || host->empty()) return name;
  if (::lstat(host->c_str(), &st) == 0) {
    name.Exists = true;
    Fill(st, name.State);
  } else {
    // Only a name that is certainly free counts as free.
    name.Exists = errno != ENOENT && errno != ENOTDIR;
  }
  return name;
}
