// Text that sorvane-zip writes for people: names made safe for a terminal, engine paths shown
// in host form, and the one-line messages on standard error.
#pragma once

#include <string>
#include <string_view>

// UTF-8 of `text` in which control characters (C0, DEL and C1: U+0000..U+001F,
// U+007F..U+009F) appear as "\xNN" and the marks and overrides of text direction (U+061C,
// U+200E, U+200F, U+202A..U+202E, U+2066..U+2069) as "\uNNNN", so a name cannot break a line,
// drive the terminal or read as another name; lone surrogates (bytes of a host name that were
// not UTF-8) appear as U+FFFD.
std::string Printable(std::u16string_view text);

// An engine path as the host writes it (POSIX: "/" separators), made printable.
std::string ShownPath(std::u16string_view enginePath);

// Host bytes from the command line, made printable.
std::string ShownArgument(std::string_view hostBytes);

// "sorvane-zip: <message>" and a line end on standard error.
void Complain(const std::string& message);
