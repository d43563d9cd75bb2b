// The shared path, search, time, temporary-file, percentage, CRC and error-classification
// routines of the archive core. Everything that touches the host goes through src/platform.
#include "archive/SvUtils.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <string_view>
#include <utility>

#include "archive/SvExcept.h"
#include "platform/Crc32.h"
#include "platform/Exceptions.h"
#include "platform/LocalTime.h"
#include "platform/TempFiles.h"
#include "platform/Text.h"

namespace {

constexpr char16_t kBackslash = u'\\';
constexpr int64_t kMsPerDay = 86400000;
constexpr int kDosBaseYear = 1980;
constexpr int kDosLastYear = 2107;

bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

// Index just after the last "\", "/" or ":" (0 when there is none): the directory part of a
// mask or name is the text before it, the file-name part the text after it.
size_t NameStart(const std::u16string& s) {
  const size_t pos = s.find_last_of(u"\\/:");
  return pos == std::u16string::npos ? 0 : pos + 1;
}

std::u16string UpperAscii(std::u16string s) {
  for (char16_t& c : s)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - (u'a' - u'A'));
  return s;
}

// ---- Calendar arithmetic (proleptic Gregorian, days relative to 1970-01-01) -------------------

int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

bool IsLeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(int y, int m) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeapYear(y) ? 29 : kDays[m - 1];
}

bool IsValidLocalTime(const TLocalTime& t) {
  return t.Month >= 1 && t.Month <= 12 && t.Day >= 1 && t.Day <= DaysInMonth(t.Year, t.Month) &&
         t.Hour >= 0 && t.Hour <= 23 && t.Minute >= 0 && t.Minute <= 59 && t.Second >= 0 &&
         t.Second <= 59 && t.Millisecond >= 0 && t.Millisecond <= 999;
}

// The platform date-time counts days from 1899-12-30; the fraction is the time of day, taken
// as a positive amount also before that day (so -1.25 is 1899-12-29 06:00).
TDateTime EncodeDateTime(const TLocalTime& t) {
  const double days = static_cast<double>(
      DaysFromCivil(t.Year, static_cast<unsigned>(t.Month), static_cast<unsigned>(t.Day)) +
      kUnixEpochDays);
  const double fraction =
      static_cast<double>(((t.Hour * 60 + t.Minute) * 60 + t.Second) * 1000 + t.Millisecond) /
      static_cast<double>(kMsPerDay);
  return days < 0 ? days - fraction : days + fraction;
}

// Calendar fields of a date-time, rounded to the millisecond.
bool DecodeDateTime(TDateTime dateTime, TLocalTime& t) {
  if (!std::isfinite(dateTime) || std::fabs(dateTime) > 1e9) return false;
  int64_t days = static_cast<int64_t>(std::trunc(dateTime));
  int64_t ms = std::llround(std::fabs(dateTime - static_cast<double>(days)) * kMsPerDay);
  if (ms >= kMsPerDay) {
    ms -= kMsPerDay;
    ++days;
  }
  CivilFromDays(days - kUnixEpochDays, t.Year, t.Month, t.Day);
  t.Millisecond = static_cast<int>(ms % 1000);
  t.Second = static_cast<int>(ms / 1000 % 60);
  t.Minute = static_cast<int>(ms / 60000 % 60);
  t.Hour = static_cast<int>(ms / 3600000);
  return true;
}

// The DOS words of a local time; false outside the years DOS can hold.
bool LocalTimeToDos(const TLocalTime& t, uint16_t& date, uint16_t& time) {
  if (t.Year < kDosBaseYear || t.Year > kDosLastYear) return false;
  date = static_cast<uint16_t>(((t.Year - kDosBaseYear) << 9) | (t.Month << 5) | t.Day);
  time = static_cast<uint16_t>((t.Hour << 11) | (t.Minute << 5) | (t.Second / 2));
  return true;
}

// ---- The file search -------------------------------------------------------------------------

// Engine path searched for a mask: relative masks are taken inside the base directory.
std::u16string SearchPathOf(const std::u16string& mask, const std::u16string& baseDirectory) {
  return ExpandFileName(mask, baseDirectory);
}

using TFolderIds = std::set<std::pair<uint64_t, uint64_t>>;

void FindByMask(const std::u16string& mask, uint32_t attr, std::vector<std::u16string>& list,
                bool recurse, const std::u16string& baseDirectory,
                std::vector<std::string>* unaddressable, TFolderIds& entered) {
  const size_t nameStart = NameStart(mask);
  const std::u16string dirPart = mask.substr(0, nameStart);
  const std::u16string namePart = mask.substr(nameStart);
  // An empty file-name part matches no entry (every entry has a name), here or below.
  if (namePart.empty()) return;
  const std::u16string pattern = UpperAscii(namePart);

  std::vector<std::string> hidden;
  std::vector<std::string>* report = unaddressable ? &hidden : nullptr;
  for (const TSearchRec& e :
       FindEntries(SearchPathOf(mask, baseDirectory), attr, report, TSearchDetail::Quick)) {
    // The second match keeps the search exact where the host matched loosely.
    if (!WildcardMatch(UpperAscii(e.Name), 1, pattern, 1)) continue;
    list.push_back(dirPart + e.Name);
    if (e.Attr & faDirectory) list.back() += kBackslash;
  }
  for (std::string& host : hidden) {
    std::string_view name = host;
    if (!name.empty() && name.back() == '/') name.remove_suffix(1);
    name = name.substr(name.rfind('/') + 1);
    if (WildcardMatch(UpperAscii(Utf8ToU16(name)), 1, pattern, 1))
      unaddressable->push_back(std::move(host));
  }
  if (!recurse) return;

  std::u16string d = dirPart;
  if (!d.empty() && !IsSeparator(d.back())) d += kBackslash;
  hidden.clear();
  for (const TSearchRec& e : FindEntries(SearchPathOf(d + u"*.*", baseDirectory),
                                         attr | faDirectory, report, TSearchDetail::Quick)) {
    if (!(e.Attr & faDirectory)) continue;
    // Links are followed; a folder is never searched twice, so link loops end.
    if (!entered.insert({e.Device, e.Inode}).second) continue;
    FindByMask(d + e.Name + kBackslash + namePart, attr, list, true, baseDirectory, unaddressable,
               entered);
  }
  // Folders the engine cannot address hide their whole content: report them once.
  for (std::string& host : hidden) {
    if (host.empty() || host.back() != '/') continue;
    if (std::find(unaddressable->begin(), unaddressable->end(), host) == unaddressable->end())
      unaddressable->push_back(std::move(host));
  }
}

}  // namespace

// ---- Path classification and editing ---------------------------------------------------------

TSvPathKind PathKind(const std::u16string& s) {
  if (s.find(u"\\\\") != std::u16string::npos || s.find(u':') != std::u16string::npos)
    return pkAbsolute;
  if (s.find_first_of(u"\\/") != std::u16string::npos) return pkRelative;
  return pkBareName;
}

std::u16string AddBackslash(const std::u16string& s) {
  if (s.empty() || s.back() == u'\\' || s.back() == u':') return s;
  return s + kBackslash;
}

std::u16string ToBackslashes(std::u16string s) {
  std::replace(s.begin(), s.end(), u'/', u'\\');
  return s;
}

std::u16string ToForwardSlashes(std::u16string s) {
  std::replace(s.begin(), s.end(), u'\\', u'/');
  return s;
}

int NthBackslashPos(const std::u16string& s, int n) {
  int count = 0;
  for (size_t i = 0; i < s.size(); ++i)
    if (s[i] == kBackslash && ++count == n) return static_cast<int>(i);
  return static_cast<int>(s.size());
}

void SplitPath(const std::u16string& path, std::u16string& drive, std::u16string& dir,
               std::u16string& name) {
  const std::u16string p = ToBackslashes(path);
  const size_t nameStart = p.find_last_of(u"\\:");
  name = nameStart == std::u16string::npos ? p : p.substr(nameStart + 1);
  const size_t lastBackslash = p.rfind(kBackslash);
  dir = lastBackslash == std::u16string::npos ? u"" : p.substr(0, lastBackslash + 1);
  drive.clear();
  if (dir.find(u"\\\\") != std::u16string::npos) {
    const size_t rootLength = static_cast<size_t>(NthBackslashPos(dir, 4));
    drive = dir.substr(0, rootLength);
    dir.erase(0, std::min(dir.size(), rootLength + 1));
  } else if (const size_t colon = dir.find(u':'); colon != std::u16string::npos) {
    drive = dir.substr(0, colon + 1);
    dir.erase(0, colon + 1);
    if (!dir.empty() && dir[0] == kBackslash) dir.erase(0, 1);
  }
}

void SplitPathParts(const std::u16string& dir, std::vector<std::u16string>& list) {
  std::u16string d = dir;
  if (!d.empty() && d.back() == kBackslash) d.pop_back();
  size_t start = 0;
  while (start <= d.size()) {
    size_t end = d.find(kBackslash, start);
    if (end == std::u16string::npos) end = d.size();
    // Empty pieces (a rooted path's leading "\", doubled separators) are no components.
    if (end > start) list.push_back(d.substr(start, end - start));
    start = end + 1;
  }
}

std::u16string StripDrive(const std::u16string& s) {
  // Without a ":" or a doubled separator there is no drive to strip (the common case, met
  // once for every item added): the path as it is, with backslashes.
  bool plain = true;
  for (size_t i = 0; i < s.size() && plain; ++i)
    plain = s[i] != u':' && !(i > 0 && IsSeparator(s[i]) && IsSeparator(s[i - 1]));
  if (plain) return ToBackslashes(s);
  std::u16string drive, dir, name;
  SplitPath(s, drive, dir, name);
  return dir + name;
}

std::u16string StripDots(const std::u16string& s) {
  size_t start = 0;
  while (s.compare(start, 3, u"..\\") == 0) start += 3;
  return s.substr(start);
}

std::u16string ShortNameOf(const TSearchRec& searchResult) {
  return searchResult.ShortName.empty() ? searchResult.Name : searchResult.ShortName;
}

std::u16string ShortPathOf(const std::u16string& path) {
  std::u16string drive, dir, name;
  SplitPath(path, drive, dir, name);
  std::vector<std::u16string> parts;
  SplitPathParts(dir, parts);
  // A relative path stays relative (its first component is searched where it is, not in the
  // root); a rooted or drive path starts at the root.
  const bool relative = drive.empty() && (dir.empty() || dir[0] != kBackslash);
  std::u16string result = relative ? u"" : drive + kBackslash;
  std::u16string walk = drive;
  auto step = [&](const std::u16string& component) {
    if (!(relative && walk.empty())) walk += kBackslash;
    walk += component;
  };
  constexpr uint32_t kFolderFilter = faHidden | faSysFile | faDirectory;
  constexpr uint32_t kFileFilter = faReadOnly | faHidden | faSysFile | faArchive;
  for (const std::u16string& c : parts) {
    step(c);
    std::vector<TSearchRec> found = FindEntries(walk, kFolderFilter);
    if (found.empty()) throw ESvException("Path not found");
    result += ShortNameOf(found.front()) + kBackslash;
  }
  step(name);
  std::vector<TSearchRec> found = FindEntries(walk, kFileFilter);
  if (found.empty()) throw ESvFileNotFound();
  return result + ShortNameOf(found.front());
}

void CreateDirectoryPath(const std::u16string& rawPath) {
  if (rawPath.empty() || DirectoryExists(rawPath)) return;
  const std::u16string path = ToBackslashes(rawPath);
  // Start with the first component: after a UNC root, after a drive, or at the very first
  // component of a rooted or relative path.
  int n = 1;
  if (path.find(u"\\\\") != std::u16string::npos) {
    n = 5;
  } else if (path.find(u':') != std::u16string::npos) {
    n = 2;
  }
  for (;;) {
    const std::u16string prefix = path.substr(0, static_cast<size_t>(NthBackslashPos(path, n)));
    if (!prefix.empty() && !DirectoryExists(prefix)) CreateDir(prefix);
    if (prefix.size() >= path.size()) break;
    ++n;
  }
}

namespace {

// ExpandFileName of a path that is rooted, has a drive or is a UNC path, reading "/" as "\\"
// where it stands (no copy of the path is made first).
std::u16string ExpandRooted(std::u16string_view p) {
  std::u16string root;  // "\\server\share", "C:" or "" (rooted)
  std::u16string_view rest;
  const bool unc = p.size() >= 2 && IsSeparator(p[0]) && IsSeparator(p[1]);
  if (unc) {
    // Server and share, skipping doubled separators, so that expanding again changes nothing.
    size_t i = 2;
    auto component = [&] {
      while (i < p.size() && IsSeparator(p[i])) ++i;
      const size_t start = i;
      while (i < p.size() && !IsSeparator(p[i])) ++i;
      return p.substr(start, i - start);
    };
    root = u"\\\\";
    root += component();
    if (const std::u16string_view share = component(); !share.empty()) {
      root += kBackslash;
      root += share;
    }
    rest = p.substr(i);
  } else if (p.size() >= 2 && p[1] == u':' && !IsSeparator(p[0])) {
    root = p.substr(0, 2);
    rest = p.substr(2);
  } else {
    rest = p;
  }

  // One pass over the components, folding "." and ".." into the result as it grows (no list
  // of parts: this runs for every item of a save).
  std::u16string result;
  result.reserve(root.size() + rest.size() + 2);
  result.append(root);
  result += kBackslash;
  const size_t top = result.size();  // where the first component begins
  for (size_t i = 0; i < rest.size();) {
    while (i < rest.size() && IsSeparator(rest[i])) ++i;
    const size_t start = i;
    while (i < rest.size() && !IsSeparator(rest[i])) ++i;
    const std::u16string_view c = rest.substr(start, i - start);
    if (c.empty() || c == u".") continue;
    if (c == u"..") {
      if (result.size() > top) {
        const size_t cut = result.rfind(kBackslash);
        result.resize(cut < top ? top : cut);
      }
      continue;
    }
    if (result.size() > top) result += kBackslash;
    result.append(c);
  }
  const bool folded = result.size() > top;
  if (unc && !folded) return root;
  const bool trailing = rest.size() > 1 && IsSeparator(rest.back());
  if (trailing && folded) result += kBackslash;
  return result;
}

}  // namespace

std::u16string ExpandFileName(const std::u16string& path, const std::u16string& baseDirectory) {
  if (path.empty()) return path;
  const bool rooted = IsSeparator(path[0]) || (path.size() >= 2 && path[1] == u':');
  if (rooted) return ExpandRooted(path);
  std::u16string base = baseDirectory.empty() ? GetCurrentDir() : ExpandFileName(baseDirectory);
  if (base.empty()) base = u"\\";
  if (base.back() != kBackslash && base.back() != u':') base += kBackslash;
  base += path;
  return ExpandRooted(base);
}

// ---- File search and matching ----------------------------------------------------------------

void FindFilesByMask(const std::u16string& mask, uint32_t attr, std::vector<std::u16string>& list,
                     bool recurse, const std::u16string& baseDirectory,
                     std::vector<std::string>* unaddressable) {
  TFolderIds entered;
  if (recurse) {
    TFileAttributeData top;
    const std::u16string dir = mask.substr(0, NameStart(mask));
    if (GetFileAttributeData(ExpandFileName(dir.empty() ? u"." : dir, baseDirectory), top))
      entered.insert({top.Device, top.Inode});
  }
  FindByMask(mask, attr, list, recurse, baseDirectory, unaddressable, entered);
}

void FindListedFiles(const std::u16string& path, uint32_t attr, std::vector<std::u16string>& list,
                     const std::u16string& baseDirectory, std::vector<std::string>* unaddressable) {
  const size_t nameStart = NameStart(path);
  const std::u16string namePart = path.substr(nameStart);
  if (namePart == u"*.*" || namePart.find_first_of(u"*?") == std::u16string::npos) {
    // One mask, as FindFilesByMask searches it (a plain name is looked up as itself).
    TFolderIds entered;
    FindByMask(path, attr, list, false, baseDirectory, unaddressable, entered);
    return;
  }
  // A file's name holding "*" or "?": the host lists the whole folder, and only the entry of
  // exactly that name is taken.
  for (const TSearchRec& e :
       FindEntries(SearchPathOf(path, baseDirectory), attr, nullptr, TSearchDetail::Quick)) {
    if (e.Name != namePart) continue;
    list.push_back(path);
    if (e.Attr & faDirectory) list.back() += kBackslash;
  }
}

void FindFilesByMaskList(const std::u16string& masks, uint32_t attr,
                         std::vector<std::u16string>& list, bool recurse,
                         const std::u16string& baseDirectory,
                         std::vector<std::string>* unaddressable) {
  size_t start = 0;
  for (;;) {
    size_t end = masks.find(u';', start);
    if (end == std::u16string::npos) end = masks.size();
    size_t first = start, last = end;
    while (first < last && masks[first] <= u' ') ++first;
    while (last > first && masks[last - 1] <= u' ') --last;
    FindFilesByMask(masks.substr(first, last - first), attr, list, recurse, baseDirectory,
                    unaddressable);
    if (end == masks.size()) break;
    start = end + 1;
  }
}

// Greedy matching with backtracking to the last "*": a later "*" can absorb everything an
// earlier one could, so only the last one ever needs to be retried. This gives exactly the
// results of trying every split recursively, in linear space and without exponential time.
bool WildcardMatch(const std::u16string& source, int sIdx, const std::u16string& pattern,
                   int pIdx) {
  const size_t n = source.size();
  const size_t m = pattern.size();
  if (n == 0) return m == 0;
  if (pIdx == 1 && (pattern == u"*.*" || pattern == u"*")) return true;
  if (m == 0) return static_cast<size_t>(sIdx) == n + 1 && sIdx > 0;

  // Positions below 1 count as 1.
  size_t s = sIdx > 1 ? static_cast<size_t>(sIdx - 1) : 0;
  size_t p = pIdx > 1 ? static_cast<size_t>(pIdx - 1) : 0;
  if (s > n) return p >= m || (p == m - 1 && pattern[p] == u'*');

  constexpr size_t kNone = static_cast<size_t>(-1);
  size_t starP = kNone, starS = 0;
  for (;;) {
    if (p < m && pattern[p] == u'*') {
      if (p == m - 1) return true;
      starP = p++;
      starS = s;
      continue;
    }
    if (s == n && p >= m) return true;
    if (p < m && s < n && (pattern[p] == u'?' || pattern[p] == source[s])) {
      ++s;
      ++p;
      continue;
    }
    if (starP == kNone || starS >= n) return false;
    s = ++starS;
    p = starP + 1;
  }
}

bool FileNameMatches(const std::u16string& name, const std::u16string& mask) {
  const std::u16string n = UpperAscii(ToBackslashes(name));
  const std::u16string k = UpperAscii(ToBackslashes(mask));
  const size_t nStart = NameStart(n);
  const size_t kStart = NameStart(k);
  if (kStart > 0 && !WildcardMatch(n.substr(0, nStart), 1, k.substr(0, kStart), 1)) return false;
  return WildcardMatch(n.substr(nStart), 1, k.substr(kStart), 1);
}

// ---- File information, time and attributes ---------------------------------------------------

namespace {

// 1980-01-01 00:00:00 UTC: a file time before it has no DOS form in any time zone but the
// farthest east, where the local time tells.
constexpr int64_t kDosBaseUnix = 315532800;

// A file's local time in the years DOS can hold: a time before 1980 becomes the first DOS
// moment (1980-01-01 00:00:00), one after 2107 the last (2107-12-31 23:59:58). Stored as date 0
// instead, as the words of no real day, readers show "1980-00-00" or refuse the date.
TLocalTime ClampedToDos(int64_t unixSeconds) {
  TLocalTime local;
  const bool known = UnixToLocalTime(unixSeconds, local);
  if (known && local.Year >= kDosBaseYear && local.Year <= kDosLastYear) return local;
  if (known ? local.Year < kDosBaseYear : unixSeconds < kDosBaseUnix)
    return {kDosBaseYear, 1, 1, 0, 0, 0, 0};
  return {kDosLastYear, 12, 31, 23, 59, 58, 0};
}

void FillFileInfo(const TFileAttributeData& data, TSvFileInfo& info) {
  uint16_t date, time;
  if (LocalTimeToDos(ClampedToDos(data.ModifiedUnix), date, time))
    info.Time = DosDateTimeToDateTime(date, time);
  info.Size = data.Size;
  info.Attributes = data.Attributes;
  info.Mode = DosToUnixMode(data.Attributes);
}

}  // namespace

bool ReadFileInfo(const std::u16string& name, TSvFileInfo& info) {
  info = TSvFileInfo{};
  TFileAttributeData data;
  if (!GetFileAttributeData(name, data)) return false;
  FillFileInfo(data, info);
  return true;
}

bool ReadOpenedFileInfo(TFileStream& file, const std::u16string& name, TSvFileInfo& info,
                        TFileState& state, bool& stateKnown) {
  info = TSvFileInfo{};
  TFileAttributeData data;
  if (!DescribeOpenedFile(file, name, data, state, stateKnown)) return false;
  FillFileInfo(data, info);
  return true;
}

int64_t FileSizeOf(const std::u16string& name) {
  TSvFileInfo info;
  ReadFileInfo(name, info);
  return info.Size;
}

TDateTime FileDateTimeOf(const std::u16string& name) {
  TSvFileInfo info;
  ReadFileInfo(name, info);
  return info.Time;
}

bool SetFileDateTime(const std::u16string& name, TDateTime dateTime) {
  const uint32_t dos = DateTimeToDosDateTime(dateTime);
  TLocalTime local;
  if (dos == 0 || !DecodeDateTime(DosDateTimeToDateTime(dos >> 16, dos & 0xFFFF), local))
    return false;
  int64_t unixSeconds;
  return LocalTimeToUnix(local, unixSeconds) && SetFileModified(name, unixSeconds);
}

void ApplyFileAttributes(const std::u16string& name, uint32_t attr) {
  SetFileAttributes(name, attr);
}

TDateTime DosDateTimeToDateTime(uint16_t date, uint16_t time) {
  TLocalTime t;
  t.Year = kDosBaseYear + (date >> 9);
  t.Month = (date >> 5) & 0x0F;
  t.Day = date & 0x1F;
  t.Hour = time >> 11;
  t.Minute = (time >> 5) & 0x3F;
  t.Second = (time & 0x1F) * 2;
  // Words that name no real moment (month 0, hour 25, ...) give the "no time" value 0.
  return IsValidLocalTime(t) ? EncodeDateTime(t) : 0;
}

uint32_t DateTimeToDosDateTime(TDateTime dateTime) {
  TLocalTime t;
  uint16_t date, time;
  if (!DecodeDateTime(dateTime, t) || !LocalTimeToDos(t, date, time)) return 0;
  return (static_cast<uint32_t>(date) << 16) | time;
}

uint32_t DosToUnixMode(uint32_t attr) {
  uint32_t mode = (attr & faReadOnly) ? 0444 : 0644;
  if (attr & faDirectory) mode |= 040111;
  return mode;
}

uint32_t UnixModeToDosAttributes(uint32_t mode) {
  constexpr uint32_t kTypeMask = 0170000;
  constexpr uint32_t kDirectoryType = 0040000;
  constexpr uint32_t kOwnerWrite = 0200;
  uint32_t attr = 0;
  if ((mode & kOwnerWrite) == 0) attr |= faReadOnly;
  if ((mode & kTypeMask) == kDirectoryType) attr |= faDirectory;
  return attr;
}

int32_t TimeZoneBiasSeconds() { return CurrentUtcBiasSeconds(); }

TDateTime UnixTimeToLocalDateTime(int64_t unixSeconds) {
  TLocalTime local;
  if (!UnixToLocalTime(unixSeconds, local)) return 0;
  return EncodeDateTime(local);
}

int64_t LocalDateTimeToUnixTime(TDateTime dateTime) {
  TLocalTime local;
  int64_t unixSeconds = 0;
  if (!DecodeDateTime(dateTime, local) || !LocalTimeToUnix(local, unixSeconds)) return 0;
  return unixSeconds;
}

TDateTime NowDateTime() { return EncodeDateTime(NowLocalTime()); }

void CivilFromDays(int64_t z, int& y, int& m, int& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(static_cast<int64_t>(yoe) + era * 400 + (m <= 2));
}

// ---- Temporary files and drives -------------------------------------------------------------

std::u16string GetTempDirectory() { return TempDirectoryPath(); }

std::u16string MakeTempFileName(const std::u16string& dir) { return CreateNamedTempFile(dir); }

char16_t DriveLetterOf(const std::u16string& path) {
  const std::u16string expanded = ExpandFileName(path);
  return expanded.find(u':') != std::u16string::npos ? expanded[0] : u'A';
}

bool IsRemovableDrive(const std::u16string&) {
  // A POSIX host has no drive types to ask; nothing is reported removable.
  return false;
}

int64_t DriveFreeSpace(const std::u16string& path) {
  const std::u16string expanded = ExpandFileName(path);
  const std::u16string dir = expanded.substr(0, NameStart(expanded));
  return DiskFreeSpace(dir.empty() ? expanded : dir);
}

// ---- Numbers and checksums -------------------------------------------------------------------

int32_t Percentage(int64_t whole, int64_t part) {
  if (whole <= 0) return 0;
  if (part >= whole) return 100;
  // 128-bit product: part * 100 must not overflow for sizes near the 64-bit limit.
  return static_cast<int32_t>(static_cast<__int128>(part) * 100 / whole);
}

void UpdateCrc32(uint32_t& crc, const void* buffer, size_t count) {
  crc = UpdateCrc32Register(crc, buffer, count);
}

uint32_t UpdateCrc32Byte(uint8_t b, uint32_t crc) { return Crc32Step(crc, b); }

uint32_t Crc32OfString(const std::string& s) { return Crc32Of(s.data(), s.size()); }

// ---- Errors ----------------------------------------------------------------------------------

void ClassifyError(const std::exception& e, TSvErrorClass& errorClass, int32_t& errorCode) {
  errorClass = ecOther;
  errorCode = 0;
  if (auto* sv = dynamic_cast<const ESvException*>(&e)) {
    errorClass = ecArchiveError;
    errorCode = sv->ErrorCode();
  } else if (auto* io = dynamic_cast<const EInOutError*>(&e)) {
    errorClass = ecInOutError;
    errorCode = io->ErrorCode();
  } else if (dynamic_cast<const EFilerError*>(&e)) {
    errorClass = ecFilerError;
  } else if (dynamic_cast<const EFOpenError*>(&e)) {
    errorClass = ecFileOpenError;
  } else if (dynamic_cast<const EFCreateError*>(&e)) {
    errorClass = ecFileCreateError;
  }
}

// ---- Path parts ------------------------------------------------------------------------------

namespace {
constexpr const char16_t* kPartSeparators = u"\\/:";
}  // namespace

std::u16string NamePart(const std::u16string& path) {
  const size_t pos = path.find_last_of(kPartSeparators);
  return pos == std::u16string::npos ? path : path.substr(pos + 1);
}

std::u16string FolderPart(const std::u16string& path) {
  const size_t pos = path.find_last_of(kPartSeparators);
  return pos == std::u16string::npos ? std::u16string() : path.substr(0, pos + 1);
}

std::u16string RelativeForm(const std::u16string& entry, const std::u16string& prefix) {
  const size_t pos = entry.find(prefix);
  if (pos == std::u16string::npos) return entry;
  std::u16string rest = entry;
  rest.erase(pos, prefix.size());
  return rest;
}
