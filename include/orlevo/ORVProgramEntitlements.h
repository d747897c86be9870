// ORVProgramEntitlements: the entitlements the backend attaches to a programme (in roll
// answers and inside programme guide entries): flags that forbid networks, devices or
// trick-play operations, and limits that are kept but not acted on.
//
// A plain value with one public optional field per entitlement, in the backend's
// order; an absent field means the backend did not send the member (or sent null).
// `decode` reads the backend's JSON form strictly: a member of the wrong JSON kind
// fails the whole object, with no partial value. `encode` writes only present fields.
// No shared state: values may be copied and read on any thread.
//
// Which restrictions the flags yield depends on the network and the device at the
// moment of asking; the programme manager derives them (see ORVProgramRestriction.h
// for the restriction values and getNonPlaybackBlockingRestrictions).
#pragma once

#include <orlevo/Client/Result.h>
#include <orlevo/ORVProgramRestriction.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class ORVProgramEntitlements {
public:
    std::optional<std::uint64_t> activation;                  // "activation"
    std::optional<bool> ap;                                   // "ap": no AirPlay
    std::optional<bool> amcDebugLogEnabled;                   // "amc_debug_log_enabled"
    std::optional<bool> analyticsEnabled;                     // "analytics_enabled"
    std::optional<bool> an;                                   // "an"
    std::optional<bool> cx;                                   // "cx"
    std::optional<bool> checkSubscriber;                      // "check_subscriber"
    std::optional<std::string> cipherSpec;                    // "cipher_spec"
    std::optional<bool> dt;                                   // "dt"
    std::optional<bool> dl;                                   // "dl"
    std::optional<std::uint64_t> expires;                     // "expires"
    std::optional<bool> fw;                                   // "fw": no fast-forward
    std::optional<bool> fh;                                   // "fh": not over cellular
    std::optional<bool> av;                                   // "av": no extended display
    std::optional<std::int64_t> fpHdcp;                       // "fp_hdcp"
    std::optional<bool> hi;                                   // "hi": no extended display
    std::optional<std::string> ih;                            // "ih"
    std::optional<bool> io;                                   // "io": not on iOS devices
    std::optional<bool> jb;                                   // "jb": not on jailbroken devices
    std::optional<std::uint64_t> maxAds;                      // "max_ads"
    std::optional<std::int64_t> maxBitrate;                   // "max_bitrate"
    std::optional<std::int64_t> maxFileSize;                  // "max_file_size"
    std::optional<std::int64_t> maxJailbrokenBitrate;         // "max_jailbroken_bitrate"
    std::optional<std::int64_t> maxPlayPosition;              // "max_play_position"
    std::optional<std::int64_t> maxRating;                    // "max_rating"
    std::optional<std::int64_t> minBitrate;                   // "min_bitrate"
    std::optional<std::int64_t> minPlayPosition;              // "min_play_position"
    std::optional<bool> oh;                                   // "oh": kept, yields nothing
    std::optional<bool> pb;                                   // "pb": no pause
    std::optional<std::int64_t> persistentPlaybackDur;        // "persistent_playback_dur"
    std::optional<std::int64_t> persistentStorageDur;         // "persistent_storage_dur"
    std::optional<bool> ph;                                   // "ph": not on phones
    std::optional<std::uint64_t> playCount;                   // "playcount"
    std::optional<std::int64_t> prAnalogVideoOpl;             // "pr_analog_video_opl"
    std::optional<std::int64_t> prCompressedDigitalAudioOpl;  // "pr_compressed_digital_audio_opl"
    std::optional<std::int64_t> prCompressedDigitalVideoOpl;  // "pr_compressed_digital_video_opl"
    std::optional<std::int64_t>
        prUncompressedDigitalAudioOpl;  // "pr_uncompressed_digital_audio_opl"
    std::optional<std::int64_t>
        prUncompressedDigitalVideoOpl;              // "pr_uncompressed_digital_video_opl"
    std::optional<bool> recorded;                   // "recorded"
    std::optional<bool> rn;                         // "rn": no restart
    std::optional<std::int64_t> restartWindow;      // "restart_window"
    std::optional<bool> rb;                         // "rb": no resume
    std::optional<bool> rw;                         // "rw": no rewind
    std::optional<bool> sf;                         // "sf": no seek forward
    std::optional<bool> sr;                         // "sr": no seek backward
    std::optional<bool> sessionShiftEnabled;        // "session_shift_enabled"
    std::optional<bool> sb;                         // "sb": not on set-top devices
    std::optional<bool> tb;                         // "tb": not on tablets
    std::optional<bool> th;                         // "th": not over cellular
    std::optional<bool> ts;                         // "ts": no timeshift
    std::optional<bool> wf;                         // "wf": not over WiFi
    std::optional<bool> wvAllowUnverifiedPlatform;  // "wv_allow_unverified_platform"
    std::optional<bool> wvCanPlay;                  // "wv_can_play"
    std::optional<std::int64_t> wvCgms;             // "wv_cgms"
    std::optional<bool> wvDisableAnalogOutput;      // "wv_disable_analog_output"
    std::optional<std::int64_t> wvHdcp;             // "wv_hdcp"
    std::optional<bool> wvSDOnlyForL3;              // "wv_sd_only_for_l3"
    std::optional<std::int64_t> wvSecurityLevel;    // "wv_security_level"
    std::optional<bool> sessionCountEnabled;        // "session_count_enabled"

    /// Decodes the backend's JSON object. Fails with an ORVDecodingError naming the
    /// member and the problem when the text is not a JSON object or a member has the
    /// wrong kind.
    [[nodiscard]] static Result<ORVProgramEntitlements> decode(std::string_view jsonText);

    /// Compact JSON text with exactly the present fields, in declaration order.
    [[nodiscard]] std::string encode() const;

    /// The playback restrictions these entitlements give on this device right now: the
    /// process-wide network monitor's state and the device's class and integrity are
    /// read at the moment of the call. In rule order, not de-duplicated. Main thread.
    [[nodiscard]] std::vector<ORVProgramRestriction> getProgramRestrictions() const;

    friend bool operator==(const ORVProgramEntitlements&, const ORVProgramEntitlements&) = default;
};
