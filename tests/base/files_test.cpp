#include "base/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "base/errors.h"
#include "base/support/scratch_folder.h"
#ifndef _WIN32
#include "base/support/timed_child.h"
#endif

namespace qm::base {
namespace {

namespace fs = std::filesystem;

struct TempFolder {
  std::string path;
  TempFolder() : path(qm::testing::makeScratchFolder("qm-files")) {}
  ~TempFolder() { qm::testing::removeScratchFolder(path); }
  std::string file(const std::string& name) const { return joinPath(path, name); }
};

#ifndef _WIN32
// Windows has no mode bits: its files keep the folder's access rules.
unsigned modeOf(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mode & 0777;
}
#endif

// A file read once from start to end lets go of what was read; what it has
// not let go of reads as the file's bytes, and a file it cannot read fails
// as readFile does.
TEST(ReadOnceFile, TextReadsAsTheFileBeyondWhatWasLetGo) {
  TempFolder dir;
  std::string bytes(std::size_t(21) << 20, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 2654435761u) >> 13);
  writeFile(dir.file("large"), bytes);
  writeFile(dir.file("empty"), "");
  writeFile(dir.file("small"), "{\"a\":1}");
  constexpr std::size_t kBound = std::size_t(1) << 30;
  {
    ReadOnceFile f(dir.file("large"), kBound);
    ASSERT_EQ(f.text().size(), bytes.size());
    EXPECT_TRUE(f.text() == bytes);
    for (std::size_t at : {std::size_t(1) << 20, std::size_t(9) << 20, std::size_t(17) << 20 | 123, bytes.size()}) {
      f.dropBefore(at);
      EXPECT_TRUE(f.text().substr(at) == std::string_view(bytes).substr(at)) << "let go before " << at;
    }
  }
  EXPECT_EQ(ReadOnceFile(dir.file("empty"), kBound).text(), "");
  ReadOnceFile small(dir.file("small"), kBound);
  small.dropBefore(7);
  EXPECT_EQ(small.text(), "{\"a\":1}");
  std::string readFileError, onceError;
  try {
    readFile(dir.file("missing"));
  } catch (const IoError& e) {
    readFileError = e.what();
  }
  try {
    ReadOnceFile missing(dir.file("missing"), kBound);
  } catch (const IoError& e) {
    onceError = e.what();
  }
  EXPECT_NE(readFileError, "");
  EXPECT_EQ(onceError, readFileError);
}

// Both readers of a fixed name's file, as text: readPlainFile and ReadOnceFile.
std::string readWhole(const std::string& path, std::size_t maxBytes, bool once) {
  if (!once) return readPlainFile(path, maxBytes);
  ReadOnceFile f(path, maxBytes);
  return std::string(f.text());
}

// The error a read of path gives, or "read" when it gives none.
std::string readError(const std::string& path, std::size_t maxBytes, bool once) {
  try {
    readWhole(path, maxBytes, once);
  } catch (const IoError& e) {
    return e.what();
  }
  return "read";
}

// A file over the bound is refused from its length, before a byte is read.
TEST(PlainFiles, AFileOverTheBoundIsRefusedUnread) {
  TempFolder dir;
  for (const bool once : {false, true}) {
    for (const std::size_t size : {std::size_t(0), std::size_t(10), std::size_t(11), std::size_t(70000)}) {
      SCOPED_TRACE(std::to_string(size) + (once ? " read once" : ""));
      const std::string text(size, 'q');
      writeFile(dir.file("f"), text);
      if (size <= 10) {
        EXPECT_EQ(readWhole(dir.file("f"), 10, once), text);
      } else {
        EXPECT_EQ(readError(dir.file("f"), 10, once), "cannot read " + dir.file("f") + ": it is larger than 10 bytes");
      }
    }
  }
  EXPECT_NE(readError(dir.file("missing"), 10, false).find(dir.file("missing")), std::string::npos);
}

// A file another program changes while it is read (a sync tool rewriting it)
// is read again a moment later, as it then is, and refused when it changes
// again: what is read is never part one version and part another.
TEST(PlainFiles, AFileChangedWhileItIsReadIsReadAgainOrRefused) {
  TempFolder dir;
  const std::string path = dir.file("budget");
  // Over a large page: ReadOnceFile's pages of its own are made again for the second read.
  const std::string original(std::size_t(3) << 20, 'a');
  struct Case {
    const char* name;
    std::string after;
  };
  const Case cases[] = {{"cut to half", original.substr(0, original.size() / 2)},
                        {"cut to nothing", ""},
                        {"grown by a byte", original + "b"},
                        {"rewritten in place", std::string(original.size(), 'c')}};
  for (const bool once : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (once ? ", read once" : ""));
      for (const bool again : {false, true}) {
        writeFile(path, original);
        // The file's last write long ago, as a budget's is: a change shows in
        // its time even where the clock ticks coarsely.
        fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(24 * 365));
        int reads = 0;
        whileReadingForTesting([&](const std::string& p) {
          if (p != path || (reads++ > 0 && !again)) return;
          // In place, as a tool that rewrites the file does; each change a
          // moment after the one before.
          std::FILE* f = openFile(path, "r+b");
          ASSERT_NE(f, nullptr);
          std::fwrite(c.after.data(), 1, c.after.size(), f);
          std::fclose(f);
          fs::resize_file(path, c.after.size());
          fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(reads));
        });
        if (again) {
          EXPECT_EQ(readError(path, std::size_t(8) << 20, once),
                    "cannot read " + path + ": it changed while it was read");
        } else {
          EXPECT_TRUE(readWhole(path, std::size_t(8) << 20, once) == c.after);
        }
        whileReadingForTesting({});
        EXPECT_EQ(reads, 2);
      }
    }
  }
}

#ifndef _WIN32
// What stands at a fixed name may be no file: a pipe nobody writes to, a
// device that never ends, a folder, a link to one of them. Each is refused
// at once, as found on the file opened, with the error naming it; a link to
// a file reads as the file.
TEST(PlainFiles, OnlyARegularFileIsReadAndAnythingElseRefusedAtOnce) {
  TempFolder dir;
  writeFile(dir.file("budget"), "{\"a\":1}");
  ASSERT_EQ(::mkfifo(dir.file("pipe").c_str(), 0600), 0);
  fs::create_directory(dir.file("folder"));
  fs::create_symlink("/dev/zero", dir.file("zeros"));
  fs::create_symlink(dir.file("pipe"), dir.file("to pipe"));
  fs::create_symlink(dir.file("budget"), dir.file("to budget"));
  const std::vector<std::string> refused = {dir.file("pipe"), dir.file("folder"), dir.file("zeros"),
                                            dir.file("to pipe"), "/dev/null"};
  for (const bool once : {false, true}) {
    SCOPED_TRACE(once ? "read once" : "read");
    const qm::testing::ChildEnd end = qm::testing::runInChild(20, [&] {
      for (std::size_t i = 0; i < refused.size(); ++i)
        if (readError(refused[i], std::size_t(1) << 30, once) !=
            "cannot read " + refused[i] + ": it is not a regular file")
          return int(i) + 1;
      return readWhole(dir.file("to budget"), 100, once) == "{\"a\":1}" ? 0 : 99;
    });
    EXPECT_TRUE(end.exitedWith(0)) << end.text();
  }
}

// What a read took is the program's own: the file cut short by another
// program afterwards changes none of it and faults nothing.
TEST(ReadOnceFile, WhatWasReadStaysWholeWhenTheFileIsCutAfterwards) {
  TempFolder dir;
  std::string bytes(std::size_t(21) << 20, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 2654435761u) >> 13);
  writeFile(dir.file("budget"), bytes);
  const qm::testing::ChildEnd end = qm::testing::runInChild(20, [&] {
    ReadOnceFile f(dir.file("budget"), std::size_t(1) << 30);
    if (::truncate(dir.file("budget").c_str(), 0) != 0) return 2;
    return f.text() == bytes ? 0 : 3;
  });
  EXPECT_TRUE(end.exitedWith(0)) << end.text();
}
#endif

TEST(AtomicWrite, ReplacesTheFileAndLeavesNoTemporaryFile) {
  TempFolder dir;
  writeFileAtomic(dir.file("a.json"), "old");
  writeFileAtomic(dir.file("a.json"), "new");
  EXPECT_EQ(readFile(dir.file("a.json")), "new");
  EXPECT_FALSE(fileExists(dir.file("a.json.tmp")));
}

#ifndef _WIN32
TEST(AtomicWrite, OwnerOnlyFromCreationEvenOverAStaleWorldReadableTemporaryFile) {
  TempFolder dir;
  const mode_t old = ::umask(0);
  writeFile(dir.file("s.json.tmp"), "stale");
  ::chmod(dir.file("s.json.tmp").c_str(), 0666);
  writeFileAtomic(dir.file("s.json"), "secret", 0600);
  ::umask(old);
  EXPECT_EQ(modeOf(dir.file("s.json")), 0600u);
  EXPECT_EQ(readFile(dir.file("s.json")), "secret");
}

// The program's own files lose the group and other bits an earlier build or
// the umask gave them; a tighter mode stays.
TEST(AtomicWrite, KeepOrPrivateDropsGroupAndOtherBits) {
  const std::pair<unsigned, unsigned> cases[] = {{0644, 0600}, {0666, 0600}, {0640, 0600}, {0604, 0600},
                                                 {0600, 0600}, {0400, 0400}, {0700, 0700}, {0444, 0400}};
  for (const auto& [before, after] : cases) {
    TempFolder dir;
    writeFile(dir.file("a.json"), "old");
    ::chmod(dir.file("a.json").c_str(), before);
    writeFileAtomic(dir.file("a.json"), "new");
    EXPECT_EQ(modeOf(dir.file("a.json")), after) << std::oct << before;
    EXPECT_EQ(modeForSave(dir.file("a.json"), kKeepOrPrivate), after) << std::oct << before;
  }
  TempFolder dir;
  const mode_t old = ::umask(0);
  writeFileAtomic(dir.file("new.json"), "x");
  ::umask(old);
  EXPECT_EQ(modeOf(dir.file("new.json")), 0600u);
}

#endif

TEST(AtomicWrite, AFailedMoveLeavesNoTemporaryFileAndTheTargetAlone) {
  TempFolder dir;
  fs::create_directory(dir.file("target"));
  writeFile(dir.file("target/keep"), "x");
  EXPECT_THROW(writeFileAtomic(dir.file("target"), "secret", 0600), IoError);
  EXPECT_FALSE(fileExists(dir.file("target.tmp")));
  EXPECT_EQ(readFile(dir.file("target/keep")), "x");
}

TEST(AtomicWrite, AnUnwritableFolderRaisesTheFileErrorNamingThePath) {
  try {
    writeFileAtomic("/nonexistent-folder-qm/x.json", "x");
    FAIL();
  } catch (const IoError& e) {
    EXPECT_NE(std::string(e.what()).find("/nonexistent-folder-qm/x.json.tmp"), std::string::npos);
  }
}

TEST(ReadFile, MissingFileRaisesTheFileErrorNamingIt) {
  try {
    readFile("/nonexistent-folder-qm/y");
    FAIL();
  } catch (const IoError& e) {
    EXPECT_NE(std::string(e.what()).find("/nonexistent-folder-qm/y"), std::string::npos);
  }
}

TEST(ReadFileUpTo, WholeFilesUpToTheLimitAndNothingAboveIt) {
  TempFolder dir;
  for (std::size_t size : {std::size_t(0), std::size_t(9), std::size_t(10), std::size_t(11), std::size_t(70000)}) {
    const std::string text(size, 'q');
    writeFile(dir.file("f"), text);
    const auto got = readFileUpTo(dir.file("f"), 10);
    if (size <= 10) {
      EXPECT_EQ(got, text) << size;
    } else {
      EXPECT_FALSE(got) << size;
    }
  }
  EXPECT_THROW(readFileUpTo(dir.file("missing"), 10), IoError);
}

#ifndef _WIN32
TEST(ReadFileUpTo, AHugeFileIsRefusedBySizeAndAFileWithoutASizeAfterTheLimit) {
  TempFolder dir;
  // A sparse file of 64 GiB: refused from its size, before a byte is read
  // (reading it would take the machine's memory).
  const std::string huge = dir.file("huge");
  writeFile(huge, "");
  fs::resize_file(huge, std::uintmax_t(64) << 30);
  EXPECT_FALSE(readFileUpTo(huge, 2097152));
  // A device says nothing of its size and never ends: the read stops one byte
  // past the limit.
  EXPECT_FALSE(readFileUpTo("/dev/zero", 2097152));
}

// A pipe the user picks or drops ends the read at once, whether or not
// something holds it open for writing, instead of holding the program.
TEST(ReadFileUpTo, APipeNeverHoldsTheRead) {
  TempFolder dir;
  const std::string pipe = dir.file("statement.ofx");
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const qm::testing::ChildEnd alone = qm::testing::runInChild(20, [&] {
    const auto got = readFileUpTo(pipe, 100);
    return got && got->empty() ? 0 : 1;
  });
  EXPECT_TRUE(alone.exitedWith(0)) << alone.text();
  // A writer that never writes: the open end of the pipe stays in the parent.
  const int writer = ::open(pipe.c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(writer, 0);
  const qm::testing::ChildEnd held = qm::testing::runInChild(20, [&] {
    try {
      readFileUpTo(pipe, 100);
    } catch (const IoError&) {
      return 0;
    }
    return 1;
  });
  ::close(writer);
  EXPECT_TRUE(held.exitedWith(0)) << held.text();
}
#endif

TEST(ListDirectory, SortedNamesAndEmptyForAMissingFolder) {
  TempFolder dir;
  writeFile(dir.file("b"), "");
  writeFile(dir.file("a"), "");
  EXPECT_EQ(listDirectory(dir.path), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(listDirectory(dir.file("none")).empty());
}


TEST(RemoveTree, RemovesEverythingAndAMissingPathCountsAsRemoved) {
  TempFolder t;
  const std::string root = joinPath(t.path, "budget");
  makeDirs(joinPath(root, "a/b"));
  writeFile(joinPath(root, "a/b/data.json"), "{}");
  writeFile(joinPath(root, "top.json"), "{}");
  removeTree(root);
  EXPECT_FALSE(fileExists(root));
  EXPECT_NO_THROW(removeTree(root));
  writeFile(joinPath(t.path, "single"), "x");
  removeTree(joinPath(t.path, "single"));
  EXPECT_FALSE(fileExists(joinPath(t.path, "single")));
}

TEST(RemoveTree, TheFaultSeamFailsOnceAndRemovesNothing) {
  TempFolder t;
  const std::string root = joinPath(t.path, "kept");
  makeDirs(root);
  writeFile(joinPath(root, "f"), "x");
  failNextRemoveTreeForTesting();
  try {
    removeTree(root);
    FAIL() << "no error";
  } catch (const IoError& e) {
    EXPECT_NE(std::string(e.what()).find(root), std::string::npos);
  }
  EXPECT_TRUE(fileExists(joinPath(root, "f")));
  removeTree(root);
  EXPECT_FALSE(fileExists(root));
}

#ifndef _WIN32
// A link planted at the name a write makes (on a shared or synced folder, or
// by anyone who may write to a folder the program writes in as root) must
// never lead the write to the file it points at, nor create the file a
// dangling one names: every write makes a file of its own, and the file the
// link leads to keeps its bytes and its bits. The same for a second hard
// link to a file of the user's.
TEST(PlantedLinks, NoWriteGoesThroughALinkAtItsName) {
  using Write = void (*)(const TempFolder&);
  struct Case {
    const char* what;
    const char* name;  // where the link is planted
    const char* made;  // the file the write leaves
    Write write;
  };
  const Case cases[] = {
      {"the atomic write's temporary", "a.json.tmp", "a.json",
       [](const TempFolder& d) { writeFileAtomic(d.file("a.json"), "new"); }},
      {"the atomic write's target", "a.json", "a.json",
       [](const TempFolder& d) { writeFileAtomic(d.file("a.json"), "new"); }},
      {"a synced write", "r.json", "r.json", [](const TempFolder& d) { writeFileSynced(d.file("r.json"), "new", 0600); }},
      {"a synced write in pieces", "j.json.tmp", "j.json.tmp",
       [](const TempFolder& d) {
         writeFileSyncedBy(d.file("j.json.tmp"), 0600, [](std::string& b, const TextSpill&) { b = "new"; });
       }},
  };
  enum Kind { symbolic, dangling, hard };
  for (const Case& c : cases)
    for (const Kind kind : {symbolic, dangling, hard}) {
      SCOPED_TRACE(std::string(c.what) + " over a " + (kind == symbolic ? "link" : kind == dangling ? "dangling link" : "hard link"));
      TempFolder dir;
      const std::string victim = dir.file("victim");
      if (kind != dangling) {
        writeFile(victim, "the user's own file");
        ::chmod(victim.c_str(), 0644);
      }
      if (kind == hard) ASSERT_EQ(::link(victim.c_str(), dir.file(c.name).c_str()), 0);
      else ASSERT_EQ(::symlink(victim.c_str(), dir.file(c.name).c_str()), 0);
      c.write(dir);
      if (kind == dangling) {
        EXPECT_FALSE(fs::exists(fs::symlink_status(victim)));
      } else {
        EXPECT_EQ(readFile(victim), "the user's own file");
        EXPECT_EQ(modeOf(victim), 0644u);
      }
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir.file(c.made))));
      EXPECT_EQ(readFile(dir.file(c.made)), "new");
      EXPECT_EQ(modeOf(dir.file(c.made)), 0600u);
    }
}

// A download's file is written through the stream that made it: a link put at
// its name afterwards leads nowhere.
TEST(PlantedLinks, AStreamKeepsWritingTheFileItMade) {
  TempFolder dir;
  std::string path;
  std::FILE* f = createUniqueStream(dir.path, ".download", 0644, path);
  ASSERT_NE(f, nullptr);
  writeFile(dir.file("victim"), "the user's own file");
  ASSERT_TRUE(removeFile(path));
  ASSERT_EQ(::symlink(dir.file("victim").c_str(), path.c_str()), 0);
  EXPECT_EQ(std::fwrite("bytes", 1, 5, f), 5u);
  EXPECT_EQ(std::fclose(f), 0);
  EXPECT_EQ(readFile(dir.file("victim")), "the user's own file");
  // Nor is a stream made over a link that is already there.
  EXPECT_EQ(createFileStream(path), nullptr);
  EXPECT_EQ(readFile(dir.file("victim")), "the user's own file");
}
#endif

TEST(WriteFileSynced, TheFaultSeamFailsWritesUnderItsPrefixUntilCleared) {
  TempFolder t;
  const std::string full = joinPath(t.path, "full");
  makeDirs(full);
  failSyncedWritesUnderForTesting(full);
  EXPECT_THROW(writeFileSynced(joinPath(full, "a"), "x"), IoError);
  EXPECT_NO_THROW(writeFileSynced(joinPath(t.path, "b"), "x"));
  failSyncedWritesUnderForTesting("");
  EXPECT_NO_THROW(writeFileSynced(joinPath(full, "a"), "x"));
  EXPECT_EQ(readFile(joinPath(full, "a")), "x");
}

}  // namespace
}  // namespace qm::base

namespace qm::base {
namespace {

#ifndef _WIN32
// Links need a privilege on Windows, and its C++ library cannot make them.
TEST(ListFolder, KindsSizesAndLinksWithoutFollowingThem) {
  TempFolder dir;
  writeFile(dir.file("b.txt"), "hello");
  fs::create_directory(dir.file("a-folder"));
  fs::create_symlink(dir.file("a-folder"), dir.file("c-link-to-folder"));
  fs::create_symlink(dir.file("b.txt"), dir.file("d-link-to-file"));
  fs::create_symlink(dir.file("missing"), dir.file("e-dangling"));
  ASSERT_EQ(mkfifo(dir.file("f-pipe").c_str(), 0600), 0);
  const auto entries = listFolder(dir.path);
  ASSERT_EQ(entries.size(), 6u);
  struct Want {
    const char* name;
    EntryKind kind, target;
    std::uint64_t size;
  } const want[] = {
      {"a-folder", EntryKind::folder, EntryKind::none, 0},
      {"b.txt", EntryKind::file, EntryKind::none, 5},
      {"c-link-to-folder", EntryKind::link, EntryKind::folder, 0},
      {"d-link-to-file", EntryKind::link, EntryKind::file, 0},
      {"e-dangling", EntryKind::link, EntryKind::none, 0},
      {"f-pipe", EntryKind::other, EntryKind::none, 0},
  };
  for (std::size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i].name, want[i].name);
    EXPECT_EQ(entries[i].kind, want[i].kind) << want[i].name;
    EXPECT_EQ(entries[i].targetKind, want[i].target) << want[i].name;
    EXPECT_EQ(entries[i].size, want[i].size) << want[i].name;
  }
}
#endif

// Sizes are read only for the names asked about; kinds and links come out as
// the sorted listing gives them, whatever the order the folder keeps.
TEST(ListFolder, UnsortedListingReadsOnlyTheSizesAskedFor) {
  TempFolder dir;
  writeFile(dir.file("b.txt"), "hello");
  writeFile(dir.file("c.ofx"), "statement");
  fs::create_directory(dir.file("a-folder"));
#ifndef _WIN32
  fs::create_symlink(dir.file("c.ofx"), dir.file("d-link"));
#endif
  auto byName = [](std::vector<FolderEntry> entries) {
    std::sort(entries.begin(), entries.end(), [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
    return entries;
  };
  const auto only = byName(listFolderUnsorted(dir.path, [](std::string_view name) { return name.ends_with(".ofx"); }));
  const auto all = listFolder(dir.path);
  ASSERT_EQ(only.size(), all.size());
  for (std::size_t i = 0; i < all.size(); ++i) {
    EXPECT_EQ(only[i].name, all[i].name);
    EXPECT_EQ(only[i].kind, all[i].kind) << all[i].name;
    EXPECT_EQ(only[i].targetKind, all[i].targetKind) << all[i].name;
    EXPECT_EQ(only[i].size, all[i].name == "b.txt" ? 0u : all[i].size) << all[i].name;
  }
  EXPECT_EQ(all[1].name, "b.txt");
  EXPECT_EQ(all[1].size, 5u);
  EXPECT_EQ(all[2].size, 9u);
  EXPECT_TRUE(listFolderUnsorted(dir.file("nothing")).empty());
}

TEST(ListFolder, MissingOrPlainFileGivesNothing) {
  TempFolder dir;
  writeFile(dir.file("f"), "x");
  EXPECT_TRUE(listFolder(dir.file("nothing")).empty());
  EXPECT_TRUE(listFolder(dir.file("f")).empty());
}

std::vector<std::string> namesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : listFolder(folder)) names.push_back(e.name);
  return names;
}

TEST(SaveFileReplacing, ReplacesKeepingTheModeAndLeavesNothingElse) {
  TempFolder dir;
  const std::string target = dir.file("report.pdf");
  saveFileReplacing(target, "first");
#ifndef _WIN32
  ::chmod(target.c_str(), 0640);
#endif
  saveFileReplacing(target, "second");
  EXPECT_EQ(readFile(target), "second");
#ifndef _WIN32
  EXPECT_EQ(modeOf(target), 0640u);
#endif
  EXPECT_EQ(namesIn(dir.path), std::vector<std::string>{"report.pdf"});
}

#ifndef _WIN32
TEST(SaveFileReplacing, NewFileFollowsTheUmask) {
  TempFolder dir;
  const mode_t old = ::umask(027);
  saveFileReplacing(dir.file("new.xlsx"), "x");
  ::umask(old);
  EXPECT_EQ(modeOf(dir.file("new.xlsx")), 0640u);
}

// A user's own file named like our temporary is never touched.
#endif

TEST(SaveFileReplacing, NeverTakesAUsersFileForItsTemporary) {
  TempFolder dir;
  writeFile(dir.file("plan.ics.tmp"), "mine");
  writeFile(dir.file(".plan.ics"), "mine too");
  saveFileReplacing(dir.file("plan.ics"), "calendar");
  EXPECT_EQ(readFile(dir.file("plan.ics.tmp")), "mine");
  EXPECT_EQ(readFile(dir.file(".plan.ics")), "mine too");
  EXPECT_EQ(readFile(dir.file("plan.ics")), "calendar");
}

TEST(SaveFileReplacing, EveryFailingStepKeepsTheOldFileAndRemovesTheTemporary) {
  for (SaveFault fault : {SaveFault::shortWrite, SaveFault::flush, SaveFault::close}) {
    TempFolder dir;
    const std::string target = dir.file("budget.ofx");
    writeFile(target, "old contents");
    failNextSaveForTesting(fault);
    EXPECT_THROW(saveFileReplacing(target, "new contents that are long enough"), IoError);
    EXPECT_EQ(readFile(target), "old contents");
    EXPECT_EQ(namesIn(dir.path), std::vector<std::string>{"budget.ofx"});
    // The seam fires once.
    saveFileReplacing(target, "new");
    EXPECT_EQ(readFile(target), "new");
  }
}

TEST(SaveFileReplacing, AMissingFolderSaysItCannotOpenThePath) {
  TempFolder dir;
  const std::string target = dir.file("no/such/folder/r.pdf");
  try {
    saveFileReplacing(target, "x");
    FAIL() << "saved into a missing folder";
  } catch (const IoError& e) {
    EXPECT_EQ(std::string(e.what()), "cannot open: " + target);
  }
}

TEST(SaveFileReplacing, AFolderAtTheTargetKeepsItAndLeavesNoTemporary) {
  TempFolder dir;
  fs::create_directory(dir.file("r.pdf"));
  writeFile(dir.file("r.pdf/keep"), "x");
  EXPECT_THROW(saveFileReplacing(dir.file("r.pdf"), "data"), IoError);
  EXPECT_EQ(readFile(dir.file("r.pdf/keep")), "x");
  EXPECT_EQ(namesIn(dir.path), std::vector<std::string>{"r.pdf"});
}

TEST(CreateUniqueFile, NewNamesBesideExistingFiles) {
  TempFolder dir;
  writeFile(dir.file("setup.deb"), "user's");
  const std::string a = createUniqueFile(dir.path, "setup.deb");
  const std::string b = createUniqueFile(dir.path, "setup.deb");
  EXPECT_NE(a, b);
  EXPECT_EQ(readFile(a), "");
  EXPECT_EQ(readFile(dir.file("setup.deb")), "user's");
  EXPECT_EQ(a.rfind(dir.file("setup.deb."), 0), 0u);
  EXPECT_THROW(createUniqueFile(dir.file("missing"), "x"), IoError);
}

TEST(MoveFileWithoutReplacing, MovesOnlyToAFreeName) {
  TempFolder dir;
  writeFile(dir.file("download.part"), "new");
  writeFile(dir.file("setup.deb"), "user's");
  EXPECT_FALSE(moveFileWithoutReplacing(dir.file("download.part"), dir.file("setup.deb")));
  EXPECT_EQ(readFile(dir.file("setup.deb")), "user's");
  EXPECT_EQ(readFile(dir.file("download.part")), "new");
  EXPECT_TRUE(moveFileWithoutReplacing(dir.file("download.part"), dir.file("setup (1).deb")));
  EXPECT_EQ(readFile(dir.file("setup (1).deb")), "new");
  EXPECT_FALSE(fileExists(dir.file("download.part")));
  EXPECT_THROW(moveFileWithoutReplacing(dir.file("gone"), dir.file("other")), IoError);
}

// Paths are UTF-8 text on every system; on Windows every call on the way
// must take them wide, or letters outside the ANSI code page break them.
TEST(Utf8Paths, EveryCallTakesAFolderNamedOutsideAscii) {
  TempFolder dir;
  const std::string folder = dir.file("\xC3\x9C" "ber \xD0\x96\xD1\x83\xD1\x80 \xE6\x97\xA5\xE8\xAE\xB0 \xF0\x9F\x93\x92");
  makeDirs(joinPath(folder, "deeper"));
  EXPECT_TRUE(isDirectory(joinPath(folder, "deeper")));
  const std::string file = joinPath(folder, "d\xC3\xA4ta.json");
  for (const char* text : {"one", "two"}) {
    writeFileAtomic(file, text);
    EXPECT_EQ(readFile(file), text);
    saveFileReplacing(file, std::string(text) + "!");
    EXPECT_EQ(readFile(file), std::string(text) + "!");
    writeFileSynced(file, text);
    EXPECT_EQ(readFile(file), text);
  }
  writeFile(joinPath(folder, "b.txt"), "x");
  EXPECT_EQ(listDirectory(folder), (std::vector<std::string>{"b.txt", "deeper", "d\xC3\xA4ta.json"}));
  const std::string moved = joinPath(folder, "\xE2\x82\xAC.txt");
  moveFile(joinPath(folder, "b.txt"), moved);
  EXPECT_TRUE(fileExists(moved));
  EXPECT_FALSE(moveFileWithoutReplacing(moved, file));
  EXPECT_TRUE(removeFile(moved));
  EXPECT_EQ(listFolder(folder).size(), 2u);
  // The stream and size calls, which downloads and caches use.
  const std::string streamed = joinPath(folder, "\xC3\xA9t\xC3\xA9.bin");
  std::FILE* f = openFile(streamed, "wb");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(std::fwrite("12345", 1, 5, f), 5u);
  EXPECT_EQ(std::fclose(f), 0);
  EXPECT_EQ(plainFileSize(streamed), std::optional<std::uintmax_t>(5));
  EXPECT_EQ(plainFileSize(folder), std::nullopt);
  EXPECT_EQ(plainFileSize(joinPath(folder, "gone")), std::nullopt);
  // Files made for one write alone, kept open or written whole.
  std::string unique;
  std::FILE* made = createUniqueStream(folder, "\xC3\xA9.part", 0600, unique);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(std::fwrite("abc", 1, 3, made), 3u);
  EXPECT_EQ(std::fclose(made), 0);
  EXPECT_EQ(readFile(unique), "abc");
  const std::string staged =
      writeUniqueFileSyncedBy(folder, "\xC3\xA9.stage", 0600, [](std::string& b, const TextSpill&) { b = "staged"; });
  EXPECT_EQ(readFile(staged), "staged");
  std::FILE* fresh = createFileStream(streamed + ".new", 0600);
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(std::fclose(fresh), 0);
  EXPECT_EQ(createFileStream(streamed), nullptr);  // never over a file already there
  EXPECT_EQ(readFile(streamed), "12345");
}

// The folder a chosen file lies in, for the next choice to start there.
TEST(FolderOfPath, SplitsAtTheLastSeparatorAndKeepsARoot) {
  struct Case {
    const char* path;
    const char* folder;
  };
  const Case cases[] = {
      {"/home/zo\xC3\xAB/r.pdf", "/home/zo\xC3\xAB"},
      {"/r.pdf", "/"},
      {"r.pdf", ""},
#ifdef _WIN32
      {"C:\\Users\\Zo\xC3\xAB\\Documents\\r.pdf", "C:\\Users\\Zo\xC3\xAB\\Documents"},
      {"C:\\r.pdf", "C:\\"},
      {"C:/Users/r.pdf", "C:/Users"},
      {"\\\\server\\share\\r.pdf", "\\\\server\\share"},
#else
      {"/home/a\\b/r.pdf", "/home/a\\b"},  // a backslash is a name's letter here
#endif
  };
  for (const Case& c : cases) EXPECT_EQ(folderOfPath(c.path), c.folder) << c.path;
}

}  // namespace
}  // namespace qm::base
