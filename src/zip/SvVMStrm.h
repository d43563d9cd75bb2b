// TSvVirtualMemoryStream: a seekable read/write stream that keeps its contents in 4 KiB pages
// in memory up to a limit (8 MiB by default) and moves the least recently used pages to a
// private swap file beyond it. The ZIP writer stages whole archives and item data in it, so
// memory stays bounded whatever the size of the data.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "platform/Stream.h"

class TSvVirtualMemoryStream : public TStream {
 public:
  static constexpr int64_t kPageSize = 4096;
  static constexpr uint32_t kMaxPageLimit = 2048;
  static constexpr uint32_t kDefaultMaxMemToUse = 0x800000;

  TSvVirtualMemoryStream();
  ~TSvVirtualMemoryStream() override;

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  // Any position at or above 0 is accepted, also beyond the end; a move below 0 is refused
  // (-1, position unchanged). An origin other than the three raises ESvVMSInvalidOrigin.
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override { return vmsSize; }
  // Shrinking discards the data beyond the new end, so a later growth reads zeros there.
  void SetSize(int64_t newSize) override;

  uint32_t MaxMemToUse() const { return vmsMaxMemToUse; }
  // Rounds up to whole pages, at least 1 and at most 2048 pages; pages over the new limit are
  // evicted at once (least recently used first).
  void SetMaxMemToUse(uint32_t value);
  const std::u16string& SwapFileDirectory() const { return vmsSwapFileDir; }
  // The folder for the swap file; the system's temporary folder when empty or missing.
  void SetSwapFileDirectory(const std::u16string& value) { vmsSwapFileDir = value; }

  // The swap file's name for messages (the file itself never has a name on disk); empty until
  // the first dirty page is evicted.
  const std::u16string& SwapFileName() const { return vmsSwapFileName; }
  bool HasSwapFile() const { return vmsSwapStream != nullptr; }
  int PagesInMemory() const { return static_cast<int>(vmsPageList.size()); }

 private:
  struct TvmsPage;
  using TPagePtr = std::unique_ptr<TvmsPage>;

  // The page holding `offset` (page-aligned), found in memory or loaded into a page record.
  TvmsPage* GetPage(int64_t offset);
  // Index in vmsPageList of the first page at or beyond `offset`.
  size_t LowerBound(int64_t offset) const;
  // Takes the least recently used page out of memory, saving it first when dirty.
  TPagePtr EvictLeastRecentlyUsed();
  void Touch(TvmsPage* page);
  void LinkNewest(TvmsPage* page);
  void Unlink(TvmsPage* page);
  uint32_t NewStamp();
  void SavePage(const TvmsPage& page);
  void LoadPage(TvmsPage& page);
  void CreateSwapFile();
  // Zeroes the bytes of the page holding `offset` from `offset` to the page's end.
  void ZeroTail(int64_t offset);

  TvmsPage* vmsCachePage = nullptr;  // checked first on every read and write
  uint32_t vmsLRU = 0;
  uint32_t vmsMaxMemToUse = 0;
  uint32_t vmsMaxPages = 1;
  std::deque<TPagePtr> vmsPageList;  // sorted by stream offset
  int64_t vmsPosition = 0;
  int64_t vmsSize = 0;
  std::u16string vmsSwapFileDir;
  std::u16string vmsSwapFileName;
  int64_t vmsSwapFileSize = 0;
  std::unique_ptr<TFileStream> vmsSwapStream;
  // Pages in order of use, least recent first: the eviction order of the smallest stamp.
  TvmsPage* FOldest = nullptr;
  TvmsPage* FNewest = nullptr;
};
