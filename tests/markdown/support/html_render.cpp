/*
 * Turns a parsed Markdown tree into HTML text and reads the example files such text can be
 * compared with. renderHtml starts a Renderer at the document node; node() writes the tags of one
 * node and calls children() for what lies inside, so a single string grows in document order. cr()
 * looks at the end of that string to decide on line ends, so pieces must be appended strictly in
 * reading order. readSpecExamples collects input and expected output line by line, and treeDump
 * lists a tree's fields so that two trees can be compared as text.
 */
#include "markdown/support/html_render.h"

#include <fstream>
#include <sstream>
#include <vector>

namespace qm::markdown::testing {

namespace {

using K = MdNodeKind;

void escapeHtml(std::string& out, std::string_view s) {
    for (char c : s) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out.push_back(c);
        }
    }
}

// Percent-encodes what is not safe in an address and escapes "&" and "'",
// as the reference renderer does for href and src.
void escapeHref(std::string& out, std::string_view s) {
    // The percent sign counts as safe, so an address that already holds "%20" keeps it and does
    // not become "%2520".
    static const char* safe =
        "-_.+!*(),%#@?=;:/$~"
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    static const char* hex = "0123456789ABCDEF";
    // Reading the bytes as unsigned keeps the index into hex below 16 for bytes above 0x7F: "é" is
    // C3 A9 and comes out as "%C3%A9".
    for (unsigned char c : s) {
        if (c == '&') {
            out += "&amp;";
        } else if (c == '\'') {
            out += "&#x27;";
        } else if (c < 0x80 && c != 0 && std::string_view(safe).find(static_cast<char>(c)) != std::string_view::npos) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
}

struct Renderer {
    std::string out;

    // Ends the current line only if something is on it, so blocks can call it before and after
    // their content without producing blank lines; at the very start it adds nothing.
    void cr() {
        if (!out.empty() && out.back() != '\n') out.push_back('\n');
    }

    // Only a paragraph directly inside an item of a tight list counts: one in a block quote within
    // that item has the quote as its parent and keeps its p tags.
    bool inTightList(const MdNode& paragraph) const {
        const MdNode* item = paragraph.parent;
        if (!item || item->kind != K::item) return false;
        const MdNode* list = item->parent;
        return list && list->kind == K::list && list->tight();
    }

    void children(const MdNode& n) {
        for (const MdNode* c : n.children) node(*c);
    }

    void node(const MdNode& n) {
        switch (n.kind) {
            case K::document:
                children(n);
                break;
            case K::blockQuote:
                cr();
                out += "<blockquote>\n";
                children(n);
                cr();
                out += "</blockquote>\n";
                break;
            case K::list:
                cr();
                if (n.ordered()) {
                    out += n.start() == 1 ? "<ol>\n" : "<ol start=\"" + std::to_string(n.start()) + "\">\n";
                } else {
                    out += "<ul>\n";
                }
                children(n);
                cr();
                out += n.ordered() ? "</ol>\n" : "</ul>\n";
                break;
            case K::item:
                cr();
                out += "<li>";
                // A task value of 0 gives an empty box and 1 a ticked one; with another value the
                // item gets no box.
                if (n.task() == 0) out += "<input disabled=\"\" type=\"checkbox\"> ";
                if (n.task() == 1) out += "<input checked=\"\" disabled=\"\" type=\"checkbox\"> ";
                children(n);
                out += "</li>\n";
                break;
            case K::paragraph:
                if (inTightList(n)) {
                    // No line end follows the bare text, so the item's closing tag lands on the
                    // same line; a nested list after it starts its own line through cr().
                    children(n);
                } else {
                    cr();
                    out += "<p>";
                    children(n);
                    out += "</p>\n";
                }
                break;
            case K::heading:
                cr();
                out += "<h" + std::to_string(n.level()) + ">";
                children(n);
                out += "</h" + std::to_string(n.level()) + ">\n";
                break;
            case K::thematicBreak:
                cr();
                out += "<hr />\n";
                break;
            case K::codeBlock: {
                cr();
                out += "<pre><code";
                if (!n.info().empty()) {
                    // Only the first word of the info string names the language: "ruby
                    // startline=3" gives "language-ruby". Without a space or tab the whole string
                    // is used.
                    const std::size_t sp = n.info().find_first_of(" \t");
                    out += " class=\"language-";
                    escapeHtml(out, n.info().substr(0, sp));
                    out += "\"";
                }
                out += ">";
                // No line end is added before the closing tags, so the code's last line break is
                // whatever the literal holds.
                escapeHtml(out, n.literal);
                out += "</code></pre>\n";
                break;
            }
            case K::htmlBlock:
                cr();
                out += n.literal;
                cr();
                break;
            case K::table: {
                cr();
                out += "<table>\n";
                // The body section opens at the first non-header row and closes once after the
                // loop, so a table with only a header gets no tbody at all.
                bool bodyOpen = false;
                for (const MdNode* row : n.children) {
                    if (row->isHeader()) out += "<thead>\n";
                    if (!row->isHeader() && !bodyOpen) {
                        out += "<tbody>\n";
                        bodyOpen = true;
                    }
                    out += "<tr>\n";
                    std::size_t i = 0;
                    for (const MdNode* cell : row->children) {
                        const char* tag = row->isHeader() ? "th" : "td";
                        out += "<";
                        out += tag;
                        // The bound check covers a row with more cells than there are column
                        // alignments: the extra cells get 0, which writes no align attribute.
                        const std::uint8_t a = i < n.aligns().size() ? n.aligns()[i] : 0;
                        if (a == 1) out += " align=\"left\"";
                        if (a == 2) out += " align=\"center\"";
                        if (a == 3) out += " align=\"right\"";
                        out += ">";
                        children(*cell);
                        out += "</";
                        out += tag;
                        out += ">\n";
                        ++i;
                    }
                    out += "</tr>\n";
                    if (row->isHeader()) out += "</thead>\n";
                }
                if (bodyOpen) out += "</tbody>\n";
                out += "</table>\n";
                break;
            }
            case K::tableRow:
            case K::tableCell:
                children(n);
                break;
            case K::text:
                escapeHtml(out, n.literal);
                break;
            case K::softBreak:
                out += "\n";
                break;
            case K::lineBreak:
                out += "<br />\n";
                break;
            case K::code:
                out += "<code>";
                escapeHtml(out, n.literal);
                out += "</code>";
                break;
            case K::emph:
                out += "<em>";
                children(n);
                out += "</em>";
                break;
            case K::strong:
                out += "<strong>";
                children(n);
                out += "</strong>";
                break;
            case K::strikethrough:
                out += "<del>";
                children(n);
                out += "</del>";
                break;
            case K::link:
                out += "<a href=\"";
                escapeHref(out, n.destination());
                out += "\"";
                if (!n.title().empty()) {
                    out += " title=\"";
                    escapeHtml(out, n.title());
                    out += "\"";
                }
                out += ">";
                children(n);
                out += "</a>";
                break;
            case K::image:
                out += "<img src=\"";
                escapeHref(out, n.destination());
                out += "\" alt=\"";
                // An attribute cannot hold the tags that children() would write, so the alt text
                // is taken from plainText and then escaped.
                escapeHtml(out, plainText(n));
                out += "\"";
                if (!n.title().empty()) {
                    out += " title=\"";
                    escapeHtml(out, n.title());
                    out += "\"";
                }
                out += " />";
                break;
            case K::htmlInline:
                out += n.literal;
                break;
        }
    }
};

}  // namespace

std::string renderHtml(const MdNode& document) {
    Renderer r;
    r.node(document);
    return r.out;
}

std::string dataPath(const std::string& name) {
    // Appended piece by piece: GCC 12 sees a false out-of-bounds copy in the
    // joined temporaries.
    std::string path = QM_SOURCE_DIR;
    path += "/tests/markdown/data/";
    path += name;
    return path;
}

// Walks the file once with three states. An example is added only at its closing fence, so one cut
// off by the end of the file is dropped. A file that cannot be opened yields an empty list, not an
// error.
std::vector<SpecExample> readSpecExamples(const std::string& path) {
    // Binary mode leaves the bytes as they are, so the file needs plain "\n" line ends: a "\r"
    // left on the line would keep the "." and closing fence lines from matching.
    std::ifstream in(path, std::ios::binary);
    std::vector<SpecExample> examples;
    const std::string fence(32, '`');
    std::string line, section;
    int lineNo = 0;
    int state = 0;  // 0 outside, 1 markdown, 2 html
    SpecExample cur;
    auto untab = [](std::string s) {
        const std::string arrow = "\xE2\x86\x92";
        std::size_t p;
        while ((p = s.find(arrow)) != std::string::npos) s.replace(p, arrow.size(), "\t");
        return s;
    };
    while (std::getline(in, line)) {
        ++lineNo;
        if (state == 0) {
            if (line.rfind(fence + " example", 0) == 0) {
                cur = SpecExample{};
                cur.line = lineNo;
                cur.section = section;
                // " example" has 8 characters, so rest begins at index 40; " autolink" there
                // becomes the kind "autolink" once its leading space is skipped.
                const std::string rest = line.substr(fence.size() + 8);
                cur.kind = rest.empty() ? "" : rest.substr(rest.find_first_not_of(' '));
                state = 1;
            } else if (line.rfind("#", 0) == 0) {
                const std::size_t sp = line.find(' ');
                // "## Tabs" gives "Tabs". The section holds for the examples that follow until
                // another heading replaces it; a "#" line inside an example is content and does
                // not get here.
                if (sp != std::string::npos) section = line.substr(sp + 1);
            }
        } else if (state == 1) {
            // Only the first "." line separates: once in state 2, another such line is kept as
            // expected output.
            if (line == ".") {
                state = 2;
            } else {
                cur.markdown += untab(line) + "\n";
            }
        } else {
            if (line == fence) {
                cur.number = static_cast<int>(examples.size()) + 1;
                examples.push_back(cur);
                state = 0;
            } else {
                cur.html += untab(line) + "\n";
            }
        }
    }
    return examples;
}

// Every node of a tree in order: kind, literal and link texts, and the
// fields of blocks.
std::string treeDump(const MdNode& root) {
    std::string out;
    // An explicit stack takes the place of recursion, so a deeply nested tree cannot exhaust the
    // call stack here.
    std::vector<std::pair<const MdNode*, int>> work{{&root, 0}};
    while (!work.empty()) {
        auto [n, depth] = work.back();
        work.pop_back();
        out += std::string(static_cast<std::size_t>(depth), ' ') + std::to_string(static_cast<int>(n->kind)) + " [" +
               std::string(n->literal.view()) + "]";
        if (n->kind == MdNodeKind::link || n->kind == MdNodeKind::image)
            out += " (" + std::string(n->destination().view()) + " \"" + std::string(n->title().view()) + "\")";
        if (isBlockKind(n->kind)) {
            const MdBlockFields& b = n->block();
            out += " line " + std::to_string(b.startLine) + " level " + std::to_string(b.level) + " start " +
                   std::to_string(b.start) + " task " + std::to_string(b.task) + " flags " +
                   std::to_string(b.fenced) + std::to_string(b.ordered) + std::to_string(b.tight) +
                   std::to_string(b.isHeader) + " columns " + std::to_string(b.aligns.size()) + " info [" +
                   std::string(n->info().view()) + "]";
        }
        out += '\n';
        // Children are pushed last to first because the stack returns the newest entry first: for
        // a, b, c the pushes are c, b, a, so a comes next, with its whole subtree before b.
        for (MdNode* c = n->children.last; c; c = c->previous) work.emplace_back(c, depth + 1);
    }
    return out;
}

}  // namespace qm::markdown::testing
