// ZanthSim: a local stand-in for the operator's backend, for tests, benchmarks and
// the demo. Serves the six "/v1/client/" operations from a configuration of
// channels (live and on-demand media ids, a generated programme guide with
// entitlements, CDN lists pointing back at the simulator, personal info, beacon
// interval), FairPlay documents and ad-tracking pings; keeps a journal of every
// request with the TCP connection that carried it; injects faults per path. Later
// features (playlists) plug in with addRoute().
//
// Threading: start() and stop() from one controlling thread; every other
// operation from any thread (requests are served on the server's own threads).
#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace zanthsim {

class HlsChannelServer;

inline constexpr const char* kRegistrationsPath = "/v1/client/registrations";
inline constexpr const char* kRollPath = "/v1/client/roll";
inline constexpr const char* kBeaconsPath = "/v1/client/beacons";
inline constexpr const char* kQueryPath = "/v1/client/query";
inline constexpr const char* kFairplayLicensePath = "/v1/client/get-fairplay-license";
inline constexpr const char* kFairplayCertificatePath = "/v1/client/get-fairplay-cert";
/// Request header naming one beacon: a second beacon with the same key is answered as the
/// first was and not counted again (countedBeacons()).
inline constexpr const char* kIdempotencyKeyHeader = "Idempotency-Key";
/// Ad-tracking pings: any GET here is journalled and answered 204 No Content, so a
/// test can read which tracking URLs were hit (query text included) from the journal.
inline constexpr const char* kTrackingPath = "/ads/track";

using Clock = std::chrono::system_clock;

struct CdnConfig {
    std::string name;
    std::string retrievalType = "http";
    /// Absolute base; without one the CDN points back at the simulator: <base>/cdn/<name>.
    std::optional<std::string> baseUrl;
    std::int64_t priority = 1;
    std::int64_t threshold = 0;
};

struct ChannelConfig {
    std::string mediaId;
    bool live = true;
    std::string title = "Channel";
    /// Relative manifest path of a roll; default "live/<mediaId>/master.m3u8" or
    /// "vod/<mediaId>/master.m3u8".
    std::optional<std::string> manifestPath;
    /// Length of an on-demand asset, in seconds.
    double duration = 3600;
    double liveDvrDuration = 7200;
    /// The guide: programmes of this length back to back from Config::guideOrigin.
    std::chrono::seconds programLength{1800};
    /// "program_entitlements" objects given to the generated programmes in turn
    /// (programme k gets entry k modulo the count); empty: none.
    std::vector<nlohmann::json> programEntitlements;
    /// "program_entitlements" of an on-demand roll (live rolls use the current programme's).
    std::optional<nlohmann::json> rollEntitlements;
    /// Empty: one CDN named "sim" pointing back at the simulator.
    std::vector<CdnConfig> cdns;
    /// Sent base64-encoded as "personal_info" when given.
    std::optional<std::map<std::string, std::string>> personalInfo;
    std::string drmType = "none";
};

/// What a path answers instead of (or before) its normal reply.
struct Fault {
    enum class Kind {
        none,            // the normal reply (possibly delayed)
        refusal,         // 200, "result" other than "success", optional code and message
        malformedJson,   // 200 with a body that is not JSON
        wrongTypes,      // the normal document with `patch` merged in
        status,          // any HTTP status, with `body` or a small JSON document
        emptyBody,       // `status` with no body at all
        dropConnection,  // the connection is closed without an answer
        resetMidReply,   // the normal status and headers, half the body, then a TCP reset
        padded,          // the normal document with a "padding" member of `[{},{},...]`
        redirect,        // `status` with "Location: `location`" and no body
    };
    Kind kind = Kind::none;
    std::optional<std::int64_t> code;
    std::optional<std::string> message;
    std::string result = "failure";
    int status = 200;
    std::optional<std::string> body;
    nlohmann::json patch;
    /// Waits this long before answering (cut short by stop()).
    std::chrono::milliseconds delay{0};
    /// How many requests the fault applies to; no value: all of them.
    std::optional<int> times;
    /// When set, the answer waits until this future is ready (or stop()), after `delay`.
    std::shared_future<void> heldUntil;
    /// `padded`: about this many bytes of padding in the reply's "response" object.
    std::size_t paddingBytes = 0;
    /// `redirect`: where to.
    std::string location;

    static Fault refusal(std::optional<std::int64_t> code, std::optional<std::string> message);
    static Fault malformedJson();
    /// Default patch: "checksum" as a number and "live" as the text "true".
    static Fault wrongTypes(nlohmann::json patch = nullptr);
    static Fault httpStatus(int status, std::optional<std::string> body = std::nullopt);
    static Fault emptyBody(int status = 200);
    static Fault dropConnection();
    /// The reply's status line and headers (announcing the whole body) and the first half
    /// of its body, then the connection is reset. A reply without a body of its own (204)
    /// is cut from a small JSON document served with status 200.
    static Fault resetMidReply();
    static Fault delayed(std::chrono::milliseconds delay);
    /// The normal answer, once `release` is ready.
    static Fault held(std::shared_future<void> release);
    /// The normal reply with a member that no client reads, `bytes` long, of many empty
    /// objects: cheap to send, costly to build as a DOM.
    static Fault padded(std::size_t bytes);
    /// A redirect (301, 302, 303, 307 or 308) to `location`.
    static Fault redirect(int status, std::string location);
};

struct Config {
    std::vector<ChannelConfig> channels;
    double beaconInterval = 30;
    std::string checksum = "zanth-sim";
    std::string version = "1.0";
    std::string hostname = "zanth-sim";
    /// When set, requests with another "AuthorizationToken" are refused (code 4010).
    std::optional<std::string> requiredAuthToken;
    /// Tokens that stop being accepted at a point of the simulator's clock: from then on a
    /// request carrying one is refused with code 4011 ("Authorization token expired.").
    std::map<std::string, Clock::time_point> tokenExpiry;
    /// Beacons that arrive in [first, second) of the simulator's clock are answered 503:
    /// the beacon service is down, everything else keeps working.
    std::optional<std::pair<Clock::time_point, Clock::time_point>> beaconOutage;
    std::vector<std::uint8_t> fairplayCertificate;
    std::vector<std::uint8_t> fairplayCkc;
    /// Programme boundaries fall on guideOrigin + k * programLength.
    Clock::time_point guideOrigin{};
    /// The simulator's wall clock (live programme of a roll).
    std::function<Clock::time_point()> clock = [] { return Clock::now(); };
    /// Requests served per connection before the server closes it.
    std::size_t keepAliveMaxCount = 100000;
    /// How long an idle keep-alive connection is held open. Each open connection holds
    /// one worker thread, so idle clients must not keep them long.
    std::chrono::seconds keepAliveTimeout{5};
    /// Worker threads, one per open connection: more connections than this wait.
    std::size_t workerThreads = 32;

    /// A live channel "demo-live" (30-minute programmes), an on-demand "demo-vod" and a
    /// FairPlay-protected on-demand "demo-protected".
    static Config demo();
};

struct JournalEntry {
    std::string method;
    std::string path;
    /// The raw query text, without "?".
    std::string query;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    /// The client's port: requests with the same port came over the same connection.
    int remotePort = -1;
    /// Numbers the requests in arrival order (from 1).
    std::uint64_t sequence = 0;
    /// Bytes of the reply's body, once it went out whole; 0 before that, for a reply
    /// without a body, and for a dropped or cut-short one.
    std::size_t replyBytes = 0;

    /// First header of that name (case-insensitive).
    [[nodiscard]] std::optional<std::string> header(const std::string& name) const;
    /// Decoded query items; a later duplicate wins.
    [[nodiscard]] std::map<std::string, std::string> queryItems() const;
};

struct Reply {
    Reply() = default;
    Reply(int status_, std::string body_, std::string contentType_ = "application/json")
        : status(status_), body(std::move(body_)), contentType(std::move(contentType_)) {}

    int status = 200;
    std::string body;
    std::string contentType = "application/json";
    /// Further header fields ("Location" of a redirect...).
    std::vector<std::pair<std::string, std::string>> headers;
    /// Close the connection without an answer, or after half the body (shaped CDN paths).
    bool dropConnection = false;
    bool cutShort = false;
};

using RouteHandler = std::function<Reply(const JournalEntry& request)>;

class ZanthSim {
public:
    explicit ZanthSim(Config config = Config::demo());
    ~ZanthSim();

    ZanthSim(const ZanthSim&) = delete;
    ZanthSim& operator=(const ZanthSim&) = delete;

    /// Listens on `host`:`port` (0: a free port). False when it cannot bind.
    bool start(int port = 0, const std::string& host = "127.0.0.1");
    /// Stops serving; delayed replies are cut short. Safe to call twice.
    void stop();

    [[nodiscard]] int port() const { return port_; }
    /// "http://127.0.0.1:<port>".
    [[nodiscard]] std::string baseUrl() const;

    /// Replaces the configuration (not the clock of a running guide's origin rules).
    void updateConfig(const std::function<void(Config&)>& change);
    /// A copy of the configuration as it stands.
    [[nodiscard]] Config config() const;
    /// The HLS side: playlists and segments under "/cdn/" (HlsChannelServer.h).
    [[nodiscard]] HlsChannelServer& hls() { return *hls_; }

    /// Fault for an exact path, or for every path under a prefix given as "/prefix/*".
    void setFault(const std::string& path, Fault fault);
    void clearFaults();

    /// Serves `method` on an exact path or a "/prefix/*" path; exact routes win.
    void addRoute(const std::string& method, const std::string& path, RouteHandler handler);

    [[nodiscard]] std::vector<JournalEntry> journal() const;
    [[nodiscard]] std::vector<JournalEntry> requestsTo(const std::string& path) const;
    void clearJournal();
    /// The beacons the backend counted, in arrival order: every accepted beacon without an
    /// idempotency key, and the first accepted one of each key (repeats are not counted).
    /// clearJournal() clears it too.
    [[nodiscard]] std::vector<JournalEntry> countedBeacons() const;
    /// Beacons answered from memory because their idempotency key was counted already.
    [[nodiscard]] std::size_t repeatedBeacons() const;
    /// The most beacon requests the simulator has been answering at one time.
    [[nodiscard]] std::size_t peakConcurrentBeacons() const;
    /// Waits until the journal holds at least `count` entries; false on time-out.
    bool waitForJournalSize(std::size_t count, std::chrono::milliseconds timeout) const;

private:
    class Server;
    struct Route {
        std::string method;
        std::string path;
        RouteHandler handler;
    };

    /// How much of a reply goes on the wire.
    enum class Delivery { whole, none, cutShort };

    Reply serve(const JournalEntry& request, Delivery& delivery);
    /// Beacon accounting around `serve`: outage window, idempotency keys, the count.
    Reply serveBeacon(const JournalEntry& request, Delivery& delivery);
    Reply serveBeaconCounted(const JournalEntry& request, Delivery& delivery);
    std::optional<Fault> takeFault(const std::string& path);
    Reply defaultReply(const JournalEntry& request);
    nlohmann::json payloadBase(const Config& config) const;
    Reply backendReply(const JournalEntry& request, const Config& config);
    void noteReplyBytes(std::uint64_t sequence, std::size_t bytes);

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    Config config_;
    std::vector<JournalEntry> journal_;
    std::vector<JournalEntry> countedBeacons_;
    /// Answers of accepted beacons by idempotency key, replayed for a repeat.
    std::map<std::string, Reply> beaconReplies_;
    std::size_t repeatedBeacons_ = 0;
    std::size_t beaconsInFlight_ = 0;
    std::size_t peakConcurrentBeacons_ = 0;
    std::uint64_t nextSequence_ = 1;
    std::vector<std::pair<std::string, Fault>> faults_;
    std::vector<Route> routes_;
    bool stopping_ = false;

    std::unique_ptr<Server> server_;
    std::thread thread_;
    int port_ = 0;
    std::string host_ = "127.0.0.1";
    std::unique_ptr<HlsChannelServer> hls_;
};

/// Standard base64 (RFC 4648) with padding, no line breaks.
[[nodiscard]] std::string base64Encode(const std::uint8_t* data, std::size_t size);
[[nodiscard]] std::string base64Encode(const std::string& text);

}  // namespace zanthsim
