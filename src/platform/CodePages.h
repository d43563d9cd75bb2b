// The ANSI/OEM code-page pair of the locale, as Windows would choose it for the locale's
// language (LC_ALL, LC_CTYPE, LANG; C/POSIX: 1252/437), overridable with the environment
// variable SORVANE_CODEPAGES=ANSI,OEM (for example 932,932), and conversions between UTF-16
// and those code pages.
#pragma once

#include <string>
#include <string_view>

unsigned AnsiCodePage();
unsigned OemCodePage();
// The pair as the settings give it now (SORVANE_CODEPAGES, else the host's own choice),
// whatever scope the thread is in (the two functions above answer from the thread's scope when
// it has one).
void HostCodePagePair(unsigned& ansi, unsigned& oem);
// Where the host's settings take the pair from, in words for messages ("the ANSI code page of
// ..."): the locale's variables on POSIX, the system's setting on Windows.
std::string CodePageOrigin();

// Fixes the pair for the calling thread while it lives: the environment is read once, when
// the outermost scope begins, instead of at every name converted. A job that converts many
// names (adding, saving, loading) holds one, so a change of the environment is seen by the
// next job.
class TCodePageScope {
 public:
  TCodePageScope();
  ~TCodePageScope();
  TCodePageScope(const TCodePageScope&) = delete;
  TCodePageScope& operator=(const TCodePageScope&) = delete;
};

// Converts `text` to the bytes of `codePage`. Returns true when nothing had to be replaced by
// the code page's default character. Without best fit ("strict") a character counts as
// converted only when the bytes decode back to exactly that character (so CP932's 0x8160,
// which Windows decodes as U+FF5E, does not represent U+301C strictly). With best fit a
// character without an exact mapping may take a look-alike. `out` holds the conversion in
// both cases (with "?" for what could not be converted).
bool TryEncodeName(std::u16string_view text, unsigned codePage, bool allowBestFit,
                   std::string& out);

// Decodes bytes of `codePage` to UTF-16; undecodable bytes become U+FFFD.
std::u16string DecodeCodePage(std::string_view bytes, unsigned codePage);

// The text in the ANSI code page as the system's default conversion does it: best fit, and "?"
// for characters that have no form there (used for passwords).
std::string ToAnsi(std::u16string_view text);
// ToAnsi into `out`; false when some character had no form and became "?".
bool TryToAnsi(std::u16string_view text, std::string& out);
// The text in the ANSI code page without best fit: true only when every character has bytes
// there that decode back to exactly that character (a password must be stored as typed).
bool TryToAnsiExact(std::u16string_view text, std::string& out);
