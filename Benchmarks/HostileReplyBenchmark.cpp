// What a hostile backend reply costs the main loop and the transport thread, beside
// floors measured in the same run.
//
// PersonalInfoOneByOne / PersonalInfoBatch: 20,000 personal-information pairs set on a
// manifest URL one appendURLQueryItem at a time (as the manifest URL was built before)
// and with one appendURLQueryItems; PersonalInfoFloor: the same query text concatenated
// by hand, with no URL parsing at all.
//
// DecodePaddedRoll / DecodePaddedRollWholeDom: a roll reply padded with 60 MB of
// "[{},{},...]" in a member nobody reads, decoded to the decoder's shape (as replies are)
// and, for comparison, built whole as a DOM first; LexPaddedRoll: nlohmann's SAX parser
// over the same text with a handler that keeps nothing, the floor of any decoder.
#include "Client/ORVZanthResponse.h"
#include "Program/ProgramJson.h"
#include "Util/ORVUtil.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <string>

using namespace orlevo;

namespace {

const std::string kManifest = "https://cdn.example/live/demo-live/master.m3u8?token=a%2Fb";

orlevo::detail::QueryItems pairs(std::int64_t count) {
    orlevo::detail::QueryItems items;
    for (std::int64_t i = 0; i < count; ++i) {
        items.emplace_back("k" + std::to_string(i), "v" + std::to_string(i));
    }
    return items;
}

void PersonalInfoOneByOne(benchmark::State& state) {
    const auto items = pairs(state.range(0));
    for (auto _ : state) {
        std::string url = kManifest;
        for (const auto& [name, value] : items) {
            url = orlevo::detail::appendURLQueryItem(url, name, value);
        }
        benchmark::DoNotOptimize(url);
    }
}
BENCHMARK(PersonalInfoOneByOne)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);

void PersonalInfoBatch(benchmark::State& state) {
    const auto items = pairs(state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(orlevo::detail::appendURLQueryItems(kManifest, items));
    }
}
BENCHMARK(PersonalInfoBatch)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);

void PersonalInfoFloor(benchmark::State& state) {
    const auto items = pairs(state.range(0));
    for (auto _ : state) {
        std::string url = kManifest;
        for (const auto& [name, value] : items) {
            url += '&';
            url += name;
            url += '=';
            url += *value;
        }
        benchmark::DoNotOptimize(url);
    }
}
BENCHMARK(PersonalInfoFloor)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);

const std::string& paddedRoll() {
    static const std::string body = [] {
        std::string text =
            R"({"result":"success","response":{"checksum":"c","version":"v","padding":[{})";
        while (text.size() < 60U * 1000U * 1000U) {
            text += ",{}";
        }
        text += R"(],"manifest_uri":"live/x/master.m3u8","cdns":{"cdn":[{"name":"a",)"
                R"("retrieval_type":"http","base_uri":"https://cdn.example","priority":1,)"
                R"("threshold":0}]}}})";
        return text;
    }();
    return body;
}

void DecodePaddedRoll(benchmark::State& state) {
    const auto& body = paddedRoll();
    for (auto _ : state) {
        auto decoded = ORVZanthResponse::decode(body);
        if (!decoded.ok()) {
            state.SkipWithError("the padded roll does not decode");
        }
        benchmark::DoNotOptimize(decoded);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(body.size()));
}
BENCHMARK(DecodePaddedRoll)->Unit(benchmark::kMillisecond);

void DecodePaddedRollWholeDom(benchmark::State& state) {
    const auto& body = paddedRoll();
    for (auto _ : state) {
        auto parsed = orlevo::detail::parseJsonText(body);
        auto decoded = orlevo::detail::decodeZanthResponse(parsed.value());
        benchmark::DoNotOptimize(decoded);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(body.size()));
}
BENCHMARK(DecodePaddedRollWholeDom)->Unit(benchmark::kMillisecond)->Iterations(1);

struct NoOpSax : nlohmann::json_sax<nlohmann::json> {
    bool null() override { return true; }
    bool boolean(bool /*value*/) override { return true; }
    bool number_integer(number_integer_t /*value*/) override { return true; }
    bool number_unsigned(number_unsigned_t /*value*/) override { return true; }
    bool number_float(number_float_t /*value*/, const string_t& /*text*/) override { return true; }
    bool string(string_t& /*value*/) override { return true; }
    bool binary(binary_t& /*value*/) override { return true; }
    bool start_object(std::size_t /*elements*/) override { return true; }
    bool key(string_t& /*value*/) override { return true; }
    bool end_object() override { return true; }
    bool start_array(std::size_t /*elements*/) override { return true; }
    bool end_array() override { return true; }
    bool parse_error(std::size_t /*position*/, const std::string& /*token*/,
                     const nlohmann::detail::exception& /*error*/) override {
        return false;
    }
};

void LexPaddedRoll(benchmark::State& state) {
    const auto& body = paddedRoll();
    for (auto _ : state) {
        NoOpSax sax;
        benchmark::DoNotOptimize(nlohmann::json::sax_parse(body, &sax));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(body.size()));
}
BENCHMARK(LexPaddedRoll)->Unit(benchmark::kMillisecond);

}  // namespace
