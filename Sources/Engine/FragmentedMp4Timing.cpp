/*
 * Walks ISO BMFF box trees by each box's 32-bit big-endian size and four-character type. From the
 * init section, moov/trak boxes give each track ID (tkhd) its timescale (mdhd). From a media
 * segment, moof/traf boxes give a track ID (tfhd) and its base decode time (tfdt). readInitSection
 * must run first: firstDecodeTime and shift skip every track whose timescale it did not record.
 * shift edits a copy and keeps it only when every rewritten field fits.
 */
#include "Engine/FragmentedMp4Timing.h"

#include <cmath>
#include <limits>

namespace orlevo::detail {

namespace {

using Bytes = std::vector<std::uint8_t>;

// Reads `width` bytes at `at` as one big-endian number; the caller keeps that range inside
// `bytes`. Example: 00 01 5F 90 reads as 90000.
std::uint64_t readBig(const Bytes& bytes, std::size_t at, std::size_t width) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i) {
        value = (value << 8) | bytes[at + i];
    }
    return value;
}

void writeBig(Bytes& bytes, std::size_t at, std::size_t width, std::uint64_t value) {
    // Writes from the last byte back, lowest byte first; bits beyond `width` bytes are dropped.
    for (std::size_t i = width; i-- > 0;) {
        bytes[at + i] = static_cast<std::uint8_t>(value & 0xFF);
        value >>= 8;
    }
}

// Calls visit(type, payload, end) for every box in [begin, end); a box that overruns its
// parent ends the walk.
template <typename Visit>
void forEachBox(const Bytes& bytes, std::size_t begin, std::size_t end, Visit&& visit) {
    // A box needs its full 8-byte header; trailing bytes shorter than that are ignored.
    while (begin + 8 <= end) {
        const auto size = static_cast<std::size_t>(readBig(bytes, begin, 4));
        // A size below 8 cannot hold its own header, so size 0 (box runs to the end) and size 1
        // (64-bit size follows) also stop the walk.
        if (size < 8 || size > end - begin) {
            return;
        }
        const std::uint32_t type = static_cast<std::uint32_t>(readBig(bytes, begin + 4, 4));
        visit(type, begin + 8, begin + size);
        begin += size;
    }
}

// Packs the four characters big-endian, as a header's type is read, so fourcc("moof") equals a
// moof box's type field.
constexpr std::uint32_t fourcc(const char (&name)[5]) {
    return (static_cast<std::uint32_t>(static_cast<unsigned char>(name[0])) << 24) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(name[1])) << 16) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(name[2])) << 8) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(name[3]));
}

// A field of a full box after its version and flags: `skip` bytes further in version 0
// (`wideSkip` in version 1), 4 bytes wide, or 8 where `wideInVersion1` and version 1.
struct VersionedField {
    std::size_t at = 0;
    std::size_t width = 0;
};

std::optional<VersionedField> versioned(const Bytes& bytes, std::size_t payload, std::size_t end,
                                        std::size_t skip, std::size_t wideSkip,
                                        bool wideInVersion1) {
    if (payload >= end) {
        return std::nullopt;
    }
    const bool version1 = bytes[payload] == 1;
    // The version byte and three flag bytes come first. Example: tkhd's track ID is at payload+4+8
    // in version 0, or payload+4+16 in version 1.
    const VersionedField field{payload + 4 + (version1 ? wideSkip : skip),
                               version1 && wideInVersion1 ? 8U : 4U};
    if (field.at + field.width > end) {
        return std::nullopt;
    }
    return field;
}

// The tfdt of each track fragment in `segment`: its track and where its time is.
template <typename Visit>
void forEachDecodeTime(const Bytes& segment, Visit&& visit) {
    forEachBox(
        segment, 0, segment.size(), [&](std::uint32_t type, std::size_t at, std::size_t end) {
            if (type != fourcc("moof")) {
                return;
            }
            forEachBox(segment, at, end,
                       [&](std::uint32_t trafType, std::size_t traf, std::size_t trafEnd) {
                           if (trafType != fourcc("traf")) {
                               return;
                           }
                           std::optional<std::uint32_t> track;
                           forEachBox(segment, traf, trafEnd,
                                      [&](std::uint32_t box, std::size_t data, std::size_t boxEnd) {
                                          // tfhd's track ID follows version and flags, so its
                                          // payload needs 8 bytes. A tfdt seen before any tfhd in
                                          // the same traf is ignored.
                                          if (box == fourcc("tfhd") && data + 8 <= boxEnd) {
                                              track = static_cast<std::uint32_t>(
                                                  readBig(segment, data + 4, 4));
                                          } else if (box == fourcc("tfdt") && track) {
                                              // tfdt's time follows version and flags directly: 4
                                              // bytes in version 0, 8 in version 1.
                                              if (const auto field = versioned(
                                                      segment, data, boxEnd, 0, 0, true)) {
                                                  visit(*track, *field);
                                              }
                                          }
                                      });
                       });
        });
}

}  // namespace

bool FragmentedMp4Timing::readInitSection(const Bytes& init) {
    // Cleared first, so no timescale of an earlier init section survives a read that finds no
    // track.
    timescales_.clear();
    forEachBox(init, 0, init.size(), [&](std::uint32_t type, std::size_t at, std::size_t end) {
        if (type != fourcc("moov")) {
            return;
        }
        forEachBox(
            init, at, end, [&](std::uint32_t trakType, std::size_t trak, std::size_t trakEnd) {
                if (trakType != fourcc("trak")) {
                    return;
                }
                std::optional<std::uint32_t> track;
                std::uint32_t scale = 0;
                forEachBox(
                    init, trak, trakEnd,
                    [&](std::uint32_t box, std::size_t data, std::size_t boxEnd) {
                        if (box == fourcc("tkhd")) {
                            // Creation and modification times come first.
                            if (const auto field = versioned(init, data, boxEnd, 8, 16, false)) {
                                track = static_cast<std::uint32_t>(readBig(init, field->at, 4));
                            }
                        } else if (box == fourcc("mdia")) {
                            forEachBox(
                                init, data, boxEnd,
                                [&](std::uint32_t leaf, std::size_t leafData, std::size_t leafEnd) {
                                    if (leaf != fourcc("mdhd")) {
                                        return;
                                    }
                                    if (const auto field =
                                            versioned(init, leafData, leafEnd, 8, 16, false)) {
                                        scale =
                                            static_cast<std::uint32_t>(readBig(init, field->at, 4));
                                    }
                                });
                        }
                    });
                // A track lacking its ID or a nonzero timescale is left out; the nonzero rule also
                // keeps the later divisions by the scale away from zero.
                if (track && scale > 0) {
                    timescales_[*track] = scale;
                }
            });
    });
    return !timescales_.empty();
}

std::optional<double> FragmentedMp4Timing::firstDecodeTime(const Bytes& segment) const {
    std::optional<double> first;
    forEachDecodeTime(segment, [&](std::uint32_t track, VersionedField field) {
        const auto scale = timescales_.find(track);
        if (scale == timescales_.end()) {
            return;
        }
        const double seconds =
            static_cast<double>(readBig(segment, field.at, field.width)) / scale->second;
        if (!first || seconds < *first) {
            first = seconds;
        }
    });
    return first;
}

bool FragmentedMp4Timing::shift(Bytes& segment, double seconds) const {
    // Works on a copy: fields rewritten before a failing one are thrown away with it.
    Bytes moved = segment;
    bool fits = true;
    forEachDecodeTime(moved, [&](std::uint32_t track, VersionedField field) {
        const auto scale = timescales_.find(track);
        if (scale == timescales_.end()) {
            return;
        }
        // The shift is rounded to whole ticks of each track. Example: -2.5 s at 90000 is -225000
        // ticks, moving 900000 to 675000.
        const double ticks = static_cast<double>(readBig(moved, field.at, field.width)) +
                             std::round(seconds * scale->second);
        // Version 1 fields are bounded by the largest signed 64-bit value, version 0 fields by the
        // largest unsigned 32-bit value.
        const double limit = field.width == 8
                                 ? static_cast<double>(std::numeric_limits<std::int64_t>::max())
                                 : static_cast<double>(std::numeric_limits<std::uint32_t>::max());
        if (ticks < 0 || ticks > limit) {
            fits = false;
            // This return ends only the current field; the walk goes on, but fits stays false and
            // the copy is discarded.
            return;
        }
        writeBig(moved, field.at, field.width, static_cast<std::uint64_t>(ticks));
    });
    if (fits) {
        segment = std::move(moved);
    }
    return fits;
}

}  // namespace orlevo::detail
