// `sorvane-zip deflate [--level normal|maximum|fast|superfast|stored]`: reads standard input to
// its end and writes its raw Deflate stream (RFC 1951, no framing) to standard output, with the
// encoder settings the ZIP writer uses for that deflation option. The encoder re-reads input for
// stored blocks, so input that cannot seek (a pipe) is first spooled to a private temporary file.
#include "DeflateCommand.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "cli/ExitStatus.h"
#include "components/SvRawDeflate.h"
#include "platform/Exceptions.h"
#include "platform/Stream.h"
#include "platform/TempFiles.h"
#include "platform/Terminal.h"

namespace {

constexpr int kStdIn = 0;
constexpr int kStdOut = 1;
constexpr int kStdErr = 2;

constexpr const char* kDeflateUsage =
    "Usage: sorvane-zip deflate [--level normal|maximum|fast|superfast|stored]\n"
    "Compresses standard input to a raw Deflate stream (RFC 1951) on standard\n"
    "output. The level is a ZIP deflation option; \"stored\" writes stored blocks\n"
    "only. Default: normal.\n";

struct TLevel {
  const char* name;
  TSvZipDeflationOption option;  // doInvalid: stored blocks only
};
constexpr TLevel kLevels[] = {
    {"normal", doNormal},       {"maximum", doMaximum}, {"fast", doFast},
    {"superfast", doSuperFast}, {"stored", doInvalid},
};

// Standard output may take a write in several pieces (a pipe); the encoder expects each write
// to be taken whole.
class TWriteAllStream : public TStream {
 public:
  explicit TWriteAllStream(TStream& aTarget) : FTarget(aTarget) {}
  int64_t Read(void*, int64_t) override { return 0; }
  int64_t Write(const void* aBuffer, int64_t aCount) override {
    FTarget.WriteBuffer(aBuffer, aCount);
    return aCount;
  }
  int64_t Seek(int64_t, TSeekOrigin) override { return -1; }

 private:
  TStream& FTarget;
};

// Copies a stream that cannot seek into a private temporary file, positioned at its start.
std::unique_ptr<TStream> Spool(TStream& aInput) {
  std::unique_ptr<TFileStream> file = CreatePrivateTempFile(u"", "sorvane-deflate-");
  constexpr int64_t kChunk = 1 << 20;
  auto buffer = std::make_unique<uint8_t[]>(kChunk);
  for (;;) {
    const int64_t n = aInput.Read(buffer.get(), kChunk);
    if (n <= 0) break;
    file->WriteBuffer(buffer.get(), n);
  }
  file->SetPosition(0);
  return file;
}

}  // namespace

int RunDeflateCommand(int argc, char** argv) {
  const TLevel* level = &kLevels[0];
  for (int i = 0; i < argc; ++i) {
    const std::string arg = argv[i];
    std::string value;
    if (arg == "-h" || arg == "--help") {
      WriteText(kStdOut, kDeflateUsage);
      return kExitSuccess;
    }
    if (arg == "--level" && i + 1 < argc) {
      value = argv[++i];
    } else if (arg.rfind("--level=", 0) == 0) {
      value = arg.substr(std::strlen("--level="));
    } else {
      WriteText(kStdErr, "sorvane-zip: deflate: unexpected argument '" + arg + "'\n\n" +
                             kDeflateUsage);
      return kExitUsage;
    }
    level = nullptr;
    for (const TLevel& l : kLevels)
      if (value == l.name) level = &l;
    if (!level) {
      WriteText(kStdErr,
                "sorvane-zip: deflate: unknown level '" + value + "'\n\n" + kDeflateUsage);
      return kExitUsage;
    }
  }

  try {
    THandleStream stdIn(StandardHandle(kStdIn), false);
    THandleStream stdOut(StandardHandle(kStdOut), false);
    TWriteAllStream out(stdOut);
    std::unique_ptr<TStream> spooled;
    TStream* source = &stdIn;
    if (stdIn.Seek(0, TSeekOrigin::Current) < 0) {
      spooled = Spool(stdIn);
      source = spooled.get();
    }
    DeflateRaw(*source, out, level->option);
    return kExitSuccess;
  } catch (const std::exception& e) {
    WriteText(kStdErr, std::string("sorvane-zip: deflate: ") + e.what() + "\n");
    return kExitFailure;
  }
}
