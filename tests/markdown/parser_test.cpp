// Properties of the parser that the example files do not pin down: the tree's
// fields, the entity table, the scanners, label matching, the places where the
// parser departs from the published rules on purpose, and damaged input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <stdexcept>
#include <thread>

#include "base/files.h"
#include "markdown/parser.h"
#include "markdown/parser_tables.h"
#include "markdown/support/html_render.h"

namespace qm::markdown {
namespace {

using K = MdNodeKind;
using testing::renderHtml;
using testing::treeDump;

MdNodeRef parse(std::string_view text, bool extended = false) {
    initMarkdownModule();
    return parseMarkdown(text, extended);
}

std::string html(std::string_view text, bool extended = false) { return renderHtml(*parse(text, extended)); }

// Kinds of the children of a node, as a compact string for comparisons.
std::string kinds(const MdNode& n) {
    static const char* names[] = {"document", "blockQuote", "list", "item", "paragraph", "heading",
                                  "thematicBreak", "codeBlock", "htmlBlock", "table", "tableRow",
                                  "tableCell", "text", "softBreak", "lineBreak", "code", "emph",
                                  "strong", "strikethrough", "link", "image", "htmlInline"};
    std::string out;
    for (const MdNodeRef& c : n.children) {
        if (!out.empty()) out += ",";
        out += names[static_cast<int>(c->kind)];
    }
    return out;
}

// ----- entities -----

TEST(Entities, PackedTableHoldsTheStandardNamesAndTwoCodePointEntries) {
    const std::string_view packed(kPackedEntities, kPackedEntitiesSize);
    EXPECT_EQ(packed.size(), 26666u);
    EXPECT_EQ(packed.substr(0, 26), "AElig=c6;AMP=26;Aacute=c1;");
    EXPECT_TRUE(packed.ends_with("zwj=200d;zwnj=200c;"));
    std::size_t names = 0, pairs = 0;
    for (std::size_t p = 0; p < packed.size(); p = packed.find(';', p) + 1) {
        const std::string_view entry = packed.substr(p, packed.find(';', p) - p);
        ++names;
        if (entry.find(',') != std::string_view::npos) ++pairs;
        ASSERT_NE(lookupEntity(entry.substr(0, entry.find('='))), nullptr) << entry;
    }
    EXPECT_EQ(names, 2125u);
    EXPECT_EQ(pairs, 93u);
    ASSERT_NE(lookupEntity("ngE"), nullptr);
    EXPECT_EQ(*lookupEntity("ngE"), "\u2267\u0338");
    EXPECT_EQ(lookupEntity("copy;"), nullptr);
}

TEST(Entities, DecodeCharRef) {
    initMarkdownModule();
    struct Case {
        const char* in;
        std::size_t len;
        const char* out;
    } cases[] = {
        {"&amp;", 5, "&"},          {"&AMP;", 5, "&"},           {"&Amp;", 0, ""},
        {"&copy", 0, ""},           {"&#35;", 5, "#"},           {"&#x22;", 6, "\""},
        {"&#X22;", 6, "\""},        {"&#0;", 4, "\uFFFD"},      {"&#xD800;", 8, "\uFFFD"},
        {"&#x110000;", 10, "\uFFFD"}, {"&#9999999;", 10, "\uFFFD"}, {"&#12345678;", 0, ""},
        {"&#x1234567;", 0, ""},     {"&;", 0, ""},               {"&#;", 0, ""},
        {"&#x;", 0, ""},            {"&ngE;x", 5, "\u2267\u0338"}, {"&#x10FFFF;", 10, "\U0010FFFF"},
    };
    for (const Case& c : cases) {
        auto [len, out] = decodeCharRef(c.in, 0);
        EXPECT_EQ(len, c.len) << c.in;
        if (len) {
            EXPECT_EQ(out, c.out) << c.in;
        }
    }
    // Names stop after 40 letters: a long run costs nothing and is no reference.
    const std::string longName = "&" + std::string(41, 'a') + ";";
    EXPECT_EQ(decodeCharRef(longName, 0).first, 0u);
}

TEST(Entities, UnescapeText) {
    initMarkdownModule();
    EXPECT_EQ(unescapeText("\\*"), "*");
    EXPECT_EQ(unescapeText("\\&amp;"), "&amp;");
    EXPECT_EQ(unescapeText("\\a"), "\\a");
    EXPECT_EQ(unescapeText("a&lt;b"), "a<b");
    EXPECT_EQ(unescapeText("x\\"), "x\\");
}

// Plain stretches are copied in one piece: the result must be the one a
// byte at a time gives, with escapes and references at the start, the end,
// side by side and cut short.
TEST(Entities, UnescapeTextCopiesPlainStretchesWhole) {
    initMarkdownModule();
    auto byteByByte = [](std::string_view text) {
        std::string out;
        for (std::size_t i = 0; i < text.size();) {
            const char c = text[i];
            if (c == '\\' && i + 1 < text.size() && isAsciiPunct(static_cast<unsigned char>(text[i + 1]))) {
                out.push_back(text[i + 1]);
                i += 2;
            } else if (c == '&') {
                auto [len, repl] = decodeCharRef(text, i);
                out += len > 0 ? repl : "&";
                i += len > 0 ? len : 1;
            } else {
                out.push_back(c);
                ++i;
            }
        }
        return out;
    };
    const char* cases[] = {"", "plain", "\\", "&", "&&", "\\\\", "\\\\*", "a\\", "&amp;", "&amp", "x&#35;y",
                           "&#x41;&#X42;", "\\&amp;", "&\\*", "\\a\\b", "\xC3\xA9\\*\xC3\xA9", "&nbsp;&copy",
                           "ends&", "ends\\"};
    for (const char* text : cases) EXPECT_EQ(unescapeText(text), byteByByte(text)) << text;
    const std::vector<std::string> atoms = {"a", "bc ", "\\", "\\*", "\\a", "&", "&amp;", "&#35;", "&#x41;",
                                            "&lt", "&unknown;", ";", "#", "\xC3\xA9", "\t", "\n"};
    std::uint32_t seed = 5150;
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        const int n = static_cast<int>((seed = seed * 1664525u + 1013904223u) >> 28);
        for (int k = 0; k < n; ++k) {
            seed = seed * 1664525u + 1013904223u;
            text += atoms[(seed >> 16) % atoms.size()];
        }
        ASSERT_EQ(unescapeText(text), byteByByte(text)) << text;
    }
}

// ----- labels and references -----

TEST(LinkReferences, LabelsMatchUnderCaseFoldingAndWhitespace) {
    const char* doc =
        "[Foo Bar]: /url\n[Straße]: /s\n[ΑΓΩ]: /greek\n\n"
        "[foo bar] [FOO   BAR] [Foo\nbar] [STRASSE] [αγω]\n";
    const MdNodeRef d = parse(doc);
    const MdNode& para = *d->children.at(0);
    std::vector<std::string> dests;
    for (const MdNodeRef& c : para.children) {
        if (c->kind == K::link) dests.push_back(c->destination());
    }
    EXPECT_EQ(dests, (std::vector<std::string>{"/url", "/url", "/url", "/s", "/greek"}));
    EXPECT_EQ(normalizeLabel("  A\t\nB  "), "a b");
    EXPECT_EQ(normalizeLabel("\u1E9E"), "ss");
}

TEST(LinkReferences, LabelLengthLimit) {
    const std::string ok = "[" + std::string(999, 'a') + "]";
    const std::string tooLong = "[" + std::string(1000, 'a') + "]";
    EXPECT_EQ(scanLinkLabel(ok, 0), 1001u);
    EXPECT_EQ(scanLinkLabel(tooLong, 0), 0u);
    EXPECT_EQ(scanLinkLabel("[]", 0), 0u);
    EXPECT_EQ(scanLinkLabel("[ \n ]", 0), 0u);
    EXPECT_EQ(scanLinkLabel("[a[b]", 0), 0u);
    EXPECT_EQ(scanLinkLabel("[\\]]", 0), 4u);
}

TEST(LinkReferences, Definitions) {
    struct Case {
        const char* doc;
        const char* key;  // label to look up, or "" for none expected
        const char* dest;
        const char* title;
        const char* rest;  // kinds of the document's children
    } cases[] = {
        {"[a]: <b c>\n", "a", "b c", "", ""},
        {"[a]: <>\n", "a", "", "", ""},
        {"[a]: b c\n", "", "", "", "paragraph"},
        {"[a]:\n/u\n", "a", "/u", "", ""},
        {"[a]:\n\n/u\n", "", "", "", "paragraph,paragraph"},
        {"[a]: /u 'x' y\n", "", "", "", "paragraph"},
        {"[a]: /u\n'x' y\n", "a", "/u", "", "paragraph"},
        {"[a]: /u\n'x'\n", "a", "/u", "x", ""},
        {"[a]: /u\"x\"\n", "a", "/u\"x\"", "", ""},
        {"[a]: /1\n[a]: /2\n", "a", "/1", "", ""},
        {"x\n[a]: /u\n", "", "", "", "paragraph"},
        {"[a]: (a(b)c)\n", "a", "(a(b)c)", "", ""},
        {"[a]: \\(x\\)\n", "a", "(x)", "", ""},
    };
    for (const Case& c : cases) {
        BlockParser p;
        startBlockParse(p);
        std::string_view text = c.doc;
        while (!text.empty()) {
            const std::size_t nl = text.find('\n');
            feedBlockLine(p, text.substr(0, nl));
            text.remove_prefix(nl + 1);
        }
        finishBlockParse(p);
        EXPECT_EQ(kinds(*p.document), c.rest) << c.doc;
        if (*c.key) {
            ASSERT_TRUE(p.references.count(c.key)) << c.doc;
            EXPECT_EQ(p.references[c.key].destination, c.dest) << c.doc;
            EXPECT_EQ(p.references[c.key].title, c.title) << c.doc;
        } else {
            EXPECT_TRUE(p.references.empty()) << c.doc;
        }
    }
    // 33 nested parentheses are no destination.
    EXPECT_EQ(scanLinkDestination(std::string(33, '(') + std::string(33, ')'), 0).first, -1);
    EXPECT_EQ(scanLinkDestination(std::string(32, '(') + std::string(32, ')'), 0).first, 64);
}

// ----- block structure -----

TEST(BlockTree, FieldsOfBlocks) {
    const MdNodeRef d = parse(
        "## Title ##\n"
        "123456789. x\n"
        "\n"
        "  ```  py x\\_y  \n"
        "  a\n"
        " b\n"
        "c\n"
        "```\n"
        "- a\n"
        "+ b\n");
    ASSERT_EQ(kinds(*d), "heading,list,codeBlock,list,list");
    EXPECT_EQ(d->children[0]->level(), 2);
    EXPECT_EQ(plainText(*d->children[0]), "Title");
    const MdNode& ol = *d->children[1];
    EXPECT_TRUE(ol.ordered());
    EXPECT_EQ(ol.start(), 123456789);
    EXPECT_EQ(ol.delimiter(), '.');
    const MdNode& code = *d->children[2];
    EXPECT_TRUE(code.fenced());
    EXPECT_EQ(code.fenceChar(), '`');
    EXPECT_EQ(code.fenceLength(), 3);
    EXPECT_EQ(code.fenceIndent(), 2);
    EXPECT_EQ(code.info(), "py x_y");
    EXPECT_EQ(code.literal, "a\nb\nc\n");
    EXPECT_EQ(d->children[3]->bullet(), '-');
    EXPECT_EQ(d->children[4]->bullet(), '+');
    for (const MdNodeRef& c : d->children) EXPECT_FALSE(c->open());
    EXPECT_EQ(d->children[3]->children[0]->startLine(), 9);
}

TEST(BlockTree, LineEndsAndNul) {
    const std::string expected = html("a\nb\n\n> c\n");
    EXPECT_EQ(html("a\r\nb\r\n\r\n> c\r\n"), expected);
    EXPECT_EQ(html("a\rb\r\r> c"), expected);
    EXPECT_EQ(html("a\nb\r\n\r> c\n"), expected);  // the kinds mixed
    EXPECT_EQ(html("a\rb\n\n> c"), expected);
    const MdNodeRef d = parse(std::string("a\0b", 3));
    EXPECT_EQ(plainText(*d), "a\uFFFDb");
    EXPECT_TRUE(parse("")->children.empty());
}

TEST(BlockTree, TabAfterQuoteMarkerLendsOneColumn) {
    const MdNodeRef d = parse(">\t\tfoo\n");
    ASSERT_EQ(kinds(*d), "blockQuote");
    ASSERT_EQ(kinds(*d->children[0]), "codeBlock");
    EXPECT_EQ(d->children[0]->children[0]->literal, "  foo\n");
}

TEST(BlockTree, Headings) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"####### x", "<p>####### x</p>\n"},
        {"#x", "<p>#x</p>\n"},
        {"# x #", "<h1>x</h1>\n"},
        {"# x#", "<h1>x#</h1>\n"},
        {"### ###", "<h3></h3>\n"},
        {"Foo\n---", "<h2>Foo</h2>\n"},
        {"Foo\n= =", "<p>Foo\n= =</p>\n"},
        {"[a]: /u\n===", "<p>===</p>\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(html(c.in), c.out) << c.in;
}

// Where this parser departs from the published rules on purpose.
TEST(BlockTree, DeliberateDepartures) {
    // Only the digit "1" may start a list that interrupts a paragraph.
    EXPECT_EQ(html("a\n01. x\n"), "<p>a\n01. x</p>\n");
    EXPECT_EQ(html("a\n1. x\n"), "<p>a</p>\n<ol>\n<li>x</li>\n</ol>\n");
    // A complete tag after a lazily continued quote ends the quote: the
    // current container is then the document, not the paragraph.
    EXPECT_EQ(html("> foo\n<custom>\n"), "<blockquote>\n<p>foo</p>\n</blockquote>\n<custom>\n");
    // Ten digits are no list marker.
    EXPECT_EQ(html("1234567890. x\n"), "<p>1234567890. x</p>\n");
}

TEST(BlockTree, HtmlBlockStarts) {
    struct Case {
        const char* s;
        bool inParagraph;
        int kind;
    } cases[] = {
        {"<div>", false, 6},     {"<div", false, 6},       {"<divx>", false, 7},
        {"<divx>", true, 0},     {"<!-- x", false, 2},     {"<?php", false, 3},
        {"<!DOCTYPE html>", false, 4}, {"<![CDATA[x", false, 5}, {"<![cdata[x", false, 0},
        {"<SCRIPT>", false, 1},  {"<pre", false, 1},       {"<a> x", false, 0},
        {"</a >", false, 7},     {"<div/>", false, 6},     {"<a b='c' d=e f>", false, 7},
        {"<a b=>", false, 0},    {"<a b='c>", false, 0},   {"<", false, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(htmlBlockStart(c.s, c.inParagraph), c.kind) << c.s;
    EXPECT_TRUE(htmlBlockEnds(1, "x </SCRIPT> y"));
    EXPECT_TRUE(htmlBlockEnds(1, "</pre>"));
    EXPECT_FALSE(htmlBlockEnds(6, "</div>"));
    EXPECT_EQ(html("<!--\na\n\nb -->\nc\n"), "<!--\na\n\nb -->\n<p>c</p>\n");
}

// ----- tables -----

TEST(Tables, SplittingAndAlignment) {
    EXPECT_EQ(splitTableRow("a \\| b | c"), (std::vector<std::string>{"a | b", "c"}));
    EXPECT_EQ(splitTableRow("| a |"), (std::vector<std::string>{"a"}));
    EXPECT_EQ(splitTableRow("a |"), (std::vector<std::string>{"a"}));
    EXPECT_EQ(splitTableRow("a \\|"), (std::vector<std::string>{"a |"}));
    EXPECT_EQ(parseAlignRow("|:-|-:|:-:|---|"), (std::vector<std::uint8_t>{1, 3, 2, 0}));
    EXPECT_TRUE(parseAlignRow("|::|").empty());
    EXPECT_TRUE(parseAlignRow("|:|").empty());
    EXPECT_TRUE(parseAlignRow("|-||").empty());
    EXPECT_TRUE(parseAlignRow("---").empty());
    for (const char* row : {"a | b", "| a |", "a \\| b | c", "|", "x|y|z|", ""}) {
        EXPECT_EQ(countTableCells(row), splitTableRow(row).size()) << row;
    }
}

TEST(Tables, ShapeOfRows) {
    const MdNodeRef d = parse("a | b\n--- | ---\n1 | 2 | 3\n4\n");
    ASSERT_EQ(kinds(*d), "table");
    const MdNode& t = *d->children[0];
    ASSERT_EQ(kinds(t), "tableRow,tableRow,tableRow");
    EXPECT_TRUE(t.children[0]->isHeader());
    EXPECT_FALSE(t.children[1]->isHeader());
    for (const MdNodeRef& row : t.children) EXPECT_EQ(row->children.size(), 2u);
    EXPECT_EQ(plainText(*t.children[1]), "12");
    EXPECT_TRUE(t.children[2]->children[1]->children.empty());
    EXPECT_TRUE(t.content().empty());
    EXPECT_EQ(kinds(*parse("a | b\n---\n")), "heading");
}

// ----- inlines -----

TEST(Inlines, BreaksAndSpans) {
    EXPECT_EQ(kinds(*parse("a  \nb")->children[0]), "text,lineBreak,text");
    EXPECT_EQ(kinds(*parse("a \nb")->children[0]), "text,softBreak,text");
    EXPECT_EQ(kinds(*parse("a\\\nb")->children[0]), "text,lineBreak,text");
    const MdNodeRef d = parse("`` ` `` and ` ` and ``x");
    const MdNode& p = *d->children[0];
    ASSERT_EQ(kinds(p), "code,text,code,text");
    EXPECT_EQ(p.children[0]->literal, "`");
    EXPECT_EQ(p.children[2]->literal, " ");
    EXPECT_EQ(p.children[3]->literal, " and ``x");
}

TEST(Inlines, EmphasisAndStrikethrough) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"~x~ ~~x~~", "<p><del>x</del> <del>x</del></p>\n"},
        {"a ~~~x~~~", "<p>a ~~~x~~~</p>\n"},
        {"~~x~", "<p>~~x~</p>\n"},
        {"*a **b** c*", "<p><em>a <strong>b</strong> c</em></p>\n"},
        {"**a*", "<p>*<em>a</em></p>\n"},
        {"foo_bar_", "<p>foo_bar_</p>\n"},
        {"[a [b](c)](d)", "<p>[a <a href=\"c\">b</a>](d)</p>\n"},
        {"[a](b 't')", "<p><a href=\"b\" title=\"t\">a</a></p>\n"},
        {"[a](b't')", "<p><a href=\"b&#x27;t&#x27;\">a</a></p>\n"},
        {"x <a b>", "<p>x <a b></p>\n"},
        {"<http://a b>", "<p>&lt;http://a b&gt;</p>\n"},
        {"x <!--> <!--->", "<p>x <!--> <!---></p>\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(html(c.in), c.out) << c.in;
}

// Backtick runs are measured several bytes at a time: a run of every length
// at every offset from the text's start and end must still be seen whole,
// matched only by a closer of its own length.
TEST(Inlines, BacktickRunsOfEveryLengthAndPlace) {
    for (std::size_t n = 1; n <= 20; ++n) {
        const std::string ticks(n, '`');
        for (std::size_t pad = 0; pad < 9; ++pad) {
            const std::string lead = "e" + std::string(pad, 'e');
            const std::string tail(pad, 'f');
            EXPECT_EQ(html(lead + ticks + "x" + ticks + tail), "<p>" + lead + "<code>x</code>" + tail + "</p>\n")
                << n << " / " << pad;
            // A closer one longer or shorter is no closer; the opener stays text.
            EXPECT_EQ(html(lead + ticks + "x" + ticks + "`" + tail), "<p>" + lead + ticks + "x" + ticks + "`" + tail + "</p>\n")
                << n << " / " << pad;
            if (n > 1) {
                const std::string shorter(n - 1, '`');
                EXPECT_EQ(html(lead + ticks + "x" + shorter + tail), "<p>" + lead + ticks + "x" + shorter + tail + "</p>\n")
                    << n << " / " << pad;
            }
            // A run that ends the text.
            EXPECT_EQ(html(lead + ticks), "<p>" + lead + ticks + "</p>\n") << n << " / " << pad;
        }
    }
}

// Plain text is skipped sixteen bytes at a time. Every byte value, placed at
// every offset of texts whose ends fall inside and after those steps, must
// stop the skip exactly when an inline can start with it; '^', which the
// step's range test takes in with "[" to "`", must not.
TEST(Inlines, PlainRunsEndAtEverySpecialByteWherePlaced) {
    const std::string_view special("\n!&*<[\\]_`~");
    for (int b = 0; b < 256; ++b) {
        const char c = static_cast<char>(b);
        const bool stops = special.find(c) != std::string_view::npos;
        for (std::size_t size = 1; size <= 50; ++size) {
            for (std::size_t at = 0; at < size; ++at) {
                std::string text(size, 'a');
                text[at] = c;
                for (const std::size_t from : {std::size_t{0}, std::size_t{1}, std::size_t{17}}) {
                    if (from > size) continue;
                    const std::size_t want = stops && at >= from ? at : size;
                    ASSERT_EQ(plainRunEnd(text, from), want) << "byte " << b << ", size " << size << ", at " << at
                                                             << ", from " << from;
                }
            }
        }
    }
    // Several candidates in one step: the first special one counts, not a
    // '^' before it nor a later one.
    std::mt19937 rng(59);
    const std::string alphabet = "ab ^^^`*~[\\]_!&<\n\t{}|@#";
    for (int round = 0; round < 3000; ++round) {
        std::string text(rng() % 70, 'a');
        for (char& ch : text)
            if (rng() % 4 == 0) ch = alphabet[rng() % alphabet.size()];
        const std::size_t from = text.empty() ? 0 : rng() % text.size();
        std::size_t want = from;
        while (want < text.size() && special.find(text[want]) == std::string_view::npos) ++want;
        ASSERT_EQ(plainRunEnd(text, from), want) << "\"" << text << "\" from " << from;
    }
}

// Whether a delimiter run opens or closes depends on the class of the
// characters beside it (whitespace, punctuation, other). An ASCII neighbour
// and a multi-byte one of the same class must decide alike (inside the
// paragraph: only ASCII blanks are trimmed from its ends).
// A code span's text is what stands between its backticks, line breaks
// read as spaces, less one space at each end when both ends have one and it
// is not all spaces. Spans without line breaks borrow their text as written;
// the same spans with a break in place of each space must read alike.
TEST(Inlines, CodeSpanTextWithAndWithoutLineBreaks) {
    initMarkdownModule();
    auto codeOf = [](const std::string& text) {
        const MdNodeRef doc = parseMarkdown(text, false);
        const MdNode* para = doc->children.first;
        for (const MdNode* c = para ? para->children.first : nullptr; c; c = c->next)
            if (c->kind == K::code) return std::string(c->literal.view());
        return std::string("(none)");
    };
    auto expected = [](std::string inner) {
        for (char& c : inner)
            if (c == '\n') c = ' ';
        if (inner.size() > 1 && inner.front() == ' ' && inner.back() == ' ' &&
            inner.find_first_not_of(' ') != std::string::npos)
            inner = inner.substr(1, inner.size() - 2);
        return inner;
    };
    for (const char* inner : {"a", " a", "a ", " a ", "  a  ", " ", "  ", "   ", " a ` b ", "a b", " a b ", " a b c ",
                              " ``` ", "a ` b"}) {
        for (const bool breaks : {false, true}) {
            std::string body = inner;
            // The lines of a paragraph lose their leading blanks, so only a
            // space between two other characters becomes a break.
            if (breaks)
                for (std::size_t i = 1; i + 1 < body.size(); ++i)
                    if (body[i] == ' ' && body[i - 1] != ' ' && body[i - 1] != '\n' && body[i + 1] != ' ')
                        body[i] = '\n';
            const std::string text = "x ``" + body + "`` y";
            EXPECT_EQ(codeOf(text), expected(body)) << "[" << text << "]";
        }
    }
}

TEST(Inlines, DelimiterNeighboursDecideByClassWhetherAsciiOrNot) {
    struct Twin {
        const char* ascii;
        const char* wide;
    } twins[] = {
        {" ", "\xC2\xA0"},           // no-break space
        {" ", "\xE3\x80\x80"},       // ideographic space
        {"!", "\xC2\xA1"},           // inverted exclamation mark
        {"(", "\xE2\x80\x9C"},       // left double quotation mark
        {"-", "\xE2\x80\x94"},       // em dash
        {"a", "\xC3\xA9"},           // e with acute
        {"1", "\xE4\xB8\xAD"},       // a CJK ideograph
    };
    const char* templates[] = {"pX*b*Xq", "p*Xb*q", "p*bX*q", "pX_b_Xq", "p_Xb_q", "p_bX_q",
                               "pX**b**Xq", "p**Xb**q", "pX~~b~~Xq", "p~~bX~~q", "pX***b***Xq",
                               "p*X*b*X*q", "p X*b*X q"};
    auto fill = [](std::string text, std::string_view x) {
        for (std::size_t at = text.find('X'); at != std::string::npos; at = text.find('X', at + x.size()))
            text.replace(at, 1, x);
        return text;
    };
    for (const Twin& t : twins) {
        for (const char* tpl : templates) {
            const std::string viaAscii = html(fill(tpl, t.ascii), true);
            // The wide twin's output with its character put back as the ASCII one.
            std::string wideAsAscii = html(fill(tpl, t.wide), true);
            for (std::size_t at = wideAsAscii.find(t.wide); at != std::string::npos;
                 at = wideAsAscii.find(t.wide, at + 1))
                wideAsAscii.replace(at, std::strlen(t.wide), t.ascii);
            EXPECT_EQ(viaAscii, wideAsAscii) << tpl << " with " << t.ascii << " / " << t.wide;
        }
    }
}

// Delimiter runs kept as plain text until emphasis may form must give the
// tree that a node for every run from the start gives: the texts below cut
// lazily kept runs out of slices at their start, middle and end, beside
// links, escapes, breaks and code, and hold runs that never match.
TEST(Inlines, LazilyKeptDelimiterRunsGiveTheSameTree) {
    initMarkdownModule();
    auto both = [](const std::string& text) {
        keepDelimiterRunsLazily(false);
        const std::string eager = treeDump(*parseMarkdown(text, true));
        keepDelimiterRunsLazily(true);
        const std::string lazy = treeDump(*parseMarkdown(text, true));
        return std::pair(eager, lazy);
    };
    const char* cases[] = {
        "*a*", "a *b* c", "x*y*z", "*a_ *a_ *a_ b*", "_a* _a* c_", "**a** b *c*", "a ** b ** c **d**",
        "*a [b*](u) c*", "[*a](u) b*", "*a [b](u) *c* d*", "\\**a*", "a*\\*b*", "*a  \nb*", "*a\nb_ c_",
        "~~a~~ ~b~ ~~~c~~~", "~a ~~b~ c~~", "*a `b*` c*", "_a <b*> c_", "***a* b** c", "*a **b c*",
        "foo*bar*baz_qux_", "* a *", "a * b * c", "*(a)* _(b)_", "\xC2\xA1*a*\xC2\xA1", "*a_ *a_ b* a_*",
        "![*a*](u) *b", "[a]: /u\n\n*[a]* _[a]_", "*a* *b* *c* *d*", "**a**a**a**", "a*b*c*d*e",
    };
    for (const char* text : cases) {
        const auto [eager, lazy] = both(text);
        EXPECT_EQ(eager, lazy) << text;
    }
    // Random texts of delimiter runs among words, spaces, brackets and breaks.
    const std::vector<std::string> atoms = {"*", "**", "***", "_", "__", "~", "~~", "a", "b c", " ", "  ",
                                            "\n", "[", "]", "](u)", "!", "\\", "`", "(", ")", ".", "\xC3\xA9",
                                            "\xE2\x80\x94", "<b>", "&amp;", "www.x.y"};
    std::uint32_t seed = 20261216;
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        const int n = 1 + static_cast<int>((seed = seed * 1664525u + 1013904223u) >> 27);
        for (int k = 0; k < n; ++k) {
            seed = seed * 1664525u + 1013904223u;
            text += atoms[(seed >> 16) % atoms.size()];
        }
        const auto [eager, lazy] = both(text);
        ASSERT_EQ(eager, lazy) << text;
    }
}

// Fence and underline runs are measured eight bytes at a time: a closing
// fence closes exactly when it is at least as long as the opening one, and
// an underline of any length makes a heading only when nothing follows it.
TEST(BlockTree, FencesAndUnderlinesOfEveryLength) {
    for (char c : {'`', '~'}) {
        for (std::size_t open = 3; open <= 20; ++open) {
            for (std::size_t close = 1; close <= 20; ++close) {
                const std::string text =
                    std::string(open, c) + "\ncode\n" + std::string(close, c) + " \nafter\n";
                const MdNodeRef d = parse(text);
                const MdNode& code = *d->children[0];
                ASSERT_EQ(code.kind, K::codeBlock) << text;
                EXPECT_EQ(code.fenceLength(), static_cast<std::int64_t>(open)) << text;
                if (close >= open) {
                    EXPECT_EQ(code.literal, "code\n") << text;
                    ASSERT_EQ(d->children.size(), 2u) << text;
                    EXPECT_EQ(plainText(*d->children[1]), "after") << text;
                } else {
                    EXPECT_EQ(code.literal, "code\n" + std::string(close, c) + " \nafter\n") << text;
                    EXPECT_EQ(d->children.size(), 1u) << text;
                }
            }
        }
    }
    for (std::size_t n = 1; n <= 20; ++n) {
        const MdNodeRef heading = parse("a\n" + std::string(n, '=') + "  \n");
        ASSERT_EQ(heading->children[0]->kind, K::heading) << n;
        EXPECT_EQ(heading->children[0]->level(), 1) << n;
        const MdNodeRef text = parse("a\n" + std::string(n, '=') + "x\n");
        EXPECT_EQ(text->children[0]->kind, K::paragraph) << n;
        EXPECT_EQ(plainText(*text->children[0]), "a " + std::string(n, '=') + "x") << n;
    }
}

// Raw HTML that needs a closer ("?>", "-->", "]]>", ">") ends at the first
// one after its opener: the closers are found by their ">" and checked
// backwards, which must agree with a plain search for the whole closer.
TEST(Inlines, RawHtmlEndsAtTheFirstCloser) {
    initMarkdownModule();
    // The raw HTML a plain search finds, in order, in texts where nothing
    // else can start at a "<".
    auto direct = [](const std::string& t) {
        std::vector<std::string> out;
        for (std::size_t i = 0; i < t.size();) {
            std::size_t end = std::string::npos;
            if (t.compare(i, 2, "<?") == 0) {
                const std::size_t at = t.find("?>", i + 2);
                if (at != std::string::npos) end = at + 2;
            } else if (t.compare(i, 5, "<!-->") == 0) {
                end = i + 5;
            } else if (t.compare(i, 6, "<!--->") == 0) {
                end = i + 6;
            } else if (t.compare(i, 4, "<!--") == 0) {
                const std::size_t at = t.find("-->", i + 4);
                if (at != std::string::npos) end = at + 3;
            } else if (t.compare(i, 9, "<![CDATA[") == 0) {
                const std::size_t at = t.find("]]>", i + 9);
                if (at != std::string::npos) end = at + 3;
            } else if (t.compare(i, 3, "<!A") == 0) {
                const std::size_t at = t.find('>', i + 2);
                if (at != std::string::npos) end = at + 1;
            }
            if (end == std::string::npos) {
                ++i;
                continue;
            }
            out.push_back(t.substr(i, end - i));
            i = end;
        }
        return out;
    };
    auto viaParser = [](const std::string& t) {
        std::vector<std::string> out;
        const MdNodeRef doc = parseMarkdown(t, false);
        std::vector<const MdNode*> work{doc.get()};
        while (!work.empty()) {
            const MdNode* n = work.back();
            work.pop_back();
            if (n->kind == K::htmlInline) out.emplace_back(n->literal.view());
            for (const MdNode* c = n->children.last; c; c = c->previous) work.push_back(c);
        }
        return out;
    };
    const std::vector<std::string> atoms = {"<?", "?>", "?", ">", "a", "<!--", "-->", "-", "--", "<![CDATA[",
                                            "]]>", "]", "]>", "<!A", " "};
    std::uint32_t seed = 7;
    for (int round = 0; round < 4000; ++round) {
        std::string t = "x";  // never a block of its own
        const int n = 1 + static_cast<int>((seed = seed * 1664525u + 1013904223u) >> 27);
        for (int k = 0; k < n; ++k) {
            seed = seed * 1664525u + 1013904223u;
            t += atoms[(seed >> 16) % atoms.size()];
        }
        t += "x";
        ASSERT_EQ(viaParser(t), direct(t)) << t;
    }
}

// Lines end at LF, CR or CR LF, found sixteen bytes at a time with the last
// few bytes checked one by one, and in long lines by a search for LF and then
// for CR before it: line ends at every place around those steps give the
// tree that LF alone gives.
TEST(BlockTree, EveryLineEndFoundWherePlaced) {
    initMarkdownModule();
    const std::vector<std::string> lines = {"# h", "para", "", "- item", "```", "code", "```", "> q", "t"};
    for (std::size_t pad = 0; pad < 40; ++pad) {
        for (const char* end : {"\r", "\r\n"}) {
            std::string viaLf, viaOther;
            for (std::size_t k = 0; k < lines.size(); ++k) {
                // Lines of many lengths, so the ends fall at every offset.
                const std::string line = lines[k].empty() ? "" : lines[k] + std::string((pad * (k + 1) * 7) % 150, 'x');
                viaLf += line + "\n";
                viaOther += line + end;
            }
            for (const bool last : {true, false}) {
                const std::string a = last ? viaLf : viaLf.substr(0, viaLf.size() - 1);
                const std::string b = last ? viaOther : viaOther.substr(0, viaOther.size() - std::strlen(end));
                EXPECT_EQ(treeDump(*parseMarkdown(a, false)), treeDump(*parseMarkdown(b, false)))
                    << "pad " << pad << (std::string_view(end) == "\r" ? " CR" : " CRLF");
            }
        }
    }
}

// A block borrows its lines from the parse's copy of the text while they
// follow one another unchanged there, and gathers a copy once one does not
// (a stripped indent or container mark, a tab lending columns, CR line ends,
// a NUL replaced, the end of a copied piece): either way the tree must be
// the one gathering every line gives.
TEST(BlockTree, BorrowedLinesGiveTheTreeGatheredLinesGive) {
    initMarkdownModule();
    auto both = [](const std::string& text, bool extended) {
        lendKeptLines(false);
        const std::string gathered = treeDump(*parseMarkdown(text, extended));
        lendKeptLines(true);
        const std::string borrowed = treeDump(*parseMarkdown(text, extended));
        return std::pair(gathered, borrowed);
    };
    const std::string cases[] = {
        "a\nb\nc\n", "a\nb\nc", "a\n  b\nc\n", "  a\nb\n", "a\r\nb\r\n", "a\rb\r", "a\nb\r\nc\n",
        std::string("a\nb\0c\nd\n", 8), "> a\n> b\nc\n", "- a\n  b\nc\n", "- a\nb\n", "1. a\n   ```\n   x\n   ```\n",
        "```\nx\ny\n```\n", "```\nx\ny", "~~~ info\n\tx\n  y\n~~~\n", "    a\n    b\n\n    c\n", "\tcode\n\t\tmore\n",
        ">\tcode\n", "- \tcode\n", "<div>\nx\n</div>\n", "<!--\nx\n-->\nafter\n", "<div>\nx", "# h #\n", "## h\r\n",
        "#\tt\n", "a\nb\n===\n", "a\n  b\n---\n", "[r]: /u\na\n===\n", "[r]: /u\n\n[r]\n", "[r]:\n/u\n'title'\nx\n",
        "| a | b |\n|---|---|\n| c | d |\ne\n", "x\n| a |\n|---|\n| b |\n", "[r]: /u\n| a |\n|---|\n| [r] |\n",
        "> | a |\n> |---|\n> | b |\n", "a  \nb\\\nc\n", "*a\nb*\n", "`a\nb`\n", "a\n\n\nb\n", "\n\n\na\n",
        "   \na\n", "a\n    b\n", "- [x] a\n- [ ] b\n", "* a\n\n  b\n\n* c\n",
    };
    for (const std::string& text : cases) {
        for (const bool extended : {false, true}) {
            const auto [gathered, borrowed] = both(text, extended);
            EXPECT_EQ(gathered, borrowed) << text;
        }
    }
    std::mt19937 rng(59);
    const std::vector<std::string> atoms = {"a", "b c", " ", "  ", "    ", "\t", "\n", "\n", "\r\n", "\r", "> ",
                                            "- ", "1. ", "* ", "# ", "===", "---", "```", "~~~", "| a ", "|-",
                                            "[r]: /u", "[r]", "<div>", "</div>", "<!--", "-->", "*", "_", "`",
                                            "\\", std::string(1, '\0'), "&amp;", "www.a.b", "[ ] "};
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        const int len = 1 + static_cast<int>(rng() % 40);
        for (int i = 0; i < len; ++i) text += atoms[rng() % atoms.size()];
        const auto [gathered, borrowed] = both(text, (round & 1) != 0);
        ASSERT_EQ(gathered, borrowed) << text;
    }
    // Long texts are copied in pieces, each ending after a line feed (or
    // holding one line longer than a piece): blocks run across the pieces'
    // ends, and a line of 300 000 bytes takes a piece of its own.
    const std::string spec = base::readFile(testing::dataPath("commonmark-spec-0.31.2.md"));
    std::string crlf;
    for (char c : spec) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    std::string paragraphs;
    for (int k = 0; paragraphs.size() < 600000; ++k) paragraphs += std::string(1 + (k * 37) % 200, 'p') + "\n";
    const std::string longTexts[] = {spec + spec + spec, crlf, paragraphs,
                                     spec + "\n" + std::string(300000, 'x') + "\n" + spec,
                                     "```\n" + paragraphs + "```\n", std::string(300000, 'y') + "\n" + spec};
    for (const std::string& text : longTexts) {
        const auto [gathered, borrowed] = both(text, true);
        EXPECT_TRUE(gathered == borrowed) << text.size() << " bytes";
    }
    // No piece ends inside a line, nor between a CR and its LF.
    EXPECT_TRUE(treeDump(*parseMarkdown(crlf, true)) == treeDump(*parseMarkdown(spec, true)));
    const MdNodeRef one = parseMarkdown(paragraphs, false);
    ASSERT_EQ(one->children.size(), 1u);
    std::string joined = paragraphs.substr(0, paragraphs.size() - 1);
    std::replace(joined.begin(), joined.end(), '\n', ' ');
    EXPECT_TRUE(plainText(*one) == joined);
    const MdNodeRef longLine = parseMarkdown(std::string(300000, 'y') + "\n\n" + spec, false);
    EXPECT_TRUE(plainText(*longLine->children[0]) == std::string(300000, 'y'));
}

// A piece of the text kept for a parse is a copy that ends right after a
// line feed: with one line feed anywhere in a text longer than a piece, at
// every place before, around and past where the piece would end, the piece
// ends just after it.
TEST(Tree, KeptPiecesEndAfterALineFeed) {
    std::string text(12000, 'a');
    for (std::size_t at = 0; at < text.size(); ++at) {
        text[at] = '\n';
        const NodeArenaScope scope;
        const std::string_view piece = keepTextPiece(text);
        ASSERT_EQ(piece.size(), at + 1) << at;
        EXPECT_NE(piece.data(), text.data());
        ASSERT_EQ(piece, std::string_view(text).substr(0, at + 1)) << at;
        text[at] = 'a';
    }
    const NodeArenaScope scope;
    EXPECT_EQ(keepTextPiece(text).size(), text.size());  // one line: kept whole
}

// The tree lives in memory of its own: once the string it was parsed from
// is gone (its bytes poisoned under ASan), every node and every kept part
// reads as it did, for short texts and for texts long enough to be copied
// in pieces.
TEST(Tree, TreesOutliveTheTextTheyWereParsedFrom) {
    initMarkdownModule();
    const std::string spec = base::readFile(testing::dataPath("commonmark-spec-0.31.2.md"));
    const std::string sources[] = {"# Title\n\npara *one*\nline two\n\n```c\nint a;\n```\n\n    indented\n",
                                   spec, spec + spec + spec};
    for (const std::string& source : sources) {
        for (const bool kept : {false, true}) {
            MdParseMemory memory;
            auto text = std::make_unique<std::string>(source);
            MdNodeRef doc = kept ? parseMarkdown(*text, true, memory) : parseMarkdown(*text, true);
            const std::string expected = treeDump(*doc);
            MdNodeRef last = doc->children.back();
            const std::string lastExpected = treeDump(*last);
            text.reset();
            EXPECT_TRUE(treeDump(*doc) == expected) << source.size() << " bytes";
            doc.reset();
            EXPECT_TRUE(treeDump(*last) == lastExpected) << source.size() << " bytes";
        }
    }
}

TEST(Inlines, ReferenceForms) {
    const char* defs = "\n\n[a]: /a\n";
    EXPECT_EQ(html(std::string("[a][] [a]") + defs), "<p><a href=\"/a\">a</a> <a href=\"/a\">a</a></p>\n");
    EXPECT_EQ(html(std::string("[a][b]") + defs), "<p>[a][b]</p>\n");
}

TEST(Inlines, AutolinkDestinationsStayAsWritten) {
    const MdNodeRef d = parse("<http://a.b/%20&amp;> <me@x.org>");
    const MdNode& p = *d->children[0];
    ASSERT_EQ(kinds(p), "link,text,link");
    EXPECT_EQ(p.children[0]->destination(), "http://a.b/%20&amp;");
    EXPECT_EQ(p.children[2]->destination(), "mailto:me@x.org");
}

TEST(Inlines, TaskItems) {
    const MdNodeRef d = parse("- [x]\n- [ ] milk\n- [x]a\n- [X]\tb\n");
    const MdNode& list = *d->children[0];
    std::vector<std::int64_t> tasks;
    for (const MdNodeRef& item : list.children) tasks.push_back(item->task());
    EXPECT_EQ(tasks, (std::vector<std::int64_t>{1, 0, -1, 1}));
    EXPECT_TRUE(list.children[0]->children[0]->children.empty());
    EXPECT_EQ(plainText(*list.children[1]), "milk");
}

// A stray lead byte must not swallow the byte after it: U+FFFD is neither
// space nor punctuation, so the run before it can open emphasis, and the
// tree keeps the original bytes.
TEST(Inlines, IllFormedUtf8) {
    struct Case {
        const char* s;
        std::size_t pos;
        char32_t cp;
    } cases[] = {
        {"\xC3<", 0, 0xFFFD},        {"\xC3\xA9", 0, 0xE9},       {"\xC0\x80", 0, 0xFFFD},
        {"\xED\xA0\x80", 0, 0xFFFD}, {"\xF4\x90\x80\x80", 0, 0xFFFD}, {"\xF8\x88\x80\x80\x80", 0, 0xFFFD},
        {"\xE2\x82", 0, 0xFFFD},     {"\x80", 0, 0xFFFD},         {"a", 0, 'a'},
        {"\xF0\x9F\x98\x80", 0, 0x1F600},
    };
    for (const Case& c : cases) EXPECT_EQ(codePointAt(c.s, c.pos), c.cp) << c.s;
    const MdNodeRef d = parse("*\xC2 a*");
    const MdNode& p = *d->children[0];
    ASSERT_EQ(kinds(p), "emph");
    EXPECT_EQ(plainText(p), "\xC2 a");
    EXPECT_EQ(html("\xC3<b>"), "<p>\xC3<b></p>\n");
}

// ----- extended autolinks -----

TEST(ExtendedAutolinks, TrailingTrim) {
    struct Case {
        const char* in;
        std::size_t trim;
    } cases[] = {
        {"www.a.com.", 1},   {"www.a.com/(x)", 0}, {"www.a.com/(x))", 1}, {"www.a.com&hl;", 4},
        {"www.a.com&;", 0},  {"www.a.com?!.,", 4}, {"...", 3},            {"a;", 0},
        {"x)))", 3},
    };
    for (const Case& c : cases) EXPECT_EQ(trailingTrim(c.in), c.trim) << c.in;
}

TEST(ExtendedAutolinks, OnlyWhenAskedAndOnlyInText) {
    EXPECT_EQ(html("see www.a.com."), "<p>see www.a.com.</p>\n");
    const MdNodeRef d = parse("see www.a.com. and https://b.org/x", true);
    const MdNode& p = *d->children[0];
    ASSERT_EQ(kinds(p), "text,link,text,link");
    EXPECT_EQ(p.children[1]->destination(), "http://www.a.com");
    EXPECT_EQ(p.children[3]->destination(), "https://b.org/x");
    for (const MdNodeRef& c : p.children) EXPECT_EQ(c->parent, &p);
    EXPECT_EQ(html("![www.a.com](/i) <span title=\"www.b.com\">", true),
              "<p><img src=\"/i\" alt=\"www.a.com\" /> <span title=\"www.b.com\"></p>\n");
}

// ----- tree -----

TEST(Tree, NodeOperations) {
    MdNodeRef root = newMdNode(K::paragraph);
    EXPECT_TRUE(root->open());
    EXPECT_EQ(root->task(), -1);
    EXPECT_EQ(lastChild(*root), nullptr);
    MdNodeRef a = newMdNode(K::text), b = newMdNode(K::softBreak), c = newMdNode(K::lineBreak);
    a->literal = "x";
    appendChild(*root, a);
    appendChild(*root, b);
    appendChild(*root, c);
    EXPECT_EQ(plainText(*root), "x \n");
    detachNode(*b);
    EXPECT_EQ(b->parent, nullptr);
    EXPECT_EQ(kinds(*root), "text,lineBreak");
    detachNode(*b);  // no parent: left alone
    EXPECT_EQ(lastChild(*root), c.get());
    root.reset();
    EXPECT_EQ(a->parent, nullptr);  // the back reference does not dangle
}

// Adjacent texts join into the first, empty ones go, at every depth.
TEST(Tree, MergeTextNodes) {
    MdNodeRef root = newMdNode(K::paragraph);
    auto add = [](MdNode& parent, K kind, std::string_view text) {
        MdNodeRef n = newMdNode(kind);
        n->literal = text;
        MdNode* raw = n.get();
        appendChild(parent, std::move(n));
        return raw;
    };
    add(*root, K::text, "a");
    add(*root, K::text, "");
    add(*root, K::text, "b");
    MdNode* em = add(*root, K::emph, "");
    add(*em, K::text, "c");
    add(*em, K::text, "d");
    add(*em, K::text, "e");
    add(*root, K::text, "");
    add(*root, K::softBreak, "");
    add(*root, K::text, "f");
    mergeTextNodes(*root);
    EXPECT_EQ(kinds(*root), "text,emph,softBreak,text");
    EXPECT_EQ(root->children[0]->literal, "ab");
    EXPECT_EQ(kinds(*em), "text");
    EXPECT_EQ(em->children[0]->literal, "cde");
    EXPECT_EQ(root->children[3]->literal, "f");
    for (const MdNodeRef& c : root->children) EXPECT_EQ(c->parent, root.get());
}

// Parsed nodes share one block of memory per document; each node keeps it
// alive, so parts kept after the document is dropped stay whole, on any
// thread, and nodes added after the parse mix with them.
TEST(Tree, PartsOutliveTheirDocument) {
    MdNodeRef doc = parse("# Title\n\n- one *two* [three](/x \"t\")\n\n```c\nint a;\n```\n");
    MdNodeRef list = doc->children[1];
    MdNodeRef code = doc->children[2];
    // Text copied or moved out of a node holds its own bytes.
    const MdText copied = code->literal;
    MdText moved = std::move(doc->children[0]->children[0]->literal);
    MdText assigned;
    assigned = code->info();
    MdNodeRef extra = newMdNode(K::text);
    extra->literal = "added";
    appendChild(*list->children[0]->children[0], extra);
    doc.reset();
    EXPECT_EQ(list->parent, nullptr);
    std::thread other([&] { code.reset(); });
    other.join();
    EXPECT_EQ(plainText(*list), "one two threeadded");
    const MdNode& link = *list->children[0]->children[0]->children[3];
    EXPECT_EQ(link.destination(), "/x");
    EXPECT_EQ(link.title(), "t");
    list.reset();
    EXPECT_EQ(extra->parent, nullptr);
    EXPECT_EQ(extra->literal, "added");
    EXPECT_EQ(copied, "int a;\n");
    EXPECT_EQ(moved, "Title");
    EXPECT_EQ(assigned, "c");
}

// Nodes move between parsed trees and trees made by hand: a parent outside a
// node's parse holds that parse's memory, inserting and replacing keep the
// sibling links whole, and every node is freed once (ASan checks) whatever
// order the trees go in.
TEST(Tree, NodesMoveBetweenTrees) {
    MdNodeRef first = parse("a *b*\n\nc\n");
    MdNodeRef second = parse("- x\n- y\n");
    MdNodeRef root = newMdNode(K::document);
    MdNode* para = first->children[0];
    appendChild(*root, para);  // taken from its parse, which the hand-made root now holds
    EXPECT_EQ(para->parent, root.get());
    EXPECT_EQ(kinds(*first), "paragraph");
    appendChild(*second->children[0]->children[1], second->children[0]->children[0]);
    EXPECT_EQ(kinds(*second->children[0]), "item");
    EXPECT_EQ(plainText(*second), "yx");
    // Hand-made nodes in the middle of a parsed paragraph.
    MdNodeRef before = newMdNode(K::text);
    before->literal = "0";
    insertBefore(*para->children[1], before.get());
    MdNodeRef middle = newMdNode(K::text);
    middle->literal = "1";
    replaceNode(*para->children[0], middle.get());
    EXPECT_EQ(kinds(*para), "text,text,emph");
    EXPECT_EQ(plainText(*para), "10b");
    EXPECT_EQ(para->children.back()->previous, before.get());
    EXPECT_EQ(para->children.size(), 3u);
    EXPECT_EQ(para->children[3], nullptr);
    EXPECT_THROW(para->children.at(3), std::out_of_range);
    first.reset();
    second.reset();
    EXPECT_EQ(plainText(*root), "10b");
    middle.reset();
    root.reset();
    EXPECT_EQ(before->parent, nullptr);  // its parent went with the first parse
    EXPECT_EQ(before->literal, "0");
}

// A code block's info and a link's texts live apart from the node: absent
// ones read empty, and they can be written after the parse and on nodes made
// outside one.
TEST(Tree, NodeTextsAfterTheParse) {
    MdNodeRef doc = parse("```c\nx\n```\n\n[a](/u \"t\") b\n");
    MdNode& code = *doc->children[0];
    MdNode& para = *doc->children[1];
    EXPECT_EQ(code.info(), "c");
    EXPECT_EQ(code.destination(), "");
    EXPECT_EQ(para.info(), "");
    EXPECT_EQ(para.children[0]->destination(), "/u");
    EXPECT_EQ(para.children[0]->title(), "t");
    EXPECT_EQ(para.children[1]->title(), "");
    code.editTexts().info = std::string(40, 'i');
    para.children[0]->editTexts().title = "changed";
    para.editTexts().destination = "/p";
    EXPECT_EQ(code.info(), std::string(40, 'i'));
    EXPECT_EQ(code.literal, "x\n");
    EXPECT_EQ(para.children[0]->title(), "changed");
    EXPECT_EQ(para.children[0]->destination(), "/u");
    EXPECT_EQ(para.destination(), "/p");
    MdNodeRef loose = newMdNode(K::image);
    loose->editTexts().destination = "i.png";
    EXPECT_EQ(loose->destination(), "i.png");
    EXPECT_EQ(loose->title(), "");
}

// Freeing a parse's arena skips the nodes that only borrow its bytes; every
// kind of heap memory a node can take on after the parse must still be let
// go (LeakSanitizer fails the run otherwise): an owned literal, texts made
// or edited, a block record made for an inline node, block content and an
// alignment list (even an empty one) on a block's record.
TEST(Tree, HeapPartsAddedAfterTheParseAreFreed) {
    MdNodeRef doc = parse("# h\n\ntext *e* [l](/u)\n\n```c\ncode\n```\n\n| a |\n| - |\n| b |\n");
    MdNode& heading = *doc->children[0];
    MdNode& para = *doc->children[1];
    MdNode& code = *doc->children[2];
    MdNode& table = *doc->children[3];
    MdNode& text = *para.children[0];
    MdNode& emph = *para.children[1];
    MdNode& link = *para.children[3];
    ASSERT_EQ(emph.kind, K::emph);
    ASSERT_EQ(link.kind, K::link);
    text.literal = std::string(50, 't');
    text.editTexts().title = std::string(30, 'x');
    emph.editBlock().level = 3;
    emph.editBlock().aligns = std::vector<std::uint8_t>{1, 2};
    MdNode& space = *para.children[2];
    space.editBlock().level = 2;  // a record and nothing else on the heap
    link.editTexts().title = std::string(30, 'y');
    code.editTexts().info = std::string(40, 'i');
    para.editBlock().content = "held on the heap";
    heading.editBlock().aligns.edit();
    table.children[0]->literal = "row";
    EXPECT_EQ(text.literal, std::string(50, 't'));
    EXPECT_EQ(text.title(), std::string(30, 'x'));
    EXPECT_EQ(emph.level(), 3);
    EXPECT_EQ(emph.aligns().size(), 2u);
    EXPECT_EQ(space.level(), 2);
    EXPECT_EQ(link.destination(), "/u");
    EXPECT_EQ(link.title(), std::string(30, 'y'));
    EXPECT_EQ(code.info(), std::string(40, 'i'));
    EXPECT_EQ(para.content().get(), "held on the heap");
    EXPECT_TRUE(heading.aligns().empty());
    EXPECT_EQ(heading.level(), 1);
    EXPECT_EQ(table.aligns().size(), 1u);
    EXPECT_EQ(text.level(), 0);  // inline nodes read the defaults
    EXPECT_TRUE(text.open());
    doc.reset();
}

// A block's gathered lines: narrowing keeps a range of them and is bounded
// by them; outside a parse they live on the heap (ASan checks they
// are freed once, also after narrowing).
TEST(Tree, BlockContentNarrowsInPlace) {
    MdNodeRef node = newMdNode(K::paragraph);
    MdBlockContent& content = node->editBlock().content;
    EXPECT_TRUE(content.empty());
    content.narrow(3);  // nothing held: stays empty
    EXPECT_TRUE(content.empty());
    content = "[a]: /u\nrest\n";
    content.narrow(8);
    EXPECT_EQ(content.get(), "rest\n");
    content.narrow(1, 2);
    EXPECT_EQ(content.get(), "es");
    content.narrow(5);
    EXPECT_TRUE(content.empty());
    content = "again";
    EXPECT_EQ(content.get(), "again");
    content = "";
    EXPECT_TRUE(content.empty());
    // In a parse, the definitions before a paragraph's text and the lines
    // before a table's header are cut from the content in place; the text
    // nodes then borrow what is left.
    const MdNodeRef d =
        parseMarkdown("[a]: /u\nx *y*\n\n[c]: /v\n[b][c]\np | q\n--- | ---\n1 | 2\n", true);
    EXPECT_EQ(kinds(*d), "paragraph,paragraph,table");
    EXPECT_EQ(plainText(*d->children[0]), "x y");
    EXPECT_EQ(plainText(*d->children[1]), "b");
    EXPECT_EQ(d->children[1]->children[0]->destination(), "/v");
    EXPECT_EQ(plainText(*d->children[2]), "pq12");
    for (const MdNodeRef& c : d->children) EXPECT_TRUE(c->content().empty());
}

TEST(Tree, KeptMemoryServesTheNextParse) {
    initMarkdownModule();
    // Large enough for many arena chunks, with text in code blocks and links.
    std::string text;
    for (int i = 0; i < 2000; ++i)
        text += "- item *" + std::to_string(i) + "* [l](/u \"t\")\n\n```\ncode " + std::to_string(i) + "\n```\n";
    const std::string expected = renderHtml(*parseMarkdown(text, false));

    MdParseMemory memory;
    MdNodeRef doc = parseMarkdown(text, false, memory);
    EXPECT_EQ(memory.keptBytes(), 0u);  // the live document holds its chunks
    doc.reset();
    const std::size_t kept = memory.keptBytes();
    EXPECT_GT(kept, std::size_t{1} << 20);
    // The next parse runs on the kept chunks, which hold the last tree's
    // bytes: it must not see any of them.
    doc = parseMarkdown(text, false, memory);
    EXPECT_LT(memory.keptBytes(), kept / 4);
    EXPECT_EQ(renderHtml(*doc), expected);
    // Parts kept after the document come back with the last of them, on
    // whatever thread drops it.
    MdNodeRef part = doc->children[0];
    doc.reset();
    EXPECT_EQ(memory.keptBytes(), 0u);
    std::thread other([&] { part.reset(); });
    other.join();
    EXPECT_GE(memory.keptBytes(), kept / 2);
    memory.trim();
    EXPECT_EQ(memory.keptBytes(), 0u);
}

// A node finds the parse it belongs to from where it lies. Parts spread over
// the whole tree of short and long texts (nodes on the heap's chunks, or on
// page blocks, several of them for the longest), with and without kept
// memory, must hold their parse after its document goes, a part moved into
// another parse must hold its own, and the last handle, dropped in any order,
// frees each parse once (ASan and LeakSanitizer check).
TEST(Tree, PartsFromEveryChunkOfShortAndLongTextsHoldTheirParse) {
    initMarkdownModule();
    std::string unit;
    for (int i = 0; i < 20; ++i)
        unit += "- item *" + std::to_string(i) + "* [l](/u \"t\")\n\n```\ncode\n```\n\n> q `c` w\n\n";
    std::mt19937 rng(72);
    for (const std::size_t size : {std::size_t{40}, std::size_t{20000}, std::size_t{300000}, std::size_t{5000000}}) {
        std::string text;
        while (text.size() < size) text += unit;
        for (const bool kept : {false, true}) {
            MdParseMemory memory;
            MdNodeRef doc = kept ? parseMarkdown(text, true, memory) : parseMarkdown(text, true);
            MdNodeRef other = parseMarkdown(unit, true);
            // Every node in document order; parts taken from all over.
            std::vector<MdNode*> order;
            std::vector<MdNode*> work{doc.get()};
            while (!work.empty()) {
                MdNode* n = work.back();
                work.pop_back();
                order.push_back(n);
                for (MdNode* c = n->children.last; c; c = c->previous) work.push_back(c);
            }
            // A paragraph from the middle of the long parse moves into the
            // short one, which then holds the long parse's memory too.
            MdNode* moved = nullptr;
            for (std::size_t k = order.size() / 2; k < order.size() && !moved; ++k)
                if (order[k]->kind == K::paragraph) moved = order[k];
            ASSERT_NE(moved, nullptr);
            const std::string movedText = plainText(*moved);
            appendChild(*other, moved);
            std::vector<std::pair<MdNodeRef, std::string>> parts;
            const std::size_t step = std::max<std::size_t>(1, order.size() / 300);
            for (std::size_t k = 1; k < order.size(); k += step)
                if (order[k] != moved) parts.emplace_back(order[k], plainText(*order[k]));
            doc.reset();
            std::shuffle(parts.begin(), parts.end(), rng);
            for (auto& [part, was] : parts) {
                ASSERT_EQ(plainText(*part), was) << size;
                part.reset();
            }
            ASSERT_EQ(plainText(*other->children.back()), movedText) << size;
            other.reset();
        }
    }
}

TEST(Tree, DocumentsOutliveTheirKeptMemory) {
    initMarkdownModule();
    const std::string text = "# T\n\n" + std::string(100000, 'a') + " *b* [c](/d)\n";
    const std::string expected = renderHtml(*parseMarkdown(text, false));
    MdNodeRef doc;
    {
        MdParseMemory memory;
        doc = parseMarkdown(text, false, memory);
        MdParseMemory none(0);
        MdNodeRef dropped = parseMarkdown(text, false, none);
        dropped.reset();
        EXPECT_EQ(none.keptBytes(), 0u);  // nothing is kept beyond the limit
    }
    EXPECT_EQ(renderHtml(*doc), expected);
    std::thread other([&] { doc.reset(); });
    other.join();
}

}  // namespace
}  // namespace qm::markdown
