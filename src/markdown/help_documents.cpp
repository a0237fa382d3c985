// The nine built-in help documents (resources/help, compiled in) and the legal
// fields of the terms of use and the privacy policy: "{{name}}" in a document
// takes its value from the compiled-in legal facts, the domain from the
// service's host name. Facts the maker has not supplied yet show as their
// description in brackets, so nothing is ever invented.
#include <cstdint>
#include <span>

#include "app/settings.h"
#include "base/json.h"
#include "markdown/help.h"

namespace qm::app::embedded {
// The bytes are only declared here and are read inside functions on first use, so nothing in this
// file touches them while static objects are being set up.
extern const std::span<const std::uint8_t> helpGettingStarted;
extern const std::span<const std::uint8_t> helpCalendar;
extern const std::span<const std::uint8_t> helpAccounts;
extern const std::span<const std::uint8_t> helpTransactions;
extern const std::span<const std::uint8_t> helpBalance;
extern const std::span<const std::uint8_t> helpSearchReports;
extern const std::span<const std::uint8_t> helpAccount;
extern const std::span<const std::uint8_t> helpTerms;
extern const std::span<const std::uint8_t> helpPrivacy;
extern const std::span<const std::uint8_t> helpLegalFacts;
}  // namespace qm::app::embedded

namespace qm::markdown {

namespace {

using FieldList = std::vector<std::pair<std::string, std::string>>;

// Copies the bytes with their length, so the data needs no closing zero.
std::string text(std::span<const std::uint8_t> bytes) {
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// Both lists hold the same names in the same order; a description stands in where the value is
// empty.
struct LegalFacts {
    FieldList values;
    FieldList descriptions;
};

// Parsed on the first call and kept until the program ends. If parsing throws, the static stays
// unset, the exception goes to the caller and the next call tries again.
const LegalFacts& legalFacts() {
    static const LegalFacts facts = [] {
        LegalFacts f;
        const base::Json json = base::parseJson(text(app::embedded::helpLegalFacts));
        for (const base::Json& field : json.at("fields")) {
            const std::string name = field.at("name").get<std::string>();
            f.values.emplace_back(name, field.at("value").get<std::string>());
            f.descriptions.emplace_back(name, field.at("description").get<std::string>());
        }
        // Added after the parsed fields, and lookup takes the first match, so a "domain" among
        // those fields would win over this one.
        f.values.emplace_back("domain", std::string(app::kServiceHost));
        f.descriptions.emplace_back("domain", "service's domain");
        return f;
    }();
    return facts;
}

// Returns a pointer into the list, good only while the list lives unchanged, or null when no key
// matches. The first of two equal keys wins.
const std::string* lookup(const FieldList& list, std::string_view name) {
    for (const auto& [key, value] : list) {
        if (key == name) return &value;
    }
    return nullptr;
}

}  // namespace

// One pass from left to right; inserted values are not scanned again, so a "{{" inside a value
// stays as it is. With a = "X", an empty b and b's description "address", "By {{a}}, {{b}}."
// becomes "By X, [address].".
std::string fillLegalFields(std::string_view source, const FieldList& values, const FieldList& descriptions) {
    std::string out;
    out.reserve(source.size());
    std::size_t pos = 0;
    while (pos < source.size()) {
        const std::size_t open = source.find("{{", pos);
        // Without an opening mark close becomes npos too, so the one test below covers both cases,
        // and an unclosed "{{" leaves the rest of the text as written.
        const std::size_t close = open == std::string_view::npos ? open : source.find("}}", open + 2);
        if (close == std::string_view::npos) {
            out.append(source.substr(pos));
            break;
        }
        out.append(source.substr(pos, open - pos));
        // The name is matched exactly, inner spaces included. For "{{ab}}" at 0, close is 4 and
        // the length 4 - 0 - 2 = 2.
        const std::string_view name = source.substr(open + 2, close - open - 2);
        const std::string* value = lookup(values, name);
        if (value && !value->empty()) {
            out.append(*value);
        } else {
            const std::string* description = lookup(descriptions, name);
            // A name without a description shows itself in the brackets.
            out.append("[").append(description ? *description : std::string(name)).append("]");
        }
        pos = close + 2;
    }
    return out;
}

std::vector<std::string> unfilledLegalFields() {
    std::vector<std::string> names;
    for (const auto& [name, value] : legalFacts().values) {
        if (value.empty()) names.push_back(name);
    }
    return names;
}

const std::vector<HelpDocument>& builtInHelpDocuments() {
    static const std::vector<HelpDocument> documents = [] {
        namespace e = app::embedded;
        const std::pair<const char*, std::span<const std::uint8_t>> table[] = {
            {"01-getting-started.md", e::helpGettingStarted},
            {"02-calendar.md", e::helpCalendar},
            {"03-accounts.md", e::helpAccounts},
            {"04-transactions.md", e::helpTransactions},
            {"05-balance.md", e::helpBalance},
            {"06-search-reports.md", e::helpSearchReports},
            {"07-account.md", e::helpAccount},
            {"08-terms.md", e::helpTerms},
            {"09-privacy.md", e::helpPrivacy},
        };
        const LegalFacts& facts = legalFacts();
        std::vector<HelpDocument> list;
        for (const auto& [name, bytes] : table) {
            // Fields are filled in before the text is parsed, so a value is read as Markdown like
            // the text around it. The table's order becomes the order of the pages.
            list.push_back({name, fillLegalFields(text(bytes), facts.values, facts.descriptions)});
        }
        return list;
    }();
    return documents;
}

}  // namespace qm::markdown
