// sorvane-zip: command-line driver built on the same components as the window. It never asks
// questions: flags answer them, and a refusal is a clear message with a non-zero exit status.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli/CreateCommand.h"
#include "cli/DeflateCommand.h"
#include "cli/ExitStatus.h"
#include "cli/ListCommand.h"
#include "platform/CodePages.h"
#include "platform/HostEnvironment.h"
#include "platform/Text.h"

namespace {

// The usage text; `origin` says where the ANSI code page comes from on this host.
std::string Usage(const std::string& origin) {
  return
    "Usage: sorvane-zip COMMAND [ARGS]\n"
    "\n"
    "Commands:\n"
    "  create ARCHIVE PATH... [--password-env VAR | --password-stdin | --no-password]\n"
    "         [--method best|deflated|stored] [--level normal|maximum|fast|superfast]\n"
    "         [--threads N] [--overwrite]\n"
    "      Pack files and folders into a ZIP archive with the traditional encryption.\n"
    "      The password comes from the environment variable VAR or from the first line of\n"
    "      standard input; an existing ARCHIVE is replaced only with --overwrite.\n"
    "      The archive keeps the password as bytes in the ANSI code page of\n"
    "      " + origin + "\n"
    "      (Japanese 932, English 1252, Russian 1251, ...; SORVANE_CODEPAGES=ANSI,OEM,\n"
    "      e.g. 932,932, overrides it), each character exactly: a password with a\n"
    "      character that code page lacks is refused, never altered. Windows Explorer and\n"
    "      7-Zip on Windows send the same bytes; on Linux, `unzip -P` and 7-Zip (7zz) send\n"
    "      the terminal's UTF-8 bytes, which match only for ASCII passwords.\n"
    "      Files that cannot be archived (unreadable, hidden, special, links that loop or\n"
    "      lead nowhere, ...) are named with their reason.\n"
    "      --threads N compresses on N threads (default 0: one per processor core).\n"
    "  list ARCHIVE\n"
    "      One line per item: method, compressed size, size, CRC-32, flags, name.\n"
    "      A WinZip AES entry shows the method of its data and the cipher: 8/aes256.\n"
    "  deflate [--level normal|maximum|fast|superfast|stored]\n"
    "      Compress standard input to a raw Deflate stream on standard output.\n"
    "\n"
    "Options:\n"
    "  -h, --help    show this help\n"
    "\n"
    "Exit status: 0 success, 1 failure, 2 usage error, 3 some files were not archived.\n";
}

}  // namespace

int main(int argc, char** argv) {
  UseUtf8Console();
  // Paths as UTF-8 text, whatever form the host passes them in.
  std::vector<std::string> args;
  for (const std::u16string& arg : ProgramArguments(argc, argv)) args.push_back(U16ToUtf8(arg));
  if (args.empty()) {
    std::fputs(Usage(CodePageOrigin()).c_str(), stderr);
    return kExitUsage;
  }
  const std::string command = args.front();
  args.erase(args.begin());
  if (command == "-h" || command == "--help" || command == "help") {
    std::fputs(Usage(CodePageOrigin()).c_str(), stdout);
    return kExitSuccess;
  }
  if (command == "create") return RunCreateCommand(args);
  if (command == "list") return RunListCommand(args);
  if (command == "deflate") return RunDeflateCommand(argc - 2, argv + 2);
  std::fprintf(stderr, "sorvane-zip: unknown command '%s'\n\n%s", command.c_str(),
               Usage(CodePageOrigin()).c_str());
  return kExitUsage;
}
