// Taking the command line: the arguments as given, and passwords blanked in argv itself.
#include "app/model/CommandLine.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/Text.h"

namespace {

// The "=" belongs to the prefix and the prefix must start the argument: "PWD=" with nothing after
// it counts, while "pwd" alone or a leading space does not.
TEST(CommandLine, PasswordPrefixIsExactlyLowerOrUpperCase) {
  EXPECT_TRUE(IsPasswordArgument(u"pwd=abc"));
  EXPECT_TRUE(IsPasswordArgument(u"PWD="));
  EXPECT_FALSE(IsPasswordArgument(u"Pwd=abc"));
  EXPECT_FALSE(IsPasswordArgument(u"pWD=abc"));
  EXPECT_FALSE(IsPasswordArgument(u"pwd"));
  EXPECT_FALSE(IsPasswordArgument(u" pwd=abc"));
}

TEST(CommandLine, CopiesArgumentsAndBlanksPasswordsInTheArgumentMemory) {
  // One block laid out like the kernel's argument area: NUL-separated strings.
  const char raw[] = "sorvane\0/tmp/a b\0pwd=s3cret!\0PWD=x\0Pwd=visible\0\xff\xfe.txt";
  // The size includes the NUL that ends the literal, so the last string is terminated too and the
  // strlen walk below stops exactly at the end of the block.
  std::string block(raw, sizeof raw);
  std::vector<char*> argv;
  for (size_t i = 0; i < block.size(); i += std::strlen(&block[i]) + 1) argv.push_back(&block[i]);
  const auto arguments = TakeArguments(static_cast<int>(argv.size()), argv.data());

  // Six strings go in and five come out: the program's own name in argv[0] is left out, so
  // arguments[i] matches argv[i + 1].
  ASSERT_EQ(arguments.size(), 5u);
  EXPECT_EQ(U16ToUtf8(arguments[0]), "/tmp/a b");
  EXPECT_EQ(U16ToUtf8(arguments[1]), "pwd=s3cret!");
  EXPECT_EQ(U16ToUtf8(arguments[2]), "PWD=x");
  EXPECT_EQ(U16ToUtf8(arguments[3]), "Pwd=visible");
  EXPECT_EQ(U16ToUtf8(arguments[4]), "\xff\xfe.txt");  // host bytes kept

  EXPECT_EQ(block.find("s3cret"), std::string::npos);
  EXPECT_EQ(std::string(argv[2], 4), "pwd=");
  // All seven characters of "s3cret!" become NUL and not just the first, yet arguments[1] still
  // holds them.
  EXPECT_EQ(std::string(argv[2] + 4, 7), std::string(7, '\0'));
  EXPECT_EQ(std::string(argv[3] + 4, 1), std::string(1, '\0'));
  EXPECT_STREQ(argv[4], "Pwd=visible");
  EXPECT_STREQ(argv[1], "/tmp/a b");
}

}  // namespace
