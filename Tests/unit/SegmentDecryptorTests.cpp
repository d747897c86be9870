// AES-128 segment decryption.
#include "Engine/SegmentDecryptor.h"

#include <gtest/gtest.h>

#include <vector>

namespace orlevo::detail {
namespace {

TEST(SegmentDecryptorTest, RoundTripsAndRejectsWhatCannotBeASegment) {
    // The loop gives each key byte a distinct value, from 1 up to 46.
    AesKey key{};
    for (std::size_t i = 0; i < key.size(); ++i) {
        key[i] = static_cast<std::uint8_t>(i * 3 + 1);
    }
    // The first eight IV bytes stay zero and the sequence number fills the last eight big-endian,
    // so 0x01 lands in byte 8 and 0x08 in byte 15.
    const AesIv iv = ivFromSequenceNumber(0x0102030405060708ULL);
    EXPECT_EQ(iv[0], 0);
    EXPECT_EQ(iv[7], 0);
    EXPECT_EQ(iv[8], 0x01);
    EXPECT_EQ(iv[15], 0x08);

    // The sizes straddle the 16-byte block: 0 and 15 encrypt to 16 bytes, 16 and 17 to 32, and 376
    // to 384.
    for (const std::size_t size : {0U, 1U, 15U, 16U, 17U, 376U}) {
        const std::vector<std::uint8_t> plain(size, 0x47);
        const auto cipher = encryptAes128Cbc(plain, key, iv);
        EXPECT_EQ(cipher.size(), (size / 16 + 1) * 16) << size;  // PKCS#7 always pads
        EXPECT_EQ(decryptAes128Cbc(cipher, key, iv), plain) << size;
    }

    const auto cipher = encryptAes128Cbc(std::vector<std::uint8_t>(376, 0x47), key, iv);
    // Empty input and a ciphertext one byte short of a whole block both give no value.
    EXPECT_FALSE(decryptAes128Cbc({}, key, iv).has_value());
    EXPECT_FALSE(decryptAes128Cbc({cipher.begin(), cipher.end() - 1}, key, iv).has_value());
    AesKey wrong = key;
    wrong[0] ^= 0xFF;
    // A wrong key may fail the padding check or yield other bytes; either passes, as long as the
    // original text does not come back.
    const auto withWrongKey = decryptAes128Cbc(cipher, wrong, iv);
    EXPECT_TRUE(!withWrongKey || *withWrongKey != std::vector<std::uint8_t>(376, 0x47));
}

}  // namespace
}  // namespace orlevo::detail
