// Password generation over the 36-character alphabet.
#include "app/model/PasswordGenerator.h"

#include "components/SvPack.h"

// A generated password never makes the job ask about a short password, and its ASCII letters
// and digits have the same bytes in every ANSI code page, so it is always stored as shown.
static_assert(kShortPasswordLength >= kMinimumSafePasswordLength);

std::u16string GeneratePassword(size_t length, const TRandomBelow& randomBelow) {
  std::u16string password;
  password.reserve(length);
  const auto alphabetSize = static_cast<uint32_t>(kPasswordAlphabet.size());
  for (size_t i = 0; i < length; ++i) password += kPasswordAlphabet[randomBelow(alphabetSize)];
  return password;
}
