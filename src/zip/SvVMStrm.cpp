// The virtual memory stream: sorted pages, least-recently-used eviction, private swap file.
//
// Sequential work is what the ZIP writer does, so that path is kept cheap: each read or write
// first tries the cached page (the one used last) and otherwise finds the page by binary search
// in the sorted page list; inside a page the data moves with one memcpy. The least recently
// used page is the one with the smallest stamp; instead of scanning for it, the pages are also
// kept on a list in the order their stamps were handed out, so eviction takes its head. When
// the stamp counter wraps, every stamp becomes 0 and ties go to the page with the lower
// offset, so that list is rebuilt in offset order.
//
// The swap file is still made of whole 4 KiB pages at their own offsets, but it is not moved a
// page per system call. A sequential writer pushes its pages out in stream order, so when the
// oldest page has to be saved, the dirty pages that would be evicted next and continue it in
// the stream are saved with it in one gathering write and stay in memory, clean; their own
// eviction later costs nothing. A sequential reader of swapped pages likewise gets the pages
// after the one it misses in one scattering read. A page about to be overwritten whole is
// neither loaded nor zeroed first.
#include "zip/SvVMStrm.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "archive/SvExcept.h"
#include "platform/Exceptions.h"
#include "platform/TempFiles.h"

namespace {

constexpr uint32_t kMaxStamp = 0x7FFFFFFF;
constexpr int64_t kPageSize = TSvVirtualMemoryStream::kPageSize;
constexpr int64_t kPageMask = kPageSize - 1;
// Pages moved by one swap-file transfer (512 KiB): large enough that the system call and the
// file system's per-call work vanish next to the copying, small enough for the stack.
constexpr int64_t kMaxRunPages = 128;
// A sequential reader's read-ahead takes at most this share of the page limit, so that it
// never pushes out much of what a small cache holds.
constexpr int64_t kReadAheadShare = 8;

int64_t PageOf(int64_t offset) { return offset & ~kPageMask; }

}  // namespace

struct TSvVirtualMemoryStream::TvmsPage {
  int64_t vpStmOfs = 0;
  uint32_t vpLRU = 0;
  bool vpDirty = false;
  TvmsPage* older = nullptr;
  TvmsPage* newer = nullptr;
  alignas(64) uint8_t vpData[kPageSize];
};

TSvVirtualMemoryStream::TSvVirtualMemoryStream() {
  auto page = std::make_unique_for_overwrite<TvmsPage>();
  std::memset(page->vpData, 0, sizeof page->vpData);
  page->vpLRU = NewStamp();
  LinkNewest(page.get());
  vmsCachePage = page.get();
  vmsPageList.push_back(std::move(page));
  SetMaxMemToUse(kDefaultMaxMemToUse);
}

// The swap stream closes (and with it the unnamed file disappears) and the pages are freed by
// their owners.
TSvVirtualMemoryStream::~TSvVirtualMemoryStream() = default;

// ---- Stamps and the order of use ---------------------------------------------------------------

void TSvVirtualMemoryStream::LinkNewest(TvmsPage* page) {
  page->older = FNewest;
  page->newer = nullptr;
  if (FNewest)
    FNewest->newer = page;
  else
    FOldest = page;
  FNewest = page;
}

void TSvVirtualMemoryStream::Unlink(TvmsPage* page) {
  (page->older ? page->older->newer : FOldest) = page->newer;
  (page->newer ? page->newer->older : FNewest) = page->older;
  page->older = page->newer = nullptr;
}

uint32_t TSvVirtualMemoryStream::NewStamp() {
  if (vmsLRU >= kMaxStamp) {
    vmsLRU = 0;
    FOldest = FNewest = nullptr;
    for (const TPagePtr& p : vmsPageList) {
      p->vpLRU = 0;
      LinkNewest(p.get());
    }
  }
  return ++vmsLRU;
}

void TSvVirtualMemoryStream::Touch(TvmsPage* page) {
  page->vpLRU = NewStamp();
  Unlink(page);
  LinkNewest(page);
}

// ---- Swap file --------------------------------------------------------------------------------

void TSvVirtualMemoryStream::CreateSwapFile() {
  try {
    vmsSwapStream = CreatePrivateTempFile(vmsSwapFileDir, "VMS");
  } catch (const EStreamError&) {
    throw ESvVMSErrorOpenSwap(vmsSwapFileDir.empty() ? TempDirectoryPath() : vmsSwapFileDir);
  }
  vmsSwapFileName = vmsSwapStream->FileName();
  vmsSwapFileSize = 0;
}

void TSvVirtualMemoryStream::SaveRun(TvmsPage* first) {
  TvmsPage* run[kMaxRunPages];
  TConstIoSlice slices[kMaxRunPages];
  int64_t count = 0;
  for (TvmsPage* p = first; p && count < kMaxRunPages && p->vpDirty &&
                            p->vpStmOfs == first->vpStmOfs + count * kPageSize;
       p = p->newer) {
    run[count] = p;
    slices[count] = {p->vpData, static_cast<size_t>(kPageSize)};
    ++count;
  }
  if (!vmsSwapStream) CreateSwapFile();
  const int64_t end = first->vpStmOfs + count * kPageSize;
  try {
    vmsSwapStream->WriteBufferAt(
        first->vpStmOfs, std::span<const TConstIoSlice>(slices, static_cast<size_t>(count)));
  } catch (const EStreamError&) {
    // Part of the run may have reached the file beyond the valid images; cut it off, or it
    // would read back in place of zeros once a later save moves the valid end past it.
    if (end > vmsSwapFileSize) {
      try {
        vmsSwapStream->SetSize(vmsSwapFileSize);
      } catch (const EStreamError&) {
      }
    }
    throw ESvVMSWriteFail(kPageSize, vmsSwapFileName);
  }
  for (int64_t i = 0; i < count; ++i) run[i]->vpDirty = false;
  vmsSwapFileSize = std::max(vmsSwapFileSize, end);
}

// ---- Pages ------------------------------------------------------------------------------------

size_t TSvVirtualMemoryStream::LowerBound(int64_t offset) const {
  // Sequential use touches the ends of the list (a new page after the last, the oldest page
  // evicted from the front): answer those without a search through the page records.
  if (vmsPageList.empty() || vmsPageList.back()->vpStmOfs < offset) return vmsPageList.size();
  if (vmsPageList.front()->vpStmOfs >= offset) return 0;
  const auto it =
      std::lower_bound(vmsPageList.begin(), vmsPageList.end(), offset,
                       [](const TPagePtr& p, int64_t ofs) { return p->vpStmOfs < ofs; });
  return static_cast<size_t>(it - vmsPageList.begin());
}

TSvVirtualMemoryStream::TPagePtr TSvVirtualMemoryStream::EvictLeastRecentlyUsed() {
  TvmsPage* victim = FOldest;
  if (victim->vpDirty) SaveRun(victim);
  const size_t index = LowerBound(victim->vpStmOfs);
  TPagePtr owned = std::move(vmsPageList[index]);
  vmsPageList.erase(vmsPageList.begin() + static_cast<ptrdiff_t>(index));
  Unlink(victim);
  if (vmsCachePage == victim) vmsCachePage = nullptr;
  return owned;
}

TSvVirtualMemoryStream::TPagePtr TSvVirtualMemoryStream::ObtainRecord(size_t held) {
  // Every byte of a record is set before it is used, by loading, zeroing or overwriting.
  if (vmsPageList.size() + held < vmsMaxPages) return std::make_unique_for_overwrite<TvmsPage>();
  return EvictLeastRecentlyUsed();
}

void TSvVirtualMemoryStream::InsertLoaded(TPagePtr page) {
  TvmsPage* raw = page.get();
  raw->vpLRU = NewStamp();
  raw->vpDirty = false;
  const size_t index = LowerBound(raw->vpStmOfs);
  vmsPageList.insert(vmsPageList.begin() + static_cast<ptrdiff_t>(index), std::move(page));
  LinkNewest(raw);
  vmsCachePage = raw;
}

int64_t TSvVirtualMemoryStream::ReadSwap(int64_t offset, const TIoSlice* slices, int64_t count) {
  try {
    return vmsSwapStream->ReadAt(offset,
                                 std::span<const TIoSlice>(slices, static_cast<size_t>(count)));
  } catch (const EStreamError&) {
    return 0;
  }
}

int64_t TSvVirtualMemoryStream::ReadAheadPages(int64_t offset) const {
  const bool sequential = vmsCachePage && vmsCachePage->vpStmOfs + kPageSize == offset;
  if (!sequential) return 1;
  int64_t count = std::min<int64_t>(kMaxRunPages, vmsMaxPages / kReadAheadShare);
  // Only pages whose images are in the swap file, and none that is in memory already.
  int64_t end = std::min(vmsSwapFileSize, (vmsSize + kPageMask) & ~kPageMask);
  const size_t next = LowerBound(offset);
  if (next < vmsPageList.size()) end = std::min(end, vmsPageList[next]->vpStmOfs);
  count = std::min(count, (end - offset) / kPageSize);
  return std::max<int64_t>(count, 1);
}

TSvVirtualMemoryStream::TvmsPage* TSvVirtualMemoryStream::LoadRun(int64_t offset, int64_t count) {
  TPagePtr run[kMaxRunPages];
  TIoSlice slices[kMaxRunPages];
  for (int64_t i = 0; i < count; ++i) {
    run[i] = ObtainRecord(static_cast<size_t>(i));
    run[i]->vpStmOfs = offset + i * kPageSize;
    slices[i] = {run[i]->vpData, static_cast<size_t>(kPageSize)};
  }
  // On failure the records are freed here; the list holds only complete pages. The pages
  // after the first are a guess: a failure among them must not fail the read that did not ask
  // for them, so only they are dropped.
  int64_t got = ReadSwap(offset, slices, count);
  if (got < kPageSize && count > 1) got = ReadSwap(offset, slices, 1);
  if (got < kPageSize) throw ESvVMSReadFail(kPageSize, vmsSwapFileName);
  count = std::min(count, got / kPageSize);
  // The pages after the first come out of memory first if the reader does not come for them.
  for (int64_t i = count - 1; i >= 1; --i) InsertLoaded(std::move(run[i]));
  InsertLoaded(std::move(run[0]));
  return vmsCachePage;
}

TSvVirtualMemoryStream::TvmsPage* TSvVirtualMemoryStream::GetPage(int64_t offset, TPageUse use,
                                                                  int64_t from, int64_t to) {
  const size_t index = LowerBound(offset);
  if (index < vmsPageList.size() && vmsPageList[index]->vpStmOfs == offset) {
    TvmsPage* page = vmsPageList[index].get();
    Touch(page);
    vmsCachePage = page;
    return page;
  }
  const bool inSwap = vmsSwapStream && offset < vmsSwapFileSize;
  if (inSwap && use != TPageUse::Overwrite)
    return LoadRun(offset, use == TPageUse::Read ? ReadAheadPages(offset) : 1);
  TPagePtr page = ObtainRecord();
  page->vpStmOfs = offset;
  // A page in neither memory nor the swap file reads as zeros: zero what will not be written.
  if (use == TPageUse::Read) {
    from = to = 0;
  } else if (use == TPageUse::Overwrite) {
    from = 0;
    to = kPageSize;
  }
  std::memset(page->vpData, 0, static_cast<size_t>(from));
  std::memset(page->vpData + to, 0, static_cast<size_t>(kPageSize - to));
  InsertLoaded(std::move(page));
  return vmsCachePage;
}

void TSvVirtualMemoryStream::SetMaxMemToUse(uint32_t value) {
  uint64_t pages = value == 0 ? 1 : (uint64_t{value} + kPageSize - 1) / kPageSize;
  pages = std::min<uint64_t>(pages, kMaxPageLimit);
  while (vmsPageList.size() > pages) EvictLeastRecentlyUsed();
  vmsCachePage = vmsPageList.empty() ? nullptr : vmsPageList.front().get();
  vmsMaxPages = static_cast<uint32_t>(pages);
  vmsMaxMemToUse = static_cast<uint32_t>(pages * kPageSize);
}

// ---- Stream operations ------------------------------------------------------------------------

int64_t TSvVirtualMemoryStream::Write(const void* buffer, int64_t count) {
  if (count <= 0) return 0;
  const auto* src = static_cast<const uint8_t*>(buffer);
  int64_t pos = vmsPosition;
  int64_t left = count;
  while (left > 0) {
    const int64_t pageOfs = PageOf(pos);
    const int64_t inPage = pos - pageOfs;
    const int64_t n = std::min(left, kPageSize - inPage);
    TvmsPage* page = vmsCachePage;
    if (!page || page->vpStmOfs != pageOfs)
      page = n == kPageSize ? GetPage(pageOfs, TPageUse::Overwrite)
                            : GetPage(pageOfs, TPageUse::Write, inPage, inPage + n);
    std::memcpy(page->vpData + inPage, src, static_cast<size_t>(n));
    page->vpDirty = true;
    src += n;
    pos += n;
    left -= n;
  }
  vmsPosition = pos;
  vmsSize = std::max(vmsSize, pos);
  return count;
}

int64_t TSvVirtualMemoryStream::Read(void* buffer, int64_t count) {
  if (count <= 0 || vmsPosition >= vmsSize) return 0;
  count = std::min(count, vmsSize - vmsPosition);
  auto* dst = static_cast<uint8_t*>(buffer);
  int64_t pos = vmsPosition;
  int64_t left = count;
  while (left > 0) {
    const int64_t pageOfs = PageOf(pos);
    const int64_t inPage = pos - pageOfs;
    const int64_t n = std::min(left, kPageSize - inPage);
    const TvmsPage* page = (vmsCachePage && vmsCachePage->vpStmOfs == pageOfs)
                               ? vmsCachePage
                               : GetPage(pageOfs, TPageUse::Read);
    std::memcpy(dst, page->vpData + inPage, static_cast<size_t>(n));
    dst += n;
    pos += n;
    left -= n;
  }
  vmsPosition = pos;
  return count;
}

int64_t TSvVirtualMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
  if (origin != TSeekOrigin::Beginning && origin != TSeekOrigin::Current &&
      origin != TSeekOrigin::End)
    throw ESvVMSInvalidOrigin(static_cast<int>(origin));
  // Writing below offset 0 would address no page of the stream: such a move is refused.
  return MovePosition(vmsPosition, offset, origin, [this] { return vmsSize; });
}

void TSvVirtualMemoryStream::ZeroTail(int64_t offset) {
  const int64_t pageOfs = PageOf(offset);
  const int64_t inPage = offset - pageOfs;
  if (inPage == 0) return;
  const size_t index = LowerBound(pageOfs);
  const bool inMemory = index < vmsPageList.size() && vmsPageList[index]->vpStmOfs == pageOfs;
  if (!inMemory && pageOfs >= vmsSwapFileSize) return;  // reads as zeros already
  TvmsPage* page =
      inMemory ? vmsPageList[index].get() : GetPage(pageOfs, TPageUse::Write, inPage, kPageSize);
  std::memset(page->vpData + inPage, 0, static_cast<size_t>(kPageSize - inPage));
  // Dirty, so that the swap file's stale copy is never read back.
  page->vpDirty = true;
}

void TSvVirtualMemoryStream::SetSize(int64_t newSize) {
  if (newSize < 0) throw EStreamError("Invalid stream size");
  if (newSize < vmsSize) {
    while (vmsPageList.size() > 1 && vmsPageList.back()->vpStmOfs >= newSize) {
      Unlink(vmsPageList.back().get());
      vmsPageList.pop_back();
    }
    TvmsPage* first = vmsPageList.empty() ? nullptr : vmsPageList.front().get();
    if (first && first->vpStmOfs >= newSize) {
      // The first page stays in memory; what it held is gone, so it must read as zeros.
      std::memset(first->vpData, 0, sizeof first->vpData);
      first->vpDirty = false;
    }
    vmsCachePage = first;
    const int64_t swapSize = std::min(vmsSwapFileSize, (newSize + kPageMask) & ~kPageMask);
    // Page images past the new end would otherwise come back into view once a later save
    // moves the valid part of the file beyond them.
    if (vmsSwapStream && swapSize < vmsSwapFileSize) vmsSwapStream->SetSize(swapSize);
    vmsSwapFileSize = swapSize;
    ZeroTail(newSize);
  }
  vmsSize = newSize;
  if (vmsPosition > newSize) vmsPosition = newSize;
}
