// SegmentDecryptor: AES-128 (RFC 8216bis 5.2) for whole segments: AES-128-CBC with PKCS#7
// padding, the key from the key URI, the IV from EXT-X-KEY or, without one, the segment's
// media sequence number as a big-endian 128-bit value.
//
// Pure functions (OpenSSL's libcrypto): any thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace orlevo::detail {

using AesKey = std::array<std::uint8_t, 16>;
using AesIv = std::array<std::uint8_t, 16>;

/// The IV of a segment without an explicit one.
[[nodiscard]] AesIv ivFromSequenceNumber(std::uint64_t sequence);

/// The plain text, or none when `cipherText` is not a whole number of blocks or its
/// padding is wrong (a wrong key, a truncated body).
[[nodiscard]] std::optional<std::vector<std::uint8_t>> decryptAes128Cbc(
    const std::vector<std::uint8_t>& cipherText, const AesKey& key, const AesIv& iv);

/// The reverse, for tests and the simulator.
[[nodiscard]] std::vector<std::uint8_t> encryptAes128Cbc(const std::vector<std::uint8_t>& plainText,
                                                         const AesKey& key, const AesIv& iv);

}  // namespace orlevo::detail
