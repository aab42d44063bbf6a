/*
 * Times looking up content texts by key, present and absent, and splitting a comma-separated one,
 * once main has made sure that the content can be read.
 */
#include <benchmark/benchmark.h>

#include <cstdio>

#include "core/StringFormat.h"
#include "engine/platform/FileUtils.h"

namespace {

void BM_GetJsonStringHit(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(StringFormat::getJsonString("WaitToOpen"));
    }
}
BENCHMARK(BM_GetJsonStringHit);

void BM_GetJsonStringMissingKey(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(StringFormat::getJsonString("NoSuchKey"));
    }
}
BENCHMARK(BM_GetJsonStringMissingKey);

void BM_SplitCategoryList(benchmark::State& state) {
    // Fetched before the loop, so that only the split is timed.
    std::string list = StringFormat::getJsonString("SubCat");
    for (auto _ : state) {
        benchmark::DoNotOptimize(StringFormat::split(list, ","));
    }
}
BENCHMARK(BM_SplitCategoryList);

}  // namespace

int main(int argc, char** argv) {
    vd::FileUtils::getInstance()->addSearchPath("res");
    // Without the content the lookups would still run and report times for nothing, so the program
    // ends with 1 instead.
    if (StringFormat::getJsonString("WaitToOpen").empty()) {
        std::fprintf(stderr,
                     "Content.json not found: run with VERSEDUEL_RES_DIR pointing at res/\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
