// The help texts of sorvane-zip. Where the ANSI code page of the password comes from is the
// host's (the locale on POSIX, the system's language for non-Unicode programs on Windows).
#include "cli/Usage.h"

#include <vector>

#include "platform/CodePages.h"

#ifndef SORVANE_VERSION
#define SORVANE_VERSION "0"
#endif

namespace {

// Fills a paragraph into lines of at most 78 columns, each begun with `indent`; the help is
// read on 80-column terminals. The texts are ASCII, so a byte is a column.
std::string Paragraph(const std::string& text, const std::string& indent = "      ") {
  constexpr size_t kWidth = 78;
  std::string out;
  std::string line = indent;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(' ', start);
    if (end == std::string::npos) end = text.size();
    const std::string word = text.substr(start, end - start);
    start = end + 1;
    if (word.empty()) continue;
    if (line.size() > indent.size() && line.size() + 1 + word.size() > kWidth) {
      out += line + "\n";
      line = indent;
    }
    if (line.size() > indent.size()) line += ' ';
    line += word;
  }
  if (line.size() > indent.size()) out += line + "\n";
  return out;
}

std::string CreateSection() {
  return
    "  create ARCHIVE PATH...\n"
    "         [--password-env VAR | --password-stdin | --no-password]\n"
    "         [--encryption zipcrypto|aes256] [--method best|deflated|stored]\n"
    "         [--level normal|maximum|fast|superfast] [--threads N]\n"
    "         [--include-hidden] [--overwrite]\n" +
    Paragraph(
      "Pack files and folders into a password-protected ZIP archive. The password comes "
      "from the environment variable VAR (which is then removed from the environment) or "
      "from the first line of standard input (typed at a terminal, it is asked for twice); "
      "at most 65536 bytes of UTF-8 text without control characters (tab, escape, ...). "
      "An existing ARCHIVE is replaced only with --overwrite.") +
    Paragraph(
      "--encryption zipcrypto (the default): the traditional encryption, the only one "
      "Windows Explorer and macOS' Archive Utility open. Its entries are always deflated, "
      "in blocks whose codes depend on all their data, so that no file's known first "
      "bytes (a PDF's, an Office document's) reach the cipher as they are: that would "
      "let an attacker recover its keys without the password. --method stored gives "
      "them away again, and warns. The archive keeps the password as bytes in the ANSI "
      "code page of " + CodePageOrigin() + " (Japanese 932, English 1252, Russian 1251, "
      "...; see SORVANE_CODEPAGES below), each character exactly: a password with a "
      "character that code page lacks is refused, never altered. Windows Explorer and "
      "7-Zip on Windows send the same bytes; on Linux, `unzip -P` and 7-Zip (7zz) send "
      "the terminal's UTF-8 bytes, which match only for ASCII passwords.") +
    Paragraph(
      "--encryption aes256: WinZip AES-256, far harder to break. 7-Zip (Windows, Linux), "
      "WinZip, Keka and The Unarchiver (macOS) and bsdtar open it; Windows Explorer, "
      "macOS' Archive Utility and Info-ZIP unzip 6.0 (Debian's unzip) cannot. It takes "
      "the password's UTF-8 bytes, any character, as 7-Zip and WinZip do everywhere.") +
    Paragraph(
      "Hidden files (names beginning with \".\" on Linux, the hidden attribute on "
      "Windows) and system files are left out, and named; --include-hidden adds the "
      "hidden ones. Files that cannot be archived (unreadable, changed while read, "
      "special, links that loop or lead nowhere, ...) are named with their reason.") +
    Paragraph(
      "--threads N works on at most N threads (default 0: one per processor the process "
      "may use, by its CPU affinity and any CPU quota).");
}

std::string ListSection() {
  return "  list ARCHIVE\n" +
         Paragraph(
           "One line per item: method, compressed size, size, CRC-32, flags, name. A "
           "WinZip AES entry shows the method of its data and the cipher: 8/aes256. In "
           "the name, control characters and bytes that are not UTF-8 show as \\xNN, "
           "invisible and direction characters as \\uNNNN, a backslash as \\\\.");
}

std::string EnvironmentSection() {
  return "Environment:\n"
         "  SORVANE_CODEPAGES=ANSI,OEM\n" +
         Paragraph(
           "The code pages of the archive (for example 932,932 or 1252,850) instead of "
           "those of " + CodePageOrigin() + ": ANSI holds the password and names that the "
           "OEM code page cannot hold, OEM the other names. Choose those of the "
           "recipient's Windows.");
}

std::string ExitSection() {
  return
    "Exit status:\n"
    "  0  the archive holds everything listed (hidden and system files left out\n"
    "     aside)\n"
    "  1  failure: no archive written, an existing ARCHIVE left as it was\n"
    "  2  usage error or refusal (before anything was written)\n"
    "  3  the archive was written, but some files listed or found in listed folders\n"
    "     could not be archived; each is named on standard error\n";
}

}  // namespace

std::string MainUsage() {
  return
    "Usage: sorvane-zip COMMAND [ARGS]\n"
    "\n"
    "Commands:\n" + CreateSection() + ListSection() +
    "  deflate [--level normal|maximum|fast|superfast|stored]\n"
    "      Compress standard input to a raw Deflate stream on standard output.\n"
    "\n"
    "Options:\n"
    "  -h, --help    show this help (after a command: the help of that command)\n"
    "  --version     show the version\n"
    "\n" + EnvironmentSection() + "\n" + ExitSection();
}

std::string CreateUsage() {
  return "Usage:\n" + CreateSection() + "\n" + EnvironmentSection() + "\n" + ExitSection();
}

std::string ListUsage() {
  return "Usage:\n" + ListSection() +
         "\n" +
         Paragraph("Exit status: 0 listed, 1 missing, not a ZIP archive or damaged, 2 usage "
                   "error.", "");
}

std::string VersionLine() { return "sorvane-zip " SORVANE_VERSION "\n"; }

bool AsksForHelp(const std::vector<std::string>& args) {
  for (const std::string& arg : args) {
    if (arg == "--") return false;
    if (arg == "-h" || arg == "--help") return true;
  }
  return false;
}
