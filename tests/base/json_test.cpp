#include "base/json.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <random>
#include <string>

#include "base/errors.h"
#include "base/json_stream.h"
#include "base/utf8.h"

using qm::base::dumpJson;
using qm::base::Json;
using qm::base::parseJson;
using qm::base::ValueError;

namespace {

std::string roundTrip(std::string_view text) { return dumpJson(parseJson(text)); }

// The text with one to three bytes of the alphabet inserted, or bytes erased
// or replaced, at random places.
std::string mutated(std::string text, const std::string& alphabet, std::mt19937_64& rng) {
  for (int k = 1 + static_cast<int>(rng() % 3); k > 0; --k) {
    const std::size_t at = rng() % (text.size() + 1);
    const char c = alphabet[rng() % alphabet.size()];
    switch (rng() % 3) {
      case 0: text.insert(text.begin() + static_cast<std::ptrdiff_t>(at), c); break;
      case 1: if (at < text.size()) text.erase(at, 1); break;
      default: if (at < text.size()) text[at] = c;
    }
  }
  return text;
}

std::string errorOf(std::string_view text) {
  try {
    parseJson(text);
  } catch (const ValueError& e) {
    return e.what();
  }
  return "(parsed)";
}

}  // namespace

TEST(Json, ObjectsKeepInsertionOrderAndARepeatedKeyKeepsItsPlace) {
  EXPECT_EQ(roundTrip(R"({"z":1,"a":2,"m":{"y":[],"b":{}}})"), R"({"z":1,"a":2,"m":{"y":[],"b":{}}})");
  EXPECT_EQ(roundTrip(R"({"b":1,"a":2,"b":3})"), R"({"b":3,"a":2})");
  // Each object's keys are its own: an inner object's repeat is not the outer one's.
  EXPECT_EQ(roundTrip(R"({"a":1,"m":{"a":2,"x":{"a":5},"a":3},"a":4})"), R"({"a":4,"m":{"a":3,"x":{"a":5}}})");
  // Many keys: the same rule once the reader indexes the object.
  std::string text = "{";
  for (int i = 40; i > 0; --i) text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  text += "\"k7\":700}";
  const Json v = parseJson(text);
  ASSERT_EQ(v.size(), 40u);
  EXPECT_EQ(v.begin().key(), "k40");
  EXPECT_EQ(v["k7"].get<int>(), 700);
  EXPECT_EQ(std::next(v.begin(), 33).key(), "k7");
  // An indexed object inside another, both with repeats.
  const Json outer = parseJson("{\"k1\":0,\"in\":" + text + ",\"k1\":1}");
  EXPECT_EQ(outer.size(), 2u);
  EXPECT_EQ(outer["k1"].get<int>(), 1);
  EXPECT_EQ(outer["in"], v);
  Json built = Json::object();
  built["second"] = 2;
  built["first"] = 1;
  EXPECT_EQ(dumpJson(built), R"({"second":2,"first":1})");
}

TEST(Json, IntegersAndFloatsStayApart) {
  struct Case {
    const char* text;
    Json::value_t type;
    const char* written;
  } cases[] = {
      {"0", Json::value_t::number_integer, "0"},
      {"12", Json::value_t::number_integer, "12"},
      {"-12", Json::value_t::number_integer, "-12"},
      {"9223372036854775807", Json::value_t::number_integer, "9223372036854775807"},
      {"-9223372036854775808", Json::value_t::number_integer, "-9223372036854775808"},
      {"9223372036854775808", Json::value_t::number_unsigned, "9223372036854775808"},
      {"18446744073709551615", Json::value_t::number_unsigned, "18446744073709551615"},
      {"18446744073709551616", Json::value_t::number_float, "1.8446744073709552e+19"},
      {"-9223372036854775809", Json::value_t::number_float, "-9.223372036854776e+18"},
      {"12.0", Json::value_t::number_float, "12.0"},
      {"1e2", Json::value_t::number_float, "100.0"},
      {"-0.0", Json::value_t::number_float, "-0.0"},
      {"0.1", Json::value_t::number_float, "0.1"},
      {"1E+20", Json::value_t::number_float, "1e+20"},
      {"123456789012345678901234567890", Json::value_t::number_float, "1.2345678901234568e+29"},
  };
  for (const auto& c : cases) {
    const Json v = parseJson(c.text);
    EXPECT_EQ(v.type(), c.type) << c.text;
    EXPECT_EQ(dumpJson(v), c.written) << c.text;
  }
  // Positive integers read as signed, so comparisons with signed values hold.
  EXPECT_TRUE(parseJson("5").is_number_integer() && !parseJson("5").is_number_unsigned());
}

TEST(Json, FloatsOutOfRangeReadAsInfinityOrZeroInsteadOfFailing) {
  const Json v = parseJson(R"({"a":1e400,"b":-1e400,"c":1e-400,"d":-1e-400,"e":0.0000e99999,"f":[1e309]})");
  EXPECT_EQ(v["a"].get<double>(), std::numeric_limits<double>::infinity());
  EXPECT_EQ(v["b"].get<double>(), -std::numeric_limits<double>::infinity());
  EXPECT_EQ(v["c"].get<double>(), 0.0);
  EXPECT_FALSE(std::signbit(v["c"].get<double>()));
  EXPECT_TRUE(std::signbit(v["d"].get<double>()));
  EXPECT_EQ(v["e"].get<double>(), 0.0);
  EXPECT_TRUE(std::isinf(v["f"][0].get<double>()));
  EXPECT_EQ(parseJson("4.9e-324").get<double>(), std::numeric_limits<double>::denorm_min());
  EXPECT_EQ(parseJson("1.7976931348623157e308").get<double>(), std::numeric_limits<double>::max());
}

TEST(Json, NonFiniteFloatsAreWrittenAsTheirStrings) {
  Json v = Json::array({std::nan(""), std::numeric_limits<double>::infinity(),
                        -std::numeric_limits<double>::infinity(), 1.5});
  EXPECT_EQ(dumpJson(v), R"(["nan","inf","-inf",1.5])");
  EXPECT_NO_THROW(parseJson(dumpJson(v)));
}

TEST(Json, WholeFloatsGetPointZero) {
  struct Case {
    double v;
    const char* text;
  } cases[] = {{100, "100.0"}, {0, "0.0"}, {-3, "-3.0"}, {1e15, "1e+15"}, {123456789, "123456789.0"},
               {0.5, "0.5"},   {1e-7, "1e-07"}, {2.5e-5, "2.5e-05"}, {12.5, "12.5"},
               // long whole values: the plain digits, or the exponent form where it needs fewer digits
               {123456789012345680.0, "123456789012345680.0"}, {1152921504606846976.0, "1.152921504606847e+18"},
               {-38192208312888991744.0, "-3.819220831288899e+19"}, {1e16, "1e+16"}};
  for (const auto& c : cases) EXPECT_EQ(dumpJson(Json(c.v)), c.text) << c.v;
}

#ifndef _WIN32
// The outside checker runs on the Linux host only.
// Python's json module is the outside reader: every double written must read
// back exactly, with no more digits than Python's shortest repr needs.
TEST(Json, DoublesReadBackExactlyInPythonAndAreShortest) {
  std::mt19937_64 rng(2024);
  Json pairs = Json::array();
  auto add = [&](double d) {
    char hex[64];
    std::snprintf(hex, sizeof hex, "%a", d);
    pairs.push_back(Json::array({hex, d}));
  };
  const double fixed[] = {0.0, -0.0, 0.1, 0.2, 0.3, 1.0 / 3, 2.0 / 3, 1e15, 1e16, 1e17, 123456.789,
                          5e-324, 2.2250738585072014e-308, 1.7976931348623157e308, 9007199254740993.0,
                          100.0, 1234.5, -99.99, 0.01, 1.005, 2.675};
  for (double d : fixed) add(d);
  for (int i = 0; i < 3000; ++i) {
    std::uint64_t bits = rng();
    double d;
    std::memcpy(&d, &bits, sizeof d);
    if (!std::isfinite(d)) continue;
    add(d);
  }
  std::uniform_int_distribution<long long> cents(-100000000000LL, 100000000000LL);
  for (int i = 0; i < 3000; ++i) add(static_cast<double>(cents(rng)) / 100);

  const std::string path = ::testing::TempDir() + "qm_json_numbers.json";
  {
    std::ofstream f(path, std::ios::binary);
    f << dumpJson(pairs);
  }
  const std::string cmd =
      "/usr/bin/python3 " + std::string(QM_SOURCE_DIR) + "/tools/testing/check_json_numbers.py " + path;
  EXPECT_EQ(std::system(cmd.c_str()), 0);
  std::remove(path.c_str());
}
#endif

TEST(Json, OutputDoesNotDependOnTheCLocale) {
  const Json v = Json::array({1.5, 1234567.25, -0.001});
  const std::string before = dumpJson(v);
  const char* old = std::setlocale(LC_NUMERIC, nullptr);
  const std::string saved = old ? old : "C";
  if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") || std::setlocale(LC_NUMERIC, "fr_FR.UTF-8")) {
    EXPECT_EQ(dumpJson(v), before);
    EXPECT_EQ(parseJson("[1.5]")[0].get<double>(), 1.5);
  }
  std::setlocale(LC_NUMERIC, saved.c_str());
  EXPECT_EQ(before, "[1.5,1234567.25,-0.001]");
}

TEST(Json, IllFormedUtf8IsWrittenAsReplacementCharactersAndNeverThrows) {
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"caf\xE9", "\"caf\xEF\xBF\xBD\""},                             // a single-byte charset
      {"\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},                   // overlong
      {"ok \xE2\x88", "\"ok \xEF\xBF\xBD\""},                         // cut short
      {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},   // surrogate
      {"\xE2\x88\x92 fine \xF0\x9F\x98\x80", "\"\xE2\x88\x92 fine \xF0\x9F\x98\x80\""},
  };
  for (const auto& c : cases) {
    std::string text;
    ASSERT_NO_THROW(text = dumpJson(Json(c.in)));
    EXPECT_EQ(text, c.out);
    Json obj = Json::object();
    obj[c.in] = c.in;  // keys too
    ASSERT_NO_THROW(text = dumpJson(obj));
    EXPECT_EQ(text, "{" + c.out + ":" + c.out + "}");
  }
}

TEST(Json, StringEscapes) {
  const std::string raw = "q\" b\\ s/ \b\f\n\r\t \x01\x1f \x7f";
  const std::string written = dumpJson(Json(raw));
  EXPECT_EQ(written, "\"q\\\" b\\\\ s/ \\b\\f\\n\\r\\t \\u0001\\u001f \x7f\"");
  EXPECT_EQ(parseJson(written).get<std::string>(), raw);
  EXPECT_EQ(parseJson(R"("\u00e9\u2212\ud83d\ude00\/")").get<std::string>(),
            "\xC3\xA9\xE2\x88\x92\xF0\x9F\x98\x80/");
  // Unpaired surrogates read as U+FFFD; a bad text byte inside a string too.
  EXPECT_EQ(parseJson(R"("a\ud800b")").get<std::string>(), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(parseJson(R"("\udc00\ud800\u0041")").get<std::string>(), "\xEF\xBF\xBD\xEF\xBF\xBD" "A");
  EXPECT_EQ(parseJson("\"caf\xE9\"").get<std::string>(), "caf\xEF\xBF\xBD");
}

TEST(Json, IndentedForm) {
  const Json v = parseJson(R"({"a":[1,{"b":null}],"c":{},"d":[],"e":"x"})");
  EXPECT_EQ(dumpJson(v, 2),
            "{\n  \"a\": [\n    1,\n    {\n      \"b\": null\n    }\n  ],\n  \"c\": {},\n  \"d\": [],\n"
            "  \"e\": \"x\"\n}");
  EXPECT_EQ(parseJson(dumpJson(v, 2)), v);
  EXPECT_EQ(dumpJson(parseJson(" [ true , false ,null ] ")), "[true,false,null]");
  EXPECT_EQ(dumpJson(parseJson("\xEF\xBB\xBF{\"a\":1}\r\n")), R"({"a":1})");
}

TEST(Json, TextThatIsNotJsonThrowsValueError) {
  const char* bad[] = {"",        "   ",      "{",        "[1,]",      "{\"a\" 1}", "{'a':1}",  "01",
                       "1.",      ".5",       "+1",       "-",         "1e",        "tru",      "nul",
                       "NaN",     "Infinity", "\"abc",    "\"\\x\"",   "\"\\u12g4\"", "[1] [2]",  "{\"a\":1,}",
                       "\"a\tb\"", "[1 2]",   "{1:2}",    "\"\\ud800\\u12\""};
  for (const char* text : bad) {
    const std::string msg = errorOf(text);
    EXPECT_EQ(msg.rfind("not valid JSON: ", 0), 0u) << text << " -> " << msg;
  }
  EXPECT_EQ(errorOf(""), "not valid JSON: empty text");
  EXPECT_EQ(errorOf("[1,"), "not valid JSON: unexpected end of text");
  EXPECT_EQ(errorOf("[1,x]"), "not valid JSON: unexpected character at byte 3");
}

TEST(Json, DeepNestingIsRefusedNotAStackOverflow) {
  std::string deep(100000, '[');
  EXPECT_EQ(errorOf(deep), "not valid JSON: nested too deeply");
  std::string ok = std::string(qm::base::kMaxJsonDepth, '[') + std::string(qm::base::kMaxJsonDepth, ']');
  EXPECT_NO_THROW(parseJson(ok));
  std::string objs;
  for (std::size_t i = 0; i < qm::base::kMaxJsonDepth + 1; ++i) objs += "{\"a\":";
  EXPECT_EQ(errorOf(objs), "not valid JSON: nested too deeply");
}

TEST(Json, DumpedTextReadsBackToAnEqualTree) {
  Json v = Json::object();
  v["ids"] = Json::array({-1, 0, 1, std::numeric_limits<std::int64_t>::max()});
  v["amounts"] = Json::array({0.1, -12.5, 1e300, 5e-324});
  v["text"] = "line\nbreak \xE2\x82\xAC";
  v["nested"] = Json::object({{"b", true}, {"a", nullptr}});
  const std::string text = dumpJson(v);
  EXPECT_EQ(parseJson(text), v);
  EXPECT_EQ(dumpJson(parseJson(text)), text);
  EXPECT_EQ(dumpJson(parseJson(dumpJson(v, 4)), 4), dumpJson(v, 4));
}

// nlohmann's own parser is the outside check on the grammar: over random
// mutations of a document, whatever it accepts we accept with an equal tree,
// and whatever it rejects we reject with ValueError. The mutations add no
// "u" or "e", so neither of our two leniencies (lone surrogate escapes, floats
// out of range) can come up.
TEST(Json, GrammarAgreesWithNlohmannOverRandomMutations) {
  const std::string base =
      R"({"a":[1,-2,3.25,0,-0.5,true,false,null],"b":{"c":"x\"y\\z\n","d":[],"e":{}},"f":"caf\u00e9",)"
      R"("g":-12345678901234,"h":[[[]]],"i":" spaced ","j":12.0})";
  const std::string alphabet = "{}[],:\"\\-+.0123456789 \t\ntrfalsn\x01/";
  std::mt19937_64 rng(99);
  int accepted = 0;
  for (int round = 0; round < 20000; ++round) {
    const std::string text = mutated(base, alphabet, rng);
    const bool reference = nlohmann::ordered_json::accept(text);
    try {
      const Json ours = parseJson(text);
      ASSERT_TRUE(reference) << "accepted what the reference rejects: " << text;
      ASSERT_EQ(ours, nlohmann::ordered_json::parse(text)) << text;
      ++accepted;
    } catch (const ValueError&) {
      ASSERT_FALSE(reference) << "rejected what the reference accepts: " << text;
    }
  }
  EXPECT_GT(accepted, 100);
}

// The compact copy of a value read without building it must be the text the
// value read and written gives, byte for byte (a journal saved twice must not
// change), and fail with the same message where reading fails. Repeated keys
// keep their first place and their last value at every depth.
TEST(Json, CompactCopyIsTheParsedValueWritten) {
  const auto compactOrError = [](std::string_view text) {
    try {
      return qm::base::compactJson(text);
    } catch (const ValueError& e) {
      return std::string(e.what());
    }
  };
  const auto expected = [](std::string_view text) {
    try {
      return dumpJson(parseJson(text));
    } catch (const ValueError& e) {
      return std::string(e.what());
    }
  };
  const char* const cases[] = {
      R"({"a":1,"b":2,"a":3})",
      R"({"x":{"k":1,"j":[{"k":2,"k":{"z":1,"z":2}}],"k":4},"y":"\u00e9\n\"q\""})",
      R"({"k\u0061":1,"ka":2})",
      " \xEF\xBB\xBF{ \"a\" : [ 1 , 2.50 , -0 , -0.0 , 1e2 , 1E+2 , 12345678901234567890 , 123456789012345678901234 ] }",
      "\xEF\xBB\xBF [ \"caf\xC3\xA9\", \"\\ud83d\\ude00\", \"\\ud83d\", \"bad \xC3 byte\", \"\\/\" ]",
      R"([1e400,-1e400,1e-400,0.1,100.0,5e-324,1.7976931348623157e308])",
      R"({"":{},"e":[],"n":null,"t":true,"f":false})",
      R"("only a string")",
      "17",
      R"({"a":1,"a":)",
      R"({"a":1,})",
      R"([1,2)",
      R"({"a" 1})",
      "[] []",
      "",
      "nul",
  };
  for (const char* text : cases) EXPECT_EQ(compactOrError(text), expected(text)) << text;
  EXPECT_EQ(compactOrError(std::string(600, '[') + std::string(600, ']')), "not valid JSON: nested too deeply");
  EXPECT_EQ(compactOrError("{\"a\":" + std::string(520, '[') + std::string(520, ']') + ",\"a\":1}"),
            "not valid JSON: nested too deeply");
  // Random mutations of a document with repeated keys, as in the grammar test.
  const std::string base =
      R"({"a":[1,-2,3.25,0,-0.5,true,false,null],"b":{"c":"x\"y\\z\n","c":[],"e":{"f":1,"f":2}},"f":"caf\u00e9",)"
      R"("a":-12345678901234,"h":[[[]]],"i":" spaced ","j":12.0})";
  const std::string alphabet = "{}[],:\"\\-+.0123456789 \t\ntrfalsn\x01/";
  std::mt19937_64 rng(17);
  for (int round = 0; round < 20000; ++round) {
    const std::string text = mutated(base, alphabet, rng);
    ASSERT_EQ(compactOrError(text), expected(text)) << text;
  }
}

// A repeated key is found however many keys come before it, below and above
// the count at which the readers index an object's keys: first, in the middle
// or last, after a long common start, or written another way (an escape, a
// replaced ill-formed byte). The copy, the journal's member read as text and
// the parsed value agree: the key keeps its first place and its last value.
TEST(Json, ARepeatedKeyIsFoundAtEveryPlaceAndSizeAndSpelling) {
  const auto keyText = [](std::size_t i) {
    char name[16];
    std::snprintf(name, sizeof name, "k%07zu", i);
    return std::string(name);
  };
  const auto checkRepeat = [](const std::string& object, std::size_t members, const std::string& key,
                              std::size_t place) {
    SCOPED_TRACE(object.substr(0, 60) + " ... " + key);
    const Json v = parseJson(object);
    ASSERT_EQ(v.size(), members);
    ASSERT_EQ(std::next(v.begin(), static_cast<std::ptrdiff_t>(place)).key(), key);
    EXPECT_EQ(v.at(key), "last");
    const std::string written = dumpJson(v);
    EXPECT_EQ(qm::base::compactJson(object), written);
    std::string asText;
    qm::base::JsonElementReader reader;
    reader.asText = [](std::string_view k) { return k == "data"; };
    reader.text = [&](std::string_view, std::string& t) { asText = t; };
    reader.member = [](const std::string&, Json) {};
    reader.objectEnd = [] {};
    ASSERT_TRUE(qm::base::readJsonObjectElements(R"([{"seq":1,"data":)" + object + "}]", reader));
    EXPECT_EQ(asText, written);
  };
  for (const std::size_t n : {1, 2, 16, 17, 18, 40, 5000}) {
    for (const std::size_t place : {std::size_t(0), n / 2, n - 1}) {
      std::string object = "{";
      for (std::size_t i = 0; i < n; ++i) object += "\"" + keyText(i) + "\":" + std::to_string(i) + ",";
      checkRepeat(object + "\"" + keyText(place) + "\":\"last\"}", n, keyText(place), place);
      // The repeat nested one level down, beside an outer object of the same keys.
      const std::string inner = object + "\"" + keyText(place) + "\":\"last\"}";
      const Json nested = parseJson("{\"in\":" + inner + ",\"k\":1}");
      EXPECT_EQ(qm::base::compactJson("{\"in\":" + inner + ",\"k\":1}"), dumpJson(nested));
      EXPECT_EQ(nested.at("in").size(), n);
    }
    // Keys that differ only after a long common start are no repeat; the
    // same long key again is one.
    const std::string start(1000, 'p');
    std::string object = "{";
    for (std::size_t i = 0; i < n; ++i) object += "\"" + start + keyText(i) + "\":0,";
    const std::string distinct = object + "\"" + start + "k\":\"last\"}";
    EXPECT_EQ(parseJson(distinct).size(), n + 1);
    EXPECT_EQ(qm::base::compactJson(distinct), roundTrip(distinct));
    checkRepeat(object + "\"" + start + keyText(n - 1) + "\":\"last\"}", n, start + keyText(n - 1), n - 1);
    // A repeat at every level of a deep nesting, each level read once.
    std::string deep;
    for (std::size_t d = 0; d < 250; ++d) deep += "{\"k\":[" + std::to_string(n) + ",";
    deep += "0";
    for (std::size_t d = 0; d < 250; ++d) deep += "],\"k\":\"last\"}";
    EXPECT_EQ(qm::base::compactJson(deep), roundTrip(deep));
    EXPECT_EQ(qm::base::compactJson("[" + deep + "," + deep + "]"), roundTrip("[" + deep + "," + deep + "]"));
    // Spellings of one key.
    const struct {
      std::string first, again, key;
    } spellings[] = {
        {"a", "\\u0061", "a"},
        {"\\u0061", "a", "a"},
        {"caf\xC3\xA9", "caf\\u00e9", "caf\xC3\xA9"},
        {"a/b", "a\\/b", "a/b"},
        {"\\ud83d\\ude00", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
        {"x\xFF", "x\\ufffd", "x\xEF\xBF\xBD"},
        {"\\ud83d", "\\udc00", "\xEF\xBF\xBD"},
    };
    for (const auto& sp : spellings) {
      std::string spelled = "{\"" + sp.first + "\":0,";
      for (std::size_t i = 1; i < n; ++i) spelled += "\"" + keyText(i) + "\":" + std::to_string(i) + ",";
      checkRepeat(spelled + "\"" + sp.again + "\":\"last\"}", n, sp.key, 0);
    }
  }
}

// Any bytes at all: the writer gives valid UTF-8 that reads back as the
// sanitised text, for values and keys alike.
TEST(Json, AnyBytesWriteAsValidUtf8ThatReadsBackSanitised) {
  std::mt19937_64 rng(3);
  for (int round = 0; round < 5000; ++round) {
    std::string bytes(rng() % 24, '\0');
    for (char& c : bytes) c = static_cast<char>(rng() % 4 == 0 ? 0x80 | (rng() % 0x80) : rng() % 256);
    Json v = Json::object();
    v[bytes] = bytes;
    std::string text;
    ASSERT_NO_THROW(text = dumpJson(v));
    ASSERT_TRUE(qm::base::isValidUtf8(text));
    const Json back = parseJson(text);
    const std::string clean = qm::base::sanitizeUtf8(bytes);
    ASSERT_EQ(back.begin().key(), clean);
    ASSERT_EQ(back.begin().value().get<std::string>(), clean);
  }
}
