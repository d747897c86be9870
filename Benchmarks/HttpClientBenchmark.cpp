// A request through ORVClient on a warm connection to zanth-sim, beside the floor:
// bare libcurl multi sending the same request on one reused connection.
#include "Client/ORVClient.h"
#include "Platform/Asio/AsioScheduler.h"
#include "Platform/Curl/CurlHttpTransport.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <ZanthSim.h>
#include <algorithm>
#include <memory>
#include <string>

using namespace orlevo;

namespace {

// With --benchmark_repetitions: the fastest repetition, the figure least disturbed by
// other work on a shared machine.
double minimum(const std::vector<double>& values) {
    return values.empty() ? 0.0 : *std::min_element(values.begin(), values.end());
}

using orlevo::detail::HttpMethod;

// Built on first call and started before it is returned; function-local static initialisation runs
// once even if benchmarks race to it. The simulator is created with new and never deleted, so it
// stays up for every benchmark in the run.
zanthsim::ZanthSim& simulator() {
    static zanthsim::ZanthSim* sim = [] {
        auto* started = new zanthsim::ZanthSim();
        started->start();
        return started;
    }();
    return *sim;
}

// Joins the same base, beacons path and query text that BeaconEndpoint returns, so the bare
// libcurl floor addresses the same URL as the ORVClient benchmark.
std::string beaconUrl() {
    return simulator().baseUrl() + zanthsim::kBeaconsPath +
           "?ownerUid=owner&mediaId=demo-live&sessionId=S&accountId=A";
}

// Posted by both benchmarks; libcurl reads it through CURLOPT_POSTFIELDS without copying, which
// works only because it is a string literal that lives for the whole program.
const char* const kBody = R"({"beacon":{"complete":false,"live":true,"inhome":"yes"}})";

// Describes the beacon request for ORVClient: a POST carrying kBody and the two headers that the
// bare libcurl benchmark also sets.
struct BeaconEndpoint final : ORVEndpoint {
    std::string baseUrl() const override { return simulator().baseUrl(); }
    std::string path() const override { return zanthsim::kBeaconsPath; }
    std::string parameters() const override {
        return "?ownerUid=owner&mediaId=demo-live&sessionId=S&accountId=A";
    }
    std::map<std::string, std::string> headers() const override {
        return {{"AuthorizationToken", "token"}, {"ZanthQTR", "DCV4.1.7_TQ_Xy.l.l_Er"}};
    }
    HttpMethod httpMethod() const override { return HttpMethod::post; }
    std::optional<std::string> body() const override { return kBody; }
};

void ORVClientWarmRequest(benchmark::State& state) {
    auto scheduler = std::make_shared<orlevo::detail::AsioScheduler>();
    auto transport = std::make_shared<orlevo::detail::CurlHttpTransport>(scheduler);
    auto client = std::make_shared<ORVClient>(transport, scheduler);
    const BeaconEndpoint endpoint;
    // Issues one request and drives the scheduler until the callback sets done or 10 s pass; on
    // timeout ok stays false.
    const auto once = [&] {
        bool ok = false;
        bool done = false;
        client->request(endpoint, [&](Result<ORVClient::Body> result) {
            ok = result.ok();
            done = true;
        });
        scheduler->runUntil([&] { return done; }, std::chrono::seconds(10));
        return ok;
    };
    // The untimed first request opens the connection, so each timed iteration reuses it; on
    // failure it returns before the timed loop.
    if (!once()) {
        state.SkipWithError("warm-up request failed");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(once());
    }
}
// Real time, because the request is spent mostly waiting on sockets, not on the calling thread's
// CPU.
BENCHMARK(ORVClientWarmRequest)->UseRealTime()->ComputeStatistics("min", minimum);

// libcurl write callback: it appends each chunk of size * count bytes to the std::string passed as
// user. Returning the full count accepts the chunk, since a smaller return makes libcurl abort the
// transfer.
std::size_t collect(char* data, std::size_t size, std::size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

void BareCurlMultiWarmRequest(benchmark::State& state) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    CURLM* multi = curl_multi_init();
    CURL* easy = curl_easy_init();
    std::string received;
    const std::string url = beaconUrl();
    curl_slist* headers = nullptr;
    headers = curl_slist_append(headers, "AuthorizationToken: token");
    headers = curl_slist_append(headers, "ZanthQTR: DCV4.1.7_TQ_Xy.l.l_Er");
    // An empty Expect: header stops libcurl from adding Expect: 100-continue to the POST.
    headers = curl_slist_append(headers, "Expect:");
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, kBody);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &collect);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &received);
    // NOSIGNAL keeps libcurl from using signals for timeouts.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    // The easy handle is added for each request and removed afterwards, so it can be added again.
    // The multi handle keeps the connection cache between calls.
    const auto once = [&] {
        received.clear();
        curl_multi_add_handle(multi, easy);
        int running = 1;
        while (running > 0) {
            curl_multi_perform(multi, &running);
            if (running > 0) {
                // Waits up to 1000 ms for socket activity before performing again.
                curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
            }
        }
        int queued = 0;
        bool ok = false;
        // Drains every queued message; the last one read decides ok, which is true only for a
        // finished transfer with CURLE_OK.
        while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
            ok = message->msg == CURLMSG_DONE && message->data.result == CURLE_OK;
        }
        curl_multi_remove_handle(multi, easy);
        return ok && !received.empty();
    };
    if (!once()) {
        state.SkipWithError("warm-up request failed");
    } else {
        for (auto _ : state) {
            benchmark::DoNotOptimize(once());
        }
    }
    // The easy handle is cleaned up before its header list is freed and before the multi handle.
    curl_easy_cleanup(easy);
    curl_slist_free_all(headers);
    curl_multi_cleanup(multi);
}
BENCHMARK(BareCurlMultiWarmRequest)->UseRealTime()->ComputeStatistics("min", minimum);

}  // namespace
