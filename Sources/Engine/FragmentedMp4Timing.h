// FragmentedMp4Timing: the decode times of fragmented MP4 media (an EXT-X-MAP init section
// and moof + mdat fragments). Reads each track's timescale from the init section, finds
// where a media segment starts (its fragments' tfdt) and moves a segment on the media
// timeline by rewriting those tfdt boxes in place.
//
// A demultiplexer fed one byte stream takes the fragments' decode times as they come: a
// stream whose timestamps go back (the restart after an EXT-X-DISCONTINUITY) would play
// late or not at all. Moving each piece after a discontinuity to where the media before
// it ended keeps the stream's time going forward.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace orlevo::detail {

class FragmentedMp4Timing {
public:
    /// Learns the timescales of the tracks in `init`; false (and none known) when it holds
    /// no track.
    bool readInitSection(const std::vector<std::uint8_t>& init);
    /// Earliest decode time, in seconds, of the fragments of `segment`; none when it has
    /// no fragment of a known track.
    [[nodiscard]] std::optional<double> firstDecodeTime(
        const std::vector<std::uint8_t>& segment) const;
    /// Moves every fragment of `segment` by `seconds`; false (and `segment` unchanged) when
    /// a decode time would fall before zero or outside its field.
    bool shift(std::vector<std::uint8_t>& segment, double seconds) const;

private:
    std::map<std::uint32_t, std::uint32_t> timescales_;  // track ID -> ticks per second
};

}  // namespace orlevo::detail
