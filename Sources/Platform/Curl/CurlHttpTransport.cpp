#include "Platform/Curl/CurlHttpTransport.h"

#include "Platform/Curl/CurlTlsResults.h"
#include "Platform/Curl/RedirectPolicy.h"
#include "Util/ORVLog.h"

#include <orlevo/ORVVersion.h>

#include <climits>
#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

namespace orlevo::detail {
// What every request of one transport object connects with.
struct CurlConnectionSettings {
    std::string caFile;
    std::string proxy;
    std::string userAgent;
    std::chrono::milliseconds connectTimeout{0};
};

namespace {

// The host's fields go to requests that do not set them; names compare case-blind.
void addExtraHeaders(HttpHeaders& headers, const HttpHeaders& extra) {
    const auto sameName = [](const std::string& a, const std::string& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
            return std::tolower(static_cast<unsigned char>(x)) ==
                   std::tolower(static_cast<unsigned char>(y));
        });
    };
    for (const auto& field : extra) {
        const bool present = std::any_of(headers.begin(), headers.end(), [&](const auto& own) {
            return sameName(own.first, field.first);
        });
        if (!present) {
            headers.push_back(field);
        }
    }
}

constexpr std::size_t kMaxResponseBytes = 64U * 1024U * 1024U;
constexpr std::size_t kMaxIdleEasyHandles = 16;

// Backend and media requests share one pool of connections; ad-tracking pings have a
// pool of their own (its own multi handle and thread), so a ping that hangs on a host
// never holds a connection that a beacon, a playlist or a segment waits for.
enum class Pool { general, tracking };

struct PoolLimits {
    // Connections kept open for reuse, across all hosts.
    long cachedConnections;
    // Connections open at once to one host (name and port), as browsers allow: further
    // requests wait for one of them instead of opening more than a server's workers
    // serve. A waiting request's time-out runs while it waits.
    long hostConnections;
};

constexpr PoolLimits limitsOf(Pool pool) {
    return pool == Pool::tracking ? PoolLimits{8, 4} : PoolLimits{32, 8};
}

// A ping is worth little once late, and each one waiting holds a place in its pool.
constexpr std::chrono::milliseconds kTrackingTimeout = std::chrono::seconds(10);

// Request ids are unique across pools, so one transport keys its requests by id alone.
std::atomic<std::uint64_t> gNextRequestId{1};
// The longest the transport thread sleeps when curl has no timer of its own; work
// and shutdown wake it at once.
constexpr int kIdleWaitMs = 24 * 60 * 60 * 1000;

void initCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

HttpTransportFailure::Kind failureKind(CURLcode code) {
    if (isTlsFailure(code)) {
        return HttpTransportFailure::Kind::tls;
    }
    switch (code) {
        case CURLE_OPERATION_TIMEDOUT:
            return HttpTransportFailure::Kind::timeout;
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_CONNECT:
        case CURLE_GOT_NOTHING:
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_PARTIAL_FILE:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM:
        case CURLE_SEND_FAIL_REWIND:
            return HttpTransportFailure::Kind::connection;
        default:
            return HttpTransportFailure::Kind::other;
    }
}

}  // namespace

// The process-wide curl multi handle and the thread that drives it. Everything
// below `mutex_` is touched by the transport thread only.
class CurlMultiEngine {
public:
    using Done = std::function<void(HttpOutcome)>;

    static std::shared_ptr<CurlMultiEngine> shared(Pool pool) {
        static std::mutex mutex;
        static std::weak_ptr<CurlMultiEngine> current[2];
        const std::lock_guard lock(mutex);
        auto& slot = current[pool == Pool::tracking ? 1 : 0];
        auto engine = slot.lock();
        if (!engine) {
            engine = std::make_shared<CurlMultiEngine>(limitsOf(pool));
            slot = engine;
        }
        return engine;
    }

    explicit CurlMultiEngine(PoolLimits limits) {
        initCurlOnce();
        multi_ = curl_multi_init();
        share_ = curl_share_init();
        curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
        curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        curl_multi_setopt(multi_, CURLMOPT_MAXCONNECTS, limits.cachedConnections);
        curl_multi_setopt(multi_, CURLMOPT_MAX_HOST_CONNECTIONS, limits.hostConnections);
        thread_ = std::thread([this] { run(); });
    }

    // Must not run on the transport thread: a decode step never owns a transport.
    ~CurlMultiEngine() {
        {
            const std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        curl_multi_wakeup(multi_);
        thread_.join();
        for (auto& [id, transfer] : transfers_) {
            curl_multi_remove_handle(multi_, transfer->easy);
            curl_easy_cleanup(transfer->easy);
            curl_slist_free_all(transfer->headerList);
        }
        for (CURL* easy : idle_) {
            curl_easy_cleanup(easy);
        }
        curl_multi_cleanup(multi_);
        curl_share_cleanup(share_);
    }

    CurlMultiEngine(const CurlMultiEngine&) = delete;
    CurlMultiEngine& operator=(const CurlMultiEngine&) = delete;

    /// `settings`: the transport's connection settings (CA file, proxy, user agent).
    std::uint64_t submit(HttpRequest request, Done done,
                         std::shared_ptr<const CurlConnectionSettings> settings) {
        const std::uint64_t id = gNextRequestId.fetch_add(1, std::memory_order_relaxed);
        {
            const std::lock_guard lock(mutex_);
            pending_.push_back(
                Pending{id, std::move(request), std::move(done), std::move(settings)});
        }
        curl_multi_wakeup(multi_);
        return id;
    }

    /// The transfer stops and its Done never runs, unless it is already running.
    void cancel(std::uint64_t id) {
        {
            const std::lock_guard lock(mutex_);
            cancels_.push_back(id);
        }
        curl_multi_wakeup(multi_);
    }

private:
    struct Pending {
        std::uint64_t id;
        HttpRequest request;
        Done done;
        std::shared_ptr<const CurlConnectionSettings> settings;
    };

    struct Transfer {
        std::uint64_t id = 0;
        // The request of the current hop; redirects replace it (RedirectPolicy).
        HttpRequest request;
        int redirects = 0;
        // The time-out covers every hop of the request.
        std::chrono::steady_clock::time_point deadline;
        CURL* easy = nullptr;
        curl_slist* headerList = nullptr;
        std::string body;
        // How much of `body` curl has read, and whether an answer began since it last
        // started reading it (see onSeekBody).
        std::size_t bodyRead = 0;
        bool answered = false;
        bool resendRefused = false;
        std::vector<std::uint8_t> received;
        bool tooLarge = false;
        char errorBuffer[CURL_ERROR_SIZE] = {};
        Done done;
        std::shared_ptr<const CurlConnectionSettings> settings;
    };

    static std::size_t onData(char* data, std::size_t size, std::size_t count, void* user) {
        auto* transfer = static_cast<Transfer*>(user);
        const std::size_t bytes = size * count;
        if (transfer->received.size() + bytes > kMaxResponseBytes) {
            transfer->tooLarge = true;
            return 0;  // curl aborts the transfer with CURLE_WRITE_ERROR
        }
        if (transfer->received.empty()) {
            // A body of announced length is held once, not grown by doubling (which
            // holds one and a half copies of a large body at its last step). Pages of
            // a reservation the server never fills are never touched.
            curl_off_t announced = -1;
            if (curl_easy_getinfo(transfer->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) ==
                    CURLE_OK &&
                announced > 0 && static_cast<std::uint64_t>(announced) <= kMaxResponseBytes) {
                transfer->received.reserve(static_cast<std::size_t>(announced));
            }
        }
        transfer->received.insert(transfer->received.end(), data, data + bytes);
        return bytes;
    }

    static std::size_t onHeader(char* /*data*/, std::size_t size, std::size_t count, void* user) {
        static_cast<Transfer*>(user)->answered = true;
        return size * count;
    }

    static std::size_t onReadBody(char* buffer, std::size_t size, std::size_t count, void* user) {
        auto* transfer = static_cast<Transfer*>(user);
        const std::size_t bytes =
            std::min(size * count, transfer->body.size() - transfer->bodyRead);
        std::memcpy(buffer, transfer->body.data() + transfer->bodyRead, bytes);
        transfer->bodyRead += bytes;
        return bytes;
    }

    // curl rewinds a POST body to send the request again - without asking anyone - on a
    // fresh connection when a kept-alive one turns out dead before any byte of the
    // answer. The server may have acted on that first copy, so the second one is
    // refused: the transfer fails instead. (Redirects are followed by a new hop of our
    // own, never by a rewind.)
    static int onSeekBody(void* user, curl_off_t offset, int origin) {
        auto* transfer = static_cast<Transfer*>(user);
        if (!transfer->answered || origin != SEEK_SET || offset < 0 ||
            static_cast<std::size_t>(offset) > transfer->body.size()) {
            transfer->resendRefused = !transfer->answered;
            return CURL_SEEKFUNC_FAIL;
        }
        transfer->bodyRead = static_cast<std::size_t>(offset);
        transfer->answered = false;
        return CURL_SEEKFUNC_OK;
    }

    void run() {
        while (true) {
            std::vector<Pending> pending;
            std::vector<std::uint64_t> cancels;
            {
                const std::lock_guard lock(mutex_);
                if (stopping_) {
                    return;
                }
                pending.swap(pending_);
                cancels.swap(cancels_);
            }
            for (auto& item : pending) {
                add(std::move(item));
            }
            for (const auto id : cancels) {
                drop(id);
            }
            int running = 0;
            curl_multi_perform(multi_, &running);
            int queued = 0;
            while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
                if (message->msg == CURLMSG_DONE) {
                    finish(message->easy_handle, message->data.result);
                }
            }
            curl_multi_poll(multi_, nullptr, 0, kIdleWaitMs, nullptr);
        }
    }

    void add(Pending item) {
        auto transfer = std::make_unique<Transfer>();
        transfer->id = item.id;
        transfer->done = std::move(item.done);
        transfer->settings = std::move(item.settings);
        if (auto problem = findRequestProblem(item.request)) {
            complete(*transfer, HttpTransportFailure{HttpTransportFailure::Kind::invalidRequest,
                                                     *problem, std::nullopt});
            return;
        }
        transfer->deadline = std::chrono::steady_clock::now() + item.request.timeout;
        transfer->request = std::move(item.request);
        begin(std::move(transfer));
    }

    // Puts the transfer's current hop on the wire.
    void begin(std::unique_ptr<Transfer> transfer) {
        CURL* easy = nullptr;
        if (!idle_.empty()) {
            easy = idle_.back();
            idle_.pop_back();
            curl_easy_reset(easy);
        } else {
            easy = curl_easy_init();
        }
        if (easy == nullptr) {
            complete(*transfer, HttpTransportFailure{HttpTransportFailure::Kind::other,
                                                     "cannot create a curl handle", std::nullopt});
            return;
        }
        transfer->easy = easy;
        transfer->bodyRead = 0;
        transfer->answered = false;
        transfer->resendRefused = false;
        transfer->received = std::vector<std::uint8_t>();
        transfer->tooLarge = false;
        transfer->errorBuffer[0] = '\0';
        const HttpRequest& request = transfer->request;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            transfer->deadline - std::chrono::steady_clock::now());

        curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
        curl_easy_setopt(easy, CURLOPT_PRIVATE, transfer.get());
        curl_easy_setopt(easy, CURLOPT_SHARE, share_);
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer->errorBuffer);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &CurlMultiEngine::onData);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, transfer.get());
        curl_easy_setopt(
            easy, CURLOPT_TIMEOUT_MS,
            static_cast<long>(std::max<long long>(1, static_cast<long long>(left.count()))));
        // Redirects are hops of our own (finish), checked against RedirectPolicy first:
        // curl would carry every custom header field to whatever host a server names.
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
        const CurlConnectionSettings& settings = *transfer->settings;
        if (!settings.caFile.empty()) {
            curl_easy_setopt(easy, CURLOPT_CAINFO, settings.caFile.c_str());
        }
        if (!settings.proxy.empty()) {
            curl_easy_setopt(easy, CURLOPT_PROXY, settings.proxy.c_str());
        }
        if (settings.connectTimeout.count() > 0) {
            curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                             static_cast<long>(settings.connectTimeout.count()));
        }
        curl_easy_setopt(easy, CURLOPT_TCP_KEEPALIVE, 1L);
        curl_easy_setopt(easy, CURLOPT_USERAGENT,
                         settings.userAgent.empty() ? "Orlevo/" ORLEVO_VERSION_STRING
                                                    : settings.userAgent.c_str());

        for (const auto& [name, value] : request.headers) {
            // "Name:" would make curl drop the field; "Name;" sends it empty.
            const std::string line = value.empty() ? name + ";" : name + ": " + value;
            transfer->headerList = curl_slist_append(transfer->headerList, line.c_str());
        }
        transfer->headerList = curl_slist_append(transfer->headerList, "Expect:");
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, transfer->headerList);

        switch (request.method) {
            case HttpMethod::get:
                curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
                break;
            case HttpMethod::head:
                curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
                break;
            case HttpMethod::post:
                // A POST is sent once (onSeekBody). An empty body is never rewound, so
                // such a request takes a connection of its own, which curl does not
                // repeat.
                transfer->body = request.body.value_or(std::string());
                curl_easy_setopt(easy, CURLOPT_POST, 1L);
                curl_easy_setopt(easy, CURLOPT_READFUNCTION, &CurlMultiEngine::onReadBody);
                curl_easy_setopt(easy, CURLOPT_READDATA, transfer.get());
                curl_easy_setopt(easy, CURLOPT_SEEKFUNCTION, &CurlMultiEngine::onSeekBody);
                curl_easy_setopt(easy, CURLOPT_SEEKDATA, transfer.get());
                curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &CurlMultiEngine::onHeader);
                curl_easy_setopt(easy, CURLOPT_HEADERDATA, transfer.get());
                curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                                 static_cast<curl_off_t>(transfer->body.size()));
                if (transfer->body.empty()) {
                    curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
                }
                break;
        }

        if (curl_multi_add_handle(multi_, easy) != CURLM_OK) {
            release(*transfer);
            complete(*transfer, HttpTransportFailure{HttpTransportFailure::Kind::other,
                                                     "cannot start the transfer", std::nullopt});
            return;
        }
        const auto id = transfer->id;
        transfers_.insert_or_assign(id, std::move(transfer));
    }

    void drop(std::uint64_t id) {
        const auto found = transfers_.find(id);
        if (found == transfers_.end()) {
            return;
        }
        curl_multi_remove_handle(multi_, found->second->easy);
        release(*found->second);
        transfers_.erase(found);
    }

    void finish(CURL* easy, CURLcode code) {
        Transfer* raw = nullptr;
        curl_easy_getinfo(easy, CURLINFO_PRIVATE, &raw);
        const auto found = raw != nullptr ? transfers_.find(raw->id) : transfers_.end();
        if (found == transfers_.end()) {
            curl_multi_remove_handle(multi_, easy);
            return;
        }
        auto transfer = std::move(found->second);
        transfers_.erase(found);

        long status = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        std::string location;
        std::string effectiveUrl;
        if (code == CURLE_OK) {
            char* text = nullptr;
            if (isFollowedRedirect(status) &&
                curl_easy_getinfo(easy, CURLINFO_REDIRECT_URL, &text) == CURLE_OK &&
                text != nullptr) {
                location = text;
            }
            text = nullptr;
            if (curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &text) == CURLE_OK &&
                text != nullptr) {
                effectiveUrl = text;
            }
        }
        curl_multi_remove_handle(multi_, easy);
        release(*transfer);

        if (!location.empty()) {
            follow(std::move(transfer), status, location);
            return;
        }
        if (code == CURLE_OK) {
            complete(*transfer,
                     HttpResponse{status, std::move(transfer->received), std::move(effectiveUrl)});
            return;
        }
        HttpTransportFailure failure;
        failure.kind = failureKind(code);
        failure.curlCode = static_cast<int>(code);
        failure.description =
            transfer->tooLarge ? std::string("response body too large")
            : transfer->resendRefused
                ? std::string(
                      "the connection closed before the answer (the request is not "
                      "sent twice)")
            : transfer->errorBuffer[0] != '\0' ? std::string(transfer->errorBuffer)
                                               : std::string(curl_easy_strerror(code));
        if (status > 0) {
            failure.statusCode = status;
        }
        complete(*transfer, std::move(failure));
    }

    // The next hop of a redirect, or the redirect answer as a failure when the policy
    // refuses it (the caller sees the 3xx status with the reason).
    void follow(std::unique_ptr<Transfer> transfer, long status, const std::string& location) {
        const auto decision =
            decideRedirect(transfer->request.kind, transfer->request.url, location);
        std::optional<std::string> refusal = decision.refusal;
        if (!refusal && transfer->redirects >= kMaxRedirects) {
            refusal = "more than " + std::to_string(kMaxRedirects) + " redirects";
        }
        if (!refusal && std::chrono::steady_clock::now() >= transfer->deadline) {
            complete(*transfer, HttpTransportFailure{HttpTransportFailure::Kind::timeout,
                                                     "timed out following redirects", status});
            return;
        }
        if (refusal) {
            ORV_LOG_W("Redirect not followed ({}): {} -> {}", *refusal, transfer->request.url,
                      location);
            complete(*transfer, HttpTransportFailure{HttpTransportFailure::Kind::other,
                                                     *refusal + " refused", status});
            return;
        }
        transfer->request =
            redirectedRequest(transfer->request, status, location, decision.crossOrigin);
        ++transfer->redirects;
        begin(std::move(transfer));
    }

    // Returns the easy handle to the pool (connections stay in the multi handle).
    void release(Transfer& transfer) {
        if (transfer.easy != nullptr) {
            if (idle_.size() < kMaxIdleEasyHandles) {
                idle_.push_back(transfer.easy);
            } else {
                curl_easy_cleanup(transfer.easy);
            }
            transfer.easy = nullptr;
        }
        curl_slist_free_all(transfer.headerList);
        transfer.headerList = nullptr;
    }

    static void complete(Transfer& transfer, HttpOutcome outcome) {
        if (transfer.done) {
            transfer.done(std::move(outcome));
        }
    }

    CURLM* multi_ = nullptr;
    CURLSH* share_ = nullptr;

    std::mutex mutex_;
    bool stopping_ = false;
    std::vector<Pending> pending_;
    std::vector<std::uint64_t> cancels_;

    std::unordered_map<std::uint64_t, std::unique_ptr<Transfer>> transfers_;
    std::vector<CURL*> idle_;
    std::thread thread_;
};

// One request's callbacks, from start() until they are destroyed. The transport
// thread and the main loop reach them through this slot, never by owning them
// outright, so cancel() and shutdown() can release what they capture at once: a task
// left queued on a loop that never runs again then holds nothing that holds the loop.
//
// The transport thread never destroys them: what they capture (often their owner's
// last reference, whose destructor expects the owner's loop) ends on the main loop,
// or on the thread that releases the request.
struct RequestSlot {
    std::mutex mutex;
    std::condition_variable decodeEnded;
    HttpTransport::OnFinished onFinished;  // until the exchange ends
    HttpTransport::MainTask task;          // from then until the main loop runs it
    // The decode step once it has run, kept to be destroyed off the transport thread.
    HttpTransport::OnFinished spent;
    bool released = false;
    // Set while the transport thread holds the callbacks to decode the reply.
    std::optional<std::thread::id> decodingOn;

    /// Drops the callbacks; they are destroyed on the calling thread, outside the lock.
    /// A decode already running on the transport thread is waited for: it hands its
    /// callbacks back here, so that once this returns nothing of them is alive anywhere.
    void release() {
        HttpTransport::OnFinished finished;
        HttpTransport::MainTask pending;
        HttpTransport::OnFinished used;
        {
            std::unique_lock lock(mutex);
            released = true;
            decodeEnded.wait(
                lock, [&] { return !decodingOn || *decodingOn == std::this_thread::get_id(); });
            finished.swap(onFinished);
            pending.swap(task);
            used.swap(spent);
        }
    }

    /// Hands the main loop the task to run and the spent decode step to destroy.
    void takeForLoop(HttpTransport::MainTask& run, HttpTransport::OnFinished& used) {
        const std::lock_guard lock(mutex);
        run.swap(task);
        used.swap(spent);
    }
};

// Marks a slot as being decoded for the life of the transport thread's handling; declared
// first, it ends last, after the handling's own copies of the callbacks and the loop.
class DecodingMark {
public:
    explicit DecodingMark(RequestSlot& slot) : slot_(slot) {
        const std::lock_guard lock(slot_.mutex);
        slot_.decodingOn = std::this_thread::get_id();
    }
    ~DecodingMark() {
        {
            const std::lock_guard lock(slot_.mutex);
            slot_.decodingOn.reset();
        }
        slot_.decodeEnded.notify_all();
    }
    DecodingMark(const DecodingMark&) = delete;
    DecodingMark& operator=(const DecodingMark&) = delete;

private:
    RequestSlot& slot_;
};

// What the transport object shares with its requests' callbacks, so that they
// can outlive it safely.
struct CurlHttpTransport::State {
    struct Request {
        std::shared_ptr<RequestSlot> slot;
        // Weak: the state may end on a transport thread, which must never end an engine.
        std::weak_ptr<CurlMultiEngine> engine;
    };
    std::mutex mutex;
    bool shutDown = false;
    // Every request whose main-loop task has not run yet, by id.
    std::unordered_map<std::uint64_t, Request> requests;
};

namespace {

void forgetRequest(const std::weak_ptr<CurlHttpTransport::State>& state, std::uint64_t id) {
    if (const auto shared = state.lock()) {
        const std::lock_guard lock(shared->mutex);
        shared->requests.erase(id);
    }
}

class CurlRequestHandle final : public HttpRequestHandle {
public:
    CurlRequestHandle(std::weak_ptr<CurlMultiEngine> engine,
                      std::weak_ptr<CurlHttpTransport::State> state, std::uint64_t id,
                      std::shared_ptr<RequestSlot> slot)
        : engine_(std::move(engine)), state_(std::move(state)), id_(id), slot_(std::move(slot)) {}

    void cancel() override {
        slot_->release();
        forgetRequest(state_, id_);
        if (auto engine = engine_.lock()) {
            engine->cancel(id_);
        }
    }

private:
    std::weak_ptr<CurlMultiEngine> engine_;
    std::weak_ptr<CurlHttpTransport::State> state_;
    std::uint64_t id_;
    std::shared_ptr<RequestSlot> slot_;
};

}  // namespace

CurlHttpTransport::CurlHttpTransport(std::shared_ptr<Scheduler> scheduler)
    : CurlHttpTransport(std::move(scheduler), Options{}) {}

CurlHttpTransport::CurlHttpTransport(std::shared_ptr<Scheduler> scheduler, Options options)
    : scheduler_(std::move(scheduler)),
      options_(options),
      settings_(std::make_shared<const CurlConnectionSettings>(
          CurlConnectionSettings{options.caFile ? options.caFile->string() : std::string(),
                                 options.proxy, options.userAgent, options.connectTimeout})),
      engine_(CurlMultiEngine::shared(Pool::general)),
      state_(std::make_shared<State>()) {}

CurlHttpTransport::~CurlHttpTransport() {
    shutdown();
}

void CurlHttpTransport::shutdown() {
    std::unordered_map<std::uint64_t, State::Request> requests;
    {
        const std::lock_guard lock(state_->mutex);
        state_->shutDown = true;
        requests.swap(state_->requests);
    }
    for (const auto& [id, request] : requests) {
        request.slot->release();
        if (const auto engine = request.engine.lock()) {
            engine->cancel(id);
        }
    }
}

std::shared_ptr<HttpRequestHandle> CurlHttpTransport::start(HttpRequest request,
                                                            OnFinished onFinished) {
    if (options_.timeoutOverride) {
        request.timeout = *options_.timeoutOverride;
    }
    if (options_.timeoutCap.count() > 0) {
        request.timeout = std::min(request.timeout, options_.timeoutCap);
    }
    const bool tracking = request.kind == HttpRequestKind::tracking;
    if (!tracking) {
        addExtraHeaders(request.headers, options_.extraHeaders);
    }
    if (tracking) {
        request.timeout = std::min(request.timeout, kTrackingTimeout);
    }
    auto slot = std::make_shared<RequestSlot>();
    slot->onFinished = std::move(onFinished);
    auto id = std::make_shared<std::atomic<std::uint64_t>>(0);
    // Runs on the transport thread. It holds the loop weakly: a request in flight
    // does not keep alive a loop that nobody else holds. It destroys nothing of the
    // request's callbacks: they go back to the slot, for the loop (or whoever releases
    // the request) to run and destroy.
    auto done = [scheduler = std::weak_ptr<Scheduler>(scheduler_),
                 state = std::weak_ptr<State>(state_), slot, id](HttpOutcome outcome) {
        const DecodingMark decoding(*slot);
        OnFinished finished;
        {
            const std::lock_guard lock(slot->mutex);
            finished.swap(slot->onFinished);
        }
        MainTask task = finished ? finished(std::move(outcome)) : MainTask();
        const auto loop = scheduler.lock();
        bool post = false;
        {
            const std::lock_guard lock(slot->mutex);
            slot->spent = std::move(finished);
            slot->task = std::move(task);
            post = loop && !slot->released;
        }
        // Without a loop, the request stays registered with what it holds, until the
        // transport's shutdown releases it on its own thread.
        if (post) {
            loop->postToMain([state, slot, id] {
                MainTask run;
                OnFinished used;
                slot->takeForLoop(run, used);
                forgetRequest(state, id->load());
                if (run) {
                    run();
                }
            });
        }
    };

    std::uint64_t assigned = 0;
    std::shared_ptr<CurlMultiEngine> engine;
    {
        // Registered before the engine can finish it, so finish always finds its id.
        const std::lock_guard lock(state_->mutex);
        if (state_->shutDown) {
            slot->release();
            return std::make_shared<CurlRequestHandle>(engine_, state_, 0, slot);
        }
        if (tracking && !trackingEngine_) {
            trackingEngine_ = CurlMultiEngine::shared(Pool::tracking);
        }
        engine = tracking ? trackingEngine_ : engine_;
        assigned = engine->submit(std::move(request), std::move(done), settings_);
        id->store(assigned);
        state_->requests.emplace(assigned, State::Request{slot, engine});
    }
    return std::make_shared<CurlRequestHandle>(engine, state_, assigned, slot);
}

}  // namespace orlevo::detail
