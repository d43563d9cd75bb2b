// UTF-8 <-> UTF-16 conversion at the boundary between the engine (UTF-16 text) and the host
// (byte strings). Host names need not be valid UTF-8: every byte that does not belong to a
// well-formed UTF-8 sequence is carried losslessly as the lone surrogate U+DC80 + (byte - 0x80)
// and turned back into that very byte on the way out, so a name read from disk always names
// the same file again. HasEscapedBytes tells the engine that a text carries such bytes, so it
// can report the name instead of storing a mangled form of it.
#pragma once

#include <string>
#include <string_view>

// Host bytes to UTF-16; undecodable bytes become U+DC80..U+DCFF.
std::u16string Utf8ToU16(std::string_view bytes);

// UTF-16 to UTF-8; U+DC80..U+DCFF become the raw bytes 0x80..0xFF again, any other lone
// surrogate becomes U+FFFD.
std::string U16ToUtf8(std::u16string_view text);

// Strict UTF-8 of a UTF-16 text for storage in a file format: false when the text holds a
// lone surrogate (an escaped host byte or a broken pair); `out` is then unspecified.
bool TryU16ToUtf8Strict(std::u16string_view text, std::string& out);

// True when the text holds an escaped host byte (U+DC80..U+DCFF without a high surrogate).
bool HasEscapedBytes(std::u16string_view text);

// Host bytes as text a user can read, for messages: bytes that are not UTF-8 become U+FFFD
// instead of being escaped.
std::u16string ShownHostPath(std::string_view hostPath);

// Convenience for tests and messages: UTF-8 literal to UTF-16.
inline std::u16string U16(std::string_view utf8) { return Utf8ToU16(utf8); }

// Locale-independent upper-casing of every letter (not only ASCII), code point by code point;
// characters without a single-character upper-case form stay unchanged.
std::u16string UpperCaseFull(std::u16string_view text);
