// `sorvane-zip create`: usage errors, the refusals that stand for the window's questions (made
// before anything on disk changes), the password's sources and its secrecy, the relative
// stored names, and the files that did not reach the archive named on standard error with
// exit status 3.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "CliTestSupport.h"

namespace {

using namespace cli_test;

// Drives the command from outside, as a shell user would, and judges it by exit status, its two
// output streams and what is on disk afterwards. A table of bad command lines feeds one
// parameterized test, while the other tests share a fixture that builds a small folder tree afresh
// for each of them. The statuses expected are 0 for a full archive, 1 for a failed write, 2 for a
// refusal and 3 for an archive that lacks something listed. Stored names are read back through the
// program's own list command, so tests about contents or password bytes open the archive with
// Python or unzip instead.
constexpr const char* kPassword = "correct horse battery";

// Only puts the password into the environment; the command must still be told to use it with
// "--password-env SV_TEST_PW". The usage case that expects "no password given" runs with this
// variable set, which shows that it is not picked up unasked. Tests that use relative paths must
// pass the folder they are relative to.
TRunOptions WithPassword(const std::string& folder = "") {
  TRunOptions options;
  options.Env["SV_TEST_PW"] = kPassword;
  options.Folder = folder;
  return options;
}

// The stored names of an archive, in order, as `sorvane-zip list` gives them.
std::vector<std::string> StoredNames(const std::string& archive) {
  // No folder is set for this run, so callers pass a full path. The check below is an EXPECT
  // because ASSERT needs a function returning void; after a failure the names that could be read
  // are still returned.
  const TRunResult r = RunSorvane({"list", archive});
  EXPECT_EQ(r.Status, 0) << r.Err;
  std::vector<std::string> names;
  // The name is the last tab-separated column. On a line without a tab, rfind gives npos, and npos
  // + 1 wraps to 0, so the whole line is taken as the name.
  for (const std::string& line : Lines(r.Out)) names.push_back(line.substr(line.rfind('\t') + 1));
  return names;
}

struct TUsageCase {
  std::vector<std::string> args;
  const char* message;  // part of what stderr must say
};

class CreateUsage : public ::testing::TestWithParam<TUsageCase> {};

// a.txt really exists, so a refusal cannot come from a missing input file. The relative out.zip in
// the cases resolves against the same folder, which is where the last check looks for it.
TEST_P(CreateUsage, IsRefusedWithStatus2AndCreatesNothing) {
  TempFolder dir;
  dir.File("a.txt", "a");
  TRunOptions options = WithPassword(dir.Path());
  // An empty variable and an absent one are separate errors with separate messages, so the table
  // needs both; std::nullopt stands for the absent one.
  options.Env["SV_EMPTY_PW"] = "";
  options.Env["SV_UNSET_VARIABLE"] = std::nullopt;
  const TRunResult r = RunSorvane(GetParam().args, options);
  EXPECT_EQ(r.Status, 2);
  EXPECT_NE(r.Err.find(GetParam().message), std::string::npos) << r.Err;
  // Even the bare call without arguments must put its usage text on standard error, leaving
  // standard output empty.
  EXPECT_TRUE(r.Out.empty());
  EXPECT_FALSE(fs::exists(dir.Path("out.zip")));
}

// Cases about other options carry a password choice as well, because leaving it out is an error of
// its own and could hide the one under test. Values are tried both as "--level=ultra" and as
// "--method lzma", since both spellings must be parsed. For --threads, a word, a negative number
// and 1025 all get the same message, so a number out of range counts as no number. The cases are
// numbered by position in the test names, so inserting one renumbers those after it.
INSTANTIATE_TEST_SUITE_P(
    Cases, CreateUsage,
    ::testing::Values(
        TUsageCase{{}, "Usage"}, TUsageCase{{"frobnicate"}, "unknown command"},
        TUsageCase{{"create"}, "missing ARCHIVE"},
        TUsageCase{{"create", "out.zip", "--password-env", "SV_TEST_PW"}, "missing PATH"},
        TUsageCase{{"create", "out.zip", "a.txt"}, "no password given"},
        TUsageCase{{"create", "out.zip", "a.txt", "--password-env", "SV_TEST_PW", "--no-password"},
                   "only one of"},
        TUsageCase{{"create", "out.zip", "a.txt", "--password-stdin", "--no-password"},
                   "only one of"},
        TUsageCase{{"create", "out.zip", "a.txt", "--no-password", "--fast"}, "unknown option"},
        TUsageCase{{"create", "out.zip", "a.txt", "--no-password", "--method", "lzma"},
                   "unknown method"},
        TUsageCase{{"create", "out.zip", "a.txt", "--no-password", "--level=ultra"},
                   "unknown level"},
        TUsageCase{{"create", "out.zip", "a.txt", "--no-password", "--level"}, "needs a value"},
        TUsageCase{{"create", "out.zip", "a.txt", "--overwrite=yes", "--no-password"},
                   "takes no value"},
        TUsageCase{{"create", "out.zip", "a.txt", "--password-env"}, "needs a value"},
        TUsageCase{{"create", "out.zip", "a.txt", "--password-env", "SV_UNSET_VARIABLE"},
                   "SV_UNSET_VARIABLE is not set"},
        TUsageCase{{"create", "out.zip", "a.txt", "--password-env", "SV_EMPTY_PW"},
                   "the password in SV_EMPTY_PW is empty"},
        TUsageCase{{"create", "out.zip", "a.txt", "--password-stdin"}, "is empty"},
        TUsageCase{{"create", "out.tar", "a.txt", "--no-password"}, "Unhandled Archive Type"},
        TUsageCase{{"create", "out.zip", "a.txt", "--no-password", "--threads", "two"},
                   "--threads needs a number"},
        TUsageCase{{"create", "out.zip", "a.txt", "--no-password", "--threads=-1"},
                   "--threads needs a number"},
        TUsageCase{{"create", "out.zip", "a.txt", "--no-password", "--threads", "1025"},
                   "--threads needs a number"},
        TUsageCase{{"create", "out.zip", "a.txt", "--no-password", "--threads"}, "needs a value"},
        TUsageCase{{"list"}, "missing ARCHIVE"}, TUsageCase{{"list", "a", "b"}, "exactly one"}));

// Help for one command and the version used to be refused as an unknown option and command.
// The variable that overrides the code pages is explained in the help, and every help fits an
// 80-column terminal (lines of 81 to 88 columns used to wrap there).
TEST(Help, EveryCommandHasItsHelpAndThereIsAVersion) {
  struct Case {
    std::vector<std::string> Args;
    std::vector<std::string> Says;
  };
  const Case cases[] = {
      {{"--help"}, {"create ARCHIVE", "list ARCHIVE", "SORVANE_CODEPAGES=ANSI,OEM", "Exit status"}},
      {{"create", "--help"}, {"--include-hidden", "SORVANE_CODEPAGES=ANSI,OEM", "  3  the archive"}},
      {{"create", "out.zip", "a.txt", "-h"}, {"--password-env VAR"}},
      {{"list", "--help"}, {"list ARCHIVE"}},
      {{"deflate", "--help"}, {"Usage: sorvane-zip deflate"}},
      {{"--version"}, {"sorvane-zip 1."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Args.back());
    TempFolder dir;
    const TRunResult r = RunSorvane(c.Args, {.Env = {}, .Input = "", .Folder = dir.Path()});
    EXPECT_EQ(r.Status, 0) << r.Err;
    EXPECT_TRUE(r.Err.empty()) << r.Err;
    for (const std::string& text : c.Says) EXPECT_NE(r.Out.find(text), std::string::npos) << r.Out;
    for (const std::string& line : Lines(r.Out)) EXPECT_LE(line.size(), 79u) << line;
    EXPECT_FALSE(fs::exists(dir.Path("out.zip")));
  }
  EXPECT_EQ(Lines(RunSorvane({"--version"}).Out).size(), 1u);
}

class Create : public ::testing::Test {
 protected:
  // GoogleTest makes a new fixture object for each test, so a test may add to or damage this tree
  // without affecting the next. The empty folder is there to show that it gets no entry: the
  // expected lists for in/docs name only c.txt and d.txt.
  void SetUp() override {
    dir.File("in/a.txt", "alpha");
    dir.File("in/b.txt", std::string(20000, 'b'));
    dir.File("in/docs/c.txt", "gamma");
    dir.File("in/docs/deep/er/d.txt", "delta");
    dir.Dir("in/docs/empty");
  }
  TempFolder dir;
};

TEST_F(Create, ExistingArchiveIsLeftAloneWithoutOverwrite) {
  // The content is deliberately not a ZIP, so reading back the same text proves that the file was
  // neither rewritten nor appended to.
  dir.File("out.zip", "precious");
  const TRunResult r =
      RunSorvane({"create", dir.Path("out.zip"), dir.Path("in/a.txt"), "--no-password"});
  EXPECT_EQ(r.Status, 2);
  EXPECT_NE(r.Err.find("--overwrite"), std::string::npos) << r.Err;
  EXPECT_EQ(ReadAll(dir.Path("out.zip")), "precious");
}

// With --overwrite given, only the refusal of the name keep.dat can save the file. That refusal
// therefore has to come before any step that removes or truncates the old file.
TEST_F(Create, OverwriteNeverDeletesWhatCannotBeCreatedAgain) {
  dir.File("keep.dat", "precious");
  const TRunResult r = RunSorvane(
      {"create", dir.Path("keep.dat"), dir.Path("in/a.txt"), "--no-password", "--overwrite"});
  EXPECT_EQ(r.Status, 2);
  EXPECT_EQ(ReadAll(dir.Path("keep.dat")), "precious");
}

// Here too --overwrite is given, to show that it covers files only and never gives leave to
// replace a folder.
TEST_F(Create, FolderAsArchiveNameIsRefused) {
  const TRunResult r =
      RunSorvane({"create", dir.Path("in"), dir.Path("in/a.txt"), "--no-password", "--overwrite"});
  EXPECT_EQ(r.Status, 2);
  EXPECT_TRUE(fs::is_directory(dir.Path("in")));
}

// The folder holding the first path is the base for the stored names: with in/a.txt first the base
// is in/, so in/docs/c.txt is stored as docs/c.txt.
TEST_F(Create, WritesFilesAndFolderTreesRelativeToTheFirstPath) {
  const TRunResult r =
      RunSorvane({"create", "out.zip", "in/a.txt", "in/docs", "--password-env", "SV_TEST_PW"},
                 WithPassword(dir.Path()));
  ASSERT_EQ(r.Status, 0) << r.Err;
  EXPECT_TRUE(r.Out.empty());
  EXPECT_TRUE(r.Err.empty()) << r.Err;  // a long password, no terminal: nothing to say
  EXPECT_EQ(StoredNames(dir.Path("out.zip")),
            (std::vector<std::string>{"a.txt", "docs/c.txt", "docs/deep/er/d.txt"}));
}

// Run from inside in/, so "../out.zip" lands beside it. "./docs/" must give docs/c.txt, neither
// ./docs/c.txt nor, as if the slash meant the contents alone, c.txt.
TEST_F(Create, DotAndTrailingSlashesNameTheFolderItself) {
  const TRunResult r = RunSorvane({"create", "../out.zip", "./docs/", "--no-password"},
                                  {.Env = {}, .Input = "", .Folder = dir.Path("in")});
  ASSERT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(StoredNames(dir.Path("out.zip")),
            (std::vector<std::string>{"docs/c.txt", "docs/deep/er/d.txt"}));
}

// "." and ".." in a listed path are resolved as the system resolves them before names are
// made: a listed ".." keeps its folder's own name (it stored "docs/c.txt" for
// "in/docs/c.txt"), no stored name holds a ".." (bsdtar refuses "docs/../a.txt"), and a ".."
// after a link leads where the system goes: to the parent of the link's folder.
TEST_F(Create, DotDotIsResolvedBeforeNamesAreMade) {
  ASSERT_EQ(::symlink("in/docs/deep", dir.Path("lnk").c_str()), 0);
  const struct {
    std::string Folder;
    std::vector<std::string> Args;
    std::vector<std::string> Names;
  } cases[] = {
      {"in/docs/deep", {"../../out.zip", ".."},
       {"docs/c.txt", "docs/deep/er/d.txt"}},
      {"in/docs", {"../out.zip", "../docs/./deep/../../a.txt", "../b.txt"},
       {"a.txt", "b.txt"}},
      {"", {"out.zip", "in/docs/../a.txt", "in/docs/deep/.."},
       {"a.txt", "docs/c.txt", "docs/deep/er/d.txt"}},
      {"", {"out.zip", "lnk/../c.txt"}, {"c.txt"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Args[1]);
    std::vector<std::string> args{"create"};
    args.insert(args.end(), c.Args.begin(), c.Args.end());
    args.push_back("--no-password");
    const TRunResult r = RunSorvane(args, {.Env = {}, .Input = "", .Folder = dir.Path(c.Folder)});
    ASSERT_EQ(r.Status, 0) << r.Err;
    const std::string archive = dir.Path(c.Folder.empty() ? "out.zip" : "in/out.zip");
    EXPECT_EQ(StoredNames(archive), c.Names);
    if (FindTool({"bsdtar"})) {
      const TRunResult listed = RunProgram("bsdtar", {"-tf", archive});
      EXPECT_EQ(listed.Status, 0) << listed.Err;
    }
    fs::remove(archive);
  }
}

// Times DOS cannot hold are stored as the nearest it can: they were stored as date 0, which
// zipfile reads (and unzip shows) as 1980-00-00.
TEST_F(Create, FileTimesOutsideTheDosYearsAreClampedAsPythonReadsThem) {
  if (!FindTool({"python3"})) GTEST_SKIP() << "python3 not available (it is the oracle)";
  dir.File("t/old.txt", "1970");
  dir.File("t/new.txt", "2200");
  const struct timespec old[2] = {{0, 0}, {0, 0}};
  const struct timespec later[2] = {{7258118400, 0}, {7258118400, 0}};  // 2200-01-01 UTC
  ASSERT_EQ(::utimensat(AT_FDCWD, dir.Path("t/old.txt").c_str(), old, 0), 0);
  ASSERT_EQ(::utimensat(AT_FDCWD, dir.Path("t/new.txt").c_str(), later, 0), 0);
  TRunOptions options;
  options.Env["TZ"] = "UTC0";
  options.Folder = dir.Path();
  ASSERT_EQ(RunSorvane({"create", "out.zip", "t", "--no-password"}, options).Status, 0);
  const TRunResult r = RunProgram(
      "python3", {"-c",
                  "import sys, zipfile\n"
                  "for i in sorted(zipfile.ZipFile(sys.argv[1]).infolist(), key=lambda i: i.filename):\n"
                  "    print(i.filename, i.date_time)",
                  dir.Path("out.zip")});
  ASSERT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(r.Out,
            "t/new.txt (2107, 12, 31, 23, 59, 58)\n"
            "t/old.txt (1980, 1, 1, 0, 0, 0)\n");
}

// The first path makes in/ the base, and elsewhere/ is not below it. If the temporary folder were
// /tmp/x, the second file would be stored as tmp/x/elsewhere/e.txt.
TEST_F(Create, PathInAnotherFolderKeepsItsFullPath) {
  dir.File("elsewhere/e.txt", "epsilon");
  const TRunResult r = RunSorvane({"create", dir.Path("out.zip"), dir.Path("in/a.txt"),
                                   dir.Path("elsewhere/e.txt"), "--no-password"});
  ASSERT_EQ(r.Status, 0) << r.Err;
  const std::string full = dir.Path("elsewhere/e.txt").substr(1);  // without the root "/"
  EXPECT_EQ(StoredNames(dir.Path("out.zip")), (std::vector<std::string>{"a.txt", full}));
}

// A listed path names that file or folder, whatever its name holds: ";" once split it into two
// masks, blanks at its ends were trimmed and "*" or "?" matched its neighbours, so other files
// went into the archive in its place (exit status 0). Each name has decoys the old reading
// would have taken; the contents show that the listed file itself is in.
TEST_F(Create, ListedNamesWithMaskCharactersAddExactlyThatFile) {
  // "a" and "b.txt" are the halves of "a;b.txt", starlet.txt fits star*.txt, qx.txt fits q?.txt,
  // and y/decoy.txt lies in the second half of "x;y". A new listed name needs a decoy here, or a
  // wrong match for it would find nothing to take.
  for (const char* decoy :
       {"a", "b.txt", "lead.txt", "trail.txt", "starlet.txt", "qx.txt", "y/decoy.txt"})
    dir.File(std::string("odd/") + decoy, "decoy");
  const std::vector<std::string> listed = {"a;b.txt",   " lead.txt", "trail.txt ",
                                           "star*.txt", "q?.txt",    "x;y/inside.txt"};
  for (const std::string& name : listed) dir.File("odd/" + name, "listed " + name);
  std::vector<std::string> args = {"create", "out.zip"};
  for (const std::string& name : listed) args.push_back("odd/" + name);
  // This replaces the path of inside.txt, the last one pushed, so it must happen before
  // --no-password is appended; otherwise the option would be overwritten.
  args.back() = "odd/x;y";  // the folder itself
  args.push_back("--no-password");
  const TRunResult r = RunSorvane(args, {.Env = {}, .Input = "", .Folder = dir.Path()});
  ASSERT_EQ(r.Status, 0) << r.Err;
  std::vector<std::string> expected = listed;
  expected.back() = "x;y/inside.txt";
  // The comparison includes the order, so items must be stored in the order in which they were
  // listed.
  EXPECT_EQ(StoredNames(dir.Path("out.zip")), expected);
  TempFolder out;
  // Right names alone would not rule out a decoy's bytes stored under a listed name, so the
  // archive is unpacked and each file's text compared.
  const TRunResult x =
      RunProgram("python3", {Oracle(), "extract", dir.Path("out.zip"), out.Path(), "", "cp437"});
  ASSERT_EQ(x.Status, 0) << x.Err;
  for (const std::string& name : listed)
    EXPECT_EQ(ReadAll(out.Path(name)), "listed " + name) << name;
}

// Host names differ by case: a path in a folder whose name differs from the first path's folder
// only by case lies elsewhere and keeps its full path, so its own bytes are archived.
TEST_F(Create, FolderOfAnotherCaseIsAnotherFolder) {
  // Both folders hold a two.txt with different text. If case were ignored, DATA/two.txt would
  // count as lying in the first path's folder and the bytes of Data/two.txt could be stored. The
  // test needs a file system that keeps the two folders apart.
  dir.File("Data/two.txt", "lower");
  dir.File("DATA/two.txt", "UPPER");
  dir.File("Data/one.txt", "first");
  const TRunResult r = RunSorvane({"create", dir.Path("out.zip"), dir.Path("Data/one.txt"),
                                   dir.Path("DATA/two.txt"), "--no-password"});
  ASSERT_EQ(r.Status, 0) << r.Err;
  const std::string full = dir.Path("DATA/two.txt").substr(1);  // without the root "/"
  EXPECT_EQ(StoredNames(dir.Path("out.zip")), (std::vector<std::string>{"one.txt", full}));
  const TRunResult text = RunProgram("unzip", {"-p", dir.Path("out.zip"), full});
  // The content is compared only if unzip ran and found the item; the check of the stored names
  // above does not depend on it.
  if (text.Status == 0) {
    EXPECT_EQ(text.Out, "UPPER");
  }
}

TEST_F(Create, ShortPasswordIsAcceptedWithAWarningAndNeverShown) {
  const std::string password = "tiny-pw";
  // The input is "tiny-pw", a Windows line end and a second line. The password must stop before
  // the carriage return, not just before the newline, or Python could not open the item with the
  // bare word.
  const TRunResult r =
      RunSorvane({"create", dir.Path("out.zip"), dir.Path("in/a.txt"), "--password-stdin"},
                 {.Env = {}, .Input = password + "\r\n" + "second line ignored\n", .Folder = ""});
  ASSERT_EQ(r.Status, 0) << r.Err;
  EXPECT_NE(r.Err.find("warning"), std::string::npos);
  // The warning may talk about the password but must not quote it, on either stream.
  EXPECT_EQ(r.Err.find(password), std::string::npos);
  EXPECT_EQ(r.Out.find(password), std::string::npos);
  // The line end is not part of the password: Python opens the item with the bare word.
  const TRunResult py =
      RunProgram("python3", {"-c",
                             "import sys,zipfile\nz=zipfile.ZipFile(sys.argv[1])\n"
                             "assert z.read('a.txt',pwd=sys.argv[2].encode())==b'alpha'",
                             dir.Path("out.zip"), password});
  EXPECT_EQ(py.Status, 0) << py.Err;
}

TEST_F(Create, PasswordGoesToTheEngineInTheAnsiCodePage) {
  // "é" is one byte (0xE9) in code page 1252; Python decrypts with exactly that byte.
  TRunOptions options;
  // In UTF-8 "é" is the two bytes C3 A9, so this text has 14 bytes and its code page 1252 form 13.
  // A hex escape swallows every hex digit that follows, so the character after \xA9 must not be
  // one; the hyphen ends it.
  options.Env["SV_TEST_PW"] = "caf\xC3\xA9-password";
  // Setting the code pages here keeps the result independent of the language settings of the
  // machine running the test. The first number is the ANSI page, the one that matters for the
  // password.
  options.Env["SORVANE_CODEPAGES"] = "1252,850";
  const TRunResult r = RunSorvane(
      {"create", dir.Path("out.zip"), dir.Path("in/a.txt"), "--password-env", "SV_TEST_PW"},
      options);
  ASSERT_EQ(r.Status, 0) << r.Err;
  const TRunResult py =
      RunProgram("python3", {"-c",
                             "import sys,zipfile\nz=zipfile.ZipFile(sys.argv[1])\n"
                             "assert z.read('a.txt',pwd=b'caf\\xe9-password')==b'alpha'",
                             dir.Path("out.zip")});
  EXPECT_EQ(py.Status, 0) << py.Err;
}

// The archive keeps the password in the ANSI code page, character for character: a password
// with a character that code page lacks is refused (never replaced by "?" or a look-alike), and
// the message says in the user's words what the code page holds and why it matters; the
// variable that overrides the code page belongs in the help, not in that message.
TEST_F(Create, PasswordsAreStoredExactlyInTheAnsiCodePageOrRefused) {
  struct Case {
    const char* CodePages;
    const char* Password;  // UTF-8
    const char* Codec;     // Python's name of the code page; nullptr: refused
    const char* Holds;     // with a refusal: what the message says the code page holds
  };
  const Case cases[] = {
      {"1252,850", "p\xC3\xA4ssw\xC3\xB6rd-1234", "cp1252", ""},      // "pässwörd-1234"
      {"932,932", "\xE7\xA7\x98\xE5\xAF\x86-password", "cp932", ""},  // "秘密-password"
      {"1252,850", "\xE7\xA7\x98\xE5\xAF\x86-password", nullptr, "Western European languages"},
      // "Пароль"
      {"1251,866", "\xD0\x9F\xD0\xB0\xD1\x80\xD0\xBE\xD0\xBB\xD1\x8C-12345", "cp1251", ""},
      {"1252,850", "\xD0\x9F\xD0\xB0\xD1\x80\xD0\xBE\xD0\xBB\xD1\x8C-12345", nullptr,
       "accented letters"},
      // "／" would become the look-alike "/"
      {"1252,850", "pass\xEF\xBC\x8Fword-12345", nullptr, "English letters"},
      {"1251,866", "\xE7\xA7\x98\xE5\xAF\x86-password", nullptr, "Cyrillic letters"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.CodePages) + " " + c.Password);
    TempFolder out;
    TRunOptions options;
    options.Env["SV_TEST_PW"] = c.Password;
    options.Env["SORVANE_CODEPAGES"] = c.CodePages;
    const TRunResult r = RunSorvane(
        {"create", out.Path("out.zip"), dir.Path("in/a.txt"), "--password-env", "SV_TEST_PW"},
        options);
    if (!c.Codec) {
      EXPECT_EQ(r.Status, 2);
      EXPECT_NE(r.Err.find("code page " + std::string(c.CodePages).substr(0, 4)), std::string::npos)
          << r.Err;
      EXPECT_EQ(r.Err.find("SORVANE_CODEPAGES"), std::string::npos) << r.Err;
      EXPECT_NE(r.Err.find("LANG"), std::string::npos) << r.Err;
      EXPECT_NE(r.Err.find("the recipient's Windows reads a password"), std::string::npos)
          << r.Err;
      EXPECT_NE(r.Err.find(c.Holds), std::string::npos) << r.Err;
      EXPECT_FALSE(fs::exists(out.Path("out.zip")));
      continue;
    }
    ASSERT_EQ(r.Status, 0) << r.Err;
    EXPECT_TRUE(r.Err.empty()) << r.Err;
    const TRunResult py = RunProgram(
        "python3", {"-c",
                    "import sys,zipfile\nz=zipfile.ZipFile(sys.argv[1])\n"
                    "assert z.read('a.txt',pwd=sys.argv[2].encode(sys.argv[3]))==b'alpha'",
                    out.Path("out.zip"), c.Password, c.Codec});
    EXPECT_EQ(py.Status, 0) << py.Err;
  }
}

TEST_F(Create, OverwriteReplacesTheOldArchive) {
  // The first archive holds a different file, so a run that added to it instead of replacing it
  // would show up as two names.
  ASSERT_EQ(
      RunSorvane({"create", dir.Path("out.zip"), dir.Path("in/b.txt"), "--no-password"}).Status, 0);
  const TRunResult r = RunSorvane(
      {"create", dir.Path("out.zip"), dir.Path("in/a.txt"), "--no-password", "--overwrite"});
  ASSERT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(StoredNames(dir.Path("out.zip")), std::vector<std::string>{"a.txt"});
}

TEST_F(Create, MissingHiddenAndSpecialFilesAreNamedWithStatus3) {
  dir.File("in/.hidden", "h");
  // Opening a pipe for reading waits until someone writes to it, so a program that tried to
  // archive this one would hang rather than fail.
  ASSERT_EQ(::mkfifo(dir.Path("in/pipe").c_str(), 0644), 0);
  const TRunResult r =
      RunSorvane({"create", dir.Path("out.zip"), dir.Path("in/a.txt"), dir.Path("in/gone.txt"),
                  dir.Path("in/.hidden"), dir.Path("in/pipe"), "--no-password"});
  EXPECT_EQ(r.Status, 3);
  // The hidden file is reported although it was listed by name, and the skipped entries do not
  // keep a.txt out of the archive.
  for (const char* name : {"gone.txt", ".hidden", "pipe"})
    EXPECT_NE(r.Err.find(std::string("in/") + name), std::string::npos) << name << "\n" << r.Err;
  EXPECT_EQ(StoredNames(dir.Path("out.zip")), std::vector<std::string>{"a.txt"});
}

// A file listed twice is in the archive once and counts once: nothing is missing. It used to
// end in "the archive holds 1 item, fewer than the 2 files listed", status 3.
TEST_F(Create, FileListedTwiceIsNoLoss) {
  const TRunResult r =
      RunSorvane({"create", dir.Path("out.zip"), dir.Path("in/a.txt"), dir.Path("in/b.txt"),
                  dir.Path("in/a.txt"), "--no-password"});
  EXPECT_EQ(r.Status, 0) << r.Err;
  EXPECT_TRUE(r.Err.empty()) << r.Err;
  EXPECT_EQ(StoredNames(dir.Path("out.zip")), (std::vector<std::string>{"a.txt", "b.txt"}));
}

// Here c.txt is reached both by its own path and through its folder, and that overlap must not
// count as a shortfall. Only the status is checked; the stored names are left open.
TEST_F(Create, FileAlsoFoundInAListedFolderIsNoLoss) {
  const TRunResult r = RunSorvane({"create", dir.Path("out.zip"), dir.Path("in/docs/c.txt"),
                                   dir.Path("in/docs"), "--no-password"});
  EXPECT_EQ(r.Status, 0) << r.Err;
}

// The archive is created in the folder being collected, so without an exclusion docs/out.zip would
// appear among the names.
TEST_F(Create, ArchiveInsideAListedFolderIsNotAddedToItself) {
  const TRunResult r =
      RunSorvane({"create", dir.Path("in/docs/out.zip"), dir.Path("in/docs"), "--no-password"});
  ASSERT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(StoredNames(dir.Path("in/docs/out.zip")),
            (std::vector<std::string>{"docs/c.txt", "docs/deep/er/d.txt"}));
}

TEST_F(Create, UnaddressableNameIsNamedAndTheRestIsArchived) {
  // The name holds a single backslash, which Linux allows in file names. It must cost only this
  // file: c.txt and d.txt from the same folder are still expected.
  dir.File("in/docs/back\\slash.txt", "b");
  const TRunResult r = RunSorvane(
      {"create", dir.Path("out.zip"), dir.Path("in/a.txt"), dir.Path("in/docs"), "--no-password"});
  EXPECT_EQ(r.Status, 3);
  EXPECT_NE(r.Err.find("back\\slash.txt"), std::string::npos) << r.Err;
  EXPECT_EQ(StoredNames(dir.Path("out.zip")),
            (std::vector<std::string>{"a.txt", "docs/c.txt", "docs/deep/er/d.txt"}));
}

TEST_F(Create, ShowsAProgressBarOnATerminal) {
  if (!FindTool({"script"})) GTEST_SKIP() << "script (util-linux) not available for a terminal";
  dir.File("in/big.txt", TextBytes(3u << 20, 4));
  // script runs the command on a pseudo-terminal and copies what it shows to its own output.
  const std::string command = "'" + SorvaneBinary() + "' create '" + dir.Path("out.zip") + "' '" +
                              dir.Path("in") + "' --no-password";
  const TRunResult r = RunProgram("script", {"-qefc", command, "/dev/null"});
  ASSERT_EQ(r.Status, 0) << r.Out << r.Err;
  EXPECT_NE(r.Out.find("100%"), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find("big.txt"), std::string::npos) << r.Out;
  EXPECT_EQ(r.Out.find('\033'), std::string::npos);  // plain text, no control sequences
}

TEST_F(Create, EngineFailureReportsItsMessageWithStatus1) {
  // The command line itself is valid and only the target folder is missing, which is why this ends
  // with 1 and not with the 2 of a refusal. The message must be exactly one line.
  const TRunResult r = RunSorvane(
      {"create", dir.Path("no-such-folder/out.zip"), dir.Path("in/a.txt"), "--no-password"});
  EXPECT_EQ(r.Status, 1);
  EXPECT_FALSE(r.Err.empty());
  EXPECT_EQ(Lines(r.Err).size(), 1u) << r.Err;
}

}  // namespace
