/*
 * Simulates an HTTP backend for tests on a cpp-httplib server that runs on its own thread. Every
 * request goes through one handler. The handler journals the request, applies any fault injected
 * for its path, then answers from a registered route or from the built-in replies for
 * registration, roll, beacons, programme query, FairPlay certificate and license, and tracking.
 * Config, faults, routes, the journal and the beacon counters are all guarded by mutex_, and
 * changed_ wakes waiters when the journal grows and when stop() runs. Beacon requests pass through
 * an extra layer that counts concurrency, honours an outage window and replays stored replies by
 * idempotency key. start() must succeed before anything is served, and stop() releases delayed and
 * held requests before it joins the server thread.
 */
#include "ZanthSim.h"

#include "HlsChannelServer.h"

#include <httplib.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace zanthsim {

// Completes the nested Server type as a plain httplib::Server with nothing added.
class ZanthSim::Server : public httplib::Server {};

namespace {

using nlohmann::json;

// Applied by start() in a second listen() call on the bound socket.
constexpr int kListenBacklog = 512;

// Drops any sub-second part, breaks the instant down in UTC with gmtime_r and formats it into a
// 64-byte buffer; strftime returns 0 when the text does not fit, which yields an empty string.
std::string formatUTC(Clock::time_point instant, const char* pattern) {
    const std::time_t seconds = Clock::to_time_t(instant);
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    char text[64];
    const auto length = std::strftime(text, sizeof text, pattern, &parts);
    return std::string(text, length);
}

// "yyyy-MM-dd HH:mm:ss" in UTC.
std::string backendDate(Clock::time_point instant) {
    return formatUTC(instant, "%Y-%m-%d %H:%M:%S");
}

// ISO 8601 internet date-time in UTC.
std::string isoDate(Clock::time_point instant) {
    return formatUTC(instant, "%Y-%m-%dT%H:%M:%SZ");
}

// Accepts only the exact 19-character "yyyy-MM-dd HH:mm:ss" shape, read as UTC. The trailing %c
// makes sscanf return 7 when anything follows the seconds, so only a result of exactly 6 passes.
std::optional<Clock::time_point> parseBackendDate(const std::string& text) {
    std::tm parts{};
    char tail = 0;
    if (text.size() != 19 ||
        std::sscanf(text.c_str(), "%4d-%2d-%2d %2d:%2d:%2d%c", &parts.tm_year, &parts.tm_mon,
                    &parts.tm_mday, &parts.tm_hour, &parts.tm_min, &parts.tm_sec, &tail) != 6) {
        return std::nullopt;
    }
    parts.tm_year -= 1900;
    parts.tm_mon -= 1;
    return Clock::from_time_t(timegm(&parts));
}

// Decodes form encoding: '+' becomes a space and %XX becomes one byte, so "a%2Fb+c" gives "a/b c".
// A '%' not followed by two hex digits is copied as is.
std::string percentDecode(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out += ' ';
        } else if (text[i] == '%' && i + 2 < text.size() &&
                   std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
                   std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            out += static_cast<char>(std::strtol(text.substr(i + 1, 2).c_str(), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

bool pathMatches(const std::string& pattern, const std::string& path) {
    if (pattern.size() >= 2 && pattern.compare(pattern.size() - 2, 2, "/*") == 0) {
        return path.compare(0, pattern.size() - 1, pattern, 0, pattern.size() - 1) == 0;
    }
    return pattern == path;
}

// Calls `action` with every accepted connection's socket on `localPort`: the one from
// `remotePort`, or every one when `remotePort` is 0.
template <typename Action>
void forEachConnection(int localPort, int remotePort, Action action) {
    // Walks this process's open descriptors through /proc/self/fd, which makes this Linux-only; if
    // the directory cannot be opened, nothing happens.
    DIR* directory = opendir("/proc/self/fd");
    if (directory == nullptr) {
        return;
    }
    while (const dirent* item = readdir(directory)) {
        // "." and ".." parse as 0 and are skipped along with the standard streams; the directory's
        // own descriptor is skipped too.
        const int fd = std::atoi(item->d_name);
        if (fd <= 2 || fd == dirfd(directory)) {
            continue;
        }
        sockaddr_storage local{};
        sockaddr_storage peer{};
        socklen_t localLength = sizeof local;
        socklen_t peerLength = sizeof peer;
        // getpeername fails on non-sockets and on unconnected sockets such as the listener, so
        // only connected IPv4 sockets reach the port test.
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLength) != 0 ||
            getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0 ||
            local.ss_family != AF_INET || peer.ss_family != AF_INET) {
            continue;
        }
        const auto* localIn = reinterpret_cast<const sockaddr_in*>(&local);
        const auto* peerIn = reinterpret_cast<const sockaddr_in*>(&peer);
        if (ntohs(localIn->sin_port) == localPort &&
            (remotePort == 0 || ntohs(peerIn->sin_port) == remotePort)) {
            action(fd);
        }
    }
    closedir(directory);
}

// Shuts the connections down: the server then sees its reads and writes fail and closes
// the socket; the client sees the connection end without an answer.
void dropConnection(int localPort, int remotePort) {
    // shutdown rather than close leaves the descriptor owned by the server, which closes it once;
    // closing here would let the number be reused while the server still holds it.
    forEachConnection(localPort, remotePort, [](int fd) { shutdown(fd, SHUT_RDWR); });
}

// Makes the server's coming close of the connection abortive: the client gets a reset
// instead of an orderly end.
void resetOnClose(int localPort, int remotePort) {
    forEachConnection(localPort, remotePort, [](int fd) {
        // Linger enabled with a zero timeout makes the later close discard unsent data and send a
        // reset.
        const linger abort{1, 0};
        setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    });
}

Reply jsonReply(const json& document, int status = 200) {
    return Reply{status, document.dump(), "application/json"};
}

// Written as text: the simulator must not pay what the padding costs a DOM.
Reply paddedReply(Reply reply, std::size_t bytes) {
    const std::string opening = "\"response\":{";
    const auto at = reply.body.find(opening);
    if (at == std::string::npos) {
        return reply;
    }
    std::string padding;
    padding.reserve(bytes + 16);
    padding += "\"padding\":[{}";
    while (padding.size() + 4 <= bytes) {
        padding += ",{}";
    }
    padding += "],";
    reply.body.insert(at + opening.size(), padding);
    return reply;
}

}  // namespace

// Standard base64 with '=' padding: each 3 input bytes become 4 characters, so "Ma" (0x4D 0x61)
// gives "TWE=". An empty input gives an empty string.
std::string base64Encode(const std::uint8_t* data, std::size_t size) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((size + 2) / 3 * 4);
    for (std::size_t i = 0; i < size; i += 3) {
        const std::uint32_t chunk =
            (static_cast<std::uint32_t>(data[i]) << 16) |
            (i + 1 < size ? static_cast<std::uint32_t>(data[i + 1]) << 8 : 0) |
            (i + 2 < size ? static_cast<std::uint32_t>(data[i + 2]) : 0);
        out += kAlphabet[(chunk >> 18) & 63];
        out += kAlphabet[(chunk >> 12) & 63];
        out += i + 1 < size ? kAlphabet[(chunk >> 6) & 63] : '=';
        out += i + 2 < size ? kAlphabet[chunk & 63] : '=';
    }
    return out;
}

// Encodes the string's raw bytes.
std::string base64Encode(const std::string& text) {
    return base64Encode(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

// Faults

Fault Fault::refusal(std::optional<std::int64_t> code, std::optional<std::string> message) {
    // The caller's code and message later override those keys in the refusal payload that serve
    // builds; either one can be left out.
    Fault fault;
    fault.kind = Kind::refusal;
    fault.code = code;
    fault.message = std::move(message);
    return fault;
}

// serve answers this kind with a 200 whose JSON is cut off mid-value.
Fault Fault::malformedJson() {
    Fault fault;
    fault.kind = Kind::malformedJson;
    return fault;
}

// A null patch is replaced by one that makes checksum a number and live a string. The patch is
// merge-patched over the default reply's document.
Fault Fault::wrongTypes(nlohmann::json patch) {
    Fault fault;
    fault.kind = Kind::wrongTypes;
    fault.patch = patch.is_null() ? json{{"response", {{"checksum", 1}, {"live", "true"}}}}
                                  : std::move(patch);
    return fault;
}

// With a body, the reply carries that body verbatim under the status; without one, serve builds a
// failure envelope that carries the status as its code.
Fault Fault::httpStatus(int status, std::optional<std::string> body) {
    Fault fault;
    fault.kind = Kind::status;
    fault.status = status;
    fault.body = std::move(body);
    return fault;
}

Fault Fault::emptyBody(int status) {
    Fault fault;
    fault.kind = Kind::emptyBody;
    fault.status = status;
    return fault;
}

// Makes the handler shut the connection down without sending any answer.
Fault Fault::dropConnection() {
    Fault fault;
    fault.kind = Kind::dropConnection;
    return fault;
}

// Makes the handler send half of the default reply's body, then reset the connection.
Fault Fault::resetMidReply() {
    Fault fault;
    fault.kind = Kind::resetMidReply;
    return fault;
}

// Leaves kind at its default; serve blocks until the future is ready or stop() runs, then answers
// as that kind dictates.
Fault Fault::held(std::shared_future<void> release) {
    Fault fault;
    fault.heldUntil = std::move(release);
    return fault;
}

// Also leaves kind at its default, adding only a wait before the reply. The wait ends early on
// stop().
Fault Fault::delayed(std::chrono::milliseconds delay) {
    Fault fault;
    fault.delay = delay;
    return fault;
}

Fault Fault::padded(std::size_t bytes) {
    Fault fault;
    fault.kind = Kind::padded;
    fault.paddingBytes = bytes;
    return fault;
}

// Gives an empty text/plain body with a Location header and the given status.
Fault Fault::redirect(int status, std::string location) {
    Fault fault;
    fault.kind = Kind::redirect;
    fault.status = status;
    fault.location = std::move(location);
    return fault;
}

// Builds a live channel, a video-on-demand channel and a FairPlay copy of the latter. The
// certificate and CKC bytes are plain text that backendReply serves base64-encoded inside XML.
Config Config::demo() {
    Config config;
    ChannelConfig live;
    live.mediaId = "demo-live";
    live.live = true;
    live.title = "Demo Live";
    ChannelConfig vod;
    vod.mediaId = "demo-vod";
    vod.live = false;
    vod.title = "Demo Movie";
    vod.duration = 596;
    ChannelConfig protectedVod = vod;
    protectedVod.mediaId = "demo-protected";
    protectedVod.title = "Demo Protected Movie";
    protectedVod.drmType = "fairplay";
    config.channels = {live, vod, protectedVod};
    const std::string certificate = "zanth-sim fairplay certificate";
    const std::string ckc = "zanth-sim fairplay ckc";
    config.fairplayCertificate.assign(certificate.begin(), certificate.end());
    config.fairplayCkc.assign(ckc.begin(), ckc.end());
    return config;
}

// Journal entries

std::optional<std::string> JournalEntry::header(const std::string& name) const {
    // Compares names without regard to ASCII case and returns the first matching header, so a
    // repeated name yields its earliest value.
    const auto sameName = [&](const auto& field) {
        return std::equal(field.first.begin(), field.first.end(), name.begin(), name.end(),
                          [](char a, char b) { return std::tolower(a) == std::tolower(b); });
    };
    const auto found = std::find_if(headers.begin(), headers.end(), sameName);
    if (found == headers.end()) {
        return std::nullopt;
    }
    return found->second;
}

// Splits on '&', skips empty pairs and maps a key without '=' to an empty value; a later duplicate
// key overwrites an earlier one. For "a=1&&b" the result is {a: "1", b: ""}, and the loop ends
// once begin passes the end of the query.
std::map<std::string, std::string> JournalEntry::queryItems() const {
    std::map<std::string, std::string> items;
    std::size_t begin = 0;
    while (begin <= query.size() && !query.empty()) {
        const auto end = std::min(query.find('&', begin), query.size());
        const std::string pair = query.substr(begin, end - begin);
        if (!pair.empty()) {
            const auto equals = pair.find('=');
            items[percentDecode(pair.substr(0, equals))] =
                equals == std::string::npos ? std::string()
                                            : percentDecode(pair.substr(equals + 1));
        }
        begin = end + 1;
    }
    return items;
}

// The simulator

ZanthSim::ZanthSim(Config config)
    : config_(std::move(config)), hls_(std::make_unique<HlsChannelServer>(*this)) {}

// Stops first so that the server thread is joined before the members it uses go away.
ZanthSim::~ZanthSim() {
    stop();
}

// Returns true without change when a server already exists. Clearing stopping_ lets a restarted
// simulator honour delays and holds again.
bool ZanthSim::start(int port, const std::string& host) {
    if (server_) {
        return true;
    }
    {
        const std::lock_guard lock(mutex_);
        stopping_ = false;
    }
    server_ = std::make_unique<Server>();
    server_->set_keep_alive_max_count(config_.keepAliveMaxCount);
    // Both the keep-alive timeout and the worker count are raised to at least 1.
    server_->set_keep_alive_timeout(std::max<time_t>(1, config_.keepAliveTimeout.count()));
    server_->new_task_queue = [threads = std::max<std::size_t>(1, config_.workerThreads)] {
        return new httplib::ThreadPool(threads);
    };
    server_->set_tcp_nodelay(true);
    // Runs on a worker thread for every request. The entry is only built here: serve(), or the
    // beacon outage and replay branches, add it to the journal.
    const auto handler = [this](const httplib::Request& request, httplib::Response& response) {
        JournalEntry entry;
        entry.method = request.method;
        entry.path = request.path;
        if (const auto mark = request.target.find('?'); mark != std::string::npos) {
            entry.query = request.target.substr(mark + 1);
        }
        for (const auto& [name, value] : request.headers) {
            entry.headers.emplace_back(name, value);
        }
        entry.body = request.body;
        entry.remotePort = request.remote_port;
        {
            const std::lock_guard lock(mutex_);
            // Sequence numbers are handed out under the lock, so they rise across threads and let
            // noteReplyBytes find this entry later.
            entry.sequence = nextSequence_++;
        }
        Delivery delivery = Delivery::whole;
        Reply reply =
            entry.path == kBeaconsPath ? serveBeacon(entry, delivery) : serve(entry, delivery);
        // A route's reply can ask for a drop or a cut itself, overriding what the fault chose.
        if (reply.dropConnection) {
            delivery = Delivery::none;
        } else if (reply.cutShort) {
            delivery = Delivery::cutShort;
        }
        if (delivery == Delivery::none) {
            // Only this client's connection on this port is shut down; leaving the response unset
            // means nothing useful reaches the client.
            dropConnection(request.local_port, request.remote_port);
            return;
        }
        if (delivery == Delivery::cutShort) {
            // Half of a body shorter than 2 bytes would be nothing, so a small JSON body (status
            // 200) is sent in its place.
            if (reply.body.size() < 2) {
                reply = jsonReply({{"cut", "short"}});
            }
            auto body = std::make_shared<std::string>(std::move(reply.body));
            response.status = reply.status;
            // Declares the full length but writes only half of it. Returning false makes httplib
            // abandon the connection, and the linger set just before turns that close into a
            // reset. replyBytes is not recorded on this path.
            response.set_content_provider(
                body->size(), reply.contentType.c_str(),
                [body, localPort = request.local_port, remotePort = request.remote_port](
                    std::size_t /*offset*/, std::size_t /*length*/, httplib::DataSink& sink) {
                    sink.write(body->data(), body->size() / 2);
                    resetOnClose(localPort, remotePort);
                    return false;  // the server closes the connection, short of the body
                });
            return;
        }
        // Noted before it goes out, so that a client that has the answer finds it here.
        noteReplyBytes(entry.sequence, reply.body.size());
        response.status = reply.status;
        for (const auto& [name, value] : reply.headers) {
            response.set_header(name, value);
        }
        if (!reply.body.empty()) {
            response.set_content(reply.body, reply.contentType.c_str());
        }
    };
    // A regex matching every path, registered for each of the five methods, so every such request
    // reaches the one handler.
    const std::string any = R"(/.*)";
    server_->Get(any, handler);
    server_->Post(any, handler);
    server_->Put(any, handler);
    server_->Delete(any, handler);
    server_->Options(any, handler);

    // cpp-httplib listens with a backlog of 5: a burst of connections beyond it loses
    // SYNs, and their clients wait a second for the retransmission. The socket is
    // noted here and listened on again, with a deeper backlog, once bound.
    auto listenSocket = std::make_shared<socket_t>(INVALID_SOCKET);
    // Replaces the library's default socket options; the lambda also records the listening socket
    // for the backlog fix below.
    server_->set_socket_options([listenSocket](socket_t socket) {
        // Address reuse lets a restarted simulator take its port back from TIME_WAIT.
        // Port sharing (SO_REUSEPORT, which the library's defaults turn on) stays off: a
        // second simulator on a port in use must fail, not split the requests.
        int yes = 1;
        ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        *listenSocket = socket;
    });

    host_ = host;
    // For port 0, bind_to_any_port returns the port the system picked, or a value of 0 or less on
    // failure.
    if (port == 0) {
        port_ = server_->bind_to_any_port(host);
    } else {
        port_ = server_->bind_to_port(host, port) ? port : -1;
    }
    if (port_ <= 0) {
        // On failure the server is discarded and the port reset, so start() can be called again.
        server_.reset();
        port_ = 0;
        return false;
    }
    // A second listen() on an already listening socket changes only its backlog.
    if (*listenSocket != INVALID_SOCKET) {
        ::listen(*listenSocket, kListenBacklog);
    }
    auto listening = std::make_shared<std::atomic<bool>>(false);
    thread_ = std::thread([this, listening] {
        server_->listen_after_bind();
        // Set when the listen loop returns, so the wait below also ends if the server stops or
        // fails before is_running() is seen true.
        listening->store(true);
    });
    // stop() only takes effect once the server runs.
    while (!server_->is_running() && !listening->load()) {
        std::this_thread::yield();
    }
    return true;
}

// Can be called more than once and before start(). Setting stopping_ and notifying wakes requests
// waiting out a delay, and held requests see the flag on their next 20 ms poll.
void ZanthSim::stop() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    if (server_) {
        server_->stop();
        // Idle keep-alive connections would hold the server's threads until they time out.
        dropConnection(port_, 0);
    }
    if (thread_.joinable()) {
        thread_.join();
    }
    server_.reset();
}

std::string ZanthSim::baseUrl() const {
    return "http://" + host_ + ":" + std::to_string(port_);
}

// The change runs while mutex_ is held, so a request snapshots either the old config or the new
// one, never a mix.
void ZanthSim::updateConfig(const std::function<void(Config&)>& change) {
    const std::lock_guard lock(mutex_);
    change(config_);
}

Config ZanthSim::config() const {
    const std::lock_guard lock(mutex_);
    return config_;
}

// Keeps one fault per exact path string. A replaced fault moves to the end of the list, which
// matters for the first-match prefix search in takeFault.
void ZanthSim::setFault(const std::string& path, Fault fault) {
    const std::lock_guard lock(mutex_);
    faults_.erase(std::remove_if(faults_.begin(), faults_.end(),
                                 [&](const auto& item) { return item.first == path; }),
                  faults_.end());
    faults_.emplace_back(path, std::move(fault));
}

void ZanthSim::clearFaults() {
    const std::lock_guard lock(mutex_);
    faults_.clear();
}

// Routes are only appended: for a repeated method and exact path, defaultReply always takes the
// earliest.
void ZanthSim::addRoute(const std::string& method, const std::string& path, RouteHandler handler) {
    const std::lock_guard lock(mutex_);
    routes_.push_back(Route{method, path, std::move(handler)});
}

// Returns a copy, so the caller sees a snapshot that later requests do not change.
std::vector<JournalEntry> ZanthSim::journal() const {
    const std::lock_guard lock(mutex_);
    return journal_;
}

std::vector<JournalEntry> ZanthSim::requestsTo(const std::string& path) const {
    const std::lock_guard lock(mutex_);
    std::vector<JournalEntry> entries;
    std::copy_if(journal_.begin(), journal_.end(), std::back_inserter(entries),
                 [&](const JournalEntry& entry) { return entry.path == path; });
    return entries;
}

// The peak restarts from the number of beacons still in flight, so those are still counted.
// beaconReplies_ is kept, so a key seen before the clear is still replayed and counted as
// repeated.
void ZanthSim::clearJournal() {
    const std::lock_guard lock(mutex_);
    journal_.clear();
    countedBeacons_.clear();
    repeatedBeacons_ = 0;
    peakConcurrentBeacons_ = beaconsInFlight_;
}

std::vector<JournalEntry> ZanthSim::countedBeacons() const {
    const std::lock_guard lock(mutex_);
    return countedBeacons_;
}

std::size_t ZanthSim::repeatedBeacons() const {
    const std::lock_guard lock(mutex_);
    return repeatedBeacons_;
}

std::size_t ZanthSim::peakConcurrentBeacons() const {
    const std::lock_guard lock(mutex_);
    return peakConcurrentBeacons_;
}

// The in-flight count covers the whole beacon, fault delays and holds included; the peak is the
// highest count seen since the last clear.
Reply ZanthSim::serveBeacon(const JournalEntry& request, Delivery& delivery) {
    {
        const std::lock_guard lock(mutex_);
        peakConcurrentBeacons_ = std::max(peakConcurrentBeacons_, ++beaconsInFlight_);
    }
    Reply reply = serveBeaconCounted(request, delivery);
    const std::lock_guard lock(mutex_);
    --beaconsInFlight_;
    return reply;
}

// Outage replies and replayed replies skip faults and routes entirely, so these branches journal
// the request themselves.
Reply ZanthSim::serveBeaconCounted(const JournalEntry& request, Delivery& delivery) {
    const auto key = request.header(kIdempotencyKeyHeader);
    {
        const std::lock_guard lock(mutex_);
        const auto outage = config_.beaconOutage;
        if (outage) {
            const auto now = config_.clock();
            // The outage window is half-open, [first, second), measured by the config's clock.
            if (now >= outage->first && now < outage->second) {
                journal_.push_back(request);
                changed_.notify_all();
                json payload = payloadBase(config_);
                payload["code"] = 503;
                payload["message"] = "Beacon service unavailable.";
                return jsonReply({{"result", "failure"}, {"response", payload}}, 503);
            }
        }
        // A stored reply goes back as is, even if config or faults have changed since it was
        // stored.
        if (key) {
            if (const auto found = beaconReplies_.find(*key); found != beaconReplies_.end()) {
                ++repeatedBeacons_;
                journal_.push_back(request);
                changed_.notify_all();
                return found->second;
            }
        }
    }
    Reply reply = serve(request, delivery);
    // Parsed without exceptions; a malformed body comes back discarded, fails the is_object test
    // and is not counted.
    const json document = json::parse(reply.body, nullptr, false);
    const bool accepted = delivery == Delivery::whole && !reply.dropConnection && !reply.cutShort &&
                          reply.status == 200 && document.is_object() &&
                          document.contains("result") && document["result"] == "success";
    // Only a reply delivered whole with status 200 and result "success" is stored and counted.
    // After a failure, a retry with the same key is therefore handled afresh.
    if (accepted) {
        const std::lock_guard lock(mutex_);
        // Of two repeats that raced past the check above, only the first counts.
        if (!key || beaconReplies_.emplace(*key, reply).second) {
            countedBeacons_.push_back(request);
        } else {
            ++repeatedBeacons_;
        }
    }
    return reply;
}

void ZanthSim::noteReplyBytes(std::uint64_t sequence, std::size_t bytes) {
    const std::lock_guard lock(mutex_);
    // Searches from the newest entry, where the sequence usually is; if the journal was cleared
    // meanwhile, nothing is changed.
    for (auto entry = journal_.rbegin(); entry != journal_.rend(); ++entry) {
        if (entry->sequence == sequence) {
            entry->replyBytes = bytes;
            return;
        }
    }
}

// Returns true at once when the journal is already big enough, and false if the timeout passes
// first; each journal push wakes the wait.
bool ZanthSim::waitForJournalSize(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return journal_.size() >= count; });
}

std::optional<Fault> ZanthSim::takeFault(const std::string& path) {
    // Caller holds mutex_. Exact paths win over prefixes.
    auto found = std::find_if(faults_.begin(), faults_.end(),
                              [&](const auto& item) { return item.first == path; });
    if (found == faults_.end()) {
        found = std::find_if(faults_.begin(), faults_.end(),
                             [&](const auto& item) { return pathMatches(item.first, path); });
    }
    if (found == faults_.end()) {
        return std::nullopt;
    }
    // The copy keeps the count from before the decrement. Fault with times = 2: the first use
    // leaves 1, the second reaches 0 and erases it, and a third request finds no fault. A fault
    // without a count stays until replaced or cleared.
    Fault fault = found->second;
    if (found->second.times) {
        if (--*found->second.times <= 0) {
            faults_.erase(found);
        }
    }
    return fault;
}

Reply ZanthSim::serve(const JournalEntry& request, Delivery& delivery) {
    std::optional<Fault> fault;
    Config config;
    {
        std::unique_lock lock(mutex_);
        // Journaled before any fault applies, so dropped and delayed requests are recorded as
        // well.
        journal_.push_back(request);
        changed_.notify_all();
        fault = takeFault(request.path);
        if (fault && fault->delay.count() > 0) {
            // wait_for releases mutex_ while waiting, so other requests proceed; stop() cuts the
            // delay short.
            changed_.wait_for(lock, fault->delay, [&] { return stopping_; });
        }
        // The snapshot is taken after the delay, so config changes made during it apply to this
        // reply.
        config = config_;
    }
    if (fault && fault->heldUntil.valid()) {
        // Polled, so that stop() is not kept waiting by a release that never comes.
        while (fault->heldUntil.wait_for(std::chrono::milliseconds(20)) !=
               std::future_status::ready) {
            const std::lock_guard lock(mutex_);
            if (stopping_) {
                break;
            }
        }
    }
    if (!fault) {
        return defaultReply(request);
    }
    switch (fault->kind) {
        case Fault::Kind::none:
            return defaultReply(request);
        case Fault::Kind::dropConnection:
            delivery = Delivery::none;
            return Reply{};
        case Fault::Kind::resetMidReply:
            delivery = Delivery::cutShort;
            return defaultReply(request);
        case Fault::Kind::malformedJson:
            return Reply{200, R"({"result": "success", "response": {"checksum": )",
                         "application/json"};
        // fault->result becomes the envelope's result, and the payload carries the usual base
        // fields.
        case Fault::Kind::refusal: {
            json payload = payloadBase(config);
            if (fault->code) {
                payload["code"] = *fault->code;
            }
            if (fault->message) {
                payload["message"] = *fault->message;
            }
            return jsonReply({{"result", fault->result}, {"response", payload}});
        }
        case Fault::Kind::status: {
            if (fault->body) {
                return Reply{fault->status, *fault->body, "application/json"};
            }
            json payload = payloadBase(config);
            payload["code"] = fault->status;
            payload["message"] = "HTTP status " + std::to_string(fault->status);
            return jsonReply({{"result", "failure"}, {"response", payload}}, fault->status);
        }
        case Fault::Kind::emptyBody:
            return Reply{fault->status, std::string(), "application/json"};
        case Fault::Kind::padded:
            // The padding goes into the default reply's body, whether it comes from a route or the
            // built-in backend.
            return paddedReply(defaultReply(request), fault->paddingBytes);
        case Fault::Kind::redirect: {
            Reply reply{fault->status, std::string(), "text/plain"};
            reply.headers.emplace_back("Location", fault->location);
            return reply;
        }
        case Fault::Kind::wrongTypes: {
            Reply reply = defaultReply(request);
            json document = json::parse(reply.body, nullptr, false);
            // A default body that is not JSON is returned unpatched.
            if (document.is_discarded()) {
                return reply;
            }
            document.merge_patch(fault->patch);
            reply.body = document.dump();
            return reply;
        }
    }
    // Reached only for a kind value outside those listed above.
    return defaultReply(request);
}

// Looks for an exact method-and-path route first, then the first prefix route in insertion order.
// Method names must match exactly. The handler is copied and called outside the lock, so it may
// call back into the simulator.
Reply ZanthSim::defaultReply(const JournalEntry& request) {
    RouteHandler handler;
    Config config;
    {
        const std::lock_guard lock(mutex_);
        const auto exact = std::find_if(routes_.begin(), routes_.end(), [&](const Route& route) {
            return route.method == request.method && route.path == request.path;
        });
        const auto prefix =
            exact != routes_.end()
                ? exact
                : std::find_if(routes_.begin(), routes_.end(), [&](const Route& route) {
                      return route.method == request.method &&
                             pathMatches(route.path, request.path);
                  });
        if (prefix != routes_.end()) {
            handler = prefix->handler;
        }
        config = config_;
    }
    if (handler) {
        return handler(request);
    }
    return backendReply(request, config);
}

// client_source_ip reports the host the simulator bound to, not the client's address.
nlohmann::json ZanthSim::payloadBase(const Config& config) const {
    return json{{"checksum", config.checksum},
                {"version", config.version},
                {"hostname", config.hostname},
                {"client_source_ip", host_}};
}

Reply ZanthSim::backendReply(const JournalEntry& request, const Config& config) {
    const std::string& path = request.path;
    // Tracking answers any GET with 204 and an empty body, before the known-path and token checks.
    if (path == kTrackingPath) {
        if (request.method != "GET") {
            return jsonReply({{"error", "method not allowed"}}, 405);
        }
        return Reply{204, std::string(), "text/plain"};
    }
    const bool known = path == kRegistrationsPath || path == kRollPath || path == kBeaconsPath ||
                       path == kQueryPath || path == kFairplayLicensePath ||
                       path == kFairplayCertificatePath;
    if (!known) {
        return jsonReply({{"error", "not found"}, {"path", path}}, 404);
    }
    const bool wantsGet = path == kQueryPath;
    const bool fairplay = path == kFairplayLicensePath || path == kFairplayCertificatePath;
    // The query wants GET and the other JSON paths want POST; the FairPlay paths accept any
    // method.
    if (!fairplay && request.method != (wantsGet ? "GET" : "POST")) {
        return jsonReply({{"error", "method not allowed"}}, 405);
    }

    const auto refuse = [&](std::int64_t code, const std::string& message) {
        json payload = payloadBase(config);
        payload["code"] = code;
        payload["message"] = message;
        return jsonReply({{"result", "failure"}, {"response", payload}});
    };
    const auto succeed = [&](const json& payload) {
        return jsonReply({{"result", "success"}, {"response", payload}});
    };

    // The certificate is served before the token checks, so it needs no token.
    if (path == kFairplayCertificatePath) {
        return Reply{
            200,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<fairplay><cert>" +
                base64Encode(config.fairplayCertificate.data(), config.fairplayCertificate.size()) +
                "</cert></fairplay>\n",
            "text/xml"};
    }
    // With a required token set, a missing header compares as nullopt and is refused too.
    if (config.requiredAuthToken &&
        request.header("AuthorizationToken") != config.requiredAuthToken) {
        return refuse(4010, "Invalid authorization token.");
    }
    // Expiry applies even when no token is required: a token listed in tokenExpiry is refused once
    // the clock reaches its time.
    if (const auto token = request.header("AuthorizationToken")) {
        const auto expiry = config.tokenExpiry.find(*token);
        if (expiry != config.tokenExpiry.end() && config.clock() >= expiry->second) {
            return refuse(4011, "Authorization token expired.");
        }
    }
    if (path == kFairplayLicensePath) {
        return Reply{200,
                     "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<fairplay><ckc>" +
                         base64Encode(config.fairplayCkc.data(), config.fairplayCkc.size()) +
                         "</ckc></fairplay>\n",
                     "text/xml"};
    }

    const auto items = request.queryItems();
    const auto findChannel = [&](const std::string& name) -> const ChannelConfig* {
        const auto item = items.find(name);
        if (item == items.end()) {
            return nullptr;
        }
        const auto found = std::find_if(
            config.channels.begin(), config.channels.end(),
            [&](const ChannelConfig& channel) { return channel.mediaId == item->second; });
        return found == config.channels.end() ? nullptr : &*found;
    };
    // Programme n starts at guideOrigin plus n times the channel's programme length.
    const auto programmeStart = [&](const ChannelConfig& channel, std::int64_t index) {
        return config.guideOrigin + channel.programLength * index;
    };
    // Floor division makes instants before the origin negative. With an 1800 s programme, 2700 s
    // after the origin gives index 1 and 900 s before it gives -1; the length is raised to 1 s so
    // it never divides by zero.
    const auto programmeIndex = [&](const ChannelConfig& channel, Clock::time_point instant) {
        const auto since =
            std::chrono::duration_cast<std::chrono::seconds>(instant - config.guideOrigin).count();
        const auto length = std::max<std::int64_t>(1, channel.programLength.count());
        return static_cast<std::int64_t>(
            std::floor(static_cast<double>(since) / static_cast<double>(length)));
    };
    // Cycles through the configured entitlements with a non-negative modulo: index -1 with 3
    // entries picks entry 2. Returns null when none are configured.
    const auto entitlementsOf = [&](const ChannelConfig& channel, std::int64_t index) -> json {
        if (channel.programEntitlements.empty()) {
            return nullptr;
        }
        const auto count = static_cast<std::int64_t>(channel.programEntitlements.size());
        return channel
            .programEntitlements[static_cast<std::size_t>(((index % count) + count) % count)];
    };

    json payload = payloadBase(config);
    if (path == kRegistrationsPath) {
        return succeed(payload);
    }
    if (path == kBeaconsPath) {
        payload["interval"] = config.beaconInterval;
        return succeed(payload);
    }
    if (path == kRollPath) {
        const ChannelConfig* channel = findChannel("mediaId");
        if (channel == nullptr) {
            return refuse(4004, "Unknown mediaId.");
        }
        payload["live"] = channel->live;
        payload["beacon_interval"] = config.beaconInterval;
        payload["package_type"] = "hls";
        payload["drm_type"] = channel->drmType;
        // The default manifest path is relative, under "live/" or "vod/" by channel kind.
        payload["manifest_uri"] = channel->manifestPath.value_or(
            std::string(channel->live ? "live/" : "vod/") + channel->mediaId + "/master.m3u8");
        json cdns = json::array();
        auto cdnList = channel->cdns;
        // A channel without CDNs gets one named "sim" whose base URI points back at this
        // simulator's /cdn/sim.
        if (cdnList.empty()) {
            cdnList.push_back(CdnConfig{"sim", "http", std::nullopt, 1, 0});
        }
        for (const auto& cdn : cdnList) {
            cdns.push_back({{"name", cdn.name},
                            {"retrieval_type", cdn.retrievalType},
                            {"base_uri", cdn.baseUrl.value_or(baseUrl() + "/cdn/" + cdn.name)},
                            {"priority", cdn.priority},
                            {"threshold", cdn.threshold}});
        }
        payload["cdns"] = {{"cdn", cdns}};
        // The personal info pairs are sent as a JSON object, base64-encoded.
        if (channel->personalInfo) {
            json info = json::object();
            for (const auto& [name, value] : *channel->personalInfo) {
                info[name] = value;
            }
            payload["personal_info"] = base64Encode(info.dump());
        }
        if (channel->live) {
            // A live roll reports the programme airing now by the config clock, plus that
            // programme's entitlements.
            const auto index = programmeIndex(*channel, config.clock());
            payload["start_time"] = isoDate(programmeStart(*channel, index));
            payload["end_time"] = isoDate(programmeStart(*channel, index + 1));
            payload["live_dvr_duration"] = channel->liveDvrDuration;
            if (auto entitlements = entitlementsOf(*channel, index); !entitlements.is_null()) {
                payload["program_entitlements"] = entitlements;
            }
        } else {
            payload["duration"] = channel->duration;
            payload["bookmark"] = 0;
            if (channel->rollEntitlements) {
                payload["program_entitlements"] = *channel->rollEntitlements;
            }
        }
        return succeed(payload);
    }

    // Programme query: every programme that overlaps [startDate, endDate].
    const ChannelConfig* channel = findChannel("channelId");
    if (channel == nullptr) {
        return refuse(4004, "Unknown channelId.");
    }
    const auto start =
        items.count("startDate") != 0 ? parseBackendDate(items.at("startDate")) : std::nullopt;
    const auto end =
        items.count("endDate") != 0 ? parseBackendDate(items.at("endDate")) : std::nullopt;
    // Both dates must parse and the end must not precede the start.
    if (!start || !end || *end < *start) {
        return refuse(4000, "Invalid startDate or endDate.");
    }
    json medias = json::array();
    // Programmes before the origin are never listed, and at most 1000 are. With 1800 s programmes,
    // 2700 s to 5400 s after the origin gives indexes 1 to 3, because programme 3 starts exactly
    // at the inclusive end. An end before the origin leaves the list empty.
    const auto first = std::max<std::int64_t>(0, programmeIndex(*channel, *start));
    const auto last = std::min(programmeIndex(*channel, *end), first + 999);
    for (auto index = first; index <= last; ++index) {
        const auto begin = programmeStart(*channel, index);
        const auto finish = programmeStart(*channel, index + 1);
        // Ids are 1-based. Activation and deactivation are epoch seconds, while the other times
        // are backend date strings.
        json programme = {
            {"id", index + 1},
            {"name", channel->title + " #" + std::to_string(index + 1)},
            {"rating", 0},
            {"uid", channel->mediaId + "-" + std::to_string(index + 1)},
            {"creation_date", backendDate(config.guideOrigin)},
            {"activation_date", Clock::to_time_t(begin)},
            {"deactivation_date", Clock::to_time_t(finish)},
            {"expiration_date", backendDate(finish)},
            {"duration", static_cast<double>(channel->programLength.count())},
            {"live", true},
            {"channel_uid", channel->mediaId},
            {"start_time", backendDate(begin)},
            {"end_time", backendDate(finish)},
        };
        if (auto entitlements = entitlementsOf(*channel, index); !entitlements.is_null()) {
            programme["program_entitlements"] = entitlements;
        }
        medias.push_back(std::move(programme));
    }
    payload["medias"] = std::move(medias);
    return succeed(payload);
}

}  // namespace zanthsim
