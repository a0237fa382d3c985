#include "base/json.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

#include "base/errors.h"
#include "base/json_stream.h"
#include "base/numtext.h"
#include "base/utf8.h"

namespace qm::base {

namespace {

// The keys of one object being read, for finding a repeated one: up to
// kScannedKeys a new key is compared with each earlier one, as most objects
// have a handful of keys; past that it is looked up in a table of their
// hashes (open addressing, never more than half full), so that an object of
// many keys is read in time linear in its size.
class ObjectKeys {
 public:
  static constexpr std::size_t kScannedKeys = 16;

  // The number of the earlier key whose text is key's, `count` being how many
  // there are, keyText(i) the text of key i; count when there is none, and
  // the key is then taken as key number count.
  template <typename KeyText>
  std::size_t findOrAdd(std::string_view key, std::size_t count, const KeyText& keyText) {
    if (count <= kScannedKeys) {
      for (std::size_t i = 0; i < count; ++i)
        if (keyText(i) == key) return i;
      return count;
    }
    if (2 * (count + 1) > slots_.size()) {
      // A new table, twice as large (or the first), of the keys so far: no two alike.
      slots_.assign(std::max<std::size_t>(64, slots_.size() * 2), 0);
      for (std::size_t i = 0; i < count; ++i) place(hashOf(keyText(i)), i);
    }
    const std::uint64_t hash = hashOf(key), mask = slots_.size() - 1;
    for (std::uint64_t at = hash & mask;; at = (at + 1) & mask) {
      const std::uint64_t slot = slots_[at];
      if (slot == 0) {
        slots_[at] = slotOf(hash, count);
        return count;
      }
      const std::size_t earlier = static_cast<std::size_t>((slot & kNumberMask) - 1);
      if ((slot ^ hash) >> kNumberBits == 0 && keyText(earlier) == key) return earlier;
    }
  }

 private:
  // A slot holds a key's number + 1 in its low bits (0: empty) and the top
  // of the key's hash above them, which most keys that differ do not share.
  // No text holds 2^40 keys.
  static constexpr int kNumberBits = 40;
  static constexpr std::uint64_t kNumberMask = (std::uint64_t(1) << kNumberBits) - 1;
  static std::uint64_t hashOf(std::string_view text) { return std::hash<std::string_view>()(text); }
  static std::uint64_t slotOf(std::uint64_t hash, std::size_t number) {
    return (hash & ~kNumberMask) | (std::uint64_t(number) + 1);
  }
  void place(std::uint64_t hash, std::size_t number) {
    const std::uint64_t mask = slots_.size() - 1;
    std::uint64_t at = hash & mask;
    while (slots_[at] != 0) at = (at + 1) & mask;
    slots_[at] = slotOf(hash, number);
  }
  std::vector<std::uint64_t> slots_;
};

// The end of the run from `pos` of plain ASCII that JSON text carries as it is:
// no quote, backslash, control character or multi-byte sequence.
inline std::size_t plainRunEnd(std::string_view s, std::size_t pos) {
  while (pos < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[pos]);
    if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
    ++pos;
  }
  return pos;
}

void writeString(std::string& out, std::string_view s);
void write(std::string& out, const Json& v, int indent, std::size_t level);

// ---- Reading ----------------------------------------------------------------
// A recursive-descent parser over the whole text. pos always indexes the next
// unread byte; every read checks it against the end first.

class Reader {
 public:
  explicit Reader(std::string_view text) : s_(text) {}

  Json document() {
    skipMark();
    if (pos_ >= s_.size()) fail("empty text");
    Json v = value(0);
    atEnd();
    return v;
  }

  // The whole text as one object read member by member (see JsonMemberReader);
  // false, having read nothing, when the text does not start an object.
  bool members(const JsonMemberReader& r) {
    skipMark();
    if (!take('{')) return false;
    // The object is depth 1, its members' values and streamed arrays depth 2.
    eachMember([&](std::string& key) {
      if (pos_ < s_.size() && s_[pos_] == '[' && r.streamed(key)) {
        ++pos_;
        r.arrayStart(key);
        eachElement([&] {
          if (r.recordMember && take('{')) {
            // The element is depth 3, its members' values depth 4.
            r.recordStart(key);
            eachMemberView([&](std::string_view name) {
              Json v = value(3);
              r.recordMember(key, name, v);
            });
            r.recordEnd(key);
          } else {
            r.element(key, value(2));
          }
          if (r.progress) r.progress(pos_);
        });
      } else {
        r.member(key, value(1));
      }
    });
    atEnd();
    return true;
  }

  // The whole text as one array whose object elements are read member by
  // member (see JsonElementReader); false, having read nothing, when the text
  // does not start an array.
  bool elements(const JsonElementReader& r) {
    skipMark();
    if (!take('[')) return false;
    // The array is depth 1, its objects depth 2.
    eachElement([&] {
      if (take('{')) {
        eachMember([&](std::string& key) {
          if (r.asText && r.asText(key)) {
            text_.clear();
            copyValue(text_, 2);
            r.text(key, text_);
          } else {
            r.member(key, value(2));
          }
        });
        r.objectEnd();
      } else {
        r.other(value(1));
      }
      if (r.progress) r.progress(pos_);
    });
    atEnd();
    return true;
  }

  std::string compact() {
    skipMark();
    if (pos_ >= s_.size()) fail("empty text");
    std::string out;
    copyValue(out, 0);
    atEnd();
    return out;
  }

 private:
  [[noreturn]] void fail(const std::string& what) const { throw ValueError("not valid JSON: " + what); }

  // A byte-order mark, as some editors add when a file is saved by hand, and
  // the blanks before the value.
  void skipMark() {
    if (s_.substr(0, 3) == "\xEF\xBB\xBF") pos_ = 3;
    skipBlanks();
  }

  void atEnd() {
    skipBlanks();
    if (pos_ != s_.size()) fail("unexpected text after the value at byte " + std::to_string(pos_));
  }

  // An object's members after its '{' up to its '}': readKey() reads the key
  // (its quote is next), read(key) the value.
  template <typename K, typename F>
  void eachMemberKeyed(K readKey, F read) {
    skipBlanks();
    if (take('}')) return;
    for (;;) {
      skipBlanks();
      if (pos_ >= s_.size() || s_[pos_] != '"') unexpected();
      auto key = readKey();
      skipBlanks();
      if (!take(':')) unexpected();
      skipBlanks();
      read(key);
      skipBlanks();
      if (take(',')) continue;
      if (take('}')) return;
      unexpected();
    }
  }

  // The key as a text of its own, which read(key) may take.
  template <typename F>
  void eachMember(F read) {
    eachMemberKeyed([&] { return string(); }, [&](std::string& key) { read(key); });
  }

  // The key as a view: into the text when it holds no escape or multi-byte
  // character (as nearly every key), else into a scratch text.
  template <typename F>
  void eachMemberView(F read) {
    eachMemberKeyed(
        [&]() -> std::string_view {
          const std::size_t run = plainRunEnd(s_, pos_ + 1);
          if (run < s_.size() && s_[run] == '"') {
            const std::string_view key = s_.substr(pos_ + 1, run - pos_ - 1);
            pos_ = run + 1;
            return key;
          }
          key_ = string();
          return key_;
        },
        read);
  }

  // An array's elements after its '[' up to its ']': read() reads one. A
  // copy that met a repeated key stops where it is (see copyValue).
  template <typename F>
  void eachElement(F read) {
    skipBlanks();
    if (take(']')) return;
    for (;;) {
      skipBlanks();
      read();
      if (repeated_) return;
      skipBlanks();
      if (take(',')) continue;
      if (take(']')) return;
      unexpected();
    }
  }
  [[noreturn]] void unexpected() const {
    if (pos_ >= s_.size()) fail("unexpected end of text");
    fail("unexpected character at byte " + std::to_string(pos_));
  }

  void skipBlanks() {
    while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\n' || s_[pos_] == '\r'))
      ++pos_;
  }

  bool take(char c) {
    if (pos_ < s_.size() && s_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }

  void literal(std::string_view word) {
    if (s_.compare(pos_, word.size(), word) != 0) unexpected();
    pos_ += word.size();
  }

  Json value(std::size_t depth) {
    if (pos_ >= s_.size()) unexpected();
    switch (s_[pos_]) {
      case '{': return object(depth + 1);
      case '[': return array(depth + 1);
      case '"': return Json(string());
      case 't': literal("true"); return Json(true);
      case 'f': literal("false"); return Json(false);
      case 'n': literal("null"); return Json(nullptr);
      default: return number();
    }
  }

  Json array(std::size_t depth) {
    if (depth > kMaxJsonDepth) fail("nested too deeply");
    ++pos_;  // '['
    Json arr = Json::array();
    auto& items = arr.get_ref<Json::array_t&>();
    eachElement([&] { items.push_back(value(depth)); });
    return arr;
  }

  Json object(std::size_t depth) {
    if (depth > kMaxJsonDepth) fail("nested too deeply");
    ++pos_;  // '{'
    // The members gather on a stack shared by every object being read and
    // move into the object once its size is known: one allocation per object
    // instead of one per doubling.
    const std::size_t base = pending_.size();
    ObjectKeys keys;
    const auto keyText = [&](std::size_t i) -> std::string_view { return pending_[base + i].first; };
    eachMember([&](std::string& key) {
      Json v = value(depth);
      const std::size_t count = pending_.size() - base;
      const std::size_t found = keys.findOrAdd(key, count, keyText);
      if (found < count) {
        pending_[base + found].second = std::move(v);
        return;
      }
      pending_.emplace_back(std::move(key), std::move(v));
    });
    Json obj = Json::object();
    auto& members = static_cast<std::vector<std::pair<const std::string, Json>>&>(obj.get_ref<Json::object_t&>());
    members.reserve(pending_.size() - base);
    for (std::size_t i = base; i < pending_.size(); ++i)
      members.emplace_back(std::move(pending_[i].first), std::move(pending_[i].second));
    pending_.resize(base);
    return obj;
  }

  // A value written as dumpJson writes the value parseJson reads, without
  // building it. An object with a repeated key (the key keeps its first
  // place, its value is the last) stops the copy, and the whole value is
  // read and written instead: once, however deep the object, so that the
  // work stays linear in the text.
  void copyValue(std::string& out, std::size_t depth) {
    const std::size_t start = pos_, outStart = out.size();
    copyPart(out, depth);
    if (!repeated_) return;
    repeated_ = false;
    out.resize(outStart);
    pos_ = start;
    write(out, value(depth), -1, 0);
  }

  // Copies a value, or stops where a key repeats (repeated_ set).
  void copyPart(std::string& out, std::size_t depth) {
    if (pos_ >= s_.size()) unexpected();
    switch (s_[pos_]) {
      case '{': copyObject(out, depth + 1); return;
      case '[': copyArray(out, depth + 1); return;
      case '"': copyString(out); return;
      case 't': literal("true"); out += "true"; return;
      case 'f': literal("false"); out += "false"; return;
      case 'n': literal("null"); out += "null"; return;
      default: write(out, number(), -1, 0); return;
    }
  }

  void copyString(std::string& out) {
    const std::size_t run = plainRunEnd(s_, pos_ + 1);
    if (run < s_.size() && s_[run] == '"') {
      out.append(s_.data() + pos_, run + 1 - pos_);  // the quotes and the plain run between
      pos_ = run + 1;
      return;
    }
    writeString(out, string());
  }

  void copyArray(std::string& out, std::size_t depth) {
    if (depth > kMaxJsonDepth) fail("nested too deeply");
    ++pos_;  // '['
    out.push_back('[');
    bool first = true;
    eachElement([&] {
      if (!first) out.push_back(',');
      first = false;
      copyPart(out, depth);
    });
    if (!repeated_) out.push_back(']');
  }

  void copyObject(std::string& out, std::size_t depth) {
    if (depth > kMaxJsonDepth) fail("nested too deeply");
    const std::size_t base = keys_.size();
    ++pos_;  // '{'
    out.push_back('{');
    // Equal keys are written alike, so the written keys are compared; they
    // are kept by their place in the output, which may move as it grows.
    ObjectKeys keys;
    const auto keyText = [&](std::size_t i) {
      return std::string_view(out.data() + keys_[base + i].first, keys_[base + i].second);
    };
    skipBlanks();
    if (!take('}')) {
      for (;;) {
        skipBlanks();
        if (pos_ >= s_.size() || s_[pos_] != '"') unexpected();
        if (keys_.size() > base) out.push_back(',');
        const std::size_t keyAt = out.size(), count = keys_.size() - base;
        copyString(out);
        repeated_ = keys.findOrAdd(std::string_view(out).substr(keyAt), count, keyText) < count;
        if (repeated_) break;
        keys_.emplace_back(keyAt, out.size() - keyAt);
        skipBlanks();
        if (!take(':')) unexpected();
        out.push_back(':');
        skipBlanks();
        copyPart(out, depth);
        if (repeated_) break;
        skipBlanks();
        if (take(',')) continue;
        if (take('}')) break;
        unexpected();
      }
    }
    keys_.resize(base);
    if (!repeated_) out.push_back('}');
  }

  unsigned hex4() {
    if (s_.size() - pos_ < 4) fail("unexpected end of text");
    unsigned v = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = s_[pos_];
      unsigned d;
      if (c >= '0' && c <= '9') d = c - '0';
      else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
      else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
      else fail("bad \\u escape at byte " + std::to_string(pos_));
      v = v * 16 + d;
      ++pos_;
    }
    return v;
  }

  std::string string() {
    ++pos_;  // opening quote
    std::string out;
    for (;;) {
      // Copy a run of plain ASCII at once.
      const std::size_t run = plainRunEnd(s_, pos_);
      out.append(s_.data() + pos_, run - pos_);
      pos_ = run;
      if (pos_ >= s_.size()) fail("unterminated string");
      const unsigned char c = static_cast<unsigned char>(s_[pos_]);
      if (c == '"') {
        ++pos_;
        return out;
      }
      if (c < 0x20) fail("control character in a string at byte " + std::to_string(pos_));
      if (c >= 0x80) {
        appendUtf8(out, decodeUtf8(s_, pos_));
        continue;
      }
      // Backslash escape.
      ++pos_;
      if (pos_ >= s_.size()) fail("unterminated string");
      const char e = s_[pos_++];
      switch (e) {
        case '"': out.push_back('"'); break;
        case '\\': out.push_back('\\'); break;
        case '/': out.push_back('/'); break;
        case 'b': out.push_back('\b'); break;
        case 'f': out.push_back('\f'); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case 'u': {
          char32_t cp = hex4();
          if (cp >= 0xD800 && cp <= 0xDBFF && s_.compare(pos_, 2, "\\u") == 0) {
            const std::size_t save = pos_;
            pos_ += 2;
            const char32_t lo = hex4();
            if (lo >= 0xDC00 && lo <= 0xDFFF) {
              cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
            } else {
              pos_ = save;  // an unpaired high surrogate; the next escape stands alone
            }
          }
          appendUtf8(out, cp);  // lone surrogates become U+FFFD
          break;
        }
        default:
          pos_ -= 1;
          fail("bad escape at byte " + std::to_string(pos_ - 1));
      }
    }
  }

  Json number() {
    const std::size_t start = pos_;
    take('-');
    auto digitAt = [&](std::size_t i) { return i < s_.size() && s_[i] >= '0' && s_[i] <= '9'; };
    if (!digitAt(pos_)) unexpected();
    if (s_[pos_] == '0') {
      ++pos_;
    } else {
      while (digitAt(pos_)) ++pos_;
    }
    bool isFloat = false;
    if (take('.')) {
      isFloat = true;
      if (!digitAt(pos_)) unexpected();
      while (digitAt(pos_)) ++pos_;
    }
    if (pos_ < s_.size() && (s_[pos_] == 'e' || s_[pos_] == 'E')) {
      isFloat = true;
      ++pos_;
      if (pos_ < s_.size() && (s_[pos_] == '+' || s_[pos_] == '-')) ++pos_;
      if (!digitAt(pos_)) unexpected();
      while (digitAt(pos_)) ++pos_;
    }
    const std::string_view tok = s_.substr(start, pos_ - start);
    if (!isFloat) {
      std::int64_t i = 0;
      auto r = std::from_chars(tok.data(), tok.data() + tok.size(), i);
      if (r.ec == std::errc() && r.ptr == tok.data() + tok.size()) return Json(i);
      if (tok[0] != '-') {
        std::uint64_t u = 0;
        r = std::from_chars(tok.data(), tok.data() + tok.size(), u);
        if (r.ec == std::errc() && r.ptr == tok.data() + tok.size()) return Json(u);
      }
    }
    double d = 0;
    if (!parseDecimal(tok, d)) fail("bad number at byte " + std::to_string(start));
    return Json(d);
  }

  std::string_view s_;
  std::size_t pos_ = 0;
  std::vector<std::pair<std::string, Json>> pending_;  // members of the objects being read
  std::string key_;                                     // a key read into text of its own
  std::string text_;                                    // a member read as text
  // The written keys (offset, size) of the objects being copied, and whether
  // a copy met a repeated key.
  std::vector<std::pair<std::size_t, std::size_t>> keys_;
  bool repeated_ = false;
};

// ---- Writing ----------------------------------------------------------------

void writeString(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  std::size_t pos = 0;
  while (pos < s.size()) {
    // Copy a run of characters that need no escape at once.
    const std::size_t run = plainRunEnd(s, pos);
    out.append(s.data() + pos, run - pos);
    pos = run;
    if (pos >= s.size()) break;
    const unsigned char c = static_cast<unsigned char>(s[pos]);
    if (c >= 0x80) {
      appendUtf8(out, decodeUtf8(s, pos));
      continue;
    }
    ++pos;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        out += "\\u00";
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 15]);
    }
  }
  out.push_back('"');
}

void writeFloat(std::string& out, double d) {
  if (!std::isfinite(d)) {
    out += '"' + shortestDouble(d) + '"';
    return;
  }
  // shortestDouble's plain form, without its string; a long whole value may
  // need its scientific form, which shortestDouble decides.
  char buf[400];
  const auto r = std::to_chars(buf, buf + sizeof buf, d);
  const std::string_view t(buf, static_cast<std::size_t>(r.ptr - buf));
  const bool whole = t.find_first_of(".e") == std::string_view::npos;
  if (whole && t.size() > 16) {
    const std::string s = shortestDouble(d);
    out += s;
    if (s.find_first_of(".e") == std::string::npos) out += ".0";
    return;
  }
  out += t;
  if (whole) out += ".0";
}

template <typename T>
void writeInt(std::string& out, T v) {
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

void newline(std::string& out, int indent, std::size_t level) {
  out.push_back('\n');
  out.append(static_cast<std::size_t>(indent) * level, ' ');
}

void write(std::string& out, const Json& v, int indent, std::size_t level) {
  switch (v.type()) {
    case Json::value_t::null: out += "null"; break;
    case Json::value_t::boolean: out += v.get<bool>() ? "true" : "false"; break;
    case Json::value_t::number_integer: writeInt(out, v.get<std::int64_t>()); break;
    case Json::value_t::number_unsigned: writeInt(out, v.get<std::uint64_t>()); break;
    case Json::value_t::number_float: writeFloat(out, v.get<double>()); break;
    case Json::value_t::string: writeString(out, v.get_ref<const std::string&>()); break;
    case Json::value_t::array: {
      const auto& items = v.get_ref<const Json::array_t&>();
      if (items.empty()) {
        out += "[]";
        break;
      }
      out.push_back('[');
      for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) out.push_back(',');
        if (indent >= 0) newline(out, indent, level + 1);
        write(out, items[i], indent, level + 1);
      }
      if (indent >= 0) newline(out, indent, level);
      out.push_back(']');
      break;
    }
    case Json::value_t::object: {
      const auto& members = v.get_ref<const Json::object_t&>();
      if (members.empty()) {
        out += "{}";
        break;
      }
      out.push_back('{');
      bool first = true;
      for (const auto& [key, value] : members) {
        if (!first) out.push_back(',');
        first = false;
        if (indent >= 0) newline(out, indent, level + 1);
        writeString(out, key);
        out += indent >= 0 ? ": " : ":";
        write(out, value, indent, level + 1);
      }
      if (indent >= 0) newline(out, indent, level);
      out.push_back('}');
      break;
    }
    default:  // binary and discarded values have no JSON form
      out += "null";
  }
}

}  // namespace

Json parseJson(std::string_view text) { return Reader(text).document(); }

bool readJsonMembers(std::string_view text, const JsonMemberReader& reader) { return Reader(text).members(reader); }

bool readJsonObjectElements(std::string_view text, const JsonElementReader& reader) {
  return Reader(text).elements(reader);
}

std::string compactJson(std::string_view text) { return Reader(text).compact(); }

std::string dumpJson(const Json& v, int indent) {
  std::string out;
  write(out, v, indent, 0);
  return out;
}

void appendJson(std::string& out, const Json& v) { write(out, v, -1, 0); }
void appendJsonString(std::string& out, std::string_view s) { writeString(out, s); }
void appendJsonFloat(std::string& out, double d) { writeFloat(out, d); }
void appendJsonInt(std::string& out, std::int64_t v) { writeInt(out, v); }

}  // namespace qm::base
