// Text that sorvane-zip writes for people: names made safe for a terminal, engine paths shown
// in host form, the width of text on a terminal, and the one-line messages on standard error.
#pragma once

#include <string>
#include <string_view>

// UTF-8 of `text` in which nothing can break a line, drive the terminal, hide or read as
// another name: control characters (C0, DEL and C1: U+0000..U+001F, U+007F..U+009F) appear as
// "\xNN"; a byte of a host name that is not UTF-8 (carried as U+DC80..U+DCFF, see Text.h) as
// "\xNN" of that byte, so two such names never show alike; the marks and overrides of text
// direction (U+061C, U+200E, U+200F, U+202A..U+202E, U+2066..U+2069), the invisible U+00AD,
// U+200B and U+FEFF, the separators U+2028 and U+2029 and any other lone surrogate as "\uNNNN".
std::string Printable(std::u16string_view text);

// A stored name as `list` shows it: Printable, and a backslash as "\\", so that a name holding
// the text "\x80" does not show as one holding the byte 0x80.
std::string ListedName(std::u16string_view text);

// An engine path as the host writes it (POSIX: "/" separators), made printable.
std::string ShownPath(std::u16string_view enginePath);

// Host bytes from the command line, made printable.
std::string ShownArgument(std::string_view hostBytes);

// Columns that UTF-8 text takes on a terminal: East Asian wide and fullwidth characters two,
// every other character one (combining marks too, which at worst leaves a column unused).
int TextColumns(std::string_view utf8);

// `utf8` in at most `columns` columns: unchanged when it fits, else its beginning and its end
// with "..." between them, cut at character boundaries.
std::string FitColumns(std::string_view utf8, int columns);

// "sorvane-zip: <message>" and a line end on standard error.
void Complain(const std::string& message);
