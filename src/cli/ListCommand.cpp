// Listing an archive through the browser.
#include "cli/ListCommand.h"

#include <cinttypes>
#include <cstdio>

#include "components/SvZBrows.h"
#include "cli/CliText.h"
#include "cli/ExitStatus.h"
#include "platform/HostPath.h"
#include "platform/FileSystem.h"

int RunListCommand(const std::vector<std::string>& args) {
  if (args.size() != 1 || (args[0].size() > 1 && args[0].compare(0, 2, "--") == 0)) {
    UsageError("list", args.empty() ? "missing ARCHIVE" : "give exactly one ARCHIVE");
    return kExitUsage;
  }
  const std::string shown = ShownArgument(args[0]);
  const std::optional<std::u16string> name = AbsoluteEnginePath(args[0]);
  if (!name) {
    Complain(shown + ": the name cannot be used (it holds \"\\\" or \":\")");
    return kExitFailure;
  }
  if (DirectoryExists(*name)) {
    Complain(shown + " is a folder, not an archive");
    return kExitFailure;
  }

  TSvCustomZipBrowser browser;
  try {
    browser.OpenArchive(*name);
  } catch (const std::exception& e) {
    Complain(shown + ": " + e.what());
    return kExitFailure;
  }
  if (!browser.ZipArchive()) {
    Complain(shown + ": no such file");
    return kExitFailure;
  }
  for (int i = 0; i < browser.Count(); ++i) {
    const TSvZipItem& item = *browser.GetItem(i);
    std::printf("%u\t%" PRId64 "\t%" PRId64 "\t%08" PRIx32 "\t%04x\t%s\n",
                unsigned{item.CompressionMethod()}, item.CompressedSize(), item.UncompressedSize(),
                item.CRC32(), unsigned{item.GeneralPurposeBitFlag()},
                Printable(item.FileName()).c_str());
  }
  if (std::fflush(stdout) != 0) {
    Complain("cannot write the listing");
    return kExitFailure;
  }
  return kExitSuccess;
}
