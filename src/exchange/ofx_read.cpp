// The statement reader. It does not validate the document: it walks the text
// once from "<" to ">" and from ">" to the next "<", keeps only the STMTTRN
// blocks and, inside an open block, the five elements it needs, so the SGML
// form's missing end tags, unknown elements and damaged markup all read the
// same way. Every search starts where the walk stands: the work is linear in
// the text.
#include <algorithm>
#include <cmath>

#include "base/numtext.h"
#include "base/text.h"
#include "base/utf8.h"
#include "exchange/ofx.h"
#include "exchange/outside_text.h"

namespace qm::exchange {

namespace {

using base::trimAsciiSpace;

// Element names match in any letter case; anything after the name (attributes,
// a trailing "/") makes the tag no match.
bool sameName(std::string_view tag, std::string_view upperName) {
  if (tag.size() != upperName.size()) return false;
  for (std::size_t i = 0; i < tag.size(); ++i) {
    char c = tag[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != upperName[i]) return false;
  }
  return true;
}

enum class Field { none, posted, amount, fitid, name, memo };

Field fieldOf(std::string_view tag) {
  if (sameName(tag, "DTPOSTED")) return Field::posted;
  if (sameName(tag, "TRNAMT")) return Field::amount;
  if (sameName(tag, "FITID")) return Field::fitid;
  if (sameName(tag, "NAME")) return Field::name;
  if (sameName(tag, "MEMO")) return Field::memo;
  return Field::none;
}

constexpr std::string_view kNoAmount = "The statement gives no amount";

// The row's amount from a TRNAMT value. "-12,50" reads as -12.5; a thousands
// separator makes two points and no number, and infinity would make every
// later balance infinite. An amount that does not read is no 0: the row keeps
// 0 and says why it cannot be imported, quoting the file (cleaned, and cut
// short, as it is shown beside the row).
void readAmount(ImportRow& row, std::string_view value, OutsideCharset charset) {
  row.amount = 0;
  // Emptied to no memory: most rows never hold a reason.
  row.import_error.clear();
  row.import_error.shrink_to_fit();
  if (value.empty()) {
    row.import_error = kNoAmount;
    return;
  }
  std::string text(value);
  std::replace(text.begin(), text.end(), ',', '.');
  double v = 0;
  if (base::parseDecimal(text, v) && std::isfinite(v)) {
    row.amount = v;
    return;
  }
  std::string shown = cleanOutsideText(decodeCharset(value, charset));
  constexpr std::size_t kShownCharacters = 24;
  std::size_t end = 0;
  for (std::size_t n = 0; n < kShownCharacters && end < shown.size(); ++n) end = base::utf8Next(shown, end);
  if (end < shown.size()) shown = shown.substr(0, end) + "\xE2\x80\xA6";
  row.import_error = "The amount \"" + shown + "\" cannot be read";
}

// An optional sign and at least one digit, nothing else.
bool readWholeInt(std::string_view piece, std::int64_t& out) {
  bool negative = false;
  if (!piece.empty() && (piece[0] == '+' || piece[0] == '-')) {
    negative = piece[0] == '-';
    piece.remove_prefix(1);
  }
  if (piece.empty()) return false;
  std::int64_t v = 0;
  for (char c : piece) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');  // at most four digits
  }
  out = negative ? -v : v;
  return true;
}

std::string describe(std::string_view name, std::string_view memo) {
  name = trimAsciiSpace(name);
  memo = trimAsciiSpace(memo);
  if (!name.empty() && !memo.empty()) {
    if (base::toLowerAscii(name) == base::toLowerAscii(memo)) return std::string(name);
    std::string out(name);
    out += " - ";
    out += memo;
    return out;
  }
  if (!name.empty()) return std::string(name);
  if (!memo.empty()) return std::string(memo);
  return "Unknown";
}

struct Block {
  bool open = false;
  bool amountSeen = false;
  ImportRow row;
  std::string name, memo, posted;
};

// Ends the open block; a block without a readable posting date gives no row.
void finish(Block& block, std::vector<ImportRow>& rows) {
  block.open = false;
  Date date;
  if (!parseOfxDate(block.posted, date)) return;
  // Nothing reads the row again before the next block resets it.
  ImportRow& row = block.row;
  row.date = date;
  row.description = describe(block.name, block.memo);
  if (!block.amountSeen) row.import_error = kNoAmount;
  row.status = "new";
  row.group_id = -1;
  row.selected = row.import_error.empty();
  rows.push_back(std::move(row));
}

// Rows are large records: they are stored once and never moved by the sort
// unless the file lists its transactions out of date order, and then swapped
// into place, so no second list of rows is ever held.
void sortByDate(std::vector<ImportRow>& rows) {
  // Valid dates order by their fields as by their day numbers; the index
  // keeps rows of one day in file order.
  std::vector<std::pair<std::int64_t, std::uint32_t>> keys(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Date& d = rows[i].date;
    keys[i] = {(d.year * 16 + d.month) * 32 + d.day, static_cast<std::uint32_t>(i)};
  }
  if (std::is_sorted(keys.begin(), keys.end())) return;
  std::sort(keys.begin(), keys.end());
  // Place i takes row keys[i].second. Each cycle of that permutation is
  // walked once from its first place: the row that belongs at the current
  // place is swapped in, and the first place's row travels on to the place
  // that takes it. A place done points at itself.
  for (std::size_t i = 0; i < keys.size(); ++i) {
    std::size_t at = i;
    while (keys[at].second != i) {
      const std::size_t next = keys[at].second;
      std::swap(rows[at], rows[next]);
      keys[at].second = static_cast<std::uint32_t>(at);
      at = next;
    }
    keys[at].second = static_cast<std::uint32_t>(at);
  }
}

// Room for every block the text can hold: each opens with "STMTTRN" in a tag
// (an end tag has "/" before it), and a row takes at least 27 bytes of text.
// Memory reserved and not used is never touched.
std::size_t blocksAtMost(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t at = text.find("STMTTRN"); at != std::string_view::npos; at = text.find("STMTTRN", at + 7))
    count += at == 0 || text[at - 1] != '/';
  return std::min(count, text.size() / 27);
}

}  // namespace

std::string decodeOfxEntities(std::string_view text) {
  static constexpr std::pair<std::string_view, char> kEntities[] = {
      {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t amp = text.find('&', pos);
    if (amp == std::string_view::npos) break;
    out.append(text, pos, amp - pos);
    pos = amp + 1;
    char decoded = '&';
    for (const auto& [entity, c] : kEntities) {
      if (text.substr(amp, entity.size()) == entity) {
        decoded = c;
        pos = amp + entity.size();
        break;
      }
    }
    out += decoded;
  }
  out.append(text.substr(std::min(pos, text.size())));
  return out;
}

bool parseOfxDate(std::string_view text, Date& out) {
  text = trimAsciiSpace(text);
  if (text.size() < 8) return false;
  std::int64_t year = 0, month = 0, day = 0;
  if (!readWholeInt(text.substr(0, 4), year) || !readWholeInt(text.substr(4, 2), month) ||
      !readWholeInt(text.substr(6, 2), day))
    return false;
  const Date d = budget::initDate(year, month, day);
  if (!budget::isValidDate(d)) return false;
  out = d;
  return true;
}

std::vector<ImportRow> parseOfx(std::string_view text) {
  // Everything before the document (the SGML header lines, the XML
  // declaration) is skipped; without the marker the whole text is read.
  std::size_t pos = text.find("<OFX>");
  if (pos == std::string_view::npos) pos = 0;
  // The header names the character set of the texts; without the marker it
  // is what comes before the first element.
  const OutsideCharset charset =
      declaredCharset(text.substr(0, pos != 0 ? pos : text.find_first_of('<', text.find("?>") + 1)));

  std::vector<ImportRow> rows;
  rows.reserve(blocksAtMost(text.substr(pos)));
  Block block;
  std::size_t lt = text.find('<', pos);
  while (lt != std::string_view::npos) {
    const std::size_t gt = text.find('>', lt + 1);
    if (gt == std::string_view::npos) break;
    const std::string_view tag = trimAsciiSpace(text.substr(lt + 1, gt - lt - 1));
    pos = gt + 1;
    // The element's value runs to the next "<", which is where the walk goes on.
    lt = text.find('<', pos);
    if (tag.empty() || tag[0] == '?' || tag[0] == '!') continue;
    if (tag[0] == '/') {
      if (block.open && sameName(tag, "/STMTTRN")) finish(block, rows);
      continue;
    }
    if (sameName(tag, "STMTTRN")) {
      // The SGML form often leaves the block unclosed.
      if (block.open) finish(block, rows);
      block.open = true;
      block.row = ImportRow{};
      block.amountSeen = false;
      block.name.clear();
      block.memo.clear();
      block.posted.clear();
      continue;
    }
    if (!block.open) continue;
    const Field field = fieldOf(tag);
    if (field == Field::none) continue;
    const std::string_view raw = lt == std::string_view::npos ? text.substr(pos) : text.substr(pos, lt - pos);
    std::string value = decodeOfxEntities(trimAsciiSpace(raw));
    switch (field) {
      case Field::posted: block.posted = std::move(value); break;
      case Field::amount:
        readAmount(block.row, value, charset);
        block.amountSeen = true;
        break;
      // Statements come in single-byte charsets and with control characters:
      // the row keeps only what every later step can show and save.
      case Field::fitid: block.row.fitid = cleanOutsideText(decodeCharset(value, charset)); break;
      case Field::name: block.name = cleanOutsideText(decodeCharset(value, charset)); break;
      case Field::memo: block.memo = cleanOutsideText(decodeCharset(value, charset)); break;
      case Field::none: break;
    }
  }
  if (block.open) finish(block, rows);
  sortByDate(rows);
  return rows;
}

}  // namespace qm::exchange
