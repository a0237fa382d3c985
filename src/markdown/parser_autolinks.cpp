// Extended autolinks: bare "www.", "http://" and "https://" addresses in text
// nodes of a finished inline tree become links.
#include "markdown/parser.h"

namespace qm::markdown {

namespace {

using K = MdNodeKind;

bool permittedBefore(char c) {
    return c == '\t' || c == '\n' || c == ' ' || c == '(' || c == '*' || c == '_' || c == '~';
}

bool startsWith(std::string_view s, std::string_view prefix) {
    return s.substr(0, prefix.size()) == prefix;
}

// Length of the link found at k, or 0.
std::size_t linkAt(std::string_view s, std::size_t k) {
    const std::string_view rest = s.substr(k);
    if (!startsWith(rest, "www.") && !startsWith(rest, "http://") && !startsWith(rest, "https://")) {
        return 0;
    }
    std::size_t end = 0;
    while (end < rest.size()) {
        const char c = rest[end];
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '<') break;
        ++end;
    }
    const std::string_view candidate = rest.substr(0, end);
    const std::string_view t = candidate.substr(0, candidate.size() - trailingTrim(candidate));
    if (t.empty()) return 0;
    std::size_t domainStart;
    if (startsWith(t, "www.")) {
        domainStart = 0;
    } else {
        const std::size_t scheme = t.find("://");
        if (scheme == std::string_view::npos) return 0;
        domainStart = scheme + 3;
    }
    std::string_view domain = t.substr(std::min(domainStart, t.size()));
    domain = domain.substr(0, domain.find_first_of("/?#"));
    if (domain.empty()) return 0;
    const std::size_t lastDot = domain.rfind('.');
    const std::string_view lastSegment = lastDot == std::string_view::npos ? domain : domain.substr(lastDot + 1);
    if (lastSegment.find('_') != std::string_view::npos) return 0;
    return t.size();
}

// Rebuilds the children of one text node's parent; returns the replacement
// nodes for the text node s.
void splitText(MdNode& parent, MdNodeRef textNode, std::vector<MdNodeRef>& out) {
    std::string s = std::move(textNode->literal);
    std::size_t from = 0;  // start of the not yet emitted text
    std::size_t k = 0;
    while (k < s.size()) {
        if (k == from || permittedBefore(s[k - 1])) {
            const std::size_t len = linkAt(std::string_view(s).substr(0, s.size()), k);
            if (len > 0) {
                if (k > from) {
                    MdNodeRef before = newMdNode(K::text);
                    before->literal = s.substr(from, k - from);
                    before->parent = &parent;
                    out.push_back(std::move(before));
                }
                const std::string text = s.substr(k, len);
                MdNodeRef link = newMdNode(K::link);
                link->destination = startsWith(text, "www.") ? "http://" + text : text;
                MdNodeRef label = newMdNode(K::text);
                label->literal = text;
                appendChild(*link, std::move(label));
                link->parent = &parent;
                out.push_back(std::move(link));
                k += len;
                from = k;
                continue;
            }
        }
        ++k;
    }
    if (from == 0) {
        textNode->literal = std::move(s);
        out.push_back(std::move(textNode));
        return;
    }
    textNode->parent = nullptr;
    if (from < s.size()) {
        MdNodeRef after = newMdNode(K::text);
        after->literal = s.substr(from);
        after->parent = &parent;
        out.push_back(std::move(after));
    }
}

}  // namespace

std::size_t trailingTrim(std::string_view c) {
    std::size_t end = c.size();
    // Parenthesis counts of c[0, end), kept up to date as bytes are dropped.
    std::size_t open = 0, close = 0;
    for (char b : c) {
        if (b == '(') ++open;
        if (b == ')') ++close;
    }
    while (end > 0) {
        const char b = c[end - 1];
        switch (b) {
            case '!': case '"': case '\'': case '*': case ',': case '.': case ':': case '?':
            case '_': case '~':
                --end;
                continue;
            case ')':
                if (close > open) {
                    --end;
                    --close;
                    continue;
                }
                return c.size() - end;
            case ';': {
                std::size_t i = end - 1;
                while (i > 0) {
                    const char a = c[i - 1];
                    if ((a >= 'a' && a <= 'z') || (a >= 'A' && a <= 'Z') || (a >= '0' && a <= '9')) {
                        --i;
                    } else {
                        break;
                    }
                }
                if (i < end - 1 && i > 0 && c[i - 1] == '&') {
                    end = i - 1;
                    continue;
                }
                return c.size() - end;
            }
            default:
                return c.size() - end;
        }
    }
    return c.size();
}

void extendedAutolinks(MdNode& node) {
    std::vector<MdNode*> work{&node};
    while (!work.empty()) {
        MdNode* n = work.back();
        work.pop_back();
        bool anyText = false;
        for (const MdNodeRef& c : n->children) {
            if (c->kind == K::text && !c->literal.empty()) anyText = true;
        }
        std::vector<MdNodeRef> rebuilt;
        if (anyText) rebuilt.reserve(n->children.size());
        for (MdNodeRef& c : n->children) {
            switch (c->kind) {
                case K::link:
                case K::image:
                case K::htmlInline:
                case K::code:
                    break;
                case K::text:
                    if (anyText && !c->literal.empty()) {
                        splitText(*n, std::move(c), rebuilt);
                        continue;
                    }
                    break;
                default:
                    if (!c->children.empty()) work.push_back(c.get());
            }
            if (anyText) rebuilt.push_back(std::move(c));
        }
        if (anyText) n->children = std::move(rebuilt);
    }
}

}  // namespace qm::markdown
