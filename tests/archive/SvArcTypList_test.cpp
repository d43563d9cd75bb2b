// Archive items, the hashed item list and its enumerator.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "archive/SvArcTyp.h"
#include "platform/Exceptions.h"
#include "platform/Text.h"

namespace {

std::unique_ptr<TSvArchiveItem> NamedItem(const std::u16string& name,
                                          TSvArchiveAction action = aaNone) {
  // The name is set before the item reaches a list, because the list files it in a bucket by that
  // name. The returned pointer hands ownership to an owning list.
  auto item = std::make_unique<TSvArchiveItem>();
  item->SetFileName(name);
  item->SetAction(action);
  return item;
}

// An item that records the order of its virtual writes and can claim to be a folder.
class TRecordingItem : public TSvArchiveItem {
 public:
  bool directory = false;
  std::vector<std::string> writes;
  bool IsDirectory() const override { return directory; }
  void SetLastModFileDate(uint16_t value) override {
    writes.push_back("date");
    // The value is still passed to the base class after the call is recorded, so the date and time
    // can be read back as on an ordinary item.
    TSvArchiveItem::SetLastModFileDate(value);
  }
  void SetLastModFileTime(uint16_t value) override {
    writes.push_back("time");
    TSvArchiveItem::SetLastModFileTime(value);
  }
};

// ---- Items

TEST(SvArchiveItem, StartsEmptyWithNothingPending) {
  TSvArchiveItem item;
  EXPECT_EQ(item.Action(), aaNone);
  EXPECT_EQ(item.CompressedSize(), 0);
  EXPECT_EQ(item.UncompressedSize(), 0);
  EXPECT_EQ(item.CRC32(), 0u);
  EXPECT_EQ(item.ExternalFileAttributes(), 0u);
  EXPECT_TRUE(item.FileName().empty());
  EXPECT_TRUE(item.DiskFileName().empty());
  EXPECT_FALSE(item.IsDirectory());
  EXPECT_FALSE(item.IsEncrypted());
  EXPECT_FALSE(item.Tagged());
  EXPECT_EQ(item.LastModFileDate(), 0);
  EXPECT_EQ(item.LastModFileTime(), 0);
  EXPECT_EQ(item.NativeFileAttributes(), 0u);
}

TEST(SvArchiveItem, DateTimeWritesTimeWordThenDateWord) {
  TRecordingItem item;
  // 2021-06-15 13:45:30 local time as a platform date-time.
  const TDateTime when = DosDateTimeToDateTime(((2021 - 1980) << 9) | (6 << 5) | 15,
                                               (13 << 11) | (45 << 5) | (30 / 2));
  // The chosen second is even, so it survives DOS time, which counts in steps of two, and the
  // value read back can be compared for equality.
  item.SetLastModTimeAsDateTime(when);
  EXPECT_EQ(item.writes, (std::vector<std::string>{"time", "date"}));
  // Year 41 since 1980, month 6 and day 15 give 20992 + 192 + 15 = 21199. For the time, 13:45:30
  // gives 26624 + 1440 + 15 = 28079, where the last 15 stands for 30 seconds.
  EXPECT_EQ(item.LastModFileDate(), ((2021 - 1980) << 9) | (6 << 5) | 15);
  EXPECT_EQ(item.LastModFileTime(), (13 << 11) | (45 << 5) | 15);
  EXPECT_DOUBLE_EQ(item.LastModTimeAsDateTime(), when);
}

TEST(SvArchiveItem, NativeAttributesFollowIsDirectory) {
  TRecordingItem item;
  item.directory = true;
  // 16 is the directory attribute bit. It is worked out from the virtual IsDirectory on request:
  // nothing was stored in the item beforehand.
  EXPECT_EQ(item.NativeFileAttributes(), 16u);
}

TEST(SvArchiveItem, DiskPathAndStoredPathAreTheFolderOfTheDiskName) {
  for (const char16_t* disk : {u"\\data\\photos\\a.jpg", u"C:a.txt", u"a.txt", u""}) {
    TSvArchiveItem item;
    item.SetDiskFileName(disk);
    // The stored name has a folder of its own to show that StoredPath ignores it: both paths are
    // taken from the disk name, also when that has only a drive, no folder or no text.
    item.SetFileName(u"other/name.txt");
    EXPECT_EQ(item.DiskPath(), item.StoredPath()) << U16ToUtf8(disk);
  }
  TSvArchiveItem item;
  item.SetDiskFileName(u"\\data\\photos\\a.jpg");
  EXPECT_EQ(item.DiskPath(), u"\\data\\photos\\");
}

struct TMatchCase {
  const char16_t* stored;
  bool directory;
  const char16_t* masks;
  bool expected;
};

class SvArchiveItemMatch : public testing::TestWithParam<TMatchCase> {};

TEST_P(SvArchiveItemMatch, StoredNameAgainstMaskList) {
  const TMatchCase& c = GetParam();
  TRecordingItem item;
  item.SetFileName(c.stored);
  item.directory = c.directory;
  EXPECT_EQ(item.MatchesStoredNameEx(c.masks), c.expected)
      << U16ToUtf8(c.stored) << " vs " << U16ToUtf8(c.masks);
}

// Blanks and tabs around a mask are ignored, and one matching mask in the list is enough. A folder
// stored as "dir/" matches "dir" without the slash, a mask with a folder compares that folder too,
// and "*.*" also takes a name without a dot.
INSTANTIATE_TEST_SUITE_P(
    Cases, SvArchiveItemMatch,
    testing::Values(TMatchCase{u"a.txt", false, u"", false},  // empty list excludes nothing
                    TMatchCase{u"a.doc", false, u"*.txt; *.doc", true},
                    TMatchCase{u"a.doc", false, u"*.txt;\t*.doc ", true},
                    TMatchCase{u"a.pdf", false, u"*.txt; *.doc", false},
                    TMatchCase{u"dir/", true, u"dir", true},
                    TMatchCase{u"docs/A.TXT", false, u"docs\\*.txt", true},
                    TMatchCase{u"docs/a.txt", false, u"C:\\docs\\a.txt", true},  // drive ignored
                    TMatchCase{u"docs/a.txt", false, u"other\\*.*", false},
                    TMatchCase{u"README", false, u"*.*", true}));

TEST(SvArchiveItem, MatchesDiskNameWithEitherSeparator) {
  TSvArchiveItem item;
  item.SetDiskFileName(u"\\data\\photos\\a.jpg");
  EXPECT_TRUE(item.MatchesDiskName(u"/data/photos/*.JPG"));
  EXPECT_FALSE(item.MatchesDiskName(u"\\data\\other\\*.*"));
}

// ---- Hashing and names

TEST(SvArchiveList, HashNameIsTheSpecifiedBucket) {
  EXPECT_EQ(TSvArchiveList::HashName(u""), 0u);
  // The name is folded to upper case and each character is added after a shift by four bits: (65 *
  // 16 + 66) * 16 + 67 = 17763, and 17763 mod 1021 is 406.
  EXPECT_EQ(TSvArchiveList::HashName(u"ABC"), 406u);
  EXPECT_EQ(TSvArchiveList::HashName(u"abc"), 406u);
  // Only letters change case: the characters next to them in ASCII stay as they are.
  EXPECT_EQ(TSvArchiveList::HashName(u"`"), 96u);
  EXPECT_EQ(TSvArchiveList::HashName(u"{"), 123u);
  EXPECT_EQ(TSvArchiveList::HashName(u"@"), 64u);
  EXPECT_EQ(TSvArchiveList::HashName(u"docs/read-me_1.txt"),
            TSvArchiveList::HashName(u"DOCS/READ-ME_1.TXT"));
  // Long names fold the top nibble back and stay within the table.
  const std::u16string longName(300, u'\xFFFF');
  // 300 characters shifted by four bits each run far past 32 bits, so the result must stay a valid
  // bucket index however long the name is.
  EXPECT_LT(TSvArchiveList::HashName(longName), 1021u);
}

TEST(SvArchiveList, NamesFoldOnlyAsciiLetters) {
  EXPECT_TRUE(TSvArchiveList::SameName(u"README.TXT", u"readme.txt"));
  EXPECT_TRUE(TSvArchiveList::SameName(u"Docs/A.TXT", u"docs/a.txt"));
  // This comparison is narrower than the hash: two names may share a bucket and still differ. A
  // lookup therefore has to compare names along the chain and cannot trust the bucket alone.
  EXPECT_FALSE(TSvArchiveList::SameName(u"\u00C9.txt", u"\u00E9.txt"));
  EXPECT_FALSE(TSvArchiveList::SameName(u"a.txt", u"a.txt "));
  // Different names that the locale-aware upper-casing puts into one bucket.
  EXPECT_EQ(TSvArchiveList::HashName(u"\u00C9.txt"), TSvArchiveList::HashName(u"\u00E9.txt"));
}

TEST(SvArchiveList, OwningListFindsAcrossAsciiCaseButNotAccents) {
  TSvArchiveList list(true);
  list.Add(NamedItem(u"README.TXT"));
  list.Add(NamedItem(u"\u00C9.txt"));
  EXPECT_EQ(list.Find(u"readme.txt"), 0);
  EXPECT_TRUE(list.IsActiveDupe(u"readme.txt"));
  EXPECT_EQ(list.Find(u"\u00C9.txt"), 1);
  // The lookup reaches the bucket that holds the other accented name and must reject it there.
  // Treating equal buckets as equal names would report a false duplicate.
  EXPECT_EQ(list.Find(u"\u00E9.txt"), -1);
  EXPECT_FALSE(list.IsActiveDupe(u"\u00E9.txt"));
  EXPECT_EQ(list.Find(u"missing"), -1);
}

TEST(SvArchiveList, DeletedNameMayComeBackAndFindReturnsTheNewer) {
  TSvArchiveList owning(true);
  owning.Add(NamedItem(u"a.txt", aaDelete));
  // An item pending deletion does not block its name, so a file can be added again before the save
  // that removes the old entry.
  EXPECT_FALSE(owning.IsActiveDupe(u"A.TXT"));
  owning.Add(NamedItem(u"A.TXT", aaAdd));
  EXPECT_TRUE(owning.IsActiveDupe(u"a.txt"));
  // Both items now share a bucket, and the one linked last is found first. That gives index 1, the
  // active item, rather than the deleted one at 0.
  EXPECT_EQ(owning.Find(u"a.txt"), 1);

  // A list that does not own its items scans from the front.
  TSvArchiveItem older, newer;
  older.SetFileName(u"a.txt");
  older.SetAction(aaDelete);
  newer.SetFileName(u"A.TXT");
  TSvArchiveList borrowing(false);
  borrowing.Add(&older);
  borrowing.Add(&newer);
  EXPECT_EQ(borrowing.Find(u"a.txt"), 0);
  EXPECT_TRUE(borrowing.IsActiveDupe(u"a.txt"));
  // The second argument leaves one item out of the check, as is needed when an item is compared
  // with the rest of its own list. Only the deleted one remains, and that is not active.
  EXPECT_FALSE(borrowing.IsActiveDupe(u"a.txt", &newer));
}

TEST(SvArchiveList, DeleteAndPutKeepTheBucketsInStep) {
  TSvArchiveList list(true);
  list.Add(NamedItem(u"one"));
  list.Add(NamedItem(u"two"));
  list.Add(NamedItem(u"three"));
  // "three" moves from index 2 to 1, so Find must give the present position and not one remembered
  // from the time of adding.
  list.Delete(1);
  EXPECT_EQ(list.Count(), 2);
  EXPECT_EQ(list.Find(u"two"), -1);
  EXPECT_EQ(list.Find(u"three"), 1);

  // Put destroys the item it replaces, so the old one has to leave its bucket first. Otherwise
  // looking up "one" would follow a pointer to freed memory.
  list.Put(0, NamedItem(u"uno"));
  EXPECT_EQ(list.Find(u"one"), -1);
  EXPECT_EQ(list.Find(u"UNO"), 0);
  EXPECT_EQ(list.Get(0)->FileName(), u"uno");
}

TEST(SvArchiveList, RehashMovesAnItemToItsNewBucket) {
  TSvArchiveList list(true);
  list.Add(NamedItem(u"old.txt"));
  TSvArchiveItem* item = list.Get(0);
  item->SetFileName(u"new.txt");
  // The old name is passed in because the item already carries the new one, and only the old name
  // leads to the bucket it is still linked in.
  list.RehashItem(item, u"old.txt");
  EXPECT_EQ(list.Find(u"new.txt"), 0);
  EXPECT_EQ(list.Find(u"old.txt"), -1);
  // Deleting it afterwards leaves no stale chain entry behind (ASan would see one).
  list.Delete(0);
  list.Add(NamedItem(u"new.txt"));
  EXPECT_EQ(list.Find(u"new.txt"), 0);
}

TEST(SvArchiveList, RenamedWithoutRehashIsStillUnlinkedOnDelete) {
  TSvArchiveList list(true);
  list.Add(NamedItem(u"first"));
  list.Add(NamedItem(u"second"));
  list.Get(0)->SetFileName(u"renamed behind the list's back");
  // The item's present name no longer hashes to the bucket it sits in, so Delete cannot rely on
  // the name alone to find the link it must remove.
  list.Delete(0);
  list.Add(NamedItem(u"first"));  // reuses the old bucket; must not walk a freed item
  EXPECT_EQ(list.Find(u"first"), 1);
  EXPECT_EQ(list.Find(u"second"), 0);
}

TEST(SvArchiveList, LargeListKeepsTheNewestOfEqualNamesFirst) {
  // Enough items to regrow the table several times; the renamed item is linked last, so it
  // stays the one found although a deleted item of that name has the higher index.
  TSvArchiveList list(true);
  // These two items take indexes 0 and 1, so the file numbered i stands at i + 2: f123 at 125 and
  // f39999 at 40001.
  list.Add(NamedItem(u"renamed later"));
  list.Add(NamedItem(u"dup.txt", aaDelete));
  for (int i = 0; i < 3000; ++i) list.Add(NamedItem(U16("f" + std::to_string(i))));
  TSvArchiveItem* first = list.Get(0);
  first->SetFileName(u"DUP.TXT");
  list.RehashItem(first, u"renamed later");
  // These items are added after the rehash, so the table grows again with the renamed item already
  // relinked. Growing must keep the order within each chain: relinking by index would put the
  // deleted item first.
  for (int i = 3000; i < 40000; ++i) list.Add(NamedItem(U16("f" + std::to_string(i))));
  EXPECT_EQ(list.Find(u"dup.txt"), 0);
  EXPECT_TRUE(list.IsActiveDupe(u"dup.txt"));
  EXPECT_EQ(list.Find(u"f39999"), 40001);
  EXPECT_EQ(list.Find(u"F123"), 125);
  // The deleted dup.txt moves from index 1 to 0 and is now the only one of that name, so it is
  // found but does not count as active.
  list.Delete(0);
  EXPECT_EQ(list.Find(u"dup.txt"), 0);
  EXPECT_FALSE(list.IsActiveDupe(u"dup.txt"));
}

TEST(SvArchiveList, BadIndexRaisesListErrorAndChangesNothing) {
  TSvArchiveList list(true);
  list.Add(NamedItem(u"a"));
  EXPECT_THROW(list.Get(1), EListError);
  EXPECT_THROW(list.Get(-1), EListError);
  EXPECT_THROW(list.Delete(1), EListError);
  // The replacement is refused before anything changes: "b" must not be linked into a bucket, and
  // "a" must stay where it is.
  EXPECT_THROW(list.Put(1, NamedItem(u"b")), EListError);
  EXPECT_EQ(list.Count(), 1);
  EXPECT_EQ(list.Find(u"a"), 0);
  EXPECT_EQ(list.Find(u"b"), -1);
}

TEST(SvArchiveList, ItemsGoIntoTheListOfTheirKind) {
  TSvArchiveList owning(true);
  TSvArchiveList borrowing(false);
  TSvArchiveItem item;
  // An owning list destroys its items, and this one lives on the stack, so taking it would end in
  // deleting memory that was never allocated. The opposite mix would leave an item that nobody
  // frees.
  EXPECT_THROW(owning.Add(&item), EAssertionFailed);
  EXPECT_THROW(borrowing.Add(NamedItem(u"x")), EAssertionFailed);
}

TEST(SvArchiveList, ClearOfABorrowingListDestroysNothingButEmptiesTheTable) {
  TSvArchiveItem a, b;
  a.SetFileName(u"a");
  b.SetFileName(u"b");
  {
    TSvArchiveList list(false);
    list.Add(&a);
    list.Add(&b);
    // Clearing must empty the buckets along with the list, so that "a" is no longer found. Adding
    // it again leaves it in the list when the block ends, which covers the destructor as well.
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.Find(u"a"), -1);
    list.Add(&a);
  }
  // Still alive: the list never owned them.
  EXPECT_EQ(a.FileName(), u"a");
  EXPECT_EQ(b.FileName(), u"b");
}

TEST(SvArchiveList, EnumeratorWalksInOrderAndStopsForGood) {
  TSvArchiveList empty(true);
  TSvArchiveListEnumerator none = empty.GetEnumerator();
  EXPECT_FALSE(none.MoveNext());

  TSvArchiveList list(true);
  list.Add(NamedItem(u"1"));
  list.Add(NamedItem(u"2"));
  // The enumerator starts before the first item, so MoveNext has to be called before Current. On
  // an empty list the first call already returns false.
  TSvArchiveListEnumerator e = list.GetEnumerator();
  std::u16string seen;
  while (e.MoveNext()) seen += e.Current()->FileName();
  EXPECT_EQ(seen, u"12");
  EXPECT_FALSE(e.MoveNext());
  EXPECT_EQ(e.Current()->FileName(), u"2");  // the index stays on the last item
}

}  // namespace
