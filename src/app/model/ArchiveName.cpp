// Archive-name proposal.
#include "app/model/ArchiveName.h"

namespace {

// Characters that end the part a proposal replaces.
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
