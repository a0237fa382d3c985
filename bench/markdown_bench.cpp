// Markdown parsing beside cmark-gfm and md4c: the CommonMark spec text repeated
// to about 10 MB, and a set of pathological inputs. Every parser runs with its
// table, strikethrough, task-list and autolink extensions on; cmark-gfm builds
// a tree as ours does, md4c only reports events.
#include <benchmark/benchmark.h>
#include <cmark-gfm.h>
#include <cmark-gfm/cmark-gfm-extension_api.h>
#include <md4c.h>

#include <fstream>
#include <sstream>
#include <string>

#include "markdown/parser.h"

extern "C" void cmark_gfm_core_extensions_ensure_registered(void);

namespace {

std::string specText() {
    std::ifstream in(std::string(QM_SOURCE_DIR) + "/tests/markdown/data/commonmark-spec-0.31.2.md",
                     std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

const std::string& bigDocument() {
    static const std::string doc = [] {
        const std::string spec = specText();
        std::string out;
        while (out.size() < 10 * 1000 * 1000) out += spec + "\n\n";
        return out;
    }();
    return doc;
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

const char* kPathologyNames[] = {"nested quotes", "nested lists", "nested brackets", "nested emphasis",
                                 "mismatched delimiters", "unclosed angle links", "unclosed links",
                                 "unclosed comments", "unclosed processing", "backtick runs",
                                 "autolink candidates"};
constexpr int kPathologies = 11;

void parseOurs(const std::string& text) {
    qm::markdown::MdNodeRef doc = qm::markdown::parseMarkdown(text, true);
    benchmark::DoNotOptimize(doc.get());
}

void parseCmark(const std::string& text) {
    cmark_parser* parser = cmark_parser_new(CMARK_OPT_DEFAULT);
    for (const char* name : {"table", "strikethrough", "autolink", "tasklist"}) {
        if (cmark_syntax_extension* ext = cmark_find_syntax_extension(name)) {
            cmark_parser_attach_syntax_extension(parser, ext);
        }
    }
    cmark_parser_feed(parser, text.data(), text.size());
    cmark_node* doc = cmark_parser_finish(parser);
    benchmark::DoNotOptimize(doc);
    cmark_node_free(doc);
    cmark_parser_free(parser);
}

int mdEnterLeave(MD_BLOCKTYPE, void*, void*) { return 0; }
int mdSpan(MD_SPANTYPE, void*, void*) { return 0; }
int mdText(MD_TEXTTYPE, const MD_CHAR*, MD_SIZE, void*) { return 0; }

void parseMd4c(const std::string& text) {
    MD_PARSER parser{};
    parser.flags = MD_DIALECT_GITHUB;
    parser.enter_block = mdEnterLeave;
    parser.leave_block = mdEnterLeave;
    parser.enter_span = mdSpan;
    parser.leave_span = mdSpan;
    parser.text = mdText;
    benchmark::DoNotOptimize(md_parse(text.data(), static_cast<MD_SIZE>(text.size()), &parser, nullptr));
}

template <void (*Parse)(const std::string&)>
void BM_SpecText(benchmark::State& state) {
    const std::string& doc = bigDocument();
    for (auto _ : state) Parse(doc);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(doc.size()));
}

template <void (*Parse)(const std::string&)>
void BM_Pathological(benchmark::State& state) {
    const std::string& doc = pathological(static_cast<int>(state.range(0)));
    state.SetLabel(kPathologyNames[state.range(0)]);
    for (auto _ : state) Parse(doc);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(doc.size()));
}

struct Init {
    Init() {
        qm::markdown::initMarkdownModule();
        cmark_gfm_core_extensions_ensure_registered();
    }
} init;

}  // namespace

BENCHMARK(BM_SpecText<parseOurs>)->Name("spec_10MB/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SpecText<parseCmark>)->Name("spec_10MB/cmark-gfm")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SpecText<parseMd4c>)->Name("spec_10MB/md4c")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pathological<parseOurs>)->Name("pathological/ours")->DenseRange(0, kPathologies - 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pathological<parseCmark>)->Name("pathological/cmark-gfm")->DenseRange(0, kPathologies - 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pathological<parseMd4c>)->Name("pathological/md4c")->DenseRange(0, kPathologies - 1)->Unit(benchmark::kMillisecond);
