// Laying out the texts a screen sets as it is built: a one-line label, a button title, a
// question title wrapped to its box, and one whose short last line is evened out. A wrapped
// layout shapes the text and the candidate lines near the limit afresh (only the lines kept
// are cached), so this is the cost a setString pays; drawing is in bench_render.
#include <benchmark/benchmark.h>

#include <string>

#include "engine/platform/FileUtils.h"
#include "engine/ui/FontMetrics.h"

namespace {

struct Sample {
    const char* font;
    float size;
    const char* text;
    float maxWidth;
};

const Sample kSamples[] = {
    {"simhei.ttf", 26, "诗友 Lv. 4", 0},
    {"Arial", 30, "开始匹配", 0},
    {"simhei.ttf", 30, "“床前明月光，疑是地上霜。”是哪位诗人写下的名句？请从下面四个选项中选出正确的一项。",
     520},
    // Wrapped greedily its last line would be "句?" alone: the lines are evened out.
    {"simhei.ttf", 28, "图中景象是「笔端未办夸三绝」的下一句?", 500},
};

void BM_TextLayout(benchmark::State& state) {
    vd::FileUtils::getInstance()->addSearchPath("res");
    const Sample& sample = kSamples[state.range(0)];
    auto* metrics = vd::FontMetrics::getInstance();
    metrics->layout(sample.font, sample.text, sample.size, sample.maxWidth);  // open the faces
    for (auto _ : state) {
        vd::TextBlock block = metrics->layout(sample.font, sample.text, sample.size, sample.maxWidth);
        benchmark::DoNotOptimize(block.width);
    }
    state.SetLabel(sample.maxWidth <= 0 ? "one line" : state.range(0) == 3 ? "wrapped title, evened out" : "wrapped title");
}

}  // namespace

BENCHMARK(BM_TextLayout)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
