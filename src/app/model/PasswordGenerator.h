// Random passwords of lowercase letters and digits for the password field.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

inline constexpr std::u16string_view kPasswordAlphabet = u"abcdefghijklmnopqrstuvwxyz0123456789";
inline constexpr size_t kShortPasswordLength = 10;
inline constexpr size_t kLongPasswordLength = 14;

// A uniform draw in 0 .. bound-1; production uses the secure source (platform/Random.h).
using TRandomBelow = std::function<uint32_t(uint32_t bound)>;

// `length` characters, each drawn independently and uniformly from kPasswordAlphabet. A failure
// of the random source propagates; nothing is returned half-made.
std::u16string GeneratePassword(size_t length, const TRandomBelow& randomBelow);
