// Rich documents: the largest help page laid out at every width from 200 to
// 760 pt (what resizing the help page asks for), converted from Markdown and
// written back; and pathological documents growing tenfold (a long word, a
// long code line, spaces between emphasised words, a long table), whose cost
// must grow linearly. No other library lays out this document model, so there
// is no reference beside ours; the goal is under 1 ms a layout on one core.
//
// Text is measured as the help measures it: the built-in faces through the
// renderer's glyph atlases (headless), regular and semibold sans and the
// monospaced face, at the help's base size of 14 px (scale 1). The atlases are
// warm in every case: a layout runs again only when the page or the width
// changes, long after its glyphs were first drawn.
//
// Warm runs reuse the process's memory (one untimed run first); cold runs give
// freed memory back to the system before each layout (cold_start.h), so the
// layout's allocations fault in fresh pages, as the first layout after a page
// switch does. peak_MB is the most heap a conversion or layout holds at once.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "base/files.h"
#include "cold_start.h"
#include "heap_peak.h"
#include "ratio_report.h"
#include "markdown/layout.h"
#include "markdown/parser.h"
#include "markdown/richdoc.h"
#include "markdown/support/atlas_measure.h"
#include "platform/glutil.h"

namespace {

using namespace qm::markdown;

constexpr int kNarrowest = 200, kWidest = 760;

const TextMeasure& helpMeasure() {
    static const TextMeasure measure = [] {
        qm::platform::setHeadlessGl(true);
        const std::string fonts = std::string(QM_SOURCE_DIR) + "/resources/fonts/";
        auto atlas = [&](const char* file) {
            return qm::platform::newGlyphAtlasFromBytes(qm::base::readFileBytes(fonts + file), 1024);
        };
        return testing::atlasMeasure(atlas("IBMPlexSans-Regular.ttf"), atlas("IBMPlexSans-SemiBold.ttf"),
                                     atlas("IBMPlexMono-Regular.ttf"), 14);
    }();
    return measure;
}

// The largest help document once they exist (resources/help); until then a
// stand-in of the same make as the longest, the terms of use: a title and
// sixteen sections of two paragraphs (some 120 words a section) with emphasis
// and links, lists, a table, a quote with a callout and a code block, about
// 14 KB in all.
std::string standInPage() {
    const std::string sentence =
        "You may use **the program** and *the service* as these terms allow, and [the privacy policy](#privacy) "
        "says what we keep; nothing here limits the rights the law gives you where you live. ";
    std::string page = "# Terms of Use\n\nLast updated: 3 November 2026.\n\n";
    for (int s = 1; s <= 16; ++s) {
        page += "## Section " + std::to_string(s) + "\n\n";
        for (int p = 0; p < 2; ++p) {
            for (int k = 0; k < 2; ++k) page += sentence;
            page += "\n\n";
        }
        if (s % 4 == 1) page += "- One thing you may do with `budget.json`.\n- Another, with a ~~former~~ rule.\n- [ ] A task.\n\n";
        if (s % 4 == 2) page += "1. First step.\n2. Second step, which is longer and wraps at narrow widths.\n\n";
        if (s % 4 == 3) page += "> **Note:** a remark that stands apart from the text around it.\n\n";
        if (s % 8 == 4) page += "| What | Where | How long |\n|---|:-:|--:|\n| Budget | This device | Until you delete it |\n| Account | The service | While the account exists |\n\n";
        if (s == 8) page += "```text\nsettings.json\ndata.json\n```\n\n";
    }
    return page;
}

const std::string& largestPage() {
    static const std::string page = [] {
        std::string largest;
        const std::filesystem::path help = std::filesystem::path(QM_SOURCE_DIR) / "resources" / "help";
        if (std::filesystem::is_directory(help)) {
            for (const auto& entry : std::filesystem::directory_iterator(help)) {
                if (entry.path().extension() != ".md") continue;
                std::string text = qm::base::readFile(entry.path().string());
                if (text.size() > largest.size()) largest = std::move(text);
            }
        }
        return largest.empty() ? standInPage() : largest;
    }();
    return page;
}

const RichDoc& pageDoc() {
    static const RichDocRef doc = [] {
        initMarkdownModule();
        return toRichDoc(largestPage());
    }();
    return *doc;
}

void BM_PageResizeWarm(benchmark::State& state) {
    const RichDoc& doc = pageDoc();
    const TextMeasure& measure = helpMeasure();
    DocLayout out;
    layoutDoc(doc, measure, kNarrowest, {}, out);  // glyphs drawn once
    std::int64_t layouts = 0;
    for (auto _ : state) {
        for (int width = kNarrowest; width <= kWidest; ++width) {
            layoutDoc(doc, measure, width, {}, out);
            benchmark::DoNotOptimize(out.height);
        }
        layouts += kWidest - kNarrowest + 1;
    }
    state.counters["per_layout"] =
        benchmark::Counter(static_cast<double>(layouts), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["items"] = static_cast<double>(out.items.size());
    state.SetLabel(std::to_string(largestPage().size()) + " bytes, " + std::to_string(doc.blocks.size()) + " blocks");
}

void BM_PageOneWidthWarm(benchmark::State& state) {
    const RichDoc& doc = pageDoc();
    const TextMeasure& measure = helpMeasure();
    DocLayout out;
    layoutDoc(doc, measure, 560, {}, out);
    for (auto _ : state) {
        layoutDoc(doc, measure, 560, {}, out);
        benchmark::DoNotOptimize(out.height);
    }
}

// Every width once per iteration, each layout into fresh memory.
void BM_PageResizeCold(benchmark::State& state) {
    const RichDoc& doc = pageDoc();
    const TextMeasure& measure = helpMeasure();
    {
        DocLayout warmGlyphs;
        layoutDoc(doc, measure, kNarrowest, {}, warmGlyphs);
    }
    std::int64_t layouts = 0;
    for (auto _ : state) {
        for (int width = kNarrowest; width <= kWidest; ++width) {
            qm::bench::coldStart(state, true);
            DocLayout out;
            layoutDoc(doc, measure, width, {}, out);
            benchmark::DoNotOptimize(out.height);
            state.PauseTiming();
            { DocLayout gone = std::move(out); }
            state.ResumeTiming();
        }
        layouts += kWidest - kNarrowest + 1;
    }
    state.counters["per_layout"] =
        benchmark::Counter(static_cast<double>(layouts), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["peak_MB"] = qm::bench::peakHeapMegabytes([&] {
        DocLayout out;
        layoutDoc(doc, measure, kNarrowest, {}, out);
    });
}

void BM_PageConvert(benchmark::State& state) {
    initMarkdownModule();
    const std::string& page = largestPage();
    benchmark::DoNotOptimize(toRichDoc(page).get());
    for (auto _ : state) benchmark::DoNotOptimize(toRichDoc(page).get());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.size()));
    state.counters["peak_MB"] = qm::bench::peakHeapMegabytes([&] { benchmark::DoNotOptimize(toRichDoc(page).get()); });
}

void BM_PageWrite(benchmark::State& state) {
    const RichDoc& doc = pageDoc();
    for (auto _ : state) benchmark::DoNotOptimize(toMarkdown(doc));
}

// ----- pathological documents, n growing tenfold -----

RichDocRef docOf(const std::string& markdown) {
    initMarkdownModule();
    return toRichDoc(markdown);
}

template <typename Make>
void layoutGrowing(benchmark::State& state, Make make) {
    const auto n = static_cast<std::size_t>(state.range(0));
    const RichDocRef doc = docOf(make(n));
    const TextMeasure& measure = helpMeasure();
    DocLayout out;
    for (auto _ : state) {
        layoutDoc(*doc, measure, 600, {}, out);
        benchmark::DoNotOptimize(out.height);
    }
    state.SetComplexityN(static_cast<std::int64_t>(n));
}

void BM_LongWord(benchmark::State& state) {
    layoutGrowing(state, [](std::size_t n) { return std::string(n, 'a'); });
}
void BM_LongCodeLine(benchmark::State& state) {
    layoutGrowing(state, [](std::size_t n) { return "```\n" + std::string(n, 'x') + "\n```"; });
}
std::string spacedEmphasis(std::size_t n) { return "*word*" + std::string(n, ' ') + "**word**"; }
void BM_EmphasisSpacesLayout(benchmark::State& state) { layoutGrowing(state, spacedEmphasis); }
void BM_EmphasisSpacesWrite(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    const RichDocRef doc = docOf(spacedEmphasis(n));
    for (auto _ : state) benchmark::DoNotOptimize(toMarkdown(*doc));
    state.SetComplexityN(static_cast<std::int64_t>(n));
}
std::string tableRows(std::size_t n) {
    std::string md = "| Date | Payee | Amount |\n|---|:-:|--:|\n";
    for (std::size_t i = 0; i < n; ++i) md += "| 2026-11-03 | Groceries and **more** | $12.50 |\n";
    return md;
}
void BM_TableRows(benchmark::State& state) { layoutGrowing(state, tableRows); }

}  // namespace

BENCHMARK(BM_PageResizeWarm)->Name("help_page_every_width/warm")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PageOneWidthWarm)->Name("help_page_one_width/warm")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PageResizeCold)->Name("help_page_every_width/cold")->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PageConvert)->Name("help_page_to_rich_doc/warm")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PageWrite)->Name("help_page_to_markdown/warm")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LongWord)->Name("long_word")->Arg(10000)->Arg(100000)->Arg(1000000)->Complexity()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LongCodeLine)->Name("long_code_line")->Arg(10000)->Arg(100000)->Arg(1000000)->Complexity()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EmphasisSpacesLayout)->Name("spaces_between_emphasis/layout")->Arg(1000)->Arg(10000)->Arg(100000)->Complexity()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EmphasisSpacesWrite)->Name("spaces_between_emphasis/write")->Arg(1000)->Arg(10000)->Arg(100000)->Complexity()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TableRows)->Name("table_rows")->Arg(100)->Arg(1000)->Arg(10000)->Complexity()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) { return qm::bench::runWithRatios(argc, argv); }
