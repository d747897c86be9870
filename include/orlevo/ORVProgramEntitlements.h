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

/// The entitlements the backend attaches to a programme: one optional field per
/// backend member (absent when not sent or null). Flags marked "no ..." or "not ..."
/// yield a playback restriction when set to true; the other members are kept and
/// encoded again but not acted on. A plain value; no shared state.
class ORVProgramEntitlements {
public:
    std::optional<std::uint64_t> activation;            ///< JSON "activation"
    std::optional<bool> ap;                             ///< JSON "ap": no AirPlay
    std::optional<bool> amcDebugLogEnabled;             ///< JSON "amc_debug_log_enabled"
    std::optional<bool> analyticsEnabled;               ///< JSON "analytics_enabled"
    std::optional<bool> an;                             ///< JSON "an"
    std::optional<bool> cx;                             ///< JSON "cx"
    std::optional<bool> checkSubscriber;                ///< JSON "check_subscriber"
    std::optional<std::string> cipherSpec;              ///< JSON "cipher_spec"
    std::optional<bool> dt;                             ///< JSON "dt"
    std::optional<bool> dl;                             ///< JSON "dl"
    std::optional<std::uint64_t> expires;               ///< JSON "expires"
    std::optional<bool> fw;                             ///< JSON "fw": no fast-forward
    std::optional<bool> fh;                             ///< JSON "fh": not over cellular
    std::optional<bool> av;                             ///< JSON "av": no extended display
    std::optional<std::int64_t> fpHdcp;                 ///< JSON "fp_hdcp"
    std::optional<bool> hi;                             ///< JSON "hi": no extended display
    std::optional<std::string> ih;                      ///< JSON "ih"
    std::optional<bool> io;                             ///< JSON "io": not on iOS devices
    std::optional<bool> jb;                             ///< JSON "jb": not on jailbroken devices
    std::optional<std::uint64_t> maxAds;                ///< JSON "max_ads"
    std::optional<std::int64_t> maxBitrate;             ///< JSON "max_bitrate"
    std::optional<std::int64_t> maxFileSize;            ///< JSON "max_file_size"
    std::optional<std::int64_t> maxJailbrokenBitrate;   ///< JSON "max_jailbroken_bitrate"
    std::optional<std::int64_t> maxPlayPosition;        ///< JSON "max_play_position"
    std::optional<std::int64_t> maxRating;              ///< JSON "max_rating"
    std::optional<std::int64_t> minBitrate;             ///< JSON "min_bitrate"
    std::optional<std::int64_t> minPlayPosition;        ///< JSON "min_play_position"
    std::optional<bool> oh;                             ///< JSON "oh": kept, yields nothing
    std::optional<bool> pb;                             ///< JSON "pb": no pause
    std::optional<std::int64_t> persistentPlaybackDur;  ///< JSON "persistent_playback_dur"
    std::optional<std::int64_t> persistentStorageDur;   ///< JSON "persistent_storage_dur"
    std::optional<bool> ph;                             ///< JSON "ph": not on phones
    std::optional<std::uint64_t> playCount;             ///< JSON "playcount"
    std::optional<std::int64_t> prAnalogVideoOpl;       ///< JSON "pr_analog_video_opl"
    std::optional<std::int64_t>
        prCompressedDigitalAudioOpl;  ///< JSON "pr_compressed_digital_audio_opl"
    std::optional<std::int64_t>
        prCompressedDigitalVideoOpl;  ///< JSON "pr_compressed_digital_video_opl"
    std::optional<std::int64_t>
        prUncompressedDigitalAudioOpl;  ///< JSON "pr_uncompressed_digital_audio_opl"
    std::optional<std::int64_t>
        prUncompressedDigitalVideoOpl;              ///< JSON "pr_uncompressed_digital_video_opl"
    std::optional<bool> recorded;                   ///< JSON "recorded"
    std::optional<bool> rn;                         ///< JSON "rn": no restart
    std::optional<std::int64_t> restartWindow;      ///< JSON "restart_window"
    std::optional<bool> rb;                         ///< JSON "rb": no resume
    std::optional<bool> rw;                         ///< JSON "rw": no rewind
    std::optional<bool> sf;                         ///< JSON "sf": no seek forward
    std::optional<bool> sr;                         ///< JSON "sr": no seek backward
    std::optional<bool> sessionShiftEnabled;        ///< JSON "session_shift_enabled"
    std::optional<bool> sb;                         ///< JSON "sb": not on set-top devices
    std::optional<bool> tb;                         ///< JSON "tb": not on tablets
    std::optional<bool> th;                         ///< JSON "th": not over cellular
    std::optional<bool> ts;                         ///< JSON "ts": no timeshift
    std::optional<bool> wf;                         ///< JSON "wf": not over WiFi
    std::optional<bool> wvAllowUnverifiedPlatform;  ///< JSON "wv_allow_unverified_platform"
    std::optional<bool> wvCanPlay;                  ///< JSON "wv_can_play"
    std::optional<std::int64_t> wvCgms;             ///< JSON "wv_cgms"
    std::optional<bool> wvDisableAnalogOutput;      ///< JSON "wv_disable_analog_output"
    std::optional<std::int64_t> wvHdcp;             ///< JSON "wv_hdcp"
    std::optional<bool> wvSDOnlyForL3;              ///< JSON "wv_sd_only_for_l3"
    std::optional<std::int64_t> wvSecurityLevel;    ///< JSON "wv_security_level"
    std::optional<bool> sessionCountEnabled;        ///< JSON "session_count_enabled"

    /// Decodes the backend's JSON object. Fails with an ORVDecodingError naming the
    /// member and the problem when the text is not a JSON object or a member has the
    /// wrong kind.
    [[nodiscard]] static orlevo::Result<ORVProgramEntitlements> decode(std::string_view jsonText);

    /// Compact JSON text with exactly the present fields, in declaration order.
    [[nodiscard]] std::string encode() const;

    /// The playback restrictions these entitlements give on this device right now: the
    /// process-wide network monitor's state and the device's class and integrity are
    /// read at the moment of the call. In rule order, not de-duplicated. Main thread.
    [[nodiscard]] std::vector<ORVProgramRestriction> getProgramRestrictions() const;

    /// Equal when every field is equal.
    friend bool operator==(const ORVProgramEntitlements&, const ORVProgramEntitlements&) = default;
};
