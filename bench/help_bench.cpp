// The help: loading the built-in library (nine documents parsed, cut into
// pages and sections, lower-cased for the search), a two-word search, and a
// frame of the content view on the largest page. Goals on one core: under
// 10 ms, 1 ms and 1 ms.
//
// Beside the load runs cmark-gfm (with the same extensions) parsing the same
// nine documents: the part of the load another library can do. No other
// library searches or draws this document model, so the search and the frame
// run alone. Cold runs give freed memory back to the system first
// (cold_start.h), as the first load of a session meets it.
#include <benchmark/benchmark.h>
#include <cmark-gfm.h>
#include <cmark-gfm/cmark-gfm-extension_api.h>

#include "app/support/app_fixture.h"
#include "cold_start.h"
#include "ratio_report.h"
#include "markdown/help.h"
#include "markdown/help_page.h"
#include "markdown/parser.h"
#include "platform/render.h"

extern "C" void cmark_gfm_core_extensions_ensure_registered(void);

namespace {

using namespace qm::markdown;

template <bool Cold>
void BM_LoadBuiltIn(benchmark::State& state) {
    const auto& documents = builtInHelpDocuments();
    for (auto _ : state) {
        qm::bench::coldStart(state, Cold);
        HelpLibrary lib = buildHelpLibrary(documents, {});
        benchmark::DoNotOptimize(lib.sections.data());
    }
}

template <bool Cold>
void BM_ParseBuiltInCmark(benchmark::State& state) {
    const auto& documents = builtInHelpDocuments();
    for (auto _ : state) {
        qm::bench::coldStart(state, Cold);
        for (const HelpDocument& d : documents) {
            cmark_parser* parser = cmark_parser_new(CMARK_OPT_DEFAULT);
            for (const char* name : {"table", "strikethrough", "tasklist", "autolink"}) {
                if (cmark_syntax_extension* ext = cmark_find_syntax_extension(name)) {
                    cmark_parser_attach_syntax_extension(parser, ext);
                }
            }
            cmark_parser_feed(parser, d.text.data(), d.text.size());
            cmark_node* doc = cmark_parser_finish(parser);
            benchmark::DoNotOptimize(doc);
            cmark_node_free(doc);
            cmark_parser_free(parser);
        }
    }
}

const HelpLibrary& library() {
    static const HelpLibrary lib = buildHelpLibrary(builtInHelpDocuments(), {});
    return lib;
}

template <bool Cold>
void BM_Search(benchmark::State& state) {
    const HelpLibrary& lib = library();
    for (auto _ : state) {
        qm::bench::coldStart(state, Cold);
        benchmark::DoNotOptimize(searchHelp(&lib, "recurring rule", 60));
    }
}

// One frame of the view on the largest page with two highlighted words; the
// layout was made by an earlier frame, as it is while the user reads.
template <bool Cold>
void BM_ViewFrame(benchmark::State& state) {
    qm::app::testing::clearSwitches();
    qm::app::testing::TempFolder data;
    const qm::app::AppContextPtr c = qm::app::testing::headlessContext(data.path);
    HelpView& v = helpView(*c);
    const HelpLibrary& lib = *getHelpLibrary(*c);
    std::size_t largest = 0;
    for (std::size_t p = 0; p < lib.pages.size(); ++p) {
        if (lib.pages[p].doc->blocks.size() > lib.pages[largest].doc->blocks.size()) largest = p;
    }
    v.currentSection = lib.pages[largest].firstSection;
    v.highlightWords = {"the", "service"};
    const qm::platform::Rect rect{300, 60, 900, 740};
    qm::platform::beginRenderFrame(*c->renderer, 1280, 820);
    drawHelpContent(*c, rect);
    for (auto _ : state) {
        qm::bench::coldStart(state, Cold);
        qm::platform::beginRenderFrame(*c->renderer, 1280, 820);
        drawHelpContent(*c, rect);
        v.scroll = v.scroll > 0 ? 0 : 600;  // alternate between two parts of the page
    }
    state.SetLabel(lib.pages[largest].name);
}

struct Init {
    Init() {
        initMarkdownModule();
        cmark_gfm_core_extensions_ensure_registered();
    }
} init;

}  // namespace

BENCHMARK(BM_LoadBuiltIn<false>)->Name("load_builtin_warm/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseBuiltInCmark<false>)->Name("load_builtin_warm/cmark-gfm_parse_only")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadBuiltIn<true>)->Name("load_builtin_cold/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseBuiltInCmark<true>)->Name("load_builtin_cold/cmark-gfm_parse_only")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Search<false>)->Name("search_two_words_warm/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Search<true>)->Name("search_two_words_cold/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ViewFrame<false>)->Name("view_frame_largest_page_warm/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ViewFrame<true>)->Name("view_frame_largest_page_cold/ours")->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
  for (const char* c : {"load_builtin_warm", "load_builtin_cold"})
    qm::bench::setCaseNote(c, "different work: ours parses and also cuts pages and sections and lower-cases for the "
                              "search; cmark-gfm only parses");
  return qm::bench::runWithRatios(argc, argv);
}
