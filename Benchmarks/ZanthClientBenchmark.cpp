// The session client's hot paths beside their floors.
//
// ZanthClientLoad: what a backend load asks of the client (registration, roll, programme
// query) against zanth-sim, beside BareCurlLoad, the same three requests by bare libcurl
// multi on one reused connection. The "connections" counter is the number of TCP
// connections zanth-sim saw for the client's requests (1: a session stays on one).
//
// DecodeQueryReply: a 500-programme query reply with entitlements decoded into
// ORVZanthResponse, beside HandDecodeQueryReply: nlohmann/json parse of the same bytes
// and typed extraction written by hand, without the strict reader's checks.
#include "Client/ORVZanthClient.h"
#include "Platform/Asio/AsioScheduler.h"
#include "Platform/Curl/CurlHttpTransport.h"
#include "Platform/InMemoryKeyValueStore.h"
#include "Util/ORVDevice.h"
#include "Util/ORVUtil.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <nlohmann/json.hpp>

#include <ZanthSim.h>
#include <algorithm>
#include <memory>
#include <set>
#include <string>

using namespace orlevo;

namespace {

// With --benchmark_repetitions: the fastest repetition, the figure least disturbed by
// other work on a shared machine.
double minimum(const std::vector<double>& values) {
    // Returns 0.0 when there are no repetition values to reduce; otherwise the smallest
    // per-repetition figure.
    return values.empty() ? 0.0 : *std::min_element(values.begin(), values.end());
}

using namespace std::chrono_literals;

// Starts the simulator once, on the first call, and keeps it until the process ends, so every
// benchmark shares one server, one base URL and one journal. Its guide origin is midnight of the
// same day that kQueryStart names.
zanthsim::ZanthSim& simulator() {
    static zanthsim::ZanthSim* sim = [] {
        auto config = zanthsim::Config::demo();
        config.guideOrigin = *orlevo::detail::toDateFromUTCDateString("2024-03-01 00:00:00");
        auto* started = new zanthsim::ZanthSim(std::move(config));
        started->start();
        return started;
    }();
    return *sim;
}

const auto kQueryStart = *orlevo::detail::toDateFromUTCDateString("2024-03-01 18:00:00");

// Counts distinct client ports in the journal: each TCP connection has its own port, so three
// requests on one kept-alive connection give 1 and three fresh connections give 3.
std::size_t connectionsSeen() {
    std::set<int> ports;
    for (const auto& entry : simulator().journal()) {
        ports.insert(entry.remotePort);
    }
    return ports.size();
}

// Each load builds a fresh client over the shared transport and scheduler, then chains
// registration, roll and programme query, so each request starts only after the one before it has
// answered.
void ZanthClientLoad(benchmark::State& state) {
    auto scheduler = std::make_shared<orlevo::detail::AsioScheduler>();
    auto transport = std::make_shared<orlevo::detail::CurlHttpTransport>(scheduler);
    const ORVBackendConfiguration backend(simulator().baseUrl(), "token", "account", "owner");
    const ORVSourceConfiguration source("demo-live", true, std::string("app"), std::nullopt,
                                        std::nullopt, std::nullopt, std::nullopt);
    const auto load = [&] {
        // A fresh store: every load registers, and no pending beacon precedes the roll.
        auto client =
            ORVZanthClient::create(backend, transport, scheduler,
                                   std::make_shared<orlevo::detail::InMemoryKeyValueStore>());
        int succeeded = 0;
        int finished = 0;
        // Tallies completions apart from successes, so a failed request still counts towards the
        // stopping condition while making the load report false.
        const auto count = [&](const ORVZanthClient::ZanthResult& result) {
            succeeded += result.ok() ? 1 : 0;
            ++finished;
        };
        client->registration(source, [&](ORVZanthClient::ZanthResult result) {
            count(result);
            client->roll([&](ORVZanthClient::ZanthResult rolled) {
                count(rolled);
                client->programQuery(kQueryStart, kQueryStart + 1h, count);
            });
        });
        // Pumps the scheduler until all three callbacks have run or ten seconds pass; on a
        // timeout, succeeded stays below three and the load reports false.
        scheduler->runUntil([&] { return finished == 3; }, 10s);
        return succeeded == 3;
    };
    // The untimed warm-up load must succeed, or the figures would time failures.
    if (!load()) {
        state.SkipWithError("warm-up load failed");
        return;
    }
    // Clears the journal so the connections counter only sees requests made after the warm-up.
    simulator().clearJournal();
    for (auto _ : state) {
        benchmark::DoNotOptimize(load());
    }
    state.counters["connections"] = static_cast<double>(connectionsSeen());
}
BENCHMARK(ZanthClientLoad)->UseRealTime()->ComputeStatistics("min", minimum);

// libcurl write callback: appends each chunk to the string given through CURLOPT_WRITEDATA.
// Returning the full byte count tells libcurl the data was taken; any other value aborts the
// transfer.
std::size_t collect(char* data, std::size_t size, std::size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

// One easy handle serves all three requests in every iteration, so libcurl can keep its
// connection; the multi handle drives each transfer the way an event loop would.
void BareCurlLoad(benchmark::State& state) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    CURLM* multi = curl_multi_init();
    CURL* easy = curl_easy_init();
    std::string received;
    const std::string base = simulator().baseUrl();
    const std::string registration =
        base + "/v1/client/registrations?ownerUid=owner&accountId=account";
    const std::string roll = base +
                             "/v1/client/roll?ownerUid=owner&mediaId=demo-live&sessionId="
                             "9F1C2B7E-0D4A-4C1E-9B0E-3F2A1D5C6E7F&accountId=account";
    const std::string query = base +
                              "/v1/client/query?ownerUid=owner&channelId=demo-live&startDate="
                              "2024-03-01%2018:00:00&endDate=2024-03-01%2019:00:00&pbr=true"
                              "&programs=true&partialPrograms=true&externalRecordings=false";
    const std::string rollBody = R"({"roll":{"rightsMode":"LIVE","inhome":"yes"}})";
    const std::string profile = "DeviceProfile: " + ORVDevice::deviceProfile();
    curl_slist* headers = nullptr;
    headers = curl_slist_append(headers, profile.c_str());
    headers = curl_slist_append(headers, "ZanthQTR: DCV4.1.7_TQ_Xy.l.l_Er");
    headers = curl_slist_append(headers, "AuthorizationToken: token");
    headers = curl_slist_append(headers, "ApplicationToken: app");
    // An empty "Expect:" header stops libcurl from sending its default Expect: 100-continue on
    // POST requests.
    headers = curl_slist_append(headers, "Expect:");
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &collect);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &received);
    // Keeps libcurl from using signals, which it would otherwise use for timeouts.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    // Adds the handle, drives it until no transfer is running, reads the result, then removes the
    // handle so the next call can add it again. CURLOPT_POSTFIELDS does not copy, so each body
    // must outlive its transfer; all of them live for the whole function.
    const auto send = [&](const std::string& url, const std::string* body) {
        received.clear();
        curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
        if (body != nullptr) {
            curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body->c_str());
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE, static_cast<long>(body->size()));
        } else {
            // Switches the reused handle back to GET after the roll's POST; without this the query
            // would inherit the previous request's POST setup.
            curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
        }
        curl_multi_add_handle(multi, easy);
        int running = 1;
        while (running > 0) {
            curl_multi_perform(multi, &running);
            if (running > 0) {
                // Waits up to one second for socket activity instead of spinning on
                // curl_multi_perform.
                curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
            }
        }
        int queued = 0;
        bool ok = false;
        // Drains every queued message; with one handle there is at most one DONE message, and ok
        // reflects the last message read.
        while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
            ok = message->msg == CURLMSG_DONE && message->data.result == CURLE_OK;
        }
        curl_multi_remove_handle(multi, easy);
        // A completed transfer with an empty body also counts as a failure.
        return ok && !received.empty();
    };
    const std::string lineFeed = "\n";
    const auto load = [&] {
        // && stops at the first failed request, so a failed registration skips roll and query.
        return send(registration, &lineFeed) && send(roll, &rollBody) && send(query, nullptr);
    };
    if (!load()) {
        state.SkipWithError("warm-up load failed");
    } else {
        for (auto _ : state) {
            benchmark::DoNotOptimize(load());
        }
    }
    // The easy handle was already removed from the multi handle in send; the header list is freed
    // only after the easy handle that points at it is gone.
    curl_easy_cleanup(easy);
    curl_slist_free_all(headers);
    curl_multi_cleanup(multi);
}
BENCHMARK(BareCurlLoad)->UseRealTime()->ComputeStatistics("min", minimum);

// A query reply of 500 half-hour programmes, each with an entitlements object.
const std::string& queryReply() {
    // Built once on the first call. Programme i starts 30·i minutes after midnight and lasts 30
    // minutes, so programme 3 runs from 01:30 to 02:00 with uid "demo-live-4". Its "ap"
    // entitlement is true for even i only.
    static const std::string text = [] {
        nlohmann::json medias = nlohmann::json::array();
        const auto origin = *orlevo::detail::toDateFromUTCDateString("2024-03-01 00:00:00");
        for (int i = 0; i < 500; ++i) {
            const auto start = origin + std::chrono::minutes(30 * i);
            medias.push_back({
                {"id", i + 1},
                {"name", "Programme #" + std::to_string(i + 1)},
                {"rating", 12},
                {"uid", "demo-live-" + std::to_string(i + 1)},
                {"creation_date", "2024-02-01 00:00:00"},
                {"activation_date", 1709251200 + 1800 * i},
                {"deactivation_date", 1709253000 + 1800 * i},
                {"expiration_date", orlevo::detail::toUTCDateString(start + 30min)},
                {"duration", 1800.0},
                {"live", true},
                {"channel_uid", "demo-live"},
                {"start_time", orlevo::detail::toUTCDateString(start)},
                {"end_time", orlevo::detail::toUTCDateString(start + 30min)},
                {"program_entitlements",
                 {{"ap", i % 2 == 0},
                  {"fw", false},
                  {"rw", false},
                  {"ts", true},
                  {"max_bitrate", 8000000},
                  {"min_bitrate", 0},
                  {"restart_window", 7200},
                  {"playcount", 3},
                  {"cipher_spec", "cbcs"},
                  {"wv_security_level", 1}}},
            });
        }
        nlohmann::json document = {{"result", "success"},
                                   {"response",
                                    {{"checksum", "zanth-sim"},
                                     {"version", "1.0"},
                                     {"hostname", "zanth-sim"},
                                     {"client_source_ip", "127.0.0.1"},
                                     {"medias", std::move(medias)}}}};
        // Serialised compactly, with no indentation; these exact bytes feed both decode benchmarks
        // and the bytes-processed figure.
        return document.dump();
    }();
    return text;
}

// Decodes the same text on every iteration. The checks run inside the timed loop, so their cost is
// part of the figure.
void DecodeQueryReply(benchmark::State& state) {
    const std::string& text = queryReply();
    for (auto _ : state) {
        auto decoded = ORVZanthResponse::decode(text);
        // programs is an optional, dereferenced here; a failed decode or a count other than 500
        // stops the run with an error instead of timing a failure.
        if (!decoded.ok() || decoded.value().response.programs->size() != 500) {
            state.SkipWithError("decoding failed");
            break;
        }
        benchmark::DoNotOptimize(decoded);
    }
    // Bytes processed equals the iteration count times the reply size, so the report also gives
    // decode throughput.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(DecodeQueryReply)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", minimum);

// Sets the optional only when the key is present and not null, so a field that is absent or null
// stays empty. get<T> throws when the value's JSON kind does not convert to T.
template <typename T>
void take(const nlohmann::json& object, const char* key, std::optional<T>& field) {
    const auto found = object.find(key);
    if (found != object.end() && !found->is_null()) {
        field = found->get<T>();
    }
}

// A single table pairs each JSON key with its entitlements field. Self is a template parameter so
// the same list serves any visitor; handDecode passes one that calls take for each pair.
template <typename Self, typename Visitor>
void forEachEntitlement(Self& e, Visitor&& visit) {
    visit("activation", e.activation);
    visit("ap", e.ap);
    visit("amc_debug_log_enabled", e.amcDebugLogEnabled);
    visit("analytics_enabled", e.analyticsEnabled);
    visit("an", e.an);
    visit("cx", e.cx);
    visit("check_subscriber", e.checkSubscriber);
    visit("cipher_spec", e.cipherSpec);
    visit("dt", e.dt);
    visit("dl", e.dl);
    visit("expires", e.expires);
    visit("fw", e.fw);
    visit("fh", e.fh);
    visit("av", e.av);
    visit("fp_hdcp", e.fpHdcp);
    visit("hi", e.hi);
    visit("ih", e.ih);
    visit("io", e.io);
    visit("jb", e.jb);
    visit("max_ads", e.maxAds);
    visit("max_bitrate", e.maxBitrate);
    visit("max_file_size", e.maxFileSize);
    visit("max_jailbroken_bitrate", e.maxJailbrokenBitrate);
    visit("max_play_position", e.maxPlayPosition);
    visit("max_rating", e.maxRating);
    visit("min_bitrate", e.minBitrate);
    visit("min_play_position", e.minPlayPosition);
    visit("oh", e.oh);
    visit("pb", e.pb);
    visit("persistent_playback_dur", e.persistentPlaybackDur);
    visit("persistent_storage_dur", e.persistentStorageDur);
    visit("ph", e.ph);
    visit("playcount", e.playCount);
    visit("pr_analog_video_opl", e.prAnalogVideoOpl);
    visit("pr_compressed_digital_audio_opl", e.prCompressedDigitalAudioOpl);
    visit("pr_compressed_digital_video_opl", e.prCompressedDigitalVideoOpl);
    visit("pr_uncompressed_digital_audio_opl", e.prUncompressedDigitalAudioOpl);
    visit("pr_uncompressed_digital_video_opl", e.prUncompressedDigitalVideoOpl);
    visit("recorded", e.recorded);
    visit("rn", e.rn);
    visit("restart_window", e.restartWindow);
    visit("rb", e.rb);
    visit("rw", e.rw);
    visit("sf", e.sf);
    visit("sr", e.sr);
    visit("session_shift_enabled", e.sessionShiftEnabled);
    visit("sb", e.sb);
    visit("tb", e.tb);
    visit("th", e.th);
    visit("ts", e.ts);
    visit("wf", e.wf);
    visit("wv_allow_unverified_platform", e.wvAllowUnverifiedPlatform);
    visit("wv_can_play", e.wvCanPlay);
    visit("wv_cgms", e.wvCgms);
    visit("wv_disable_analog_output", e.wvDisableAnalogOutput);
    visit("wv_hdcp", e.wvHdcp);
    visit("wv_sd_only_for_l3", e.wvSDOnlyForL3);
    visit("wv_security_level", e.wvSecurityLevel);
    visit("session_count_enabled", e.sessionCountEnabled);
}

// The floor: the same bytes parsed by nlohmann/json and copied into the same typed
// value by hand, trusting every kind.
ORVZanthResponse handDecode(const std::string& text) {
    // The third argument turns off parse exceptions: malformed text yields a discarded value
    // instead of throwing, and the at() calls below then throw.
    const auto document = nlohmann::json::parse(text, nullptr, false);
    ORVZanthResponse response;
    response.result = document.at("result").get<std::string>();
    const auto& payload = document.at("response");
    auto& data = response.response;
    data.checksum = payload.at("checksum").get<std::string>();
    data.version = payload.at("version").get<std::string>();
    take(payload, "hostname", data.hostname);
    take(payload, "client_source_ip", data.clientSourceIP);
    std::vector<ORVProgram> programs;
    const auto& medias = payload.at("medias");
    programs.reserve(medias.size());
    for (const auto& entry : medias) {
        ORVProgram program;
        // Required fields use at(), which throws when the key is missing, and get<T>, which throws
        // on a kind mismatch. There are no range or format checks beyond these.
        program.setId(entry.at("id").get<std::uint64_t>());
        program.setName(entry.at("name").get<std::string>());
        program.setRating(entry.at("rating").get<std::int64_t>());
        program.setUid(entry.at("uid").get<std::string>());
        program.setCreationDate(entry.at("creation_date").get<std::string>());
        program.setActivationDate(entry.at("activation_date").get<std::int64_t>());
        program.setDeactivationDate(entry.at("deactivation_date").get<std::int64_t>());
        program.setExpirationDate(entry.at("expiration_date").get<std::string>());
        program.setDuration(entry.at("duration").get<double>());
        program.setIsLive(entry.at("live").get<bool>());
        program.setMediaId(entry.at("channel_uid").get<std::string>());
        program.setStartTime(entry.at("start_time").get<std::string>());
        program.setEndTime(entry.at("end_time").get<std::string>());
        // Entitlements are decoded only when the key is present; each of their fields goes through
        // take, so absent ones stay empty.
        if (const auto found = entry.find("program_entitlements"); found != entry.end()) {
            ORVProgramEntitlements entitlements;
            forEachEntitlement(entitlements,
                               [&](const char* key, auto& field) { take(*found, key, field); });
            program.setProgramEntitlements(std::move(entitlements));
        }
        programs.push_back(std::move(program));
    }
    data.programs = std::move(programs);
    return response;
}

// Unlike DecodeQueryReply, no result check runs inside the loop; a malformed reply would surface
// as an exception from handDecode.
void HandDecodeQueryReply(benchmark::State& state) {
    const std::string& text = queryReply();
    for (auto _ : state) {
        auto decoded = handDecode(text);
        benchmark::DoNotOptimize(decoded);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(HandDecodeQueryReply)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", minimum);

}  // namespace
