// Which kind of archive a file is: the extension table for names that do not exist yet, the
// content probes for existing files, and the search for the ZIP end-of-central-directory record
// that the ZIP reader uses as well.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "archive/SvUtils.h"
#include "platform/Stream.h"

// The type of `fileName`: `assertType`, or the extension's when that is atUnknown; for an
// existing non-empty file the probe of that type (or every probe, for atUnknown) decides.
TSvArchiveType DetectArchiveType(const std::u16string& fileName, TSvArchiveType assertType);

// The type of a stream's content, from the probes alone.
TSvArchiveType DetectStreamType(TStream& stream);

// The type an extension alone gives (".zip", ".JAR", ".tar.gz" -> ".GZ", ...).
TSvArchiveType ArchiveTypeFromExtension(const std::u16string& fileName);

// atZip, atSpannedZip or atUnknown; the stream position is kept.
TSvArchiveType ProbeZip(TStream& stream);
// atSelfExtZip for an executable (ELF or MZ header) with a single-volume ZIP archive appended,
// else atUnknown; the stream position is kept.
TSvArchiveType ProbeSelfExtracting(TStream& stream);
// Whether the first `count` bytes of a file (at most 4 are looked at) begin an executable: an
// ELF or MZ header.
bool IsExecutableHead(const uint8_t* head, size_t count);
// TAR, GZip, BZip2 and cabinet files are not handled by this program: their probes answer
// atUnknown, so those types take the "unhandled type" path of the components.
TSvArchiveType ProbeTar(TStream& stream);
TSvArchiveType ProbeGzip(TStream& stream);
TSvArchiveType ProbeBzip2(TStream& stream);
TSvArchiveType ProbeCab(TStream& stream);

// Position of the end-of-central-directory record nearest the end of the stream (the stream is
// left there), or -1 when there is none.
int64_t FindEndOfCentralDirectory(TStream& stream);
