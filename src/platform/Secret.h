// A secret byte string (a password) with one owner: every copy of a TSvSecret shares the one
// buffer, and its bytes are wiped when the last copy goes, so a password passed from the front
// end through the components to the archive, its cipher and its check is held in memory once.
#pragma once

#include <memory>
#include <string>

class TSvSecret {
 public:
  TSvSecret() = default;
  // Takes the bytes; the string given is wiped and left empty.
  explicit TSvSecret(std::string&& bytes);
  // Copies the bytes (the caller's string stays the caller's to wipe).
  static TSvSecret CopyOf(const std::string& bytes);

  // The bytes; empty when there is no secret.
  const std::string& Bytes() const;
  bool Empty() const { return Bytes().empty(); }
  friend bool operator==(const TSvSecret& a, const TSvSecret& b) { return a.Bytes() == b.Bytes(); }

 private:
  struct TOwner;
  std::shared_ptr<const TOwner> FOwner;
};

// Overwrites a string's bytes (all of its buffer) so that they do not linger in freed memory,
// and empties it.
void WipeString(std::string& text) noexcept;
void WipeString(std::u16string& text) noexcept;
