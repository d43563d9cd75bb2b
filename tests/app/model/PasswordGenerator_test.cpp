// Generated passwords: length, alphabet, and every character reachable.
#include "app/model/PasswordGenerator.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

#include "platform/Random.h"
#include "platform/Text.h"

namespace {

// Checks how GeneratePassword turns random draws into characters, first with a counter in place of
// the random source, then with the real one. Draws 0 to 35 must give the alphabet in order, each
// asked for with the bound 36.
TEST(PasswordGenerator, DrawsMapOntoTheAlphabetInOrder) {
  uint32_t next = 0;
  const auto password = GeneratePassword(36, [&next](uint32_t bound) {
    EXPECT_EQ(bound, 36u);
    return next++;
  });
  EXPECT_EQ(U16ToUtf8(password), "abcdefghijklmnopqrstuvwxyz0123456789");
}

TEST(PasswordGenerator, SecureSourceGivesTheLengthAskedAndUsesTheWholeAlphabet) {
  std::set<char16_t> seen;
  for (int i = 0; i < 400; ++i) {
    const auto password = GeneratePassword(kLongPasswordLength, &SecureRandomBelow);
    ASSERT_EQ(password.size(), kLongPasswordLength);
    for (char16_t c : password) {
      // Foreign characters stop the test before they are stored, so equal sizes at the end mean
      // the whole alphabet was seen.
      ASSERT_NE(kPasswordAlphabet.find(c), std::u16string_view::npos) << int(c);
      seen.insert(c);
    }
  }
  // 5600 uniform draws miss one of 36 characters with a chance far below 1e-60.
  EXPECT_EQ(seen.size(), kPasswordAlphabet.size());
}

// The generator does not catch the error; the window's model does that.
TEST(PasswordGenerator, AFailingSourcePropagates) {
  EXPECT_THROW(GeneratePassword(10, [](uint32_t) -> uint32_t { throw std::runtime_error("x"); }),
               std::runtime_error);
}

}  // namespace
