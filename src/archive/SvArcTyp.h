// The format-independent archive model: one member (`TSvArchiveItem`), the hashed list of the
// members of one archive (`TSvArchiveList`), and the archive base (`TSvArchive`) that turns file
// masks into items, keeps every change pending on its item until the next save, and leaves
// reading and writing the actual format to a derived class.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "archive/SvUtils.h"
#include "platform/FileState.h"
#include "platform/Object.h"
#include "platform/Stream.h"

class TDeliveryFile;

// ---- Enumerations and option sets ------------------------------------------------------------

enum TSvArchiveStatus : uint8_t { asInvalid = 0, asIdle = 1, asBusy = 2 };

enum TSvStoreOption : uint8_t {
  soStripDrive = 0x01,
  soStripPath = 0x02,
  soRemoveDots = 0x04,
  soRecurse = 0x08,
  soFreshen = 0x10,
  soReplace = 0x20,
};

enum TSvExtractOption : uint8_t { eoCreateDirs = 0x01, eoRestorePath = 0x02 };

enum TSvProcessType : uint8_t {
  ptAdd = 0,
  ptDelete = 1,
  ptExtract = 2,
  ptFreshen = 3,
  ptMove = 4,
  ptReplace = 5,
  ptFoundUnhandled = 6,
};

// A set of options whose enumerators are distinct bits: {soStripDrive, soRemoveDots}.
template <class E>
class TSvOptionSet {
 public:
  constexpr TSvOptionSet() = default;
  constexpr TSvOptionSet(std::initializer_list<E> options) {
    for (E option : options) Include(option);
  }
  constexpr bool Contains(E option) const { return (FBits & static_cast<uint8_t>(option)) != 0; }
  constexpr void Include(E option) { FBits |= static_cast<uint8_t>(option); }
  constexpr void Exclude(E option) { FBits &= static_cast<uint8_t>(~static_cast<uint8_t>(option)); }
  constexpr bool Empty() const { return FBits == 0; }
  constexpr uint8_t Bits() const { return FBits; }
  friend constexpr bool operator==(TSvOptionSet, TSvOptionSet) = default;

 private:
  uint8_t FBits = 0;
};

using TSvStoreOptions = TSvOptionSet<TSvStoreOption>;
using TSvExtractOptions = TSvOptionSet<TSvExtractOption>;

// ---- Items -----------------------------------------------------------------------------------

class TSvArchiveList;

// One member of an archive. A format's item derives from it and overrides the virtual
// accessors to keep its own record in step; the base keeps plain fields.
class TSvArchiveItem {
 public:
  TSvArchiveItem() = default;
  TSvArchiveItem(const TSvArchiveItem&) = delete;
  TSvArchiveItem& operator=(const TSvArchiveItem&) = delete;
  virtual ~TSvArchiveItem() = default;

  // Virtual reads, in the order of the item's accessor table.
  virtual int64_t CompressedSize() const { return FCompressedSize; }
  virtual uint32_t CRC32() const { return FCRC32; }
  virtual uint32_t ExternalFileAttributes() const { return FExternalFileAttributes; }
  virtual const std::u16string& FileName() const { return FFileName; }
  virtual bool IsDirectory() const { return false; }
  virtual bool IsEncrypted() const { return FIsEncrypted; }
  virtual uint16_t LastModFileDate() const { return FLastModFileDate; }
  virtual uint16_t LastModFileTime() const { return FLastModFileTime; }
  // faDirectory when IsDirectory(), else 0.
  virtual uint32_t NativeFileAttributes() const;
  virtual int64_t UncompressedSize() const { return FUncompressedSize; }

  // Virtual writes.
  virtual void SetCompressedSize(int64_t value) { FCompressedSize = value; }
  virtual void SetCRC32(uint32_t value) { FCRC32 = value; }
  virtual void SetExternalFileAttributes(uint32_t value) { FExternalFileAttributes = value; }
  // The stored name. Inside an owning list only TSvArchive::Move changes it (it rehashes).
  virtual void SetFileName(const std::u16string& value) { FFileName = value; }
  virtual void SetIsEncrypted(bool value) { FIsEncrypted = value; }
  virtual void SetLastModFileDate(uint16_t value) { FLastModFileDate = value; }
  virtual void SetLastModFileTime(uint16_t value) { FLastModFileTime = value; }
  virtual void SetUncompressedSize(int64_t value) { FUncompressedSize = value; }

  // The DOS date and time words as a platform date-time; the setter writes the time word
  // first, then the date word, through the virtual writers.
  virtual TDateTime LastModTimeAsDateTime() const;
  virtual void SetLastModTimeAsDateTime(TDateTime value);

  TSvArchiveAction Action() const { return FAction; }
  void SetAction(TSvArchiveAction value) { FAction = value; }
  const std::u16string& DiskFileName() const { return FDiskFileName; }
  void SetDiskFileName(const std::u16string& value) { FDiskFileName = value; }
  // Folder part of DiskFileName with its trailing "\" (StoredPath is the same text: both
  // describe the disk side).
  std::u16string DiskPath() const;
  std::u16string StoredPath() const { return DiskPath(); }
  bool Tagged() const { return FTagged; }
  void SetTagged(bool value) { FTagged = value; }

  // The disk name matches the mask (FileNameMatches, both sides with backslashes).
  bool MatchesDiskName(const std::u16string& fileMask) const;
  // The stored name matches the mask; the mask's drive is ignored and a directory item's
  // trailing delimiter is dropped first, so "dir/" matches "dir".
  bool MatchesStoredName(const std::u16string& fileMask) const;
  // `fileMasks` separated by ";", each trimmed; false for an empty list.
  bool MatchesStoredNameEx(const std::u16string& fileMasks) const;

 private:
  friend class TSvArchiveList;

  TSvArchiveItem* NextItem = nullptr;  // next in the same hash bucket; kept by an owning list
  uint32_t FNameHash = 0;              // hash of the name it was linked under (owning list)
  uint64_t FLinkStamp = 0;             // when it was linked: keeps chain order across regrowth
  TSvArchiveAction FAction = aaNone;
  int64_t FCompressedSize = 0;
  uint32_t FCRC32 = 0;
  std::u16string FDiskFileName;
  uint32_t FExternalFileAttributes = 0;
  std::u16string FFileName;
  bool FIsEncrypted = false;
  uint16_t FLastModFileTime = 0;
  uint16_t FLastModFileDate = 0;
  bool FTagged = false;
  int64_t FUncompressedSize = 0;
};

// ---- The item list ---------------------------------------------------------------------------

class TSvArchiveListEnumerator;

// The items of one archive in archive order, plus (when the list owns its items) a hash table
// over the stored names so that the duplicate test and the lookup by name visit only the few
// items of one bucket.
//
// Two names are equal when they have the same length and agree unit by unit after folding
// "a".."z" to "A".."Z" only; the bucket comes from a full (locale-aware) upper-casing, which
// maps equal names to equal buckets. Chains grow at the head, so in an owning list the most
// recently added of two equal names is found first.
//
// The table starts with kHashSize buckets and grows with the list,
// so that a chain stays a few items long on archives of any size; growing keeps the order of
// every chain, so what Find and IsActiveDupe answer does not depend on the table's size.
class TSvArchiveList {
 public:
  static constexpr int kHashSize = 1021;

  explicit TSvArchiveList(bool ownsItems);
  TSvArchiveList(const TSvArchiveList&) = delete;
  TSvArchiveList& operator=(const TSvArchiveList&) = delete;
  ~TSvArchiveList();

  // The bucket of a name, 0..1020.
  static uint32_t HashName(const std::u16string& name);
  // The name comparison of the list: ASCII letters fold, nothing else does.
  static bool SameName(const std::u16string& a, const std::u16string& b);

  bool OwnsItems() const { return FOwnsItems; }
  int Count() const { return static_cast<int>(FList.size()); }

  // Appends an item and returns its index. An owning list takes the item (and links it into
  // its bucket); a non-owning list only refers to it. Each overload asserts the list's kind.
  int Add(std::unique_ptr<TSvArchiveItem> item);
  int Add(TSvArchiveItem* item);
  // Destroys the items of an owning list; always empties the list and the hash table.
  void Clear();
  // Removes the entry at `index` (destroying the item when owning); EListError when out of range.
  void Delete(int index);
  // Index of the item of that name, -1 when there is none.
  int Find(const std::u16string& fileName) const;
  // Index of this very item, -1 when it is not in the list.
  int IndexOf(const TSvArchiveItem* item) const;
  TSvArchiveItem* Get(int index) const;
  TSvArchiveItem* Items(int index) const { return Get(index); }
  // Replaces the entry at `index`; an owning list destroys the old item.
  void Put(int index, std::unique_ptr<TSvArchiveItem> item);
  void Put(int index, TSvArchiveItem* item);
  TSvArchiveListEnumerator GetEnumerator() const;
  // An item of that name exists whose action is not aaDelete; `ignore` is not counted.
  bool IsActiveDupe(const std::u16string& fileName, const TSvArchiveItem* ignore = nullptr) const;
  // Moves an owned item from the bucket of `oldName` to the bucket of its current name.
  void RehashItem(TSvArchiveItem* item, const std::u16string& oldName);

 private:
  // Destroys the item only when the list owns it.
  struct TItemDeleter {
    bool owns = true;
    void operator()(TSvArchiveItem* item) const;
  };
  using TEntry = std::unique_ptr<TSvArchiveItem, TItemDeleter>;

  void CheckIndex(int index) const;
  // The hash that places an item in the growing table; equal names hash alike.
  static uint32_t NameHash(const std::u16string& name);
  TSvArchiveItem*& Head(uint32_t nameHash) { return HashTable[nameHash % HashTable.size()]; }
  TSvArchiveItem* Head(uint32_t nameHash) const { return HashTable[nameHash % HashTable.size()]; }
  void Link(TSvArchiveItem* item);
  void Unlink(TSvArchiveItem* item);
  void GrowTable();
  TSvArchiveItem* FindInChain(const std::u16string& fileName, bool activeOnly,
                              const TSvArchiveItem* ignore) const;

  std::vector<TEntry> FList;
  bool FOwnsItems;
  std::vector<TSvArchiveItem*> HashTable;  // bucket heads, chained through NextItem
  uint64_t FNextStamp = 0;
};

// Walks a list in order: MoveNext, then Current.
class TSvArchiveListEnumerator {
 public:
  explicit TSvArchiveListEnumerator(const TSvArchiveList& list) : FList(&list) {}
  bool MoveNext();
  TSvArchiveItem* Current() const { return FList->Get(FIndex); }

 private:
  int32_t FIndex = -1;
  const TSvArchiveList* FList;
};

// The item-failure code (class ecArchiveError) of a stored name that duplicates an active
// item's: the item is not added, and the archive already holds that name.
constexpr int32_t kSvDuplicateNameCode = 7;

// ---- Events ----------------------------------------------------------------------------------

using TSvArchiveItemFailureEvent =
    std::function<void(TObject* Sender, TSvArchiveItem* Item, TSvProcessType ProcessType,
                       TSvErrorClass ErrorClass, int32_t ErrorCode)>;
using TSvArchiveProgressEvent = std::function<void(TObject* Sender, uint8_t Progress, bool& Abort)>;
using TSvArchiveItemProgressEvent =
    std::function<void(TObject* Sender, TSvArchiveItem* Item, uint8_t Progress, bool& Abort)>;
using TSvArchiveItemConfirmEvent = std::function<void(TObject* Sender, TSvArchiveItem* Item,
                                                      TSvProcessType ProcessType, bool& Confirm)>;
using TSvConfirmOverwriteEvent = std::function<void(std::u16string& Name, bool& Confirm)>;
using TSvArchiveConfirmEvent = std::function<void(TObject* Sender, bool& Confirm)>;
using TSvArchiveEvent = std::function<void(TObject* Sender)>;
using TSvProgressEvent = std::function<void(uint8_t Progress, bool& Abort)>;
using TSvRequestImageEvent = std::function<void(TObject* Sender, int32_t ImageNumber,
                                                std::u16string& ImageName, bool& Abort)>;

// ---- The archive base ------------------------------------------------------------------------

// A format-independent archive. Changes (add, delete, freshen, replace, move) only mark items
// and set IsDirty; Save asks the derived class to write the whole archive, which applies the
// marks. Relative masks and names are resolved against BaseDirectory explicitly: the process's
// current directory is never changed, so archives on different threads do not disturb each
// other.
class TSvArchive : public TObject {
 public:
  // Opens its own file stream on `fileName` with the stream mode `mode` (fm* values), and owns it.
  // fmCreate opens and creates nothing: the archive is new, and its file appears on disk only
  // when a save delivers it complete (Stream() is null until then).
  TSvArchive(const std::u16string& fileName, uint16_t mode);
  // Works on the caller's stream, which must outlive the archive.
  TSvArchive(TStream* stream, const std::u16string& archiveName);
  ~TSvArchive() override;

  // ---- Properties
  const std::u16string& ArchiveName() const { return FArchiveName; }
  // The stream the archive reads and writes (its own file stream, or the caller's); null for a
  // new archive whose file has not been delivered yet.
  TStream* Stream() const { return FStream; }
  // Whether the save that first delivers a new archive's file may replace a file that has its
  // name by then (the user chose to overwrite it); otherwise such a file makes the save fail.
  // An archive opened from its file always replaces that file when saved.
  bool ReplaceExisting() const { return FReplaceExisting; }
  void SetReplaceExisting(bool value) { FReplaceExisting = value; }
  // What had the archive's name when the caller's run began, when the caller noted it: a save
  // then delivers the file only in place of exactly that (TDeliveryFile::Deliver), so that a
  // run never replaces what another run delivered meanwhile.
  const std::optional<TNameState>& ExpectedTarget() const { return FExpectedTarget; }
  void SetExpectedTarget(std::optional<TNameState> value) { FExpectedTarget = std::move(value); }
  bool AutoSave() const { return FAutoSave; }
  void SetAutoSave(bool value) { FAutoSave = value; }
  const std::u16string& BaseDirectory() const { return FBaseDirectory; }
  // Drops one trailing "\" (not after ":" nor from a lone "\"); ESvNoSuchDirectory when a
  // non-empty value names no folder, keeping the old value.
  void SetBaseDirectory(const std::u16string& value);
  int Count() const { return FItemList ? FItemList->Count() : 0; }
  bool DOSMode() const { return FDOSMode; }
  void SetDOSMode(bool value) { FDOSMode = value; }
  TSvExtractOptions ExtractOptions() const { return FExtractOptions; }
  void SetExtractOptions(TSvExtractOptions value) { FExtractOptions = value; }
  bool IsDirty() const { return FIsDirty; }
  void SetIsDirty(bool value) { FIsDirty = value; }
  TSvArchiveList& ItemList() const { return *FItemList; }
  const std::u16string& LogFile() const { return FLogFile; }
  void SetLogFile(const std::u16string& value) { FLogFile = value; }
  bool Logging() const { return FLogging; }
  // Closes any open log; when turned on with a LogFile, creates it anew and writes the first
  // entry. ESvException("Error creating Log File") when that fails.
  void SetLogging(bool value);
  uint16_t Mode() const { return FMode; }
  bool Spanned() const { return FSpanned; }
  virtual int64_t SpanningThreshold() const { return FSpanningThreshold; }
  virtual void SetSpanningThreshold(int64_t value) { FSpanningThreshold = value; }
  TSvArchiveStatus Status() const { return FStatus; }
  TSvStoreOptions StoreOptions() const { return FStoreOptions; }
  void SetStoreOptions(TSvStoreOptions value) { FStoreOptions = value; }
  virtual bool SupportsEmptyFolders() const { return false; }
  const std::u16string& TempDirectory() const { return FTempDir; }
  void SetTempDirectory(const std::u16string& value) { FTempDir = value; }
  TSvArchiveItem* Items(int index) const { return FItemList->Get(index); }

  // ---- Adding
  // Adds every file matching `fileMask` (relative masks against BaseDirectory) except those
  // matching `exclusionMask`; `searchAttr` admits hidden (2), system (4) and directory (16)
  // entries. Names the engine cannot address are reported through OnProcessItemFailure.
  void AddFiles(const std::u16string& fileMask, uint32_t searchAttr);
  void AddFilesEx(const std::u16string& fileMask, const std::u16string& exclusionMask,
                  uint32_t searchAttr);
  // AddFiles for a path a user listed: a file's path, or a folder's path followed by "\*.*",
  // taken as it is (FindListedFiles). A name that holds ";", "*", "?" or blanks at its ends
  // adds that file, never what the same text would match as a list of masks.
  void AddListedPath(const std::u16string& path, uint32_t searchAttr);
  // Takes the item: it ends in the list, or is destroyed before Add returns.
  virtual void Add(std::unique_ptr<TSvArchiveItem> item);
  // Adds (or with soFreshen/soReplace replaces) an item whose data comes from `stream`, and
  // saves at once.
  void AddFromStream(const std::u16string& newName, TStream* stream);
  // A new item of the derived type for a disk file or stored name: DiskFileName is the full
  // path of `fileSpec` (relative ones against BaseDirectory, see ExpandDiskName), FileName is
  // MakeStoredName(fileSpec).
  virtual std::unique_ptr<TSvArchiveItem> CreateItem(const std::u16string& fileSpec) = 0;
  // The stored name of a disk path under DOSMode and StoreOptions.
  virtual std::u16string MakeStoredName(const std::u16string& fileSpec);

  // ---- Changing
  void Delete(TSvArchiveItem* item);
  void DeleteAt(int index);
  void DeleteFiles(const std::u16string& fileMask);
  void DeleteFilesEx(const std::u16string& fileMask, const std::u16string& exclusionMask);
  void DeleteTaggedItems();
  void Freshen(TSvArchiveItem* item);
  void FreshenFiles(const std::u16string& fileMask);
  void FreshenFilesEx(const std::u16string& fileMask, const std::u16string& exclusionMask);
  void FreshenTaggedItems();
  void Replace(TSvArchiveItem* item);
  virtual void Move(TSvArchiveItem* item, const std::u16string& newStoredPath);

  // ---- Tagging and finding
  void TagItems(const std::u16string& fileMask);
  void UnTagItems(const std::u16string& fileMask);
  void ClearTags();
  int FindFile(const std::u16string& fileName) const;
  int FindItem(const TSvArchiveItem* item) const;

  // ---- Extracting and testing (the derived class does the decoding)
  void Extract(TSvArchiveItem* item, const std::u16string& newName);
  void ExtractAt(int index, const std::u16string& newName);
  void ExtractFiles(const std::u16string& fileMask);
  void ExtractFilesEx(const std::u16string& fileMask, const std::u16string& exclusionMask);
  void ExtractTaggedItems();
  void ExtractToStream(const std::u16string& fileName, TStream* stream);
  void TestTaggedItems();

  // ---- Saving and loading
  virtual void Save();
  virtual void Load();

  // ---- Progress from the codecs: forwarded through OnProgress; a handler that sets Abort
  // stops the work with ESvAbortProgress.
  virtual void DoDeflateProgress(int32_t percentDone);
  virtual void DoInflateProgress(int32_t percentDone);
  // A codec's percentage as a progress event carries it (0..100), and what an abort asked for
  // through a codec's progress raises.
  static uint8_t CodecPercent(int32_t percentDone);
  [[noreturn]] static void RaiseCodecAbort();
  // Asks for another medium of a spanned archive; the base raises ESvSpanningNotSupported.
  virtual void DoSpanningMediaRequest(TObject* sender, int32_t imageNumber,
                                      std::u16string& imageName, bool& abort);

  // ---- Events (an empty function is an unassigned event)
  TSvArchiveItemFailureEvent OnProcessItemFailure;
  TSvArchiveProgressEvent OnArchiveProgress;
  TSvArchiveProgressEvent OnArchiveSaveProgress;
  TSvArchiveItemProgressEvent OnArchiveItemProgress;
  TSvArchiveItemConfirmEvent OnConfirmProcessItem;
  TSvConfirmOverwriteEvent OnConfirmOverwrite;
  TSvArchiveConfirmEvent OnConfirmSave;
  TSvArchiveEvent OnLoad;
  TSvProgressEvent OnProgress;  // set to the archive's own DoProgress at construction
  TSvRequestImageEvent OnRequestImage;
  TSvArchiveEvent OnSave;

 protected:
  // ---- The format's part
  virtual void ExtractItemToFile(int index, const std::u16string& fileName) = 0;
  virtual void ExtractItemToStream(int index, TStream* stream) = 0;
  // Reads the directory of the archive from Stream() into the list (ItemList().Add).
  virtual void ReadArchive() = 0;
  // Writes the whole archive applying every item's action; afterwards removes the aaDelete
  // items and resets the others (except aaFailed) to aaNone.
  virtual void WriteArchive() = 0;
  virtual void TestItem(int index) = 0;

  // ---- Firing methods. Each sets its reference parameter (abort, confirm) to the default noted
  // before it calls the handler, so the parameter keeps that value when no handler is assigned.
  virtual void DoProcessItemFailure(TSvArchiveItem* item, TSvProcessType processType,
                                    TSvErrorClass errorClass, int32_t errorCode);
  virtual void DoArchiveSaveProgress(uint8_t progress, bool& abort);  // abort = false
  virtual void DoArchiveProgress(uint8_t progress, bool& abort);      // abort = false
  virtual void DoArchiveItemProgress(TSvArchiveItem* item, uint8_t progress,
                                     bool& abort);                       // abort = false
  virtual void DoConfirmOverwrite(std::u16string& name, bool& confirm);  // confirm = true
  // confirm = true; a confirmed operation is logged when Logging is on.
  virtual void DoConfirmProcessItem(TSvArchiveItem* item, TSvProcessType processType,
                                    bool& confirm);
  virtual void DoConfirmSave(bool& confirm);  // confirm = true
  virtual void DoLoad();
  // abort = false, then DoArchiveItemProgress for the current item.
  virtual void DoProgress(uint8_t progress, bool& abort);
  virtual void DoSave();

  // ---- For the derived class
  // ESvNoArchive when Status is asInvalid.
  void EnsureValid() const;
  // `fileSpec` made absolute against BaseDirectory (the process's current directory when the
  // base directory is empty); what CreateItem stores as DiskFileName.
  std::u16string ExpandDiskName(const std::u16string& fileSpec) const;
  // The archive owns its stream: it is a file of its own, by ArchiveName (see the constructors).
  bool OwnsStream() const { return FOwnsStream; }
  // Closes the archive's own stream and opens ArchiveName again with `mode` (the old stream is
  // closed before the file is reopened). Only for an archive that owns its stream.
  void ReopenStream(uint16_t mode);
  // Makes `stream` the archive's own stream, destroying the previous own stream.
  void AdoptStream(std::unique_ptr<TStream> stream);
  // Gives the archive's new file its name: in place of the target noted by SetExpectedTarget,
  // else replacing a file of that name where the archive was read from it or the user chose to
  // replace it (ReplaceExisting).
  void DeliverFile(TDeliveryFile& file) const;
  // The caller's stream during AddFromStream only, else null.
  TStream* InStream() const { return FInStream; }
  TSvArchiveItem* CurrentItem() const { return FCurrentItem; }
  void SetCurrentItem(TSvArchiveItem* item) { FCurrentItem = item; }
  void SetStatus(TSvArchiveStatus value) { FStatus = value; }
  void SetSpanned(bool value) { FSpanned = value; }
  uint16_t ImageNumber() const { return FImageNumber; }
  void SetImageNumber(uint16_t value) { FImageNumber = value; }

 private:
  void Initialise();
  // AddFilesEx, and with `listed` AddListedPath (no exclusion then).
  void AddFound(const std::u16string& fileMask, const std::u16string& exclusionMask,
                uint32_t searchAttr, bool listed);
  // Saves first when `item` (at `index`) has a change pending; false when that save removed it.
  bool SaveIfPending(TSvArchiveItem* item, int index);
  // After something that may have saved: the current index of `item`, which can only have
  // moved down; -1 when the save removed it.
  int Relocate(const TSvArchiveItem* item, int oldIndex) const;
  // Freshen and Replace: the index of the listed item of the same stored name (-1 when there
  // is none), which takes over an absolute DiskFileName of `item`.
  int TakeOverDiskName(const TSvArchiveItem* item);
  void FreshenItemAt(int index);
  void ReplaceItemAt(int index);
  void MarkChanged(TSvArchiveItem* item, TSvArchiveAction action);
  bool DiskFileChanged(const TSvArchiveItem& item) const;
  void ResolveDiskFileName(TSvArchiveItem& item) const;
  // Calls `op` on every item chosen by `pick`, from the last index to the first, following the
  // items when a save in between removes entries.
  void ForEachFromLast(const std::function<bool(const TSvArchiveItem&)>& pick,
                       const std::function<void(int)>& op);
  // The pick of the *FilesEx methods: stored names matching `fileMask` but not `exclusionMask`.
  static std::function<bool(const TSvArchiveItem&)> MaskPick(const std::u16string& fileMask,
                                                             const std::u16string& exclusionMask);
  // What both codecs' progress does: OnProgress, and ESvAbortProgress when it sets Abort.
  void ForwardCodecProgress(int32_t percentDone);
  // The output path of an extraction; false when an existing file is not to be overwritten.
  bool PrepareExtractPath(const TSvArchiveItem& item, const std::u16string& newName,
                          std::u16string& path);
  void ExtractOne(int index, const std::u16string& newName);
  // Calls `op` on every item chosen by `pick`, first to last; an item's failure is reported
  // through OnProcessItemFailure (ptExtract) and the run goes on, a user's abort ends it.
  void RunOnEach(const std::function<bool(const TSvArchiveItem&)>& pick,
                 const std::function<void(int)>& op);
  void WriteLogEntry(const std::u16string& name, const char16_t* kind);

  // Destroyed in reverse order: the item list first, then the archive's stream, then the log.
  std::unique_ptr<TFileStream> FLogStream;
  std::unique_ptr<TStream> FOwnedStream;
  TStream* FStream = nullptr;
  TSvArchiveStatus FStatus = asIdle;
  std::u16string FArchiveName;
  bool FAutoSave = false;
  std::u16string FBaseDirectory;
  TSvArchiveItem* FCurrentItem = nullptr;
  bool FDOSMode = false;
  TSvExtractOptions FExtractOptions;
  uint16_t FImageNumber = 0;
  TStream* FInStream = nullptr;
  bool FIsDirty = false;
  int64_t FSpanningThreshold = 0;
  std::unique_ptr<TSvArchiveList> FItemList;
  std::u16string FLogFile;
  bool FLogging = false;
  uint16_t FMode = 0;
  bool FOwnsStream = false;
  bool FReplaceExisting = false;
  std::optional<TNameState> FExpectedTarget;
  bool FSpanned = false;
  TSvStoreOptions FStoreOptions;
  std::u16string FTempDir;
  uint64_t FSaveCount = 0;  // saves attempted; a change tells that entries may have moved
};
