// Delivery on Windows: the new file takes the target's name in one step or not at all; until
// then the old file is untouched, and nothing else is left in the folder, also when the writer
// is killed (the next delivery to that target sweeps what a killed writer left).
#include "platform/Delivery.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "WinTestFolder.h"
#include "platform/Exceptions.h"
#include "platform/FileState.h"
#include "platform/Text.h"

namespace {

using win_test::TempFolder;

// The child test reads this name with getenv, while the parent test spells it again as a wide
// literal for SetEnvironmentVariableW, so both spellings must change together.
constexpr const char* kChildVariable = "SORVANE_DELIVERY_CHILD";

// Content goes through the delivery's own stream, so it lands in the private file and the target's
// name is not involved until Deliver.
void Write(TDeliveryFile& file, const std::string& content) {
  file.Stream().WriteBuffer(content.data(), static_cast<int64_t>(content.size()));
}

TEST(WinDelivery, ANewFileAppearsOnlyWhenDelivered) {
  TempFolder folder;
  const std::u16string target = folder.Engine(L"新しい.zip");
  {
    TDeliveryFile file(target);
    Write(file, "archive");
    EXPECT_FALSE(NameExists(target));
    // The name does not exist yet but the folder already holds one entry, so the private file lies
    // beside the target and the listing includes hidden files.
    EXPECT_EQ(folder.Names().size(), 1u) << "the private file";
    file.Deliver(false);
    EXPECT_TRUE(file.Delivered());
    EXPECT_EQ(file.Stream().Size(), 7);  // still open on the delivered file
  }
  EXPECT_EQ(folder.Read(L"新しい.zip"), "archive");
  // Comparing the whole listing, not just looking for the target, also proves that the private
  // name is gone after delivery.
  EXPECT_EQ(folder.Names(), std::vector<std::wstring>{L"新しい.zip"});
  // A plain file: the private file's hidden and temporary marks are gone.
  EXPECT_EQ(folder.Attributes(L"新しい.zip") &
                (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_SYSTEM),
            0u);
}

TEST(WinDelivery, AnUndeliveredFileLeavesNothing) {
  TempFolder folder;
  {
    TDeliveryFile file(folder.Engine(L"x.zip"));
    // Leaving the scope without calling Deliver makes the destructor discard the written data
    // along with its file.
    Write(file, std::string(100000, 'x'));
  }
  EXPECT_TRUE(folder.Names().empty());
}

TEST(WinDelivery, ReplacingKeepsTheOldFileUntilTheEndAndPassesItsAttributesOn) {
  TempFolder folder;
  folder.File(L"old.zip", "old contents", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE);
  const std::u16string target = folder.Engine(L"old.zip");
  TFileState before;
  ASSERT_TRUE(FileStateOf(target, before));
  TDeliveryFile file(target);
  // Differing identities show that writing goes to a second file and not into the existing one.
  EXPECT_NE(file.Identity(), before.Identity);
  Write(file, "new");
  EXPECT_EQ(folder.Read(L"old.zip"), "old contents");
  file.Deliver(true);
  EXPECT_EQ(folder.Read(L"old.zip"), "new");
  // The mask leaves the archive bit out, so the check demands that hidden was passed on and
  // temporary was not, whatever happens to archive.
  EXPECT_EQ(folder.Attributes(L"old.zip") & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_TEMPORARY),
            static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN));
  EXPECT_EQ(folder.Names(), std::vector<std::wstring>{L"old.zip"});
}

TEST(WinDelivery, WithoutReplacingANameThatAppearedMeanwhileWins) {
  TempFolder folder;
  const std::u16string target = folder.Engine(L"race.zip");
  TDeliveryFile file(target);
  Write(file, "mine");
  // The rival file is made after the constructor has run, so only the check inside Deliver(false)
  // can notice it.
  folder.File(L"race.zip", "theirs");
  try {
    file.Deliver(false);
    ADD_FAILURE() << "delivered over a file that appeared meanwhile";
  } catch (const EFCreateError& e) {
    EXPECT_NE(std::string(e.what()).find("appeared meanwhile"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find(U16ToUtf8(target)), std::string::npos) << e.what();
  }
  EXPECT_FALSE(file.Delivered());
  EXPECT_EQ(folder.Read(L"race.zip"), "theirs");
}

// Over the target noted when the run began: replaced while it is that very file unchanged;
// another run's file moved onto the name, the old file rewritten or removed, or a file at a
// name noted free make delivery fail and stay as they are.
TEST(WinDelivery, OverANotedTargetOnlyWhileItIsUnchanged) {
  struct Case {
    const char* Name;
    bool Exists;
    void (*Meanwhile)(const TempFolder&);
    bool Delivered;
    const char* Message;
  };
  const Case cases[] = {
      {"unchanged", true, [](const TempFolder&) {}, true, ""},
      {"another run's file moved onto it", true,
       [](const TempFolder& f) {
         f.File(L"other.zip", "theirs");
         ASSERT_TRUE(::MoveFileExW(f.Path(L"other.zip").c_str(), f.Path(L"t.zip").c_str(),
                                   MOVEFILE_REPLACE_EXISTING));
       },
       false, "changed meanwhile"},
      {"rewritten", true, [](const TempFolder& f) { f.File(L"t.zip", "rewritten"); }, false,
       "changed meanwhile"},
      {"removed", true, [](const TempFolder& f) { ::DeleteFileW(f.Path(L"t.zip").c_str()); },
       false, "changed meanwhile"},
      {"free and still free", false, [](const TempFolder&) {}, true, ""},
      {"free, then taken", false, [](const TempFolder& f) { f.File(L"t.zip", "theirs"); }, false,
       "appeared meanwhile"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TempFolder folder;
    if (c.Exists) folder.File(L"t.zip", "old");
    const std::u16string target = folder.Engine(L"t.zip");
    const TNameState noted = NameStateOf(target);
    EXPECT_EQ(noted.Exists, c.Exists);
    {
      TDeliveryFile file(target);
      Write(file, "mine");
      c.Meanwhile(folder);
      const bool existsBefore = folder.Exists(L"t.zip");
      const std::string before = existsBefore ? folder.Read(L"t.zip") : "";
      try {
        file.Deliver(noted);
        EXPECT_TRUE(c.Delivered);
        EXPECT_EQ(folder.Read(L"t.zip"), "mine");
      } catch (const EFCreateError& e) {
        EXPECT_FALSE(c.Delivered) << e.what();
        EXPECT_NE(std::string(e.what()).find(c.Message), std::string::npos) << e.what();
        EXPECT_EQ(folder.Exists(L"t.zip"), existsBefore);
        if (existsBefore) {
          EXPECT_EQ(folder.Read(L"t.zip"), before);
        }
      }
    }
    const std::vector<std::wstring> expected =
        folder.Exists(L"t.zip") ? std::vector<std::wstring>{L"t.zip"} : std::vector<std::wstring>{};
    EXPECT_EQ(folder.Names(), expected);
  }
}

TEST(WinDelivery, AReadOnlyTargetIsNotReplacedAndStaysIntact) {
  TempFolder folder;
  folder.File(L"ro.zip", "keep", FILE_ATTRIBUTE_READONLY);
  {
    // Construction and writing succeed on a read-only target; the refusal comes from Deliver. The
    // inner scope ends before the folder is listed, so the private file must be gone by then.
    TDeliveryFile file(folder.Engine(L"ro.zip"));
    Write(file, "new");
    try {
      file.Deliver(true);
      ADD_FAILURE() << "replaced a read-only file";
    } catch (const EFCreateError& e) {
      EXPECT_NE(std::string(e.what()).find("read-only"), std::string::npos) << e.what();
    }
  }
  EXPECT_EQ(folder.Read(L"ro.zip"), "keep");
  EXPECT_EQ(folder.Names(), std::vector<std::wstring>{L"ro.zip"});
}

TEST(WinDelivery, AMissingFolderFailsAtOnceNamingTheTarget) {
  TempFolder folder;
  const std::u16string target = folder.Engine(L"none\\x.zip");
  try {
    // The constructor itself has to throw, before a caller spends time writing content that could
    // never be delivered.
    TDeliveryFile file(target);
    ADD_FAILURE() << "created in a missing folder";
  } catch (const EFCreateError& e) {
    EXPECT_NE(std::string(e.what()).find(U16ToUtf8(target)), std::string::npos) << e.what();
  }
}

// Run in a child process by the test below: holds an undelivered file until it is killed.
TEST(WinDeliveryChild, HoldsAnUndeliveredFileUntilKilled) {
  // In an ordinary run the variable is unset and the test skips; otherwise it would sleep forever.
  const char* target = std::getenv(kChildVariable);
  if (target == nullptr) GTEST_SKIP() << "runs as the child of KilledWriter";
  TDeliveryFile file(Utf8ToU16(target));
  // The megabyte is written before the ready file is created, so the parent kills a writer that
  // already has content in its private file.
  Write(file, std::string(1 << 20, 'k'));
  const std::wstring ready = win_test::Wide(Utf8ToU16(std::string(target) + ".ready"));
  ::CloseHandle(::CreateFileW(ready.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr));
  ::Sleep(INFINITE);
}

TEST(WinDelivery, AKilledWriterLeavesNothingAfterTheNextDelivery) {
  TempFolder folder;
  folder.File(L"k.zip", "old");
  const std::u16string target = folder.Engine(L"k.zip");

  wchar_t self[MAX_PATH];
  ::GetModuleFileNameW(nullptr, self, MAX_PATH);
  // The quotes keep a program path with spaces in one piece, and the filter limits the child to
  // the holding test, so it cannot start children of its own.
  std::wstring command = std::wstring(L"\"") + self +
                         L"\" --gtest_filter=WinDeliveryChild.HoldsAnUndeliveredFileUntilKilled";
  ::SetEnvironmentVariableW(L"SORVANE_DELIVERY_CHILD", win_test::Wide(target).c_str());
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION child{};
  // The null environment argument lets the child inherit the variable set just before; it is
  // removed right afterwards so that later children do not get it. CreateProcessW may modify the
  // command line, hence the writable buffer.
  const BOOL started = ::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0,
                                        nullptr, nullptr, &startup, &child);
  ::SetEnvironmentVariableW(L"SORVANE_DELIVERY_CHILD", nullptr);
  ASSERT_TRUE(started);
  // Polls for at most 600 times 50 ms, about 30 seconds, and stops as soon as the ready file
  // appears.
  for (int i = 0; i < 600 && !folder.Exists(L"k.zip.ready"); ++i) ::Sleep(50);
  ASSERT_TRUE(folder.Exists(L"k.zip.ready")) << "the child did not get ready";
  ::TerminateProcess(child.hProcess, 9);
  ::WaitForSingleObject(child.hProcess, INFINITE);
  ::CloseHandle(child.hProcess);
  ::CloseHandle(child.hThread);
  ::DeleteFileW(folder.Path(L"k.zip.ready").c_str());

  // A terminated process runs no destructors, so its private file is not cleaned up by the class,
  // yet the target still has its old content.
  EXPECT_EQ(folder.Read(L"k.zip"), "old");
  {
    TDeliveryFile next(target);
    Write(next, "next");
    next.Deliver(true);
  }
  EXPECT_EQ(folder.Read(L"k.zip"), "next");
  // Only the target remains, so the delivery just made has also removed the killed writer's
  // leftover.
  EXPECT_EQ(folder.Names(), std::vector<std::wstring>{L"k.zip"});
}

TEST(WinDelivery, ALivingWritersFileIsNotSweptAway) {
  TempFolder folder;
  const std::u16string target = folder.Engine(L"two.zip");
  TDeliveryFile first(target);
  // This delivery stays open while a second one for the same target runs to its end, so the sweep
  // must tell a living writer's file from an abandoned one.
  Write(first, "first");
  {
    TDeliveryFile second(target);
    Write(second, "second");
    second.Deliver(true);
  }
  // Replacing is allowed here because the second delivery has already created the target; the
  // later delivery wins, so the content ends up as "first".
  first.Deliver(true);  // its file is still there
  EXPECT_EQ(folder.Read(L"two.zip"), "first");
  EXPECT_EQ(folder.Names(), std::vector<std::wstring>{L"two.zip"});
}

}  // namespace
