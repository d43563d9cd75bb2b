// What the delivery of every host shares (Delivery.cpp): the private names a new file is written
// under, and the write of a delivery file's stream that goes on until all is written. Only
// src/platform includes this header.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The end of a new private name for a target: "." and 16 random lower-case hexadecimal digits,
// then ".tmp". The whole name is "." + the target's name + this: hidden, and recognisably ours.
std::string PrivateNameSuffix();

// Whether `entry` is a private name that PrivateNameSuffix gives for the target `name`.
template <class TChar>
bool IsPrivateNameFor(std::basic_string_view<TChar> entry, std::basic_string_view<TChar> name) {
  constexpr size_t kHex = 16;
  constexpr std::string_view kEnd = ".tmp";
  if (entry.size() != name.size() + 2 + kHex + kEnd.size() || entry[0] != TChar('.') ||
      entry.substr(1, name.size()) != name || entry[name.size() + 1] != TChar('.'))
    return false;
  for (const TChar c : entry.substr(name.size() + 2, kHex))
    if (!((c >= TChar('0') && c <= TChar('9')) || (c >= TChar('a') && c <= TChar('f'))))
      return false;
  return std::equal(kEnd.begin(), kEnd.end(), entry.end() - kEnd.size(),
                    [](char a, TChar b) { return TChar(a) == b; });
}

// The Write of a delivery file's stream: all of `count` bytes (at most 1 GiB, what one write of a
// stream moves) through `writeSome(bytes, size)`, which writes some of them and returns how many
// (at least one) or raises the error that names the target. A full disk or a size limit first
// shows as a short write; the next one tells why no more can be written, where a caller that
// took the short count for a failure of its own would report that instead.
template <class TWriteSome>
int64_t WriteWhole(const void* buffer, int64_t count, TWriteSome writeSome) {
  if (count <= 0) return 0;
  const auto size = static_cast<size_t>(std::min<int64_t>(count, 1 << 30));
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  size_t done = 0;
  while (done < size) done += writeSome(bytes + done, size - done);
  return static_cast<int64_t>(done);
}
