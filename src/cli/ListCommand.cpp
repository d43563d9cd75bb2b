// Listing an archive through the browser.
#include "cli/ListCommand.h"

#include <cinttypes>
#include <cstdio>
#include <string>

#include "cli/CliText.h"
#include "cli/ExitStatus.h"
#include "cli/Usage.h"
#include "components/SvZBrows.h"
#include "platform/Exceptions.h"
#include "platform/FileSystem.h"
#include "platform/HostPath.h"
#include "platform/Terminal.h"

namespace {

// Why nothing can be listed at a name where no regular file opens.
std::string Absence(const TPathProbe& probe) {
  // RunListCommand deals with File and Directory itself, so the default text stands for the
  // remaining states only.
  switch (probe.State) {
    case TPathState::PermissionDenied: return "permission denied";
    case TPathState::TooLong: return "the path is longer than the system allows";
    case TPathState::DanglingLink: return "the link leads nowhere";
    case TPathState::LinkLoop: return "the links lead round in a circle";
    case TPathState::Unreachable: return OsErrorText(probe.Error);
    default: return "no such file";
  }
}

// The method column: the method number, or for a WinZip AES entry the method of its data and
// the cipher ("8/aes256").
std::string ShownMethod(const TSvZipItem& item) {
  TSvZipAesField aes;
  if (!item.WinZipAes(aes)) return std::to_string(item.CompressionMethod());
  return std::to_string(aes.Method) + "/aes" + std::to_string(8 * WinZipAesKeySize(aes.Strength));
}

}  // namespace

int RunListCommand(const std::vector<std::string>& args) {
  if (AsksForHelp(args)) {
    WriteText(1, ListUsage());
    return kExitSuccess;
  }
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
  const TPathProbe probe = ProbePath(*name);
  if (probe.State == TPathState::Directory) {
    Complain(shown + " is a folder, not an archive");
    return kExitFailure;
  }
  if (probe.State != TPathState::File) {
    Complain(shown + ": " + Absence(probe));
    return kExitFailure;
  }
  TFileAttributeData data;
  if (GetFileAttributeData(*name, data) && (data.Attributes & faSysFile) == 0 && data.Size == 0) {
    Complain(shown + ": the file is empty; it is not a ZIP archive");
    return kExitFailure;
  }

  TSvCustomZipBrowser browser;
  try {
    browser.OpenArchive(*name);
  } catch (const ESvUnhandledType&) {
    // No end record where a ZIP archive has one: cut short, or something else altogether.
    Complain(shown + ": damaged, or not a ZIP archive (no end of central directory record)");
    return kExitFailure;
  } catch (const ESvZipInvalid&) {
    Complain(shown + ": damaged, or not a ZIP archive (its directory cannot be read)");
    return kExitFailure;
  } catch (const EReadError&) {
    Complain(shown +
             ": damaged, or not a ZIP archive (it ends where its directory says more follows)");
    return kExitFailure;
  } catch (const ESvSpanningNotSupported&) {
    // The end record found names another disk: the last part of a split archive, or bytes
    // that look like end records (a comment made of their signatures) in a damaged one.
    Complain(shown +
             ": damaged, or one part of an archive split into several files (its end record "
             "names another part), which cannot be read");
    return kExitFailure;
  } catch (const ESvZipBadSpanStream&) {
    Complain(shown +
             ": damaged, or one part of an archive split into several files (its end record "
             "names another part), which cannot be read");
    return kExitFailure;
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
    // The fields are unsigned in the file; a damaged Zip64 value is never shown negative.
    char fields[96];
    std::snprintf(fields, sizeof fields, "%s\t%" PRIu64 "\t%" PRIu64 "\t%08" PRIx32 "\t%04x\t",
                  ShownMethod(item).c_str(), static_cast<uint64_t>(item.CompressedSize()),
                  static_cast<uint64_t>(item.UncompressedSize()), item.CRC32(),
                  unsigned{item.GeneralPurposeBitFlag()});
    WriteText(1, fields + ListedName(item.FileName()) + "\n");
  }
  if (std::fflush(stdout) != 0) {
    Complain("cannot write the listing");
    return kExitFailure;
  }
  return kExitSuccess;
}
