// The archive-name proposal and the folder part (the one helper both front ends use), in engine
// form and in host form.
#include "app/model/ArchiveName.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "archive/SvUtils.h"
#include "platform/Text.h"

namespace {

struct NameCase {
  const char* Path;
  const char* Proposal;
  const char* Folder;
};

class ArchiveNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(ArchiveNameTest, ProposalAndFolderPart) {
  const NameCase& c = GetParam();
  EXPECT_EQ(U16ToUtf8(ProposeArchiveName(U16(c.Path))), c.Proposal) << c.Path;
  EXPECT_EQ(U16ToUtf8(FolderPart(U16(c.Path))), c.Folder) << c.Path;
}

INSTANTIATE_TEST_SUITE_P(
    Paths, ArchiveNameTest,
    ::testing::Values(
        NameCase{"C:\\data\\report.docx", "C:\\data\\report.zip", "C:\\data\\"},
        NameCase{"C:\\data\\photos", "C:\\data\\photos.zip", "C:\\data\\"},
        NameCase{"C:\\data\\a.tar.gz", "C:\\data\\a.tar.zip", "C:\\data\\"},
        NameCase{"C:\\data.old\\notes", "C:\\data.old\\notes.zip", "C:\\data.old\\"},
        NameCase{"C:\\data\\.profile", "C:\\data\\.zip", "C:\\data\\"},
        NameCase{"C:\\data\\photos\\", "C:\\data\\photos\\.zip", "C:\\data\\photos\\"},
        NameCase{"C:file.txt", "C:file.zip", "C:"},
        // Host paths: "/" separates too, so a dot in a folder name is not an extension.
        NameCase{"/home/u/report.docx", "/home/u/report.zip", "/home/u/"},
        NameCase{"/home/u.old/notes", "/home/u.old/notes.zip", "/home/u.old/"},
        NameCase{"/home/u/.profile", "/home/u/.zip", "/home/u/"},
        NameCase{"/file.txt", "/file.zip", "/"},
        NameCase{"写真/旅行.jpeg", "写真/旅行.zip", "写真/"}, NameCase{"plain", "plain.zip", ""}));

}  // namespace
