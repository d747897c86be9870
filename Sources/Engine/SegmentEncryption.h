// SegmentEncryption: which AES-128 key and IV a segment of a media playlist is loaded with
// (RFC 8216bis 5.2). SAMPLE-AES and DRM key formats are the decoder's business, not the
// loader's; of several AES-128 keys in force the last one listed applies.
//
// Pure function: any thread.
#pragma once

#include "Engine/HlsPlaylistParser.h"
#include "Engine/SegmentDecryptor.h"

#include <cstddef>
#include <optional>
#include <string>

namespace orlevo::detail {

struct SegmentEncryption {
    /// Resolved URI of the key, as the playlist gives it (not necessarily http(s)).
    std::string keyUri;
    /// EXT-X-KEY's IV, else the segment's media sequence number.
    AesIv iv{};
};

/// None when segment `index` is loaded in the clear.
[[nodiscard]] std::optional<SegmentEncryption> aes128For(const MediaPlaylist& playlist,
                                                         std::size_t index);

}  // namespace orlevo::detail
