// Fuzz target: arbitrary bytes opened by a browser through its Stream property, then every item
// walked and looked up by name. Failures reported as the engine's exceptions are fine; a broken
// internal assertion, a crash, a hang or a runaway allocation is a finding.
#include <cstdint>
#include <cstdlib>

#include "components/SvZBrows.h"
#include "platform/Exceptions.h"
#include "platform/Stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TMemoryStream stream;
  if (size > 0) stream.WriteBuffer(data, static_cast<int64_t>(size));
  stream.SetPosition(0);
  TSvCustomZipBrowser browser;
  try {
    browser.SetStream(&stream);
  } catch (const EAssertionFailed&) {
    std::abort();
  } catch (const Exception&) {
    // Not an archive, or a damaged one: the items read so far stay and are walked below.
  }
  const int count = browser.Count();
  for (int i = 0; i < count; ++i) {
    const TSvZipItem* item = browser.GetItem(i);
    volatile uint64_t sink = static_cast<uint64_t>(item->CompressedSize()) ^
                             static_cast<uint64_t>(item->UncompressedSize()) ^ item->CRC32() ^
                             item->GeneralPurposeBitFlag() ^ item->CompressionMethod() ^
                             item->NativeFileAttributes() ^ item->IsDirectory() ^
                             item->IsEncrypted() ^ item->LastModFileDate();
    (void)sink;
    if (browser.FindFile(item->FileName()) < 0) std::abort();  // every name can be found
  }
  browser.SetStream(nullptr);
  return 0;
}
