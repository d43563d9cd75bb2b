// `sorvane-zip create` accounts for every file: whatever inside a listed folder does not go into
// the archive (a name that clashes in letter case, a hidden file, a link loop, a dangling link,
// a fifo, an unreadable file, a folder that cannot be entered or only listed, a path longer
// than the system allows) is named on standard error with its reason, and the rest is
// archived; the status is 3 when something could not be archived, not for files left out by
// rule. The tree is real; the permission cases run as an unprivileged user.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "CliTestSupport.h"

namespace {

using namespace cli_test;

std::vector<std::string> Names(const std::string& archive) {
  const TRunResult r = RunSorvane({"list", archive});
  EXPECT_EQ(r.Status, 0) << r.Err;
  std::vector<std::string> names;
  for (const std::string& line : Lines(r.Out)) names.push_back(line.substr(line.rfind('\t') + 1));
  std::sort(names.begin(), names.end());
  return names;
}

TEST(LeftOut, EveryFileLeftOutIsNamedWithItsReasonAndTheRestIsArchived) {
  test_support::SharedTempFolder shared("sv_leftout_");
  const auto path = [&](const std::string& rel) { return shared.Host(rel); };
  const auto write = [&](const std::string& rel, const std::string& content) {
    fs::create_directories(fs::path(path(rel)).parent_path());
    std::ofstream(path(rel), std::ios::binary) << content;
  };
  write("tree/ok.txt", "ok");
  write("tree/README", "upper");
  write("tree/readme", "lower");
  write("tree/.env", "SECRET=1");
  write("tree/.git/config", "[core]");
  write("tree/locked.txt", "secret");
  write("tree/closed/inside.txt", "unseen");
  write("tree/listed/inside.txt", "listed, not reached");
  fs::create_directories(path("tree/sub"));
  ASSERT_EQ(::symlink("..", path("tree/sub/up").c_str()), 0);
  ASSERT_EQ(::symlink("self", path("tree/self").c_str()), 0);
  ASSERT_EQ(::symlink("nowhere", path("tree/dangling").c_str()), 0);
  ASSERT_EQ(::mkfifo(path("tree/pipe").c_str(), 0644), 0);
  ::chmod(path("tree/locked.txt").c_str(), 0);
  ::chmod(path("tree/closed").c_str(), 0);
  ::chmod(path("tree/listed").c_str(), 0644);  // may be listed, not searched
  fs::create_directories(path("tree/deep"));
  test_support::DeepFolderChain deep(path("tree/deep"));

  const std::optional<TRunResult> r =
      RunSorvaneUnprivileged({"create", path("out.zip"), path("tree"), "--no-password"}, shared);
  if (!r) GTEST_SKIP() << "running as root without setpriv, or /tmp is closed to others";
  EXPECT_EQ(r->Status, 3) << r->Err;

  struct Case {
    const char* Entry;  // shown host path below the shared folder
    const char* Reason;
  };
  const Case cases[] = {
      {"tree/readme", "a file of the same name, apart from letter case, is in the archive"},
      {"tree/.env", "hidden files are not added"},
      {"tree/sub/up/", "the link leads to a folder that is archived already"},
      {"tree/self", "the links lead round in a circle"},
      {"tree/dangling", "the link leads nowhere"},
      {"tree/pipe", "not a regular file"},
      {"tree/locked.txt", "permission denied"},
      {"tree/closed/", "permission denied"},
      {"tree/listed/inside.txt", "permission denied"},
      {"tree/deep/", "the path is longer than the system allows"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Entry);
    const std::string line = "not archived: " + path(c.Entry);
    const size_t at = r->Err.find(line);
    ASSERT_NE(at, std::string::npos) << r->Err;
    const std::string rest = r->Err.substr(at, r->Err.find('\n', at) - at);
    EXPECT_NE(rest.find(c.Reason), std::string::npos) << rest;
  }
  // One line per entry left out, and nothing else.
  EXPECT_EQ(Lines(r->Err).size(), std::size(cases)) << r->Err;
  // README or readme, whichever the folder listed first, is in; so are the visible files of
  // the hidden folder.
  const std::vector<std::string> names = Names(path("out.zip"));
  EXPECT_EQ(names.size(), 3u);
  EXPECT_TRUE(std::count(names.begin(), names.end(), "tree/.git/config"));
  EXPECT_TRUE(std::count(names.begin(), names.end(), "tree/ok.txt"));
  EXPECT_TRUE(std::count(names.begin(), names.end(), "tree/README") +
              std::count(names.begin(), names.end(), "tree/readme"));
}

// Listed paths that cannot be used are named too, each with what is wrong with it.
TEST(LeftOut, ListedPathsThatCannotBeUsedAreNamed) {
  test_support::SharedTempFolder shared("sv_leftout_");
  fs::create_directories(shared.Host("in/closed"));
  std::ofstream(shared.Host("in/a.txt")) << "a";
  std::ofstream(shared.Host("in/closed/x.txt")) << "x";
  ::chmod(shared.Host("in/closed").c_str(), 0);
  ASSERT_EQ(::symlink("nowhere", shared.Host("in/dangling").c_str()), 0);
  const std::string tooLong = shared.Host("in/" + std::string(300, 'n'));
  const std::optional<TRunResult> r = RunSorvaneUnprivileged(
      {"create", shared.Host("out.zip"), shared.Host("in/a.txt"), shared.Host("in/closed/x.txt"),
       shared.Host("in/dangling"), shared.Host("in/gone.txt"), tooLong, "--no-password"},
      shared);
  if (!r) GTEST_SKIP() << "running as root without setpriv, or /tmp is closed to others";
  EXPECT_EQ(r->Status, 3) << r->Err;
  for (const auto& [entry, reason] : std::vector<std::pair<std::string, std::string>>{
           {shared.Host("in/closed/x.txt"), "permission denied"},
           {shared.Host("in/dangling"), "the link leads nowhere"},
           {shared.Host("in/gone.txt"), "not found"},
           {tooLong, "the path is longer than the system allows"}}) {
    EXPECT_NE(r->Err.find("not archived: " + entry + " (" + reason), std::string::npos)
        << entry << "\n"
        << r->Err;
  }
  EXPECT_EQ(Names(shared.Host("out.zip")), std::vector<std::string>{"a.txt"});
}

// Two links in one folder to the same folder elsewhere: its files go in once, under whichever
// link the folder lists first, and the other link is named, however the walk meets them.
TEST(LeftOut, TheSecondOfTwinLinksIsNamed) {
  TempFolder dir;
  dir.Dir("elsewhere");
  std::ofstream(dir.Path("elsewhere/f.txt")) << "f";
  dir.Dir("tree");
  std::ofstream(dir.Path("tree/own.txt")) << "own";
  ASSERT_EQ(::symlink(dir.Path("elsewhere").c_str(), dir.Path("tree/a").c_str()), 0);
  ASSERT_EQ(::symlink(dir.Path("elsewhere").c_str(), dir.Path("tree/b").c_str()), 0);
  const TRunResult r =
      RunSorvane({"create", dir.Path("out.zip"), dir.Path("tree"), "--no-password"});
  EXPECT_EQ(r.Status, 3) << r.Err;
  const std::vector<std::string> names = Names(dir.Path("out.zip"));
  ASSERT_EQ(names.size(), 2u);
  const bool viaA = std::count(names.begin(), names.end(), "tree/a/f.txt") == 1;
  EXPECT_TRUE(viaA || std::count(names.begin(), names.end(), "tree/b/f.txt") == 1);
  EXPECT_NE(r.Err.find("not archived: " + dir.Path(viaA ? "tree/b/" : "tree/a/") +
                       " (the link leads to a folder that is archived already)"),
            std::string::npos)
      << r.Err;
}

// A hard link to the archive inside a listed folder is another name of the file being
// replaced: it is not archived (after the run it holds the old archive) and, unlike the
// archive's own entry in that folder, it is named. It was left out without a word, status 0.
TEST(LeftOut, AHardLinkToTheArchiveIsNamed) {
  TempFolder dir;
  dir.File("tree/ok.txt", "ok");
  dir.Dir("tree/sub");
  const TRunResult first =
      RunSorvane({"create", dir.Path("tree/out.zip"), dir.Path("tree/ok.txt"), "--no-password"});
  ASSERT_EQ(first.Status, 0) << first.Err;
  ASSERT_EQ(::link(dir.Path("tree/out.zip").c_str(), dir.Path("tree/again.zip").c_str()), 0);
  ASSERT_EQ(::link(dir.Path("tree/out.zip").c_str(), dir.Path("tree/sub/out.zip").c_str()), 0);
  const TRunResult r = RunSorvane(
      {"create", dir.Path("tree/out.zip"), dir.Path("tree"), "--no-password", "--overwrite"});
  EXPECT_EQ(r.Status, 3) << r.Err;
  for (const char* link : {"tree/again.zip", "tree/sub/out.zip"}) {
    EXPECT_NE(r.Err.find("not archived: " + dir.Path(link) + " (it is the archive itself)"),
              std::string::npos)
        << r.Err;
  }
  EXPECT_EQ(Lines(r.Err).size(), 2u) << r.Err;  // the archive's own entry is not named
  EXPECT_EQ(Names(dir.Path("tree/out.zip")), std::vector<std::string>{"tree/ok.txt"});
}

// Status 3 says that something the user asked for is missing from the archive. Hidden files,
// which the tool leaves out by rule, are named but used to make it 3 as well; nothing written
// is 1. --include-hidden takes the hidden files, as `zip -r` does, and still names a hidden
// entry that cannot be archived for what it is.
TEST(LeftOut, StatusThreeMeansSomethingCouldNotBeArchived) {
  struct Case {
    const char* What;
    std::vector<std::string> Listed;  // below the folder
    std::vector<std::string> Flags;
    int Status;
    std::vector<std::string> Named;   // "path (reason" below the folder, one line each
    std::vector<std::string> Stored;  // sorted; empty: no archive
  };
  const std::string hidden = "hidden files are not added; --include-hidden adds them)";
  const Case cases[] = {
      {"hidden files in a folder", {"tree"}, {}, 0,
       {"tree/.env (" + hidden, "tree/.git/.keep (" + hidden},
       {"tree/.git/config", "tree/a.txt"}},
      {"a hidden file listed by name", {"tree/a.txt", "tree/.env"}, {}, 0,
       {"tree/.env (" + hidden}, {"a.txt"}},
      {"hidden files taken", {"tree"}, {"--include-hidden"}, 0, {},
       {"tree/.env", "tree/.git/.keep", "tree/.git/config", "tree/a.txt"}},
      {"a hidden file listed and taken", {"tree/a.txt", "tree/.env"}, {"--include-hidden"}, 0, {},
       {".env", "a.txt"}},
      {"a fifo", {"tree/a.txt", "odd/pipe"}, {}, 3, {"odd/pipe (not a regular file"}, {"a.txt"}},
      {"hidden entries that are no files", {"odd"}, {"--include-hidden"}, 3,
       {"odd/.nowhere (the link leads nowhere", "odd/.pipe (not a regular file",
        "odd/pipe (not a regular file"},
       {"odd/.ok"}},
      {"a listed file that is gone", {"tree/a.txt", "tree/gone.txt"}, {}, 3,
       {"tree/gone.txt (not found"}, {"a.txt"}},
      {"nothing but hidden files", {"tree/.env"}, {}, 1, {"tree/.env (" + hidden}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    TempFolder dir;
    dir.File("tree/a.txt", "a");
    dir.File("tree/.env", "SECRET=1");
    dir.File("tree/.git/config", "[core]");
    dir.File("tree/.git/.keep", "");
    dir.File("odd/.ok", "ok");
    ASSERT_EQ(::mkfifo(dir.Path("odd/pipe").c_str(), 0644), 0);
    ASSERT_EQ(::mkfifo(dir.Path("odd/.pipe").c_str(), 0644), 0);
    ASSERT_EQ(::symlink("nowhere", dir.Path("odd/.nowhere").c_str()), 0);
    std::vector<std::string> args = {"create", dir.Path("out.zip")};
    for (const std::string& listed : c.Listed) args.push_back(dir.Path(listed));
    args.insert(args.end(), c.Flags.begin(), c.Flags.end());
    args.push_back("--no-password");
    const TRunResult r = RunSorvane(args);
    EXPECT_EQ(r.Status, c.Status) << r.Err;
    for (const std::string& named : c.Named)
      EXPECT_NE(r.Err.find("not archived: " + dir.Path(named)), std::string::npos) << r.Err;
    EXPECT_EQ(Lines(r.Err).size(), c.Named.size() + (c.Stored.empty() ? 1 : 0)) << r.Err;
    if (c.Stored.empty()) {
      EXPECT_FALSE(fs::exists(dir.Path("out.zip")));
    } else {
      EXPECT_EQ(Names(dir.Path("out.zip")), c.Stored);
    }
  }
}

TEST(LeftOut, EmptyFoldersOnlyWriteNothing) {
  TempFolder dir;
  dir.Dir("empty/inner");
  const TRunResult r =
      RunSorvane({"create", dir.Path("out.zip"), dir.Path("empty"), "--no-password"});
  EXPECT_EQ(r.Status, 1);
  EXPECT_NE(r.Err.find("nothing to archive; no archive written"), std::string::npos) << r.Err;
  EXPECT_FALSE(fs::exists(dir.Path("out.zip")));
}

}  // namespace
