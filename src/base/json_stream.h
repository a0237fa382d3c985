#pragma once
// The JSON reader and writer of base/json.h in pieces, for large records read
// or written without holding the whole JSON value: the same rules and the same
// text as parseJson and dumpJson (compact).
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "base/json.h"

namespace qm::base {

// Each appends what dumpJson would write for the value.
void appendJson(std::string& out, const Json& v);
void appendJsonString(std::string& out, std::string_view s);
void appendJsonFloat(std::string& out, double d);  // non-finite: "nan", "inf", "-inf" as strings
void appendJsonInt(std::string& out, std::int64_t v);

// Reading a large object without building all of it: its members go to the
// reader in text order as they are read, and the elements of arrays the
// reader streams go one at a time, so a caller can turn each into its own
// record and let the value go. With `recordMember` set, an object element of
// a streamed array goes member by member instead (recordStart, each member in
// text order, recordEnd), so not even one record is built as a value; other
// elements still go to `element`. The text must be valid JSON as for parseJson
// (the same errors are thrown, possibly after some members went out), and a
// repeated key goes out again: the caller keeps the last. Returns false,
// having called nothing, when the text is not an object.
struct JsonMemberReader {
  std::function<bool(const std::string& key)> streamed;  // asked for members holding an array
  std::function<void(const std::string& key)> arrayStart;
  std::function<void(const std::string& key, Json element)> element;
  std::function<void(const std::string& key, Json value)> member;  // every member not streamed
  std::function<void(const std::string& list)> recordStart;
  std::function<void(const std::string& list, std::string_view key, Json& value)> recordMember;
  std::function<void(const std::string& list)> recordEnd;
  // After each element of a streamed array: where the text read so far ends.
  std::function<void(std::size_t end)> progress;
};
bool readJsonMembers(std::string_view text, const JsonMemberReader& reader);

// Reading a large array of objects without building them: each object
// element's members go to the reader in text order (a repeated key goes out
// again), then objectEnd; an element that is not an object goes to other
// whole. A member whose key `asText` accepts goes to `text` instead, as the
// compact text dumpJson would write for its value, without the value being
// built. The same rules and errors as parseJson, as above. Returns false,
// having called nothing, when the text is not an array.
struct JsonElementReader {
  std::function<void(const std::string& key, Json value)> member;
  std::function<bool(std::string_view key)> asText;
  std::function<void(std::string_view key, std::string& text)> text;
  std::function<void()> objectEnd;
  std::function<void(Json value)> other;
  // After each element: where the text read so far ends.
  std::function<void(std::size_t end)> progress;
};
bool readJsonObjectElements(std::string_view text, const JsonElementReader& reader);

// The compact text dumpJson(parseJson(text)) gives, without the value being
// built; the same errors as parseJson.
std::string compactJson(std::string_view text);

}  // namespace qm::base
