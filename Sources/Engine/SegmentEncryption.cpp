/*
 * Finds the AES-128 key and IV for one segment of a media playlist, or none when the index is out
 * of range.
 */
#include "Engine/SegmentEncryption.h"

namespace orlevo::detail {

std::optional<SegmentEncryption> aes128For(const MediaPlaylist& playlist, std::size_t index) {
    if (index >= playlist.segments.size()) {
        return std::nullopt;
    }
    std::optional<SegmentEncryption> found;
    // Later AES-128 entries overwrite earlier ones, and other methods are skipped.
    for (const auto* key : playlist.keysFor(index)) {
        if (key->method == "AES-128") {
            found = SegmentEncryption{
                key->uri,
                key->iv ? *key->iv : ivFromSequenceNumber(playlist.segments[index].sequenceNumber)};
        }
    }
    return found;
}

}  // namespace orlevo::detail
