// The archive's operation log: one UTF-16 line per confirmed operation, written only when the
// caller turns logging on.
#include <cmath>
#include <cstdio>

#include "archive/SvArcTyp.h"
#include "archive/SvExcept.h"
#include "archive/SvUtils.h"

namespace {

// Turns confirmed operations into log lines and manages the stream they go to. `SetLogging` opens
// `FLogStream` and writes the first line; after that `DoConfirmProcessItem` asks the user's
// handler and, on a yes, passes the item's name and kind text to `WriteLogEntry`, which adds the
// time and writes the line. A null `FLogStream` makes an entry vanish silently, so logging may be
// on with no file name set.
constexpr int64_t kSecondsPerDay = 86400;

const char16_t* KindText(TSvProcessType processType) {
  switch (processType) {
    case ptAdd: return u" added ";
    case ptDelete: return u" deleted ";
    case ptExtract: return u" extracted ";
    case ptFreshen: return u" freshened ";
    case ptMove: return u" moved ";
    case ptReplace: return u" replaced ";
    case ptFoundUnhandled: return u"Unhandled Entity";
  }
  return u"";
}

// "YYYY/MM/DD hh:mm:ss" of a platform date-time.
std::u16string FormatDateTime(TDateTime value) {
  // Rounding to whole seconds comes before the split, so a fraction just short of midnight carries
  // into the next day instead of showing 60 seconds. For 1.25 this gives 108000 seconds: day 1 and
  // 21600 seconds, shown as "1899/12/31 06:00:00".
  int64_t seconds = std::llround(value * kSecondsPerDay);
  int64_t days = seconds / kSecondsPerDay;
  int64_t secondOfDay = seconds % kSecondsPerDay;
  if (secondOfDay < 0) {
    secondOfDay += kSecondsPerDay;
    --days;
  }
  int year = 0;
  int month = 0;
  int day = 0;
  CivilFromDays(days - kUnixEpochDays, year, month, day);

  char text[128];
  std::snprintf(text, sizeof text, "%04d/%02d/%02d %02lld:%02lld:%02lld", year, month, day,
                static_cast<long long>(secondOfDay / 3600),
                static_cast<long long>(secondOfDay / 60 % 60),
                static_cast<long long>(secondOfDay % 60));
  return std::u16string(text, text + std::char_traits<char>::length(text));
}

}  // namespace

void TSvArchive::SetLogging(bool value) {
  FLogStream.reset();
  FLogging = value;
  if (!value || FLogFile.empty()) return;
  try {
    FLogStream = std::make_unique<TFileStream>(FLogFile, fmCreate);
    WriteLogEntry(FArchiveName, u" logging ");
  } catch (const std::exception&) {
    // A failed first write lands here as well as a failed open, so stream and flag are both
    // cleared and later operations do not try to log.
    FLogStream.reset();
    FLogging = false;
    throw ESvException("Error creating Log File");
  }
}

void TSvArchive::WriteLogEntry(const std::u16string& name, const char16_t* kind) {
  if (!FLogStream) return;
  const std::u16string line = name + kind + FormatDateTime(NowDateTime()) + u"\r\n";
  // UTF-16 little-endian code units, no byte-order mark.
  std::string bytes;
  bytes.reserve(line.size() * 2);
  for (char16_t unit : line) {
    bytes.push_back(static_cast<char>(unit & 0xFF));
    bytes.push_back(static_cast<char>(unit >> 8));
  }
  FLogStream->WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
}

void TSvArchive::DoConfirmProcessItem(TSvArchiveItem* item, TSvProcessType processType,
                                      bool& confirm) {
  // Without a handler the answer is yes. The line is written before the caller does the work, so
  // an item that then fails has still been logged.
  confirm = true;
  if (OnConfirmProcessItem) OnConfirmProcessItem(this, item, processType, confirm);
  if (confirm && FLogging) WriteLogEntry(item->FileName(), KindText(processType));
}
