// What identifies an open file and tells whether it changed: its identity on the volume (two
// handles or paths with the same identity reach the same file, whatever the spelling or the
// links on the way) and its size and modification time. On POSIX the identity is st_dev and
// st_ino; on Windows it is the volume serial number and the file index (file ID).
#pragma once

#include <cstdint>
#include <string>

#include "platform/Stream.h"

struct TFileIdentity {
  uint64_t Volume = 0;
  uint64_t Index = 0;
  friend bool operator==(const TFileIdentity&, const TFileIdentity&) = default;
};

struct TFileState {
  TFileIdentity Identity;
  int64_t Size = 0;
  int64_t ModifiedNs = 0;  // last modification, nanoseconds since 1970-01-01 UTC
  friend bool operator==(const TFileState&, const TFileState&) = default;
};

// The state of an open file; false when the host cannot tell.
bool FileStateOf(THandleStream& stream, TFileState& state);
// The state of the entry at an engine path, links followed; false when there is none.
bool FileStateOf(const std::u16string& path, TFileState& state);

// What has a name at one moment: nothing, or an entry of this state. A link counts as itself,
// never as what it leads to (a dangling link exists). An entry that is there but cannot be
// examined has an empty state, which no examined entry has.
struct TNameState {
  bool Exists = false;
  TFileState State;
  friend bool operator==(const TNameState&, const TNameState&) = default;
};
TNameState NameStateOf(const std::u16string& path);
