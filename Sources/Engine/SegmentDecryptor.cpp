/*
 * Whole-buffer AES-128-CBC with OpenSSL's EVP interface. run() does both directions, with PKCS#7
 * padding left to EVP. The public functions check block alignment or swallow failure, and
 * ivFromSequenceNumber builds the default IV.
 */
#include "Engine/SegmentDecryptor.h"

#include <memory>
#include <openssl/evp.h>

namespace orlevo::detail {

namespace {

struct CipherContextDeleter {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextDeleter>;

constexpr int kBlock = 16;

std::optional<std::vector<std::uint8_t>> run(const std::vector<std::uint8_t>& input,
                                             const AesKey& key, const AesIv& iv, bool encrypt) {
    // The limit keeps input.size() plus a block, and so written + last, within int for the EVP
    // calls.
    if (input.size() > static_cast<std::size_t>(INT32_MAX - 2 * kBlock)) {
        return std::nullopt;
    }
    CipherContext context(EVP_CIPHER_CTX_new());
    if (!context || EVP_CipherInit_ex(context.get(), EVP_aes_128_cbc(), nullptr, key.data(),
                                      iv.data(), encrypt ? 1 : 0) != 1) {
        return std::nullopt;
    }
    // Encryption can add a whole padding block (16 bytes for 16-byte input), so the output gets
    // one block of spare room; it is cut back at the end.
    std::vector<std::uint8_t> output(input.size() + kBlock);
    int written = 0;
    if (EVP_CipherUpdate(context.get(), output.data(), &written, input.data(),
                         static_cast<int>(input.size())) != 1) {
        return std::nullopt;
    }
    int last = 0;
    // On decryption this step checks and strips the padding, so a wrong key or a truncated body
    // usually fails here.
    if (EVP_CipherFinal_ex(context.get(), output.data() + written, &last) != 1) {
        return std::nullopt;
    }
    output.resize(static_cast<std::size_t>(written + last));
    return output;
}

}  // namespace

AesIv ivFromSequenceNumber(std::uint64_t sequence) {
    AesIv iv{};
    // The sequence number fills the last 8 bytes big-endian and the first 8 stay zero. For
    // example, sequence 0x0102 gives iv[14]=0x01 and iv[15]=0x02.
    for (int i = 0; i < 8; ++i) {
        iv[static_cast<std::size_t>(15 - i)] = static_cast<std::uint8_t>(sequence >> (8 * i));
    }
    return iv;
}

std::optional<std::vector<std::uint8_t>> decryptAes128Cbc(
    const std::vector<std::uint8_t>& cipherText, const AesKey& key, const AesIv& iv) {
    if (cipherText.empty() || cipherText.size() % kBlock != 0) {
        return std::nullopt;
    }
    return run(cipherText, key, iv, false);
}

std::vector<std::uint8_t> encryptAes128Cbc(const std::vector<std::uint8_t>& plainText,
                                           const AesKey& key, const AesIv& iv) {
    // An empty plain text still encrypts to one full padding block; a failure yields an empty
    // vector.
    return run(plainText, key, iv, true).value_or(std::vector<std::uint8_t>{});
}

}  // namespace orlevo::detail
