// Programme guide hot paths: the lookup of the programme on air (run on playback time
// changes) and the decoding of guide entries, each beside the bare operation it cannot
// beat.
#include "Program/ProgramJson.h"
#include "Util/ORVUtil.h"

#include <orlevo/ORVProgram.h>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <utility>
#include <vector>

namespace {

using orlevo::detail::Instant;

constexpr int kProgrammes = 48;  // one day of half-hour shows

std::string timeText(int halfHours) {
    return fmt::format("2021-05-01 {:02}:{:02}:00", halfHours / 2, (halfHours % 2) * 30);
}

std::string programJson(int index) {
    const auto end = index + 1 < kProgrammes ? timeText(index + 1) : "2021-05-02 00:00:00";
    return fmt::format(
        R"({{"id":{0},"name":"Show {0}","rating":12,"uid":"u-{0}","creation_date":"2021-04-01",)"
        R"("activation_date":1,"deactivation_date":2,"expiration_date":"2022-01-01",)"
        R"("duration":1800,"live":true,"channel_uid":"ch-1","start_time":"{1}",)"
        R"("end_time":"{2}","program_entitlements":{{"pb":true,"wf":false,"max_bitrate":8000000}}}})",
        index, timeText(index), end);
}

std::vector<ORVProgram> guide() {
    std::vector<ORVProgram> programs;
    for (int i = 0; i < kProgrammes; ++i) {
        programs.push_back(ORVProgram::decode(programJson(i)).value());
    }
    return programs;
}

// Afternoon: the lookup walks past half the guide.
const Instant kQuery = *orlevo::detail::toDateFromUTCDateString("2021-05-01 12:10:00");

void BM_GetProgram(benchmark::State& state) {
    const auto programs = guide();
    for (auto _ : state) {
        auto found = getProgram(programs, kQuery);
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_GetProgram);

// Floor: the same inclusive range scan over bare instant pairs, nothing copied.
void BM_GetProgramFloor_ScanInstantPairs(benchmark::State& state) {
    std::vector<std::pair<Instant, Instant>> ranges;
    for (const auto& program : guide()) {
        ranges.emplace_back(*program.startDate(), *program.endDate());
    }
    for (auto _ : state) {
        std::size_t found = ranges.size();
        for (std::size_t i = 0; i < ranges.size(); ++i) {
            if (ranges[i].first <= kQuery && kQuery <= ranges[i].second) {
                found = i;
                break;
            }
        }
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_GetProgramFloor_ScanInstantPairs);

// For comparison: reading the texts on every lookup, as the times were kept before.
void BM_GetProgramReadingTexts(benchmark::State& state) {
    const auto programs = guide();
    for (auto _ : state) {
        const ORVProgram* found = nullptr;
        for (const auto& program : programs) {
            const auto start = orlevo::detail::toDateFromUTCDateString(program.startTime());
            const auto end = orlevo::detail::toDateFromUTCDateString(program.endTime());
            if (start && end && *start <= kQuery && kQuery <= *end) {
                found = &program;
                break;
            }
        }
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_GetProgramReadingTexts);

void BM_DecodeProgram(benchmark::State& state) {
    const auto text = programJson(7);
    for (auto _ : state) {
        auto program = ORVProgram::decode(text);
        benchmark::DoNotOptimize(program);
    }
}
BENCHMARK(BM_DecodeProgram);

// Floor: parsing the same text into a JSON tree, nothing read from it.
void BM_DecodeProgramFloor_ParseJson(benchmark::State& state) {
    const auto text = programJson(7);
    for (auto _ : state) {
        auto parsed = nlohmann::json::parse(text, nullptr, false);
        benchmark::DoNotOptimize(parsed);
    }
}
BENCHMARK(BM_DecodeProgramFloor_ParseJson);

}  // namespace
