// Password generation over the 36-character alphabet.
#include "app/model/PasswordGenerator.h"

std::u16string GeneratePassword(size_t length, const TRandomBelow& randomBelow) {
  std::u16string password;
  password.reserve(length);
  const auto alphabetSize = static_cast<uint32_t>(kPasswordAlphabet.size());
  for (size_t i = 0; i < length; ++i) password += kPasswordAlphabet[randomBelow(alphabetSize)];
  return password;
}
