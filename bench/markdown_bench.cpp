// Markdown parsing beside cmark-gfm and md4c: the CommonMark spec text repeated
// to about 10 MB, real documents (this project's help and read-me, and the
// system's Node.js manual where it is installed), and pathological inputs.
//
// "ext" cases run every parser with its table, strikethrough, task-list and
// autolink extensions on; "plain" cases without extensions (cmark-gfm and md4c
// as CommonMark parsers; ours without extended autolinks; its tables and
// strikethrough cannot be switched off but find nothing in these texts).
// cmark-gfm builds a tree as ours does, md4c only reports events.
//
// Warm rows parse once before timing, so every parser meets memory it has
// used before; cold rows give freed memory back to the system before each
// parse (cold_start.h), as the first parse of a session meets it. In warm
// rows the C library keeps the memory a parse frees for the next one (its
// default hands a freed tree's memory back to the system, and the next parse
// faults it in again), and ours also takes its node chunks back through the
// MdParseMemory a caller parsing again and again keeps; cold rows empty both.
// md4c builds no tree and keeps its few buffers itself. Every row runs a
// fixed number of parses. Where a tree is built, peak_MB is the most heap a
// parse from empty holds at once (the tree included), counted from the
// allocator's usable sizes for ours and cmark-gfm alike, with the page
// blocks ours maps for long texts added to its heap.
#include <benchmark/benchmark.h>
#include <cmark-gfm.h>
#include <cmark-gfm/cmark-gfm-extension_api.h>
#include <malloc.h>
#include <md4c.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cold_start.h"
#include "heap_peak.h"
#include "markdown/parser.h"
#include "platform/page_blocks.h"
#include "ratio_report.h"

extern "C" void cmark_gfm_core_extensions_ensure_registered(void);

namespace {

void* countedCalloc(size_t n, size_t size) {
    void* p = std::calloc(n, size);
    qm::bench::countAllocation(p);
    return p;
}
void* countedRealloc(void* p, size_t size) {
    qm::bench::countRelease(p);
    void* q = std::realloc(p, size);
    qm::bench::countAllocation(q);
    return q;
}
void countedFree(void* p) {
    qm::bench::countRelease(p);
    std::free(p);
}
cmark_mem gCountedMem{countedCalloc, countedRealloc, countedFree};

qm::markdown::MdParseMemory& oursMemory() {
    static qm::markdown::MdParseMemory memory;
    return memory;
}

// Warm rows: the C library keeps what a parse frees for the next parse
// instead of handing it back to the system, for every parser alike. Cold
// rows go back to its defaults (and trim before each parse).
void keepFreedMemory(bool keep) {
    mallopt(M_TRIM_THRESHOLD, keep ? 1 << 30 : 128 * 1024);
    mallopt(M_MMAP_THRESHOLD, keep ? 32 << 20 : 128 * 1024);
}

std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

const std::string& bigDocument() {
    static const std::string doc = [] {
        const std::string spec = readText(std::string(QM_SOURCE_DIR) + "/tests/markdown/data/commonmark-spec-0.31.2.md");
        std::string out;
        while (out.size() < 10 * 1000 * 1000) out += spec + "\n\n";
        return out;
    }();
    return doc;
}

// Real documents, each parsed on its own: the help pages and read-me of this
// project, and the three largest pages of the system's Node.js manual.
const std::vector<std::string>& realDocuments() {
    static const std::vector<std::string> docs = [] {
        std::vector<std::string> out;
        const std::filesystem::path source(QM_SOURCE_DIR);
        out.push_back(readText((source / "README.md").string()));
        for (const auto& e : std::filesystem::directory_iterator(source / "resources" / "help"))
            if (e.path().extension() == ".md") out.push_back(readText(e.path().string()));
        for (const char* page : {"fs.md", "crypto.md", "stream.md"}) {
            const std::filesystem::path p = std::filesystem::path("/usr/share/doc/nodejs/api") / page;
            if (std::filesystem::exists(p)) out.push_back(readText(p.string()));
        }
        return out;
    }();
    return docs;
}

std::string repeat(std::string_view s, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += s;
    return out;
}

// About 200 KB to 1 MB each.
const std::string& pathological(int which) {
    static const std::vector<std::string> inputs = {
        std::string(50000, '>') + " a\n",
        repeat("- ", 50000) + "a\n",
        std::string(100000, '[') + "a" + std::string(100000, ']'),
        std::string(100000, '*') + "a" + std::string(100000, '*'),
        repeat("*a_ ", 100000),
        repeat("[a](<b", 50000),
        repeat("[a](b", 50000),
        "a " + repeat("<!--", 50000),
        "a " + repeat("<?", 100000),
        [] {
            std::string s;
            for (std::size_t k = 1; s.size() < 500000; ++k) s += "e" + std::string(k, '`');
            return s;
        }(),
        repeat("www.a_(", 30000) + " " + repeat("www.b.c)", 30000),
    };
    return inputs.at(static_cast<std::size_t>(which));
}

const char* kPathologyNames[] = {"nested_quotes", "nested_lists", "nested_brackets", "nested_emphasis",
                                 "mismatched_delimiters", "unclosed_angle_links", "unclosed_links",
                                 "unclosed_comments", "unclosed_processing", "backtick_runs",
                                 "autolink_candidates"};
constexpr int kPathologies = 11;

void parseOurs(const std::string& text, bool ext) {
    qm::markdown::MdNodeRef doc = qm::markdown::parseMarkdown(text, ext, oursMemory());
    benchmark::DoNotOptimize(doc.get());
}

void parseCmarkWith(const std::string& text, bool ext, cmark_mem* mem) {
    cmark_parser* parser = cmark_parser_new_with_mem(CMARK_OPT_DEFAULT, mem);
    if (ext) {
        for (const char* name : {"table", "strikethrough", "autolink", "tasklist"}) {
            if (cmark_syntax_extension* e = cmark_find_syntax_extension(name)) {
                cmark_parser_attach_syntax_extension(parser, e);
            }
        }
    }
    cmark_parser_feed(parser, text.data(), text.size());
    cmark_node* doc = cmark_parser_finish(parser);
    benchmark::DoNotOptimize(doc);
    cmark_node_free(doc);
    cmark_parser_free(parser);
}

void parseCmark(const std::string& text, bool ext) { parseCmarkWith(text, ext, cmark_get_default_mem_allocator()); }

int mdEnterLeave(MD_BLOCKTYPE, void*, void*) { return 0; }
int mdSpan(MD_SPANTYPE, void*, void*) { return 0; }
int mdText(MD_TEXTTYPE, const MD_CHAR*, MD_SIZE, void*) { return 0; }

void parseMd4c(const std::string& text, bool ext) {
    MD_PARSER parser{};
    parser.flags = ext ? MD_DIALECT_GITHUB : MD_DIALECT_COMMONMARK;
    parser.enter_block = mdEnterLeave;
    parser.leave_block = mdEnterLeave;
    parser.enter_span = mdSpan;
    parser.leave_span = mdSpan;
    parser.text = mdText;
    benchmark::DoNotOptimize(md_parse(text.data(), static_cast<MD_SIZE>(text.size()), &parser, nullptr));
}

using Parse = void (*)(const std::string&, bool);

// The most heap one parse of each text holds at once, the tree included; the
// largest over the texts.
double peakOf(Parse parse, const std::vector<const std::string*>& texts, bool ext) {
    double most = 0;
    for (const std::string* t : texts) {
        oursMemory().trim();
        if (parse == parseOurs) {
            // Long texts take their nodes from page blocks beside the heap.
            const std::size_t mappedBefore = qm::platform::pageBlockBytes();
            qm::platform::resetPageBlockPeak();
            const double heap = qm::bench::peakHeapMegabytes([&] { parseOurs(*t, ext); });
            const double mapped = static_cast<double>(qm::platform::pageBlockPeakBytes() - mappedBefore) / 1e6;
            most = std::max(most, heap + mapped);
        }
        else if (parse == parseCmark)
            most = std::max(most, qm::bench::peakHeapMegabytes([&] { parseCmarkWith(*t, ext, &gCountedMem); }));
        else
            return -1;
    }
    return most;
}

void runCase(benchmark::State& state, Parse parse, const std::vector<const std::string*>& texts, bool ext,
             bool cold) {
    std::int64_t bytes = 0;
    for (const std::string* t : texts) bytes += static_cast<std::int64_t>(t->size());
    keepFreedMemory(!cold);
    if (!cold)
        for (const std::string* t : texts) parse(*t, ext);  // warm-up, untimed
    for (auto _ : state) {
        if (cold) {
            state.PauseTiming();
            oursMemory().trim();
            state.ResumeTiming();
        }
        qm::bench::coldStart(state, cold);
        for (const std::string* t : texts) parse(*t, ext);
    }
    state.SetBytesProcessed(state.iterations() * bytes);
    const double peak = peakOf(parse, texts, ext);
    if (peak >= 0) state.counters["peak_MB"] = peak;
}

std::vector<const std::string*> specTexts() { return {&bigDocument()}; }
std::vector<const std::string*> realTexts() {
    std::vector<const std::string*> out;
    for (const auto& d : realDocuments()) out.push_back(&d);
    return out;
}

struct Init {
    Init() {
        qm::markdown::initMarkdownModule();
        cmark_gfm_core_extensions_ensure_registered();
    }
} init;

const bool registered = [] {
    struct Impl {
        const char* name;
        Parse parse;
    };
    const Impl impls[] = {{"cmark-gfm", parseCmark}, {"md4c", parseMd4c}, {"ours", parseOurs}};
    for (bool cold : {false, true}) {
        const std::string temp = cold ? "cold" : "warm";
        for (bool ext : {false, true}) {
            const std::string mode = ext ? "ext" : "plain";
            for (const Impl& impl : impls) {
                benchmark::RegisterBenchmark(("spec_10MB_" + mode + "_" + temp + "/" + impl.name).c_str(),
                                             [=](benchmark::State& s) { runCase(s, impl.parse, specTexts(), ext, cold); })
                    ->Iterations(cold ? 5 : 10)
                    ->Unit(benchmark::kMillisecond);
                benchmark::RegisterBenchmark(("real_docs_" + mode + "_" + temp + "/" + impl.name).c_str(),
                                             [=](benchmark::State& s) { runCase(s, impl.parse, realTexts(), ext, cold); })
                    ->Iterations(cold ? 10 : 40)
                    ->Unit(benchmark::kMillisecond);
            }
        }
        for (int k = 0; k < kPathologies; ++k) {
            for (const Impl& impl : impls) {
                benchmark::RegisterBenchmark(
                    ("pathological_" + std::string(kPathologyNames[k]) + "_" + temp + "/" + impl.name).c_str(),
                    [=](benchmark::State& s) { runCase(s, impl.parse, {&pathological(k)}, true, cold); })
                    ->Iterations(cold ? 5 : 20)
                    ->Unit(benchmark::kMillisecond);
            }
        }
    }
    return true;
}();

}  // namespace

int main(int argc, char** argv) { return qm::bench::runWithRatios(argc, argv); }
