// The host's cryptography library through the platform interface: the published known-answer
// vectors (RFC 6070 for PBKDF2-HMAC-SHA1, RFC 2202 for HMAC-SHA1, FIPS 197 and SP 800-38A for
// AES), incremental HMAC over any split, AES in place, and the refusals. The same file runs on
// Linux (OpenSSL) and under Wine (CNG).
#include "platform/Crypto.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Exceptions.h"

namespace {

std::vector<uint8_t> FromHex(const std::string& hex) {
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}

template <class TBytes>
std::string ToHex(const TBytes& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string hex;
  for (uint8_t b : bytes) {
    hex += digits[b >> 4];
    hex += digits[b & 15];
  }
  return hex;
}

std::vector<uint8_t> BytesOf(const std::string& s) { return {s.begin(), s.end()}; }

}  // namespace

TEST(Crypto, Pbkdf2HmacSha1MatchesRfc6070) {
  struct TCase {
    std::string password, salt;
    uint32_t iterations;
    const char* derived;
  };
  const TCase cases[] = {
      {"password", "salt", 1, "0c60c80f961f0e71f3a9b524af6012062fe037a6"},
      {"password", "salt", 2, "ea6c014dc72d6f8ccd1ed92ace1d41f0d8de8957"},
      {"password", "salt", 4096, "4b007901b765489abead49d926f721d065a429c1"},
      // More than one block of output (25 bytes), and NUL bytes inside password and salt.
      {"passwordPASSWORDpassword", "saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096,
       "3d2eec4fe41c849b80c8d83662c0e44a8b291a964cf2f07038"},
      {std::string("pass\0word", 9), std::string("sa\0lt", 5), 4096,
       "56fa6aa75548099dcc37d7f03425e0c3"},
  };
  for (const TCase& c : cases) {
    std::vector<uint8_t> out(std::string(c.derived).size() / 2);
    Pbkdf2HmacSha1(c.password.data(), c.password.size(), c.salt.data(), c.salt.size(), c.iterations,
                   out.data(), out.size());
    EXPECT_EQ(ToHex(out), c.derived) << c.iterations << " iterations, " << out.size() << " bytes";
  }
}

TEST(Crypto, HmacSha1MatchesRfc2202InOnePieceAndInAnySplit) {
  struct TCase {
    std::vector<uint8_t> key, data;
    const char* code;
  };
  const TCase cases[] = {
      {std::vector<uint8_t>(20, 0x0b), BytesOf("Hi There"),
       "b617318655057264e28bc0b6fb378c8ef146be00"},
      {BytesOf("Jefe"), BytesOf("what do ya want for nothing?"),
       "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
      {std::vector<uint8_t>(20, 0xaa), std::vector<uint8_t>(50, 0xdd),
       "125d7342b9ac11cd91a39af48aa17b4f63f175d3"},
      {FromHex("0102030405060708090a0b0c0d0e0f10111213141516171819"),
       std::vector<uint8_t>(50, 0xcd), "4c9007f4026250c6bc8414f9bf50c86c2d7235da"},
      {std::vector<uint8_t>(20, 0x0c), BytesOf("Test With Truncation"),
       "4c1a03424b55e07fe7f27be1d58bb9324a9a5a04"},
      // Keys longer than SHA-1's block are hashed first.
      {std::vector<uint8_t>(80, 0xaa),
       BytesOf("Test Using Larger Than Block-Size Key - Hash Key First"),
       "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
      {std::vector<uint8_t>(80, 0xaa),
       BytesOf("Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data"),
       "e8e99d0f45237d786d6bbaa7965c7808bbff1a91"},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const TCase& c = cases[i];
    SCOPED_TRACE(testing::Message() << "RFC 2202 test case " << i + 1);
    THmacSha1 whole(c.key.data(), c.key.size());
    whole.Update(c.data.data(), c.data.size());
    EXPECT_EQ(ToHex(whole.Final()), c.code);
    // Cut into two pieces at every point, the second one empty or not.
    for (size_t cut = 0; cut <= c.data.size(); ++cut) {
      THmacSha1 split(c.key.data(), c.key.size());
      split.Update(c.data.data(), cut);
      split.Update(c.data.data() + cut, c.data.size() - cut);
      ASSERT_EQ(ToHex(split.Final()), c.code) << "cut after " << cut << " bytes";
    }
  }
}

TEST(Crypto, AesMatchesFips197ForEveryKeySize) {
  const std::vector<uint8_t> plain = FromHex("00112233445566778899aabbccddeeff");
  struct TCase {
    size_t keySize;
    const char* cipher;
  };
  const TCase cases[] = {{16, "69c4e0d86a7b0430d8cdb78070b4c55a"},
                         {24, "dda97ca4864cdfe06eaf70a0ec0d7191"},
                         {32, "8ea2b7ca516745bfeafc49904b496089"}};
  for (const TCase& c : cases) {
    std::vector<uint8_t> key(c.keySize);
    for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<uint8_t>(i);
    TAesEncryptor aes(key.data(), key.size());
    std::vector<uint8_t> out(16);
    aes.EncryptBlocks(plain.data(), out.data(), 1);
    EXPECT_EQ(ToHex(out), c.cipher) << "AES-" << 8 * c.keySize;
  }
}

// SP 800-38A F.1.5 (ECB-AES256.Encrypt): four blocks in one call, into another buffer and in
// place, and block by block with the same key object.
TEST(Crypto, Aes256EncryptsManyBlocksPerCallAsSp80038aGivesThem) {
  const std::vector<uint8_t> key =
      FromHex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
  const std::vector<uint8_t> plain = FromHex(
      "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
      "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710");
  const std::string cipher =
      "f3eed1bdb5d2a03c064b5a7e3db181f8591ccb10d410ed26dc5ba74a31362870"
      "b6ed21b99ca6f4f9f153e7b1beafed1d23304b7a39f9f3ff067d8d8f9e24ecc7";
  TAesEncryptor aes(key.data(), key.size());
  std::vector<uint8_t> out(plain.size());
  aes.EncryptBlocks(plain.data(), out.data(), 4);
  EXPECT_EQ(ToHex(out), cipher);
  std::vector<uint8_t> inPlace = plain;
  aes.EncryptBlocks(inPlace.data(), inPlace.data(), 4);
  EXPECT_EQ(ToHex(inPlace), cipher);
  std::vector<uint8_t> oneByOne(plain.size());
  for (size_t b = 0; b < 4; ++b)
    aes.EncryptBlocks(plain.data() + 16 * b, oneByOne.data() + 16 * b, 1);
  EXPECT_EQ(ToHex(oneByOne), cipher);
  aes.EncryptBlocks(plain.data(), out.data(), 0);  // nothing to do
  EXPECT_EQ(ToHex(out), cipher);
}

TEST(Crypto, RefusalsAreErrorsNotCrashes) {
  const uint8_t key[33] = {};
  for (size_t size : {size_t{0}, size_t{15}, size_t{20}, size_t{33}})
    EXPECT_THROW(TAesEncryptor(key, size), ECryptoError) << size << "-byte key";
  uint8_t out[20];
  EXPECT_THROW(Pbkdf2HmacSha1("pw", 2, "salt", 4, 0, out, sizeof out), ECryptoError);

  THmacSha1 mac("k", 1);
  mac.Final();
  EXPECT_THROW(mac.Update("x", 1), EAssertionFailed);
  EXPECT_THROW(mac.Final(), EAssertionFailed);
}

// Empty passwords, salts, keys and data are values like any other, also as null pointers
// (the codes computed with Python's hashlib and hmac).
TEST(Crypto, EmptyValuesAreAccepted) {
  uint8_t derived[20];
  Pbkdf2HmacSha1(nullptr, 0, nullptr, 0, 1, derived, sizeof derived);
  EXPECT_EQ(ToHex(derived), "1e437a1c79d75be61e91141dae20affc4892cc99");
  Pbkdf2HmacSha1("", 0, "", 0, 1, derived, sizeof derived);
  EXPECT_EQ(ToHex(derived), "1e437a1c79d75be61e91141dae20affc4892cc99");
  THmacSha1 empty(nullptr, 0);
  empty.Update(nullptr, 0);
  EXPECT_EQ(ToHex(empty.Final()), "fbdb1d1b18aa6c08324b7d64b71fb76370690e1d");
}

TEST(Crypto, SecureWipeClears) {
  std::vector<uint8_t> secret(100, 0x5a);
  SecureWipe(secret.data(), secret.size());
  EXPECT_EQ(secret, std::vector<uint8_t>(100, 0));
  SecureWipe(nullptr, 0);
}
