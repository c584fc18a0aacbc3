/*
 * Tests the base64url, Ed25519 and SHA-256 helpers of crypto.hpp, with most weight on input that
 * has to be refused. Each refusal case aims at one particular check: text outside the strict
 * encoding, a signature whose S is too large, a point of small order, a non-canonical y. The hex
 * helpers turn readable vectors into bytes, and testing::Signer supplies keys and signatures where
 * a valid one is the starting point.
 */
#include "vask/update/internal/crypto.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "vask/update/internal/test_support.hpp"

namespace vask_update::internal {
namespace {

// Reads two digits at a time; a last odd digit is dropped. std::stoi throws when a pair doesn't
// start with a hexadecimal digit, which fails the test that passed it.
std::vector<uint8_t> unhex(std::string_view h) {
  std::vector<uint8_t> out;
  for (size_t k = 0; k + 1 < h.size(); k += 2) out.push_back(static_cast<uint8_t>(std::stoi(std::string(h.substr(k, 2)), nullptr, 16)));
  return out;
}

// The text may hold at most 64 digits, because the copy is bounded by the decoded length and not
// by the array. Shorter text leaves zeros at the end.
std::array<uint8_t, 32> key32(std::string_view h) {
  std::array<uint8_t, 32> k{};
  const auto v = unhex(h);
  std::copy(v.begin(), v.end(), k.begin());
  return k;
}

// A case without bytes must be refused. "Zg" is the values 25 and 32, bits 011001 100000: one byte
// 0x66 and four zero bits left over. "Zh" ends in 100001 instead, so its leftover bits are 0001
// and the text is refused.
TEST(Base64url, DecodesStrictly) {
  struct Case {
    std::string text;
    std::optional<std::string> bytes;
    const char* why;
  };
  const Case cases[] = {
      {"", std::string(), "empty text, no bytes"},
      {"Zg", "f", ""},
      {"Zm8", "fo", ""},
      {"Zm9v", "foo", ""},
      {"-_8", "\xfb\xff", "the URL-safe characters"},
      {"Zh", std::nullopt, "leftover bits not zero"},
      {"Zm9", std::nullopt, "leftover bits not zero"},
      {"Z", std::nullopt, "length 4n+1"},
      {"Zm9vY", std::nullopt, "length 4n+1"},
      {"Zg==", std::nullopt, "padding"},
      {"+/8", std::nullopt, "standard alphabet"},
      {"Zm 9v", std::nullopt, "blank inside"},
      {"Zm9v\n", std::nullopt, "line feed"},
      {"Zm9v.", std::nullopt, "stray full stop"},
  };
  for (const auto& c : cases) {
    const auto got = base64url_decode(c.text);
    if (!c.bytes) {
      EXPECT_FALSE(got) << c.text << ": " << c.why;
    } else {
      // ASSERT leaves the test here on a failure, so the next line doesn't read an empty optional.
      ASSERT_TRUE(got) << c.text;
      EXPECT_EQ(std::string(got->begin(), got->end()), *c.bytes) << c.text;
    }
  }
}

TEST(Ed25519, VerifiesAndRefusesTampering) {
  const testing::Signer signer("key one");
  const std::string msg = "eyJraWQiOiJrMSJ9";
  auto sig = signer.sign(msg);
  EXPECT_TRUE(ed25519_verify(signer.public_key(), msg, sig));
  EXPECT_FALSE(ed25519_verify(signer.public_key(), msg + "A", sig));
  EXPECT_FALSE(ed25519_verify(testing::Signer("key two").public_key(), msg, sig));
  auto bad = sig;
  // Byte 10 belongs to R, the first 32 bytes. S is untouched, so its range check can't be what
  // refuses this signature.
  bad[10] ^= 1;
  EXPECT_FALSE(ed25519_verify(signer.public_key(), msg, bad));
}

TEST(Ed25519, RefusesNonCanonicalS) {
  // S + L satisfies the same group equation as S, so only the range check can refuse it.
  const testing::Signer signer("key one");
  const std::string msg = "message";
  auto sig = signer.sign(msg);
  static constexpr uint8_t L[32] = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7,
                                    0xa2, 0xde, 0xf9, 0xde, 0x14, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x10};
  unsigned carry = 0;
  // Adds L to S, the second half of the signature, byte by byte from the least significant end. A
  // sum is at most 255 + 255 + 1 = 511, so the carry is 0 or 1.
  for (int k = 0; k < 32; ++k) {
    const unsigned sum = sig[32 + k] + L[k] + carry;
    sig[32 + k] = static_cast<uint8_t>(sum);
    carry = sum >> 8;
  }
  // S is below L and L is below 2^253, so the sum stays below 2^254 and fits the 32 bytes. A carry
  // here would mean the test had built some other number.
  ASSERT_EQ(carry, 0u);
  EXPECT_FALSE(ed25519_verify(signer.public_key(), msg, sig));
}

TEST(Ed25519, RefusesSmallOrderKeyAndR) {
  // Key and R the neutral point, S = 0: [S]B - [k]A = R holds for every message.
  std::array<uint8_t, 32> identity{};
  identity[0] = 1;
  std::array<uint8_t, 64> sig{};
  sig[0] = 1;
  EXPECT_FALSE(ed25519_verify(identity, "anything", sig));

  // A key of mixed order (not small) with an R of order 8 that satisfies the cofactorless
  // equation; made by testdata/small_order_vector.py.
  const auto key = key32("20962af24d0faa03c59fe59fb5f7a255bab83f63fdb3a5580e9039af662c698b");
  // Payload and signature are joined by a full stop. The signed message is the payload's text as
  // it stands, not its decoded bytes.
  const std::string entry =
      "eyJraWQiOiJrIiwibiI6MH0.JuiVj8KyJ7BFw_SJ8u-Y8NXfrAXTxjM5sTgCiG1T_AUnuLZg2CfGPcs5zKeQuqeSlG-2GBpy4uVQMsq4pSeKCg";
  const auto dot = entry.find('.');
  const auto sig_bytes = base64url_decode(entry.substr(dot + 1));
  ASSERT_TRUE(sig_bytes && sig_bytes->size() == 64);
  // Shows that the key passes the point check by itself, so the refusal below is down to the
  // signature's R.
  EXPECT_TRUE(ed25519_usable_point(key));
  EXPECT_FALSE(ed25519_verify(key, entry.substr(0, dot), std::span<const uint8_t, 64>(sig_bytes->data(), 64)));
}

// The sign bit is masked before comparing, so a listed y is refused with either sign. For p + 3
// all the upper bytes are at their maximum and the first byte, 0xf0, is not below 0xed, which
// makes it non-canonical. The base point ends in 0x66, so it's canonical at once, and its y isn't
// in the list.
TEST(Ed25519, UsablePoints) {
  struct Case {
    std::string hex;
    bool usable;
    const char* why;
  };
  const std::string ones = "ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff";
  const Case cases[] = {
      {"0100000000000000000000000000000000000000000000000000000000000000", false, "neutral point"},
      {"0100000000000000000000000000000000000000000000000000000000000080", false, "neutral point, sign bit"},
      {"ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f", false, "order 2"},
      {"0000000000000000000000000000000000000000000000000000000000000000", false, "order 4"},
      {"0000000000000000000000000000000000000000000000000000000000000080", false, "order 4, sign bit"},
      {"c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac037a", false, "order 8"},
      {"26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc85", false, "order 8, sign bit"},
      {"eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f", false, "p + 1, not canonical"},
      {"f0ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f", false, "p + 3, not canonical"},
      {"ff" + ones + "ff", false, "all ones"},
      {"5866666666666666666666666666666666666666666666666666666666666666", true, "the base point"},
  };
  for (const auto& c : cases) EXPECT_EQ(ed25519_usable_point(key32(c.hex)), c.usable) << c.hex << ": " << c.why;
}

// Hashing with no update gives the digest of empty input, and "a" then "bc" must equal "abc" in
// one piece. Each input gets its own object because hex_digest ends the use of one.
TEST(Sha256, HexOfKnownInputs) {
  // FIPS 180-2 examples.
  Sha256 empty;
  EXPECT_EQ(empty.hex_digest(), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  Sha256 abc;
  abc.update("a", 1);
  abc.update("bc", 2);
  EXPECT_EQ(abc.hex_digest(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
}  // namespace vask_update::internal
