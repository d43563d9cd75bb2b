// Archive items and the hashed item list.
#include "archive/SvArcTyp.h"

#include <algorithm>

#include "platform/Exceptions.h"
#include "platform/Text.h"

namespace {

// Blanks and control characters, as trimmed around the pieces of a mask list.
bool IsTrimmed(char16_t c) { return c <= u' '; }

std::u16string Trimmed(const std::u16string& s) {
  // A piece of nothing but blanks ends with first == last and gives an empty string; " a b " gives
  // first 1 and last 4, so the inner blank stays.
  size_t first = 0;
  size_t last = s.size();
  while (first < last && IsTrimmed(s[first])) ++first;
  while (last > first && IsTrimmed(s[last - 1])) --last;
  return s.substr(first, last - first);
}

char16_t FoldAscii(char16_t c) { return (c >= u'a' && c <= u'z') ? char16_t(c - 0x20) : c; }

}  // namespace

// ---- TSvArchiveItem ---------------------------------------------------------------------------

uint32_t TSvArchiveItem::NativeFileAttributes() const { return IsDirectory() ? faDirectory : 0; }

// Reads through the virtual accessors, so a derived item's own record supplies the words.
TDateTime TSvArchiveItem::LastModTimeAsDateTime() const {
  return DosDateTimeToDateTime(LastModFileDate(), LastModFileTime());
}

void TSvArchiveItem::SetLastModTimeAsDateTime(TDateTime value) {
  // The packed value holds the date in its high word and the time in its low word.
  const uint32_t dos = DateTimeToDosDateTime(value);
  SetLastModFileTime(static_cast<uint16_t>(dos & 0xFFFF));
  SetLastModFileDate(static_cast<uint16_t>(dos >> 16));
}

std::u16string TSvArchiveItem::DiskPath() const {
  // The colon counts as a delimiter, so "C:a.txt" gives "C:"; a bare name gives an empty path.
  const size_t pos = FDiskFileName.find_last_of(u"\\/:");
  return pos == std::u16string::npos ? std::u16string() : FDiskFileName.substr(0, pos + 1);
}

bool TSvArchiveItem::MatchesDiskName(const std::u16string& fileMask) const {
  return FileNameMatches(ToBackslashes(FDiskFileName), ToBackslashes(fileMask));
}

bool TSvArchiveItem::MatchesStoredName(const std::u16string& fileMask) const {
  std::u16string drive, dir, name;
  SplitPath(ToBackslashes(fileMask), drive, dir, name);
  std::u16string stored = ToBackslashes(FileName());
  // Only directory items lose the delimiter, and only one; it must go before the comparison
  // because the mask is not stripped.
  if (IsDirectory() && !stored.empty() && stored.back() == u'\\') stored.pop_back();
  return FileNameMatches(stored, dir + name);
}

bool TSvArchiveItem::MatchesStoredNameEx(const std::u16string& fileMasks) const {
  if (fileMasks.empty()) return false;
  size_t start = 0;
  while (true) {
    const size_t end = fileMasks.find(u';', start);
    // For "a;b" the first piece is taken from 0 with end 1, the next from 2 up to the end of the
    // text. An empty piece, as in "a;;b", is still tested, as an empty mask.
    const std::u16string piece =
        fileMasks.substr(start, end == std::u16string::npos ? std::u16string::npos : end - start);
    if (MatchesStoredName(Trimmed(piece))) return true;
    if (end == std::u16string::npos) return false;
    start = end + 1;
  }
}

// ---- TSvArchiveList ---------------------------------------------------------------------------

void TSvArchiveList::TItemDeleter::operator()(TSvArchiveItem* item) const {
  if (owns) delete item;
}

// The table gets its buckets even in a list that borrows its items: Head divides by the table's
// size, which must not be zero.
TSvArchiveList::TSvArchiveList(bool ownsItems)
    : FOwnsItems(ownsItems), HashTable(kHashSize, nullptr) {}

TSvArchiveList::~TSvArchiveList() { Clear(); }

namespace {

// Feeds the upper-cased units of a name to `step`. An ASCII name (most are) upper-cases unit
// by unit, without a copy.
template <typename TStep>
void ForEachUpperUnit(const std::u16string& name, TStep step) {
  if (std::all_of(name.begin(), name.end(), [](char16_t c) { return c < 0x80; })) {
    for (char16_t c : name) step(c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 0x20) : c);
    return;
  }
  for (char16_t c : UpperCaseFull(name)) step(c);
}

}  // namespace

uint32_t TSvArchiveList::NameHash(const std::u16string& name) {
  // FNV-1a over both bytes of each upper-cased unit. The table grows far past 1021 buckets,
  // and the names of one large folder differ in a few trailing characters, which a hash of
  // four bits a unit spreads over a few thousand values only.
  uint32_t h = 2166136261u;
  ForEachUpperUnit(name, [&h](char16_t c) {
    h = (h ^ (c & 0xFFu)) * 16777619u;
    h = (h ^ (c >> 8)) * 16777619u;
  });
  return h;
}

uint32_t TSvArchiveList::HashName(const std::u16string& name) {
  // The classic ELF string hash over the upper-cased name: four bits per unit, the top nibble
  // folded back in, so h stays below 2^28.
  uint32_t h = 0;
  ForEachUpperUnit(name, [&h](char16_t c) {
    h = (h << 4) + c;
    const uint32_t g = h & 0xF0000000u;
    if (g != 0) h ^= g >> 24;
    h &= ~g;
  });
  return h % kHashSize;
}

bool TSvArchiveList::SameName(const std::u16string& a, const std::u16string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i] && FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  }
  return true;
}

void TSvArchiveList::CheckIndex(int index) const {
  if (index < 0 || index >= Count()) throw EListError::IndexError(index);
}

void TSvArchiveList::Link(TSvArchiveItem* item) {
  // The full hash is kept, not the bucket, so GrowTable can relink without reading names: hash
  // 5000 lies in bucket 916 of 1021 and in bucket 915 of 4085.
  item->FNameHash = NameHash(item->FileName());
  item->FLinkStamp = ++FNextStamp;
  TSvArchiveItem*& head = Head(item->FNameHash);
  item->NextItem = head;
  head = item;
}

void TSvArchiveList::Unlink(TSvArchiveItem* item) {
  // The item's own record of the hash it was linked under finds its chain, even when its name
  // was changed without a rehash.
  for (TSvArchiveItem** link = &Head(item->FNameHash); *link != nullptr;
       link = &(*link)->NextItem) {
    // link points at whichever pointer leads to the item, the bucket head or the previous item's
    // NextItem, so one assignment removes it in either place. An item that is not in the chain
    // changes nothing.
    if (*link == item) {
      *link = item->NextItem;
      item->NextItem = nullptr;
      return;
    }
  }
}

void TSvArchiveList::GrowTable() {
  // About four times the buckets; relinking oldest first rebuilds every chain newest-first,
  // exactly as the items were linked.
  std::vector<TSvArchiveItem*> items;
  items.reserve(FList.size());
  for (const TEntry& entry : FList) items.push_back(entry.get());
  // List order cannot stand in for the stamps: Put and RehashItem link an item anew while its
  // index stays the same.
  std::sort(items.begin(), items.end(), [](const TSvArchiveItem* a, const TSvArchiveItem* b) {
    return a->FLinkStamp < b->FLinkStamp;
  });
  // The sizes run 1021, 4085, 16341.
  HashTable.assign(HashTable.size() * 4 + 1, nullptr);
  for (TSvArchiveItem* item : items) {
    TSvArchiveItem*& head = Head(item->FNameHash);
    item->NextItem = head;
    head = item;
  }
}

int TSvArchiveList::Add(std::unique_ptr<TSvArchiveItem> item) {
  SvAssert(FOwnsItems, "TSvArchiveList: an owned item added to a list that does not own items");
  SvAssert(item != nullptr, "TSvArchiveList: null item");
  Link(item.get());
  FList.push_back(TEntry(item.release(), TItemDeleter{true}));
  // Checked after the append because GrowTable relinks what it finds in FList. With 1021 buckets
  // the 2043rd item triggers the first growth.
  if (FList.size() > 2 * HashTable.size()) GrowTable();
  return Count() - 1;
}

int TSvArchiveList::Add(TSvArchiveItem* item) {
  SvAssert(!FOwnsItems, "TSvArchiveList: a borrowed item added to a list that owns its items");
  SvAssert(item != nullptr, "TSvArchiveList: null item");
  // Borrowed items are not linked: an item has a single NextItem, which belongs to the list that
  // owns it.
  FList.push_back(TEntry(item, TItemDeleter{false}));
  return Count() - 1;
}

void TSvArchiveList::Clear() {
  // Index order, so items are destroyed first to last.
  for (TEntry& entry : FList) entry.reset();
  FList.clear();
  // A grown table returns to its starting size, and no bucket keeps a pointer to a destroyed item.
  HashTable.assign(kHashSize, nullptr);
}

void TSvArchiveList::Delete(int index) {
  CheckIndex(index);
  // Must come before the erase, which destroys the item and would leave its chain pointing at
  // freed memory.
  if (FOwnsItems) Unlink(FList[index].get());
  FList.erase(FList.begin() + index);
}

TSvArchiveItem* TSvArchiveList::FindInChain(const std::u16string& fileName, bool activeOnly,
                                            const TSvArchiveItem* ignore) const {
  const uint32_t hash = NameHash(fileName);
  for (TSvArchiveItem* item = Head(hash); item != nullptr; item = item->NextItem) {
    // Different hashes share a bucket, so comparing the full hash first spares most name
    // comparisons. It also means an item renamed without RehashItem is not found under its new
    // name.
    if (item->FNameHash != hash || item == ignore) continue;
    if (activeOnly && item->Action() == aaDelete) continue;
    if (SameName(item->FileName(), fileName)) return item;
  }
  return nullptr;
}

int TSvArchiveList::Find(const std::u16string& fileName) const {
  // Items marked aaDelete are found too. Among equal names an owning list gives the one linked
  // last, a borrowing list the one with the lowest index.
  if (FOwnsItems) return IndexOf(FindInChain(fileName, false, nullptr));
  for (int i = 0; i < Count(); ++i) {
    if (SameName(FList[i]->FileName(), fileName)) return i;
  }
  return -1;
}

int TSvArchiveList::IndexOf(const TSvArchiveItem* item) const {
  if (item == nullptr) return -1;
  for (int i = 0; i < Count(); ++i) {
    if (FList[i].get() == item) return i;
  }
  return -1;
}

TSvArchiveItem* TSvArchiveList::Get(int index) const {
  CheckIndex(index);
  return FList[index].get();
}

void TSvArchiveList::Put(int index, std::unique_ptr<TSvArchiveItem> item) {
  SvAssert(FOwnsItems, "TSvArchiveList: an owned item put into a list that does not own items");
  SvAssert(item != nullptr, "TSvArchiveList: null item");
  CheckIndex(index);
  // The old item leaves its chain while it still exists; the assignment below destroys it. The new
  // item goes to the head of its chain, whatever its index.
  Unlink(FList[index].get());
  Link(item.get());
  FList[index] = TEntry(item.release(), TItemDeleter{true});
}

void TSvArchiveList::Put(int index, TSvArchiveItem* item) {
  SvAssert(!FOwnsItems, "TSvArchiveList: a borrowed item put into a list that owns its items");
  CheckIndex(index);
  FList[index] = TEntry(item, TItemDeleter{false});
}

TSvArchiveListEnumerator TSvArchiveList::GetEnumerator() const {
  return TSvArchiveListEnumerator(*this);
}

bool TSvArchiveList::IsActiveDupe(const std::u16string& fileName,
                                  const TSvArchiveItem* ignore) const {
  if (FOwnsItems) return FindInChain(fileName, true, ignore) != nullptr;
  for (const TEntry& entry : FList) {
    // Skipping `ignore` keeps an item from counting as its own duplicate.
    if (entry.get() == ignore || entry->Action() == aaDelete) continue;
    if (SameName(entry->FileName(), fileName)) return true;
  }
  return false;
}

void TSvArchiveList::RehashItem(TSvArchiveItem* item, const std::u16string& /*oldName*/) {
  // The chain is found through the item's own link record rather than the old name, so a
  // caller's slip cannot leave a stale entry behind.
  if (!FOwnsItems) return;
  // Unlink must run first, since Link overwrites the recorded hash that leads to the old chain.
  // The item gets a new stamp and so comes before older items of the same name.
  Unlink(item);
  Link(item);
}

// ---- TSvArchiveListEnumerator ----------------------------------------------------------------

bool TSvArchiveListEnumerator::MoveNext() {
  // In an empty list -1 >= -1 ends the walk at once. At the end FIndex stays on the last item;
  // Current before the first MoveNext raises EListError.
  if (FIndex >= FList->Count() - 1) return false;
  ++FIndex;
  return true;
}
