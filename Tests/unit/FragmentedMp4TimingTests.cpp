// Decode times of fragmented MP4: read from hand-built boxes, moved in place.
#include "Engine/FragmentedMp4Timing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orlevo::detail {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Appends value big-endian in width bytes, most significant first; for example 0x0102 with width 4
// gives 00 00 01 02.
void putBig(Bytes& out, std::uint64_t value, int width) {
    for (int shift = (width - 1) * 8; shift >= 0; shift -= 8) {
        out.push_back(static_cast<std::uint8_t>((value >> shift) & 0xFF));
    }
}

// The size field counts the 8-byte header (4 size bytes plus 4 type bytes), so a 4-byte payload
// gives size 12; type must be exactly four characters.
Bytes box(const std::string& type, const Bytes& payload) {
    Bytes out;
    putBig(out, payload.size() + 8, 4);
    out.insert(out.end(), type.begin(), type.end());
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& part : parts) {
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

// A full box: version, flags, then the fields.
Bytes fullBox(const std::string& type, std::uint8_t version, const Bytes& fields) {
    return box(type, concat({Bytes{version, 0, 0, 0}, fields}));
}

// Builds a trak holding tkhd with the track id and mdia/mdhd with the timescale; wide selects
// version 1, which widens the creation and modification times to 64 bits while id and timescale
// stay 32 bits.
Bytes track(std::uint32_t id, std::uint32_t timescale, bool wide) {
    const int width = wide ? 8 : 4;
    Bytes header;
    putBig(header, 1, width);  // creation
    putBig(header, 2, width);  // modification
    putBig(header, id, 4);
    Bytes media;
    putBig(media, 1, width);
    putBig(media, 2, width);
    putBig(media, timescale, 4);
    return box("trak", concat({fullBox("tkhd", wide ? 1 : 0, header),
                               box("mdia", fullBox("mdhd", wide ? 1 : 0, media))}));
}

// One fragment: moof/traf with tfhd naming the track and tfdt holding its decode time in timescale
// units, 64-bit when wide, followed by a 3-byte mdat.
Bytes fragment(std::uint32_t id, std::uint64_t decodeTime, bool wide) {
    Bytes header;
    putBig(header, id, 4);
    Bytes time;
    putBig(time, decodeTime, wide ? 8 : 4);
    const Bytes moof =
        box("moof",
            box("traf", concat({fullBox("tfhd", 0, header), fullBox("tfdt", wide ? 1 : 0, time)})));
    return concat({moof, box("mdat", Bytes{1, 2, 3})});
}

// Video at 90 kHz (32-bit times), sound at 48 kHz (64-bit times).
const Bytes kInit = concat({box("ftyp", Bytes{'i', 's', 'o', '6'}),
                            box("moov", concat({track(1, 90000, false), track(2, 48000, true)}))});

TEST(FragmentedMp4TimingTest, FindsTheEarliestTrackTimeAndMovesEveryTrack) {
    FragmentedMp4Timing timing;
    ASSERT_TRUE(timing.readInitSection(kInit));
    // Sound at 95232 / 48000 = 1.984 s comes before video at 180000 / 90000 = 2.0 s, so the
    // earliest time across tracks is reported.
    Bytes segment = concat({fragment(2, 95232, true), fragment(1, 180000, false)});
    ASSERT_EQ(timing.firstDecodeTime(segment), 1.984);

    // Each track moves by 10 s in its own timescale: sound 95232 + 480000 = 575232 (11.984 s),
    // video 180000 + 900000 = 1080000 (12.0 s).
    ASSERT_TRUE(timing.shift(segment, 10.0));
    EXPECT_DOUBLE_EQ(*timing.firstDecodeTime(segment), 11.984);
    // The video fragment alone, moved by the same time.
    const Bytes video(segment.begin() + static_cast<long>(fragment(2, 0, true).size()),
                      segment.end());
    EXPECT_DOUBLE_EQ(*timing.firstDecodeTime(video), 12.0);

    // Backwards past zero: refused, the bytes as they were.
    const Bytes before = segment;
    // -12 s would take sound to -0.016 s, so the whole shift is refused and even the video
    // fragment, which would reach exactly 0, is left unchanged.
    EXPECT_FALSE(timing.shift(segment, -12.0));
    EXPECT_EQ(segment, before);
}

TEST(FragmentedMp4TimingTest, BytesThatAreNoFragmentsGiveNoTime) {
    FragmentedMp4Timing timing;
    // A box claiming 4 bytes, fewer than its own 8-byte header, is rejected.
    EXPECT_FALSE(timing.readInitSection(Bytes{0, 0, 0, 4, 'm', 'o'}));
    ASSERT_TRUE(timing.readInitSection(kInit));
    const Bytes good = fragment(1, 90000, false);
    const std::vector<Bytes> cases = {
        {},
        Bytes(188, 0x47),                        // MPEG-TS, not MP4
        Bytes(good.begin(), good.begin() + 20),  // cut inside the moof
        fragment(7, 90000, false),               // a track the init section lacks
        box("moof", box("traf", Bytes{0, 0, 0, 200, 't', 'f', 'h', 'd'})),  // box overruns
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        Bytes bytes = cases[i];
        EXPECT_EQ(timing.firstDecodeTime(bytes), std::nullopt) << "case " << i;
        // Input with nothing to move gives no time, yet shift still returns true and leaves the
        // bytes untouched.
        EXPECT_TRUE(timing.shift(bytes, 5.0)) << "case " << i;
        EXPECT_EQ(bytes, cases[i]) << "case " << i;
    }
}

}  // namespace
}  // namespace orlevo::detail
