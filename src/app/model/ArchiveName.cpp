// Archive-name proposal and folder part of a path.
#include "app/model/ArchiveName.h"

namespace {

// Characters that end a folder, and those that end the part a proposal replaces.
constexpr std::u16string_view kSeparators = u"\\:/";
constexpr std::u16string_view kSeparatorsAndDot = u".\\:/";
constexpr std::u16string_view kZipExtension = u".zip";

}  // namespace

std::u16string ProposeArchiveName(std::u16string_view path) {
  const size_t last = path.find_last_of(kSeparatorsAndDot);
  std::u16string result(path);
  if (last != std::u16string_view::npos && path[last] == u'.') result.resize(last);
  result += kZipExtension;
  return result;
}

std::u16string FolderPartOf(std::u16string_view path) {
  const size_t last = path.find_last_of(kSeparators);
  if (last == std::u16string_view::npos) return {};
  return std::u16string(path.substr(0, last + 1));
}
