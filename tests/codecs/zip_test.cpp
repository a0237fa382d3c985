// Zip reading and writing, tar members and gzip streams. Outside checkers:
// Info-ZIP's zip and unzip, 7z, GNU tar and gzip, Python's zipfile, tarfile and
// gzip, and the system's zlib for hand-built streams.
#include "codecs/zip.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "base/clock.h"
#include "base/errors.h"
#include "base/files.h"
#include "codecs/png.h"
#include "support/source_tree.h"
#include "support/streams.h"

namespace qm::codecs {
namespace {

namespace fs = std::filesystem;
using base::Bytes;

// ---------------------------------------------------------------------------
// Fixtures

using qm::testing::runShell;
using qm::testing::sourceDir;

struct ZipScratch {
  fs::path path;
  ZipScratch() {
    static int counter = 0;
    path = fs::temp_directory_path() / ("qm-zip-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    fs::create_directories(path);
  }
  ~ZipScratch() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  std::string operator/(const std::string& name) const { return (path / name).string(); }
};

std::string capture(const std::string& command, int* status) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  *status = ::pclose(p);
  return out;
}

bool haveTool(const char* path) { return fs::exists(path); }

Bytes bytesOf(const std::string& s) { return base::toBytes(s); }

Bytes textBytes(std::size_t n, unsigned seed) {
  static const char* words[] = {"budget ", "rent ", "groceries ", "salary ", "savings ", "transfer\n", "card "};
  std::mt19937 rng(seed);
  std::string s;
  while (s.size() < n) s += words[rng() % 7];
  s.resize(n);
  return bytesOf(s);
}

// A folder of files every archiver below packs: text that compresses, random
// bytes that do not, an empty file and nested folders.
std::map<std::string, Bytes> sampleFiles() {
  return {
      {"hello.txt", bytesOf("hello, archive\n")},
      {"empty.txt", {}},
      {"random.bin", testing::sampleRandom(50000, 1)},
      {"big.txt", textBytes(300000, 2)},
      {"sub/dir/nested.dat", textBytes(70000, 3)},
      {"sub/zero.bin", Bytes(100000, 0)},
  };
}

void writeTree(const fs::path& root, const std::map<std::string, Bytes>& files) {
  for (const auto& [name, data] : files) {
    fs::create_directories((root / name).parent_path());
    base::writeFile((root / name).string(), base::toString(data));
  }
}

// Checks that the entries are exactly the files (folders as empty entries
// ending in "/", in any order).
void expectSameFiles(const std::vector<ZipEntry>& entries, const std::map<std::string, Bytes>& files,
                     const std::string& label) {
  std::map<std::string, Bytes> got;
  for (const ZipEntry& e : entries) {
    std::string name = e.name;
    if (name.rfind("./", 0) == 0) name = name.substr(2);
    if (!name.empty() && name.back() == '/') {
      EXPECT_TRUE(e.data.empty()) << label << " " << name;
      continue;
    }
    EXPECT_TRUE(got.emplace(name, e.data).second) << label << " duplicate " << name;
  }
  ASSERT_EQ(got.size(), files.size()) << label;
  for (const auto& [name, data] : files) {
    ASSERT_TRUE(got.count(name)) << label << " lacks " << name;
    EXPECT_TRUE(got[name] == data) << label << " " << name;
  }
}

std::string errorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const base::ValueError& e) {
    return e.what();
  }
  return "(no error)";
}

// Raw deflate from the system's zlib.
Bytes zlibRaw(const Bytes& data, int level = 6) {
  uLongf len = compressBound(data.size());
  Bytes z(len);
  EXPECT_EQ(compress2(z.data(), &len, data.data(), data.size(), level), Z_OK);
  return Bytes(z.begin() + 2, z.begin() + static_cast<std::ptrdiff_t>(len) - 4);
}

void putU16(Bytes& b, std::size_t at, std::uint32_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void putU32(Bytes& b, std::size_t at, std::uint32_t v) {
  putU16(b, at, v & 0xFFFF);
  putU16(b, at + 2, v >> 16);
}
std::uint32_t getU32(const Bytes& b, std::size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}
std::uint32_t getU16(const Bytes& b, std::size_t at) { return b[at] | b[at + 1] << 8; }

// Offsets of an archive's structures (our writer's layout: no extra fields).
struct Layout {
  std::size_t end;
  std::vector<std::size_t> central;
  std::vector<std::size_t> local;
};
Layout layoutOf(const Bytes& zip) {
  Layout l;
  l.end = zip.size() - 22;
  std::size_t pos = getU32(zip, l.end + 16);
  for (std::uint32_t i = 0; i < getU16(zip, l.end + 10); ++i) {
    l.central.push_back(pos);
    l.local.push_back(getU32(zip, pos + 42));
    pos += 46 + getU16(zip, pos + 28) + getU16(zip, pos + 30) + getU16(zip, pos + 32);
  }
  return l;
}

// ---------------------------------------------------------------------------
// Zip reader against other archivers

TEST(ZipRead, ArchivesMadeByOtherTools) {
#ifdef _WIN32
  GTEST_SKIP() << "zip, 7z and python are programs of the Linux host; the Linux tests read their archives";
#endif
  const auto files = sampleFiles();
  ZipScratch tmp;
  writeTree(tmp.path / "in", files);
  const std::string in = "'" + tmp / "in" + "'";
  struct Maker {
    const char* tool;
    std::string command;  // OUT stands for the archive path
  };
  const std::string out = "'" + tmp / "out.zip" + "'";
  const Maker makers[] = {
      {"/usr/bin/zip", "cd " + in + " && /usr/bin/zip -q -r -0 " + out + " ."},
      {"/usr/bin/zip", "cd " + in + " && /usr/bin/zip -q -r -9 " + out + " ."},
      // Written to a pipe, zip cannot seek back: sizes and CRCs go into data
      // descriptors and the local headers hold zeros.
      {"/usr/bin/zip", "cd " + in + " && /usr/bin/zip -q -r - . | cat > " + out},
      {"/usr/bin/7z", "cd " + in + " && /usr/bin/7z a -tzip -bd -bso0 -bsp0 " + out + " ."},
      {"/usr/bin/7z", "cd " + in + " && /usr/bin/7z a -tzip -mx=0 -bd -bso0 -bsp0 " + out + " ."},
      {"/usr/bin/python3", "/usr/bin/python3 " + sourceDir() + "/tools/testing/archive_tool.py make-zip " + out +
                               " " + in},
  };
  for (const Maker& m : makers) {
    if (!haveTool(m.tool)) {
      ADD_FAILURE() << m.tool << " missing (tools/install-deps installs it)";
      continue;
    }
    fs::remove(tmp.path / "out.zip");
    ASSERT_EQ(runShell(m.command), 0) << m.command;
    const Bytes zip = base::readFileBytes(tmp / "out.zip");
    std::vector<std::pair<std::int64_t, std::int64_t>> reports;
    const auto entries = unzipBytes(zip, [&](std::int64_t d, std::int64_t t) { reports.push_back({d, t}); });
    expectSameFiles(entries, files, m.command);
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back().first, reports.back().second) << m.command;
    for (std::size_t i = 1; i < reports.size(); ++i) EXPECT_LE(reports[i - 1].first, reports[i].first) << m.command;
    expectSameFiles(unzipFile(tmp / "out.zip"), files, m.command);
  }
  // The streamed archive really has a data descriptor, and its local header
  // holds neither the CRC nor the compressed size.
  ASSERT_EQ(runShell("cd " + in + " && /usr/bin/zip -q - hello.txt | cat > " + out), 0);
  const Bytes streamed = base::readFileBytes(tmp / "out.zip");
  EXPECT_TRUE(getU16(streamed, 6) & 0x08);
  EXPECT_EQ(getU32(streamed, 14), 0u);
  EXPECT_EQ(getU32(streamed, 18), 0u);
}

// ---------------------------------------------------------------------------
// Zip writer against unzip and Python

std::vector<ZipEntry> writerEntries() {
  return {
      {"readme.txt", textBytes(5000, 4)},
      {"empty.txt", {}},
      {"folder/", {}},
      {"folder/random.bin", testing::sampleRandom(20000, 5)},
      {"caf\xc3\xa9 \xe2\x82\xac.txt", bytesOf("non-ASCII name")},
      {"zeros.bin", Bytes(200000, 0)},
      {"x", bytesOf("a")},
  };
}

TEST(ZipWrite, ArchivesPassUnzipAndPython) {
#ifdef _WIN32
  GTEST_SKIP() << "unzip and python are programs of the Linux host; the Linux tests check the archives with them";
#endif
  const auto entries = writerEntries();
  for (int level : {0, 1, 6, 9, 12}) {
    const Bytes zip = zipBytes(entries, level);
    ZipScratch tmp;
    base::writeFile(tmp / "a.zip", base::toString(zip));
    if (haveTool("/usr/bin/unzip")) {
      EXPECT_EQ(runShell("/usr/bin/unzip -tqq '" + tmp / "a.zip" + "'"), 0) << "level " << level;
    } else {
      ADD_FAILURE() << "unzip missing";
    }
    int status = -1;
    const std::string listing = capture(
        "/usr/bin/python3 " + sourceDir() + "/tools/testing/archive_tool.py list-zip '" + tmp / "a.zip" + "'",
        &status);
    ASSERT_EQ(status, 0) << listing;
    std::string expected;
    for (const ZipEntry& e : entries) {
      char hex[3];
      std::string nameHex;
      for (unsigned char ch : e.name) {
        std::snprintf(hex, sizeof hex, "%02x", ch);
        nameHex += hex;
      }
      char line[512];
      const bool deflated = level >= 1 && (e.name == "readme.txt" || e.name == "zeros.bin");
      std::snprintf(line, sizeof line, "%s %zu %08x %d 0\n", nameHex.c_str(), e.data.size(), crc32(e.data),
                    deflated ? 8 : 0);
      expected += line;
    }
    EXPECT_EQ(listing, expected) << "level " << level;
    // And our own reader gives the same list back, in order.
    const auto back = unzipBytes(zip);
    ASSERT_EQ(back.size(), entries.size());
    for (std::size_t i = 0; i < back.size(); ++i) {
      EXPECT_EQ(back[i].name, entries[i].name);
      EXPECT_TRUE(back[i].data == entries[i].data) << entries[i].name;
    }
  }
}

TEST(ZipWrite, LayoutAndChoices) {
  // An empty list is the end record alone.
  Bytes empty = zipBytes({}, 6);
  Bytes want = {0x50, 0x4B, 0x05, 0x06};
  want.resize(22, 0);
  EXPECT_EQ(empty, want);
  EXPECT_TRUE(unzipBytes(empty).empty());

  // Per-member levels: levels[0] = 0 stores the first member only; empty and
  // incompressible members are stored whatever the level.
  const Bytes text = textBytes(10000, 9);
  const Bytes noise = testing::sampleRandom(10000, 9);
  const std::vector<ZipEntry> entries = {{"a", text}, {"b", text}, {"c", {}}, {"d", noise}, {"e", text}};
  const Bytes zip = zipBytes(entries, 6, {0, 9, 9, 9});
  const Layout l = layoutOf(zip);
  ASSERT_EQ(l.central.size(), 5u);
  const std::uint32_t methods[] = {0, 8, 0, 0, 8};
  for (std::size_t i = 0; i < 5; ++i) {
    const std::size_t lh = l.local[i], ch = l.central[i];
    EXPECT_EQ(getU32(zip, lh), 0x04034B50u);
    EXPECT_EQ(getU16(zip, lh + 4), 20u);
    EXPECT_EQ(getU16(zip, lh + 6), 0u);  // no flags, also none for UTF-8 names
    EXPECT_EQ(getU16(zip, lh + 8), methods[i]) << i;
    EXPECT_EQ(getU32(zip, lh + 14), crc32(entries[i].data));
    EXPECT_EQ(getU32(zip, lh + 22), entries[i].data.size());
    if (methods[i] == 0) {
      EXPECT_EQ(getU32(zip, lh + 18), entries[i].data.size());
    } else {
      EXPECT_LT(getU32(zip, lh + 18), entries[i].data.size());
    }
    EXPECT_EQ(getU16(zip, lh + 28), 0u);
    // The directory repeats the 26 bytes after the signature's version.
    EXPECT_EQ(getU32(zip, ch), 0x02014B50u);
    EXPECT_EQ(getU16(zip, ch + 4), 20u);
    EXPECT_TRUE(std::equal(zip.begin() + lh + 4, zip.begin() + lh + 30, zip.begin() + ch + 6)) << i;
    for (std::size_t off : {32u, 34u, 36u}) EXPECT_EQ(getU16(zip, ch + off), 0u);
    EXPECT_EQ(getU32(zip, ch + 38), 0u);
    // All members carry the same time and date.
    EXPECT_EQ(getU32(zip, lh + 10), getU32(zip, l.local[0] + 10));
  }
  EXPECT_EQ(getU16(zip, l.end + 8), 5u);
  EXPECT_EQ(getU32(zip, l.end + 12), l.end - l.central[0]);
}

// A member made in pieces is the member added whole: the same method, sizes,
// CRC-32 and bytes; one that does not shrink is made again and stored; one
// whose making fails leaves the archive as it was.
TEST(ZipWrite, MembersMadeInPiecesAreTheMembersAddedWhole) {
  const Bytes text = textBytes(300'000, 12);
  const Bytes noise = testing::sampleRandom(20'000, 13);
  const std::vector<std::pair<std::string, Bytes>> members = {
      {"text.xml", text}, {"noise.bin", noise}, {"empty", {}}, {"tiny", bytesOf("ab")}};
  const auto inPieces = [](const Bytes& data, std::size_t piece) {
    return [&data, piece](const std::function<void(qm::base::ByteView)>& give) {
      for (std::size_t at = 0; at < data.size(); at += piece)
        give(qm::base::ByteView(data).subspan(at, std::min(piece, data.size() - at)));
    };
  };
  for (const int level : {0, 1, 6, 9}) {
    ZipWriter whole, made;
    for (const auto& [name, data] : members) {
      whole.add(name, data, level);
      int calls = 0;
      const auto make = inPieces(data, 777);
      made.addMade(name, level, [&](const std::function<void(qm::base::ByteView)>& give) {
        ++calls;
        make(give);
      });
      // Made twice exactly where it ends up stored after a try at deflating.
      EXPECT_EQ(calls, level >= 1 && (name == "noise.bin" || name == "tiny" || name == "empty") ? 2 : 1) << name;
    }
    EXPECT_THROW(made.addMade("broken", level,
                              [](const std::function<void(qm::base::ByteView)>& give) {
                                give(qm::base::asBytes("half a member"));
                                throw qm::base::IoError("the source went away");
                              }),
                 qm::base::IoError);
    // The next member after a failed one is made as if nothing had failed.
    const Bytes after = textBytes(5'000, 14);
    whole.add("after.xml", after, level);
    made.addMade("after.xml", level, inPieces(after, 1000));
    Bytes a = whole.finish(), b = made.finish();
    // Writers made at different moments may differ in their time stamps only.
    const Layout la = layoutOf(a), lb = layoutOf(b);
    ASSERT_EQ(la.local, lb.local);
    ASSERT_EQ(la.central, lb.central);
    for (std::size_t i = 0; i < la.local.size(); ++i) {
      for (std::size_t at : {la.local[i] + 10, la.central[i] + 12}) {
        std::copy(a.begin() + std::ptrdiff_t(at), a.begin() + std::ptrdiff_t(at + 4), b.begin() + std::ptrdiff_t(at));
      }
    }
    EXPECT_EQ(a, b) << "level " << level;
    const std::vector<ZipEntry> back = unzipBytes(b);
    ASSERT_EQ(back.size(), members.size() + 1);
    for (std::size_t i = 0; i < members.size(); ++i) EXPECT_EQ(back[i].data, members[i].second) << i;
    EXPECT_EQ(back.back().data, after);
  }
}

TEST(ZipWrite, TimeStampIsTheLocalTimeInDosForm) {
  for (double when : {1700000000.0, 1719999999.0, 946684800.0}) {
    base::FixedClock clock(when);
    const Bytes zip = zipBytes({{"a", bytesOf("x")}}, 6);
    const std::time_t t = static_cast<std::time_t>(when);
    std::tm tm{};
#ifdef _WIN32
    ::localtime_s(&tm, &t);
#else
    ::localtime_r(&t, &tm);
#endif
    EXPECT_EQ(getU16(zip, 10), static_cast<std::uint32_t>(tm.tm_hour * 2048 + tm.tm_min * 32 + tm.tm_sec / 2));
    EXPECT_EQ(getU16(zip, 12),
              static_cast<std::uint32_t>((tm.tm_year + 1900 - 1980) * 512 + (tm.tm_mon + 1) * 32 + tm.tm_mday));
  }
}

TEST(ZipWrite, Progress) {
  const std::vector<ZipEntry> entries = {{"a", {}}, {"b", textBytes(200000, 1)}, {"c", bytesOf("abc")}};
  std::vector<std::pair<std::int64_t, std::int64_t>> reports;
  zipBytes(entries, 6, {}, [&](std::int64_t d, std::int64_t t) { reports.push_back({d, t}); });
  ASSERT_GE(reports.size(), 4u);  // the deflater reports inside the big member
  for (const auto& [d, t] : reports) EXPECT_EQ(t, 1 + 200000 + 3);
  EXPECT_EQ(reports.front().first, 1);  // the empty member counts as 1
  EXPECT_EQ(reports.back().first, 200004);
  for (std::size_t i = 1; i < reports.size(); ++i) EXPECT_LE(reports[i - 1].first, reports[i].first);
}

TEST(ZipWrite, LimitsOfTheFormatRaise) {
  std::vector<ZipEntry> many(65536);
  EXPECT_THROW(zipBytes(many, 0), base::ValueError);
  many.pop_back();
  const Bytes zip = zipBytes(many, 0);
  EXPECT_EQ(getU16(zip, zip.size() - 22 + 10), 65535u);
  EXPECT_EQ(unzipBytes(zip).size(), 65535u);
  EXPECT_THROW(zipBytes({{std::string(70000, 'n'), {}}}, 6), base::ValueError);
}

// ---------------------------------------------------------------------------
// Zip reader: structure, edge cases and refusals

TEST(ZipRead, FileThatCannotBeReadRaisesTheFileError) {
  ZipScratch tmp;
  EXPECT_THROW(unzipFile(tmp / "no-such.zip"), base::IoError);
  base::writeFile(tmp / "not.zip", "plain text, not an archive");
  EXPECT_EQ(errorOf([&] { unzipFile(tmp / "not.zip"); }), "not a zip file (no directory)");
}

TEST(ZipRead, EndRecordSearch) {
  Bytes end = zipBytes({}, 6);
  EXPECT_TRUE(unzipBytes(end).empty());
  EXPECT_EQ(errorOf([&] { unzipBytes(Bytes(end.begin(), end.end() - 1)); }), "not a zip file");
  EXPECT_EQ(errorOf([&] { unzipBytes(Bytes(22, 0)); }), "not a zip file (no directory)");

  // The longest comment is found; one byte more of trailing data is not.
  const Bytes one = zipBytes({{"member", bytesOf("data")}}, 6);
  Bytes longest = one;
  putU16(longest, longest.size() - 2, 65535);
  longest.resize(longest.size() + 65535, 'c');
  ASSERT_EQ(unzipBytes(longest).size(), 1u);
  Bytes tooFar = longest;
  tooFar.push_back('c');
  EXPECT_EQ(errorOf([&] { unzipBytes(tooFar); }), "not a zip file (no directory)");

  // A comment holding a copy of the end record: the copy nearest the end wins,
  // here one that says the archive is empty.
  Bytes decoy = one;
  const Bytes fake = zipBytes({}, 6);
  putU16(decoy, decoy.size() - 2, 22);
  decoy.insert(decoy.end(), fake.begin(), fake.end());
  EXPECT_TRUE(unzipBytes(decoy).empty());
}

TEST(ZipRead, MembersAsStored) {
  // Folders, empty members, duplicate names and names that climb out of a
  // folder all come back as they stand: the reader only hands out bytes.
  const std::vector<ZipEntry> entries = {{"dir/", {}},      {"empty", {}},       {"same", bytesOf("1")},
                                         {"same", bytesOf("2")}, {"../../evil", bytesOf("x")}, {"/abs/path", {}}};
  std::vector<std::pair<std::int64_t, std::int64_t>> reports;
  const auto back = unzipBytes(zipBytes(entries, 6), [&](std::int64_t d, std::int64_t t) { reports.push_back({d, t}); });
  ASSERT_EQ(back.size(), entries.size());
  for (std::size_t i = 0; i < back.size(); ++i) {
    EXPECT_EQ(back[i].name, entries[i].name);
    EXPECT_TRUE(back[i].data == entries[i].data);
  }
  // Each member moves the progress by its size, at least 1.
  std::vector<std::int64_t> dones;
  for (const auto& [d, t] : reports) {
    EXPECT_EQ(t, 6);
    dones.push_back(d);
  }
  EXPECT_EQ(dones, (std::vector<std::int64_t>{1, 2, 3, 4, 5, 6}));
}

TEST(ZipRead, DeflatedProgressRisesToTheTotal) {
  // Several deflate blocks, so inflate reports inside the member.
  const Bytes big = testing::sampleRandom(300000, 8);
  Bytes zip = zipBytes({{"a", textBytes(600000, 3)}, {"b", big}}, 1);
  std::vector<std::pair<std::int64_t, std::int64_t>> reports;
  unzipBytes(zip, [&](std::int64_t d, std::int64_t t) { reports.push_back({d, t}); });
  ASSERT_GT(reports.size(), 3u);
  for (std::size_t i = 1; i < reports.size(); ++i) EXPECT_LE(reports[i - 1].first, reports[i].first);
  EXPECT_EQ(reports.back(), (std::pair<std::int64_t, std::int64_t>{900000, 900000}));
}

TEST(ZipRead, DamagedArchivesRaiseTheirMessages) {
  const Bytes good = zipBytes({{"first.txt", textBytes(3000, 1)}, {"second.txt", textBytes(3000, 2)}}, 6);
  const Layout l = layoutOf(good);
  const std::size_t c1 = l.central[1], lh1 = l.local[1];
  struct Case {
    const char* what;
    std::function<void(Bytes&)> damage;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"directory offset past the end", [&](Bytes& z) { putU32(z, l.end + 16, 0x7FFFFFFF); }, "damaged zip directory"},
      {"directory signature", [&](Bytes& z) { z[c1] = 'X'; }, "damaged zip directory"},
      {"more members than records", [&](Bytes& z) { putU16(z, l.end + 10, 3); }, "damaged zip directory"},
      {"name past the end", [&](Bytes& z) { putU16(z, c1 + 28, 60000); }, "damaged zip directory"},
      {"local header past the end", [&](Bytes& z) { putU32(z, c1 + 42, 0xFFFFFFF0); }, "damaged zip entry second.txt"},
      {"local signature", [&](Bytes& z) { z[lh1 + 2] = 9; }, "damaged zip entry second.txt"},
      {"data past the end", [&](Bytes& z) { putU32(z, c1 + 20, 0xFFFFFFFF); }, "truncated zip entry second.txt"},
      {"local extra past the end", [&](Bytes& z) { putU16(z, lh1 + 28, 65535); }, "truncated zip entry second.txt"},
      {"method", [&](Bytes& z) { putU16(z, c1 + 10, 12); }, "unsupported compression in zip entry second.txt"},
      {"crc", [&](Bytes& z) { z[c1 + 16] ^= 1; }, "zip entry second.txt does not check out"},
      {"size too small", [&](Bytes& z) { putU32(z, c1 + 24, 2999); }, "zip entry second.txt does not check out"},
      {"size too large", [&](Bytes& z) { putU32(z, c1 + 24, 3001); }, "zip entry second.txt does not check out"},
      {"stored size", [&](Bytes& z) {
         putU16(z, c1 + 10, 0);
         putU32(z, c1 + 24, getU32(z, c1 + 20));
       },
       "zip entry second.txt does not check out"},
  };
  for (const Case& c : cases) {
    Bytes z = good;
    c.damage(z);
    EXPECT_EQ(errorOf([&] { unzipBytes(z); }), c.message) << c.what;
  }

  // Directory records may not point into the bytes of another member: many
  // records over one deflated stream would multiply its output.
  Bytes shared = good;
  putU32(shared, c1 + 42, static_cast<std::uint32_t>(l.local[0]));
  EXPECT_EQ(errorOf([&] { unzipBytes(shared); }), "damaged zip entry second.txt");
  Bytes inside = good;
  putU32(inside, c1 + 42, static_cast<std::uint32_t>(l.local[0] + 40));
  EXPECT_EQ(errorOf([&] { unzipBytes(inside); }), "damaged zip entry second.txt");
  // Broken deflate data fails inside inflate with its own message.
  Bytes z = good;
  const std::size_t data1 = lh1 + 30 + 10;
  z[data1] = 0xFF;  // reserved block type 3
  const std::string inflateError = errorOf([&] { unzipBytes(z); });
  EXPECT_NE(inflateError, "(no error)");
}

// A member declaring a small size but inflating to a gigabyte stops at its
// declared size: inflate gets that size as its output limit. The stream is
// built by hand: fixed-Huffman blocks of matches of length 258 at distance 1
// (13 bits each, no extra bits) after one literal 0. Inflate reports progress
// at every block, so a reader that inflated on would report thousands of
// times; with the limit it stops inside the first block.
TEST(ZipRead, MemberMayNotInflatePastItsDeclaredSize) {
  Bytes stream;
  std::uint64_t bits = 0;
  int count = 0;
  auto put = [&](std::uint32_t value, int n) {  // least significant bit first
    bits |= static_cast<std::uint64_t>(value) << count;
    count += n;
    while (count >= 8) {
      stream.push_back(static_cast<std::uint8_t>(bits));
      bits >>= 8;
      count -= 8;
    }
  };
  auto putCode = [&](std::uint32_t code, int n) {  // Huffman codes go most significant bit first
    std::uint32_t r = 0;
    for (int i = 0; i < n; ++i) r |= ((code >> i) & 1) << (n - 1 - i);
    put(r, n);
  };
  const int blocks = 4096, matchesPerBlock = 1016;  // 4096 * 1016 * 258 bytes: about 1 GiB
  for (int b = 0; b < blocks; ++b) {
    put(b == blocks - 1 ? 1 : 0, 1);  // final block?
    put(1, 2);                          // fixed Huffman
    if (b == 0) putCode(0x30, 8);       // literal 0
    for (int i = 0; i < matchesPerBlock; ++i) {
      putCode(0xC5, 8);  // length 258: code 285
      putCode(0, 5);     // distance 1: code 0
    }
    putCode(0, 7);  // end of block: code 256
  }
  put(0, 7);

  // Wrap it as a member declaring 1000 bytes with the CRC of 1000 zeros.
  Bytes zip = zipBytes({{"bomb", Bytes(1000, 0)}}, 0);
  Layout l = layoutOf(zip);
  const std::size_t dataStart = l.local[0] + 30 + 4;
  Bytes forged(zip.begin(), zip.begin() + static_cast<std::ptrdiff_t>(dataStart));
  forged.insert(forged.end(), stream.begin(), stream.end());
  const std::size_t central = forged.size();
  forged.insert(forged.end(), zip.begin() + static_cast<std::ptrdiff_t>(l.central[0]), zip.end());
  putU16(forged, central + 10, 8);
  putU32(forged, central + 20, static_cast<std::uint32_t>(stream.size()));
  putU32(forged, forged.size() - 22 + 16, static_cast<std::uint32_t>(central));
  int reports = 0;
  EXPECT_EQ(errorOf([&] { unzipBytes(forged, [&](std::int64_t, std::int64_t) { ++reports; }); }),
            "zip entry bomb does not check out");
  EXPECT_LE(reports, 3);

  // Declaring the true size would be accepted: the stream itself is sound.
  // Checked with the system's zlib on a 1 MB prefix of the output instead of
  // inflating a gigabyte here.
  z_stream zs{};
  ASSERT_EQ(inflateInit2(&zs, -15), Z_OK);
  Bytes out(1 << 20);
  zs.next_in = stream.data();
  zs.avail_in = static_cast<uInt>(stream.size());
  zs.next_out = out.data();
  zs.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(inflate(&zs, Z_NO_FLUSH), Z_OK);
  EXPECT_EQ(zs.avail_out, 0u);
  inflateEnd(&zs);
  EXPECT_EQ(out, Bytes(1 << 20, 0));
}

TEST(ZipRead, RandomDamageRaisesOnlyValueErrors) {
  const Bytes good = zipBytes({{"a.txt", textBytes(4000, 1)}, {"b/", {}}, {"c.bin", testing::sampleRandom(500, 2)},
                               {"d.txt", textBytes(9000, 3)}},
                              6);
  std::mt19937 rng(99);
  int refused = 0;
  for (int k = 0; k < 3000; ++k) {
    Bytes z = good;
    const int edits = 1 + static_cast<int>(rng() % 4);
    for (int e = 0; e < edits; ++e) {
      switch (rng() % 4) {
        case 0: z[rng() % z.size()] ^= static_cast<std::uint8_t>(1u << (rng() % 8)); break;
        case 1: z[rng() % z.size()] = static_cast<std::uint8_t>(rng()); break;
        case 2: z.resize(rng() % z.size() + 1); break;
        default: {
          const std::size_t at = rng() % z.size();
          z.erase(z.begin() + static_cast<std::ptrdiff_t>(at),
                  z.begin() + static_cast<std::ptrdiff_t>(std::min(z.size(), at + 1 + rng() % 16)));
          if (z.empty()) z.push_back(0);
        }
      }
    }
    try {
      unzipBytes(z);
    } catch (const base::ValueError&) {
      ++refused;
    }
  }
  EXPECT_GT(refused, 1000);
}

// ---------------------------------------------------------------------------
// Tar

// One ustar header block with the given fields; the checksum is filled in so
// other tools would accept it too, though the reader ignores it.
Bytes tarHeader(const std::string& name, const std::string& sizeField, char type, const std::string& prefix = "") {
  Bytes h(512, 0);
  std::copy(name.begin(), name.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(name.size(), 100)),
            h.begin());
  std::copy(sizeField.begin(), sizeField.end(), h.begin() + 124);
  h[156] = static_cast<std::uint8_t>(type);
  std::copy(prefix.begin(), prefix.end(), h.begin() + 345);
  const std::string magic = "ustar";
  std::copy(magic.begin(), magic.end(), h.begin() + 257);
  unsigned sum = 0;
  std::fill(h.begin() + 148, h.begin() + 156, ' ');
  for (auto b : h) sum += b;
  std::snprintf(reinterpret_cast<char*>(h.data()) + 148, 8, "%06o", sum);
  return h;
}

void appendMember(Bytes& tar, const std::string& name, const Bytes& data, char type = '0',
                  const std::string& prefix = "") {
  char size[13];
  std::snprintf(size, sizeof size, "%011o", static_cast<unsigned>(data.size()));
  const Bytes h = tarHeader(name, size, type, prefix);
  tar.insert(tar.end(), h.begin(), h.end());
  tar.insert(tar.end(), data.begin(), data.end());
  tar.resize((tar.size() + 511) / 512 * 512, 0);
}

TEST(Tar, ArchivesMadeByGnuTarAndPython) {
#ifdef _WIN32
  GTEST_SKIP() << "GNU tar and python are programs of the Linux host; the Linux tests read their archives";
#endif
  auto files = sampleFiles();
  // Too long for the name field alone: GNU tar splits it into the prefix.
  const std::string longPath = std::string(80, 'p') + "/" + std::string(90, 'q') + ".txt";
  files[longPath] = bytesOf("long path");
  files["exactly1000.bin"] = testing::sampleRandom(1000, 6);
  ZipScratch tmp;
  writeTree(tmp.path / "pkg", files);
  fs::create_directories(tmp.path / "pkg" / "empty-folder");
  const std::string archive = tmp / "a.tar";
  const std::string commands[] = {
      "/usr/bin/tar --format=ustar -cf '" + archive + "' -C '" + tmp.path.string() + "' pkg",
      "/usr/bin/python3 " + sourceDir() + "/tools/testing/archive_tool.py make-tar '" + archive + "' '" + tmp / "pkg" +
          "'",
  };
  for (const std::string& cmd : commands) {
    fs::remove(archive);
    ASSERT_EQ(runShell(cmd), 0) << cmd;
    const Bytes tar = base::readFileBytes(archive);
    for (const auto& [name, data] : files) {
      EXPECT_TRUE(tarFile(tar, "pkg/" + name) == data) << cmd << " " << name;
      // Found by the end of its name as well.
      const std::string last = name.substr(name.rfind('/') + 1);
      if (last != "empty.txt" && last != "hello.txt") {
        EXPECT_TRUE(tarFile(tar, last) == data) << name;
      }
    }
    EXPECT_EQ(errorOf([&] { tarFile(tar, "missing.txt"); }), "the archive has no missing.txt");
    EXPECT_EQ(errorOf([&] { tarFile(tar, "pkg/empty-folder"); }), "the archive has no pkg/empty-folder");
    // Uncompress the gzip form as well, made by GNU gzip.
    ASSERT_EQ(runShell("/usr/bin/gzip -kf9 '" + archive + "'"), 0);
    const Bytes tgz = base::readFileBytes(archive + ".gz");
    EXPECT_TRUE(gunzip(tgz) == tar);
    fs::remove(archive + ".gz");
  }
}

TEST(Tar, HandBuiltHeaders) {
  const Bytes data1000 = testing::sampleRandom(1000, 7);
  struct SizeCase {
    std::string field;
    bool ok;
  };
  const SizeCase sizes[] = {
      {"00000001750 ", true},
      {std::string("1750") + std::string(8, '\0'), true},
      {" 0o1750\0", true},
      {"0O1_750", true},
      {"1750  ", true},
      {"17 50", false},
      {"1758", false},
      {"0o", false},
      {"  ", false},
      {"-1750", false},
  };
  for (const SizeCase& s : sizes) {
    Bytes tar = tarHeader("file.bin", s.field, '0');
    tar.insert(tar.end(), data1000.begin(), data1000.end());
    tar.resize(tar.size() + 24 + 1024, 0);
    if (s.ok) {
      EXPECT_TRUE(tarFile(tar, "file.bin") == data1000) << s.field;
    } else {
      std::string text = s.field;
      while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
      while (!text.empty() && (text.front() == ' ' || text.front() == '\0')) text.erase(0, 1);
      EXPECT_EQ(errorOf([&] { tarFile(tar, "file.bin"); }), "invalid oct integer: " + text) << s.field;
    }
  }

  // Sizes are read for skipped members too.
  Bytes skipped = tarHeader("dir/", "zz", '5');
  skipped.resize(2048, 0);
  EXPECT_EQ(errorOf([&] { tarFile(skipped, "x"); }), "invalid oct integer: zz");

  Bytes tar;
  const std::string hundred(100, 'n');
  appendMember(tar, "folder/", {}, '5');
  appendMember(tar, "link", {}, '2');
  appendMember(tar, "zero", {});
  appendMember(tar, hundred, bytesOf("full name field"));
  appendMember(tar, "bin/tool", bytesOf("tool"), '0', "pkg");
  appendMember(tar, "app.exe", bytesOf("new"), '\0', "release");
  appendMember(tar, "oldapp.exe", bytesOf("old"));
  tar.resize(tar.size() + 1024, 0);
  EXPECT_TRUE(tarFile(tar, "zero").empty());
  EXPECT_TRUE(tarFile(tar, hundred) == bytesOf("full name field"));
  for (const char* n : {"pkg/bin/tool", "bin/tool", "tool"}) EXPECT_TRUE(tarFile(tar, n) == bytesOf("tool")) << n;
  EXPECT_TRUE(tarFile(tar, "app.exe") == bytesOf("new"));  // first match wins
  EXPECT_TRUE(tarFile(tar, "") == Bytes{});                // the first regular file
  EXPECT_EQ(errorOf([&] { tarFile(tar, "folder/"); }), "the archive has no folder/");
  EXPECT_EQ(errorOf([&] { tarFile(tar, "Tool"); }), "the archive has no Tool");

  EXPECT_EQ(errorOf([&] { tarFile(Bytes(1024, 0), "a"); }), "the archive has no a");
  EXPECT_EQ(errorOf([&] { tarFile(Bytes(511, 0), "a"); }), "the archive has no a");
  // Archive cut right after a header: the walk ends cleanly.
  Bytes cut;
  appendMember(cut, "one", bytesOf("1"));
  EXPECT_EQ(errorOf([&] { tarFile(cut, "two"); }), "the archive has no two");

  // Data running past the end is refused before anything is copied.
  Bytes past = tarHeader("huge", "77777777777", '0');
  past.resize(4096, 0);
  EXPECT_EQ(errorOf([&] { tarFile(past, "huge"); }), "tar member huge runs past the end of the archive");
  Bytes past2 = tarHeader("small", "1000", '0');
  past2.resize(512 + 511, 0);
  EXPECT_EQ(errorOf([&] { tarFile(past2, "small"); }), "tar member small runs past the end of the archive");
  Bytes exact = tarHeader("small", "1000", '0');
  exact.resize(512 + 512, 7);
  EXPECT_TRUE(tarFile(exact, "small") == Bytes(512, 7));
}

// Taken from an archive the caller hands over, a member is made in the
// archive's own memory, with the same bytes and errors as read in place.
TEST(Tar, AMemberTakenFromAnArchiveHandedOverKeepsItsMemory) {
  Bytes tar;
  appendMember(tar, "folder/", {}, '5');
  appendMember(tar, "zero", {});
  appendMember(tar, "bin/tool", testing::sampleRandom(5000, 8), '0', "pkg");
  appendMember(tar, "last", bytesOf("end"));
  tar.resize(tar.size() + 1024, 0);
  for (const char* name : {"zero", "pkg/bin/tool", "tool", "last", ""}) {
    Bytes handed = tar;
    const std::uint8_t* memory = handed.data();
    const Bytes member = tarFile(std::move(handed), name);
    EXPECT_TRUE(member == tarFile(tar, name)) << name;
    if (!member.empty()) {
      EXPECT_EQ(member.data(), memory) << name;
    }
  }
  EXPECT_EQ(errorOf([&] { tarFile(Bytes(tar), "Tool"); }), "the archive has no Tool");
  Bytes past = tarHeader("huge", "77777777777", '0');
  past.resize(4096, 0);
  EXPECT_EQ(errorOf([&] { tarFile(std::move(past), "huge"); }), "tar member huge runs past the end of the archive");
}

TEST(Tar, RandomDamageRaisesOnlyValueErrors) {
  Bytes good;
  appendMember(good, "folder/", {}, '5');
  appendMember(good, "a.txt", textBytes(1500, 1));
  appendMember(good, "tool", bytesOf("tool"), '0', "pkg/bin");
  appendMember(good, "b.bin", testing::sampleRandom(700, 2));
  good.resize(good.size() + 1024, 0);
  std::mt19937 rng(5);
  for (int k = 0; k < 3000; ++k) {
    Bytes t = good;
    for (int e = 0, n = 1 + static_cast<int>(rng() % 4); e < n && !t.empty(); ++e) {
      // Aim at the size fields of the first headers half of the time.
      const std::size_t at = (rng() & 1) ? (rng() % 4) * 512 + 124 + rng() % 40 : rng() % t.size();
      if (at >= t.size()) continue;
      if (rng() % 5 == 0) t.resize(at);
      else t[at] = static_cast<std::uint8_t>(rng());
    }
    for (const char* name : {"a.txt", "tool", "b.bin", "nothing"}) {
      try {
        const Bytes got = tarFile(t, name);
        EXPECT_LE(got.size(), t.size());
      } catch (const base::ValueError&) {
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Gzip

TEST(Gzip, StreamsMadeByGnuGzipAndPython) {
#ifdef _WIN32
  GTEST_SKIP() << "GNU gzip and python are programs of the Linux host; the Linux tests read their streams";
#endif
  ZipScratch tmp;
  const std::map<std::string, Bytes> inputs = {
      {"text", textBytes(250000, 11)}, {"noise", testing::sampleRandom(70000, 12)}, {"one", bytesOf("x")}, {"none", {}}};
  for (const auto& [name, data] : inputs) {
    const std::string path = tmp / name;
    base::writeFile(path, base::toString(data));
    const std::string commands[] = {
        "/usr/bin/gzip -c '" + path + "' > '" + path + ".gz'",     // with the file name
        "/usr/bin/gzip -nc1 '" + path + "' > '" + path + ".gz'",   // without
        "/usr/bin/python3 " + sourceDir() + "/tools/testing/archive_tool.py make-gzip '" + path + ".gz' '" + path + "'",
    };
    for (const std::string& cmd : commands) {
      ASSERT_EQ(runShell(cmd), 0) << cmd;
      const Bytes gz = base::readFileBytes(path + ".gz");
      if (gz.size() < 18) {
        EXPECT_EQ(errorOf([&] { gunzip(gz); }), "not a gzip file") << cmd;
        continue;
      }
      EXPECT_TRUE(gunzip(gz) == data) << cmd;
    }
  }
  // Two members: only the first is read.
  const std::string a = tmp / "text", b = tmp / "noise";
  ASSERT_EQ(runShell("(/usr/bin/gzip -c '" + a + "'; /usr/bin/gzip -c '" + b + "') > '" + tmp / "two.gz" + "'"), 0);
  EXPECT_TRUE(gunzip(base::readFileBytes(tmp / "two.gz")) == inputs.at("text"));
}

// Builds a gzip member by hand around the system zlib's raw deflate.
Bytes gzipMember(const Bytes& data, std::uint8_t flags, const Bytes& extra, const std::string& name,
                 const std::string& comment) {
  Bytes g = {31, 139, 8, flags, 0, 0, 0, 0, 0, 3};
  if (flags & 0x04) {
    g.push_back(static_cast<std::uint8_t>(extra.size()));
    g.push_back(static_cast<std::uint8_t>(extra.size() >> 8));
    g.insert(g.end(), extra.begin(), extra.end());
  }
  if (flags & 0x08) {
    g.insert(g.end(), name.begin(), name.end());
    g.push_back(0);
  }
  if (flags & 0x10) {
    g.insert(g.end(), comment.begin(), comment.end());
    g.push_back(0);
  }
  if (flags & 0x02) {
    const std::uint32_t crc = crc32(g);
    g.push_back(static_cast<std::uint8_t>(crc));
    g.push_back(static_cast<std::uint8_t>(crc >> 8));
  }
  const Bytes body = zlibRaw(data);
  g.insert(g.end(), body.begin(), body.end());
  const std::uint32_t crc = crc32(data);
  for (int i = 0; i < 4; ++i) g.push_back(static_cast<std::uint8_t>(crc >> (8 * i)));
  for (int i = 0; i < 4; ++i) g.push_back(static_cast<std::uint8_t>(data.size() >> (8 * i)));
  return g;
}

TEST(Gzip, HandBuiltHeaders) {
  const Bytes data = textBytes(5000, 21);
  const Bytes extra = {'A', 'B', 4, 0, 1, 2, 3, 4};
  for (std::uint8_t flags = 0; flags < 32; flags += 2) {
    const Bytes g = gzipMember(data, static_cast<std::uint8_t>(flags | 0xE0), extra, "name.txt", "a comment");
    EXPECT_TRUE(gunzip(g) == data) << int(flags);
    // The trailer is not checked.
    Bytes changed = g;
    changed[changed.size() - 8] ^= 0xFF;
    changed[changed.size() - 1] ^= 0xFF;
    EXPECT_TRUE(gunzip(changed) == data) << int(flags);
  }

  struct Case {
    const char* what;
    Bytes data;
    std::string message;
  };
  Bytes good = gzipMember(data, 0x08, {}, "n", "");
  Bytes badMagic = good, badMethod = good;
  badMagic[1] = 140;
  badMethod[2] = 7;
  Bytes longExtra = gzipMember(data, 0x04, extra, "", "");
  putU16(longExtra, 10, static_cast<std::uint32_t>(longExtra.size()));
  Bytes extraToEnd = longExtra;
  putU16(extraToEnd, 10, static_cast<std::uint32_t>(extraToEnd.size() - 12));
  Bytes noNul = {31, 139, 8, 0x08, 0, 0, 0, 0, 0, 3};
  noNul.resize(40, 'a');
  Bytes noCommentNul = {31, 139, 8, 0x18, 0, 0, 0, 0, 0, 3, 'n', 0};
  noCommentNul.resize(40, 'c');
  Bytes crcToEnd = {31, 139, 8, 0x0A, 0, 0, 0, 0, 0, 3};
  crcToEnd.resize(16, 'n');
  crcToEnd.push_back(0);
  crcToEnd.push_back(1);
  const std::vector<Case> cases = {
      {"17 bytes", Bytes(good.begin(), good.begin() + 17), "not a gzip file"},
      {"empty", {}, "not a gzip file"},
      {"magic", badMagic, "not a gzip file"},
      {"method", badMethod, "not a gzip file"},
      {"extra past the end", longExtra, "a damaged gzip file"},
      {"extra up to the end", extraToEnd, "a damaged gzip file"},
      {"name without NUL", noNul, "a damaged gzip file"},
      {"comment without NUL", noCommentNul, "a damaged gzip file"},
      {"header CRC up to the end", crcToEnd, "a damaged gzip file"},
  };
  for (const Case& c : cases) EXPECT_EQ(errorOf([&] { gunzip(c.data); }), c.message) << c.what;

  // Broken deflate data fails inside inflate.
  Bytes broken = gzipMember(data, 0, {}, "", "");
  broken[10] = 0xFF;
  EXPECT_NE(errorOf([&] { gunzip(broken); }), "(no error)");
}

TEST(Gzip, RandomDamageRaisesOnlyValueErrors) {
  const Bytes good = gzipMember(textBytes(20000, 3), 0x1E, {'x', 'y', 0, 0}, "name", "comment");
  std::mt19937 rng(8);
  for (int k = 0; k < 3000; ++k) {
    Bytes g = good;
    for (int e = 0, n = 1 + static_cast<int>(rng() % 3); e < n && !g.empty(); ++e) {
      const std::size_t at = (rng() & 1) ? rng() % 40 : rng() % g.size();
      if (at >= g.size()) continue;
      if (rng() % 6 == 0) g.resize(at);
      else g[at] = static_cast<std::uint8_t>(rng());
    }
    try {
      const Bytes out = gunzip(g);
      EXPECT_LE(out.size(), g.size() * 1032);
    } catch (const base::ValueError&) {
    }
  }
}

// ---------------------------------------------------------------------------
// A tar member taken out while the archive is inflated

// A bare gzip member around the system zlib's raw deflate at `level`.
Bytes gzipAt(const Bytes& data, int level) {
  Bytes g = {31, 139, 8, 0, 0, 0, 0, 0, 0, 3};
  const Bytes body = zlibRaw(data, level);
  g.insert(g.end(), body.begin(), body.end());
  const std::uint32_t crc = crc32(data);
  for (int i = 0; i < 4; ++i) g.push_back(static_cast<std::uint8_t>(crc >> (8 * i)));
  for (int i = 0; i < 4; ++i) g.push_back(static_cast<std::uint8_t>(data.size() >> (8 * i)));
  return g;
}

// What the streamed form hands over, joined, or its error; and the largest
// piece it handed over at once.
struct Streamed {
  Bytes data;
  std::string error;
  std::size_t largestPiece = 0;
};
Streamed streamedMember(const Bytes& gz, const std::string& name) {
  Streamed out;
  try {
    gunzipTarFileTo(gz, name, [&out](base::ByteView piece) {
      out.data.insert(out.data.end(), piece.begin(), piece.end());
      out.largestPiece = std::max(out.largestPiece, piece.size());
    });
  } catch (const base::ValueError& e) {
    out.error = e.what();
  }
  return out;
}

// Whole: the member as tarFile(gunzip(...)) takes it, or its error.
void expectSameAsWhole(const Bytes& gz, const std::string& name, const std::string& label) {
  std::string wantError;
  Bytes want;
  try {
    want = tarFile(gunzip(gz), name);
  } catch (const base::ValueError& e) {
    wantError = e.what();
  }
  const Streamed got = streamedMember(gz, name);
  EXPECT_EQ(got.error, wantError) << label << " " << name;
  if (wantError.empty()) {
    EXPECT_TRUE(got.data == want) << label << " " << name << " " << got.data.size();
  }
}

// Members of a megabyte and more at every level (stored blocks too), placed
// so that headers and data straddle the pieces the output is handed over in,
// and text whose matches reach back across them; the hand-built archives of
// the tests above, with their errors; cut and damaged streams, whose damage
// is reported before a header's.
TEST(Tar, TakenWhileInflatingAsWhenInflatedWhole) {
  const std::size_t mib = std::size_t(1) << 20;
  for (const std::size_t first : {std::size_t(0), mib - 512 - 300, mib + 32768 - 1024 + 7, 2 * mib + 5}) {
    Bytes tar;
    appendMember(tar, "folder/", {}, '5');
    if (first > 0) appendMember(tar, "before.bin", textBytes(first, 31));
    Bytes program = textBytes(2 * mib + 777, 32);
    const Bytes noise = testing::sampleRandom(300000, 33);
    program.insert(program.begin() + 1000000, noise.begin(), noise.end());
    appendMember(tar, "bin/qmere", program, '0', "qmere-1.2.0");
    appendMember(tar, "after.txt", bytesOf("after"));
    tar.resize(tar.size() + 1024, 0);
    for (const int level : {0, 1, 6}) {
      const Bytes gz = gzipAt(tar, level);
      const std::string label = std::to_string(first) + " level " + std::to_string(level);
      const Streamed got = streamedMember(gz, "/bin/qmere");
      ASSERT_EQ(got.error, "") << label;
      EXPECT_TRUE(got.data == program) << label;
      // Handed over in pieces, never the member whole.
      EXPECT_LE(got.largestPiece, mib + 65536) << label;
      for (const char* name : {"before.bin", "after.txt", "missing", ""}) expectSameAsWhole(gz, name, label);
    }
  }

  Bytes tar;
  appendMember(tar, "folder/", {}, '5');
  appendMember(tar, "link", {}, '2');
  appendMember(tar, "zero", {});
  appendMember(tar, std::string(100, 'n'), bytesOf("full name field"));
  appendMember(tar, "bin/tool", bytesOf("tool"), '0', "pkg");
  appendMember(tar, "app.exe", bytesOf("new"), '\0', "release");
  appendMember(tar, "oldapp.exe", bytesOf("old"));
  tar.resize(tar.size() + 1024, 0);
  Bytes skipped = tarHeader("dir/", "zz", '5');
  skipped.resize(2048, 0);
  Bytes past = tarHeader("huge", "77777777777", '0');
  past.resize(4096, 0);
  Bytes past2 = tarHeader("small", "1000", '0');
  past2.resize(512 + 511, 0);
  Bytes exact = tarHeader("small", "1000", '0');
  exact.resize(512 + 512, 7);
  Bytes cut;
  appendMember(cut, "one", bytesOf("1"));
  const std::vector<std::pair<std::string, Bytes>> archives = {
      {"members", tar}, {"bad size", skipped}, {"past", past}, {"past2", past2}, {"exact", exact},
      {"cut", cut},     {"zeros", Bytes(1024, 0)}, {"short", Bytes(511, 0)}, {"empty", {}}};
  const std::vector<std::string> names = {"zero", std::string(100, 'n'), "pkg/bin/tool", "tool", "app.exe", "",
                                          "folder/", "Tool", "x", "huge", "small", "two", "a"};
  for (const auto& [label, archive] : archives)
    for (const std::string& name : names) expectSameAsWhole(gzipAt(archive, 6), name, label);

  // A damaged stream: its own error, also where a header is bad too.
  Bytes bigTar;
  appendMember(bigTar, "dir/", {}, '5');
  appendMember(bigTar, "tool", textBytes(400000, 34));
  bigTar.resize(bigTar.size() + 1024, 0);
  Bytes badHeaderTar = tarHeader("dir/", "zz", '5');
  badHeaderTar.insert(badHeaderTar.end(), bigTar.begin(), bigTar.end());
  for (const Bytes* archive : {&bigTar, &badHeaderTar}) {
    const Bytes gz = gzipAt(*archive, 6);
    for (const std::size_t keep : {std::size_t(30), gz.size() / 3, gz.size() / 2, gz.size() - 40}) {
      Bytes cutGz(gz.begin(), gz.begin() + std::ptrdiff_t(keep));
      cutGz.resize(cutGz.size() + 8, 0);  // a trailer still there
      const Streamed got = streamedMember(cutGz, "tool");
      EXPECT_NE(got.error, "") << keep;
      expectSameAsWhole(cutGz, "tool", "cut at " + std::to_string(keep));
    }
    Bytes flipped = gz;
    flipped[gz.size() / 2] ^= 0x5A;
    expectSameAsWhole(flipped, "tool", "flipped");
  }
  EXPECT_EQ(streamedMember(Bytes(10, 0), "tool").error, "not a gzip file");
}

}  // namespace
}  // namespace qm::codecs
