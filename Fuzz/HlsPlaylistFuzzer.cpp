// The engine's HLS parser on any playlist text a CDN may serve. The first input byte
// picks the playlist URL that relative URIs resolve against (none, an http URL, a URL
// with a query); the rest is the playlist. Whatever parses must hold together: variants
// in a master playlist, positive target duration and finite segment durations in a media
// playlist, key ranges inside the segment list, sequence numbers counting up. A media
// playlist then goes through what the engine does with it: placed on the timeline twice
// (a reload of itself changes nothing and never moves time back), its date ranges merged
// by ID twice (the second pass reports nothing), and each segment through the AES-128 key
// and IV the loader would use (rotating keys, explicit and sequence-number IVs). Text with
// a second "#EXTM3U" is also read as a master playlist followed by a media playlist that
// IMPORTs the master's EXT-X-DEFINE variables.
#include "Engine/DateRangeTracker.h"
#include "Engine/HlsPlaylistParser.h"
#include "Engine/MediaTimeline.h"
#include "Engine/SegmentDecryptor.h"
#include "Engine/SegmentEncryption.h"
#include "FuzzCheck.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>
#include <vector>

namespace {

using namespace orlevo::detail;

constexpr std::array<std::string_view, 3> kPlaylistUrls = {
    "", "http://127.0.0.1:8080/live/demo/master.m3u8",
    "https://cdn.example/a/b/index.m3u8?token=x%2Fy#f"};

void checkMaster(const MasterPlaylist& playlist) {
    fuzzCheck(!playlist.variants.empty(), "a master playlist has a variant");
}

void checkMedia(const MediaPlaylist& playlist) {
    fuzzCheck(playlist.targetDuration > 0 && std::isfinite(playlist.targetDuration),
              "a media playlist has a positive target duration");
    for (std::size_t i = 0; i < playlist.segments.size(); ++i) {
        const auto& segment = playlist.segments[i];
        fuzzCheck(std::isfinite(segment.duration) && segment.duration >= 0,
                  "a segment duration is finite and not negative");
        if (i > 0) {
            fuzzCheck(segment.sequenceNumber == playlist.segments[i - 1].sequenceNumber + 1,
                      "segment sequence numbers count up by one");
        }
    }
    fuzzCheck(std::isfinite(playlist.totalDuration()), "the playlist duration is finite");
    for (const auto& key : playlist.keys) {
        fuzzCheck(key.firstSegment <= key.endSegment && key.endSegment <= playlist.segments.size(),
                  "a key applies inside the segment list");
    }
    for (std::size_t i = 0; i < playlist.segments.size(); ++i) {
        for (const auto* key : playlist.keysFor(i)) {
            fuzzCheck(key->appliesTo(i), "keysFor lists only keys that apply");
        }
    }
    for (const auto& range : playlist.dateRanges) {
        fuzzCheck(range.segmentIndex <= playlist.segments.size(),
                  "a date range sits inside the segment list");
        (void)range.clientAttribute("X-AD-URLS");
    }
    (void)playlist.startTime();
}

void checkEngineUse(const MediaPlaylist& playlist, std::string_view text) {
    for (const bool live : {true, false}) {
        MediaTimeline timeline;
        timeline.update(playlist, live, 1'700'000'000);
        const auto again = timeline.update(playlist, live, 0);
        fuzzCheck(playlist.segments.empty() || !again.advanced,
                  "the same playlist again brings nothing new");
        double previousEnd = -1e300;
        for (const auto& segment : timeline.segments()) {
            fuzzCheck(!(segment.start < previousEnd - 1e-6), "the timeline never goes back");
            previousEnd = segment.end();
        }
        timeline.markAllLoaded();
        bool starved = false;
        const double at = timeline.advance(timeline.start(), 1e9, &starved);
        fuzzCheck(!(at < timeline.start()), "the playhead never goes back");
        fuzzCheck(!(timeline.bufferedAhead(timeline.start()) < 0),
                  "buffer levels are not negative");
        (void)timeline.nextToLoad(timeline.start(), 30);
    }
    DateRangeTracker tracker;
    (void)tracker.update(playlist.dateRanges);
    fuzzCheck(tracker.update(playlist.dateRanges).empty(),
              "date ranges merged once have nothing more to report");

    // Each segment as the loader would decrypt it: the key (derived here from its URI, as
    // if fetched) and IV that apply, over a slice of the input standing in for its body.
    const std::vector<std::uint8_t> bytes(text.begin(), text.end());
    constexpr std::size_t kSegmentsChecked = 64;
    for (std::size_t i = 0; i < std::min(playlist.segments.size(), kSegmentsChecked); ++i) {
        const auto encryption = aes128For(playlist, i);
        if (!encryption) {
            continue;
        }
        fuzzCheck(!encryption->keyUri.empty(), "an AES-128 segment names its key");
        AesKey key{};
        for (std::size_t b = 0; b < encryption->keyUri.size(); ++b) {
            key[b % key.size()] ^= static_cast<std::uint8_t>(encryption->keyUri[b]);
        }
        const std::size_t from = (i * 37) % (bytes.size() + 1);
        const std::vector<std::uint8_t> body(
            bytes.begin() + static_cast<std::ptrdiff_t>(from),
            bytes.begin() + static_cast<std::ptrdiff_t>(std::min(bytes.size(), from + 512)));
        (void)decryptAes128Cbc(body, key, encryption->iv);
        fuzzCheck(decryptAes128Cbc(encryptAes128Cbc(body, key, encryption->iv), key,
                                   encryption->iv) == body,
                  "AES-128 round-trips");
    }
    (void)aes128For(playlist, playlist.segments.size());  // past the end: in the clear
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view url = kPlaylistUrls[size % kPlaylistUrls.size()];
    const std::string_view text = fuzzText(data, size);

    const auto kind = detectPlaylistKind(text);
    const auto parsed = parsePlaylist(text, url);
    if (parsed.ok()) {
        if (const auto* master = std::get_if<MasterPlaylist>(&parsed.value())) {
            fuzzCheck(kind == HlsPlaylistKind::master, "a parsed master was detected as one");
            checkMaster(*master);
        } else {
            checkMedia(std::get<MediaPlaylist>(parsed.value()));
            checkEngineUse(std::get<MediaPlaylist>(parsed.value()), text);
        }
    } else {
        fuzzCheck(!toString(parsed.error()->code).empty(), "a parse error has a name");
    }
    // Both parsers take any text, whatever its kind.
    if (const auto master = parseMasterPlaylist(text, url); master.ok()) {
        checkMaster(master.value());
    }
    if (const auto media = parseMediaPlaylist(text, url); media.ok()) {
        checkMedia(media.value());
    }
    (void)parseAttributeList(text);

    // A master playlist and the media playlist it leads to, the latter importing the
    // former's variables.
    if (const auto second = text.find("#EXTM3U", 1); second != std::string_view::npos) {
        const auto master = parseMasterPlaylist(text.substr(0, second), url);
        if (master.ok()) {
            const auto& definitions = master.value().definitions;
            if (const auto media = parseMediaPlaylist(text.substr(second), url, &definitions);
                media.ok()) {
                checkMedia(media.value());
                checkEngineUse(media.value(), text.substr(second));
            }
        }
    }
    return 0;
}
