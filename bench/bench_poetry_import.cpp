// The first start's import: the whole poetry package into a fresh database, and the small
// fixture the tests import. Reports the time and the peak resident memory of the import.
// Run it on the cores a deployment gets, e.g. `taskset -c 0,1 build/bin/bench_poetry_import`.
#include <cstdlib>
#include <fstream>
#include <string>

#include <benchmark/benchmark.h>
#include <unistd.h>

#include "server/Database.h"
#include "server/PoemStore.h"
#include "server/PoetryImporter.h"
#include "server/QuestionBank.h"
#include "server/ServerLog.h"

namespace {

// VmHWM of this process in MB; writing "5" to clear_refs starts a new peak.
double peakMb() {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmHWM:") {
            double kb = 0;
            status >> kb;
            return kb / 1024;
        }
        status.ignore(1 << 12, '\n');
    }
    return 0;
}

void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

void importInto(benchmark::State& state, const std::string& poetryDir) {
    if (!std::ifstream(poetryDir + "/dist").good() && !std::ifstream(poetryDir + "/package.json").good()) {
        state.SkipWithError(("no poetry package at " + poetryDir).c_str());
        return;
    }
    ServerLog::setQuiet(true);
    double peak = 0;
    int64_t questions = 0, poems = 0;
    for (auto _ : state) {
        state.PauseTiming();
        char tmpl[] = "/tmp/vd-bench-import-XXXXXX";
        const std::string dir = mkdtemp(tmpl) ? tmpl : "/tmp/vd-bench-import";
        auto db = std::make_unique<Database>();
        std::string error;
        if (!db->open(dir + "/bank.sqlite", error) || !QuestionBank::migrate(*db) || !PoemStore::migrate(*db)) {
            state.SkipWithError("cannot open the database");
            break;
        }
        resetPeak();
        state.ResumeTiming();
        PoetryImporter::Result result;
        if (!PoetryImporter::importIfNeeded(*db, poetryDir, 0, result)) {
            state.SkipWithError(result.error.c_str());
            break;
        }
        state.PauseTiming();
        // The process peak since the reset: the import and whatever was resident before it.
        peak = std::max(peak, peakMb());
        questions = result.added;
        poems = result.poems;
        db.reset();
        std::system(("rm -rf '" + dir + "'").c_str());
        state.ResumeTiming();
    }
    state.counters["peak_rss_mb"] = peak;
    state.counters["questions"] = static_cast<double>(questions);
    state.counters["poems"] = static_cast<double>(poems);
}

void BM_ImportWholePackage(benchmark::State& state) {
    importInto(state, "third_party/npm/node_modules/chinese-poetry");
}

void BM_ImportTestFixture(benchmark::State& state) { importInto(state, "tests/server/backend/fixtures/poetry"); }

}  // namespace

// The small one first: memory the large one leaves to the allocator would count as its peak.
BENCHMARK(BM_ImportTestFixture)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_ImportWholePackage)->Unit(benchmark::kMillisecond)->Iterations(1);

BENCHMARK_MAIN();
