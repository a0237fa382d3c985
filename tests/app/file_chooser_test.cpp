// File requests and the program's own chooser: the system dialog's filters,
// default extension and titles; where a request starts; the listing of real
// folders; and the chooser driven through whole frames: walking folders, the
// three ways to choose, the replace question of a save, what Cancel, closing
// and a dropped statement leave behind, the folder remembered in
// settings.json across a restart, and a folder of many files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "app/file_chooser.h"
#include "app/file_requests.h"
#include "app/hooks.h"
#include "app/settings.h"
#include "app/support/app_frames.h"
#include "base/files.h"

namespace qm::app {
namespace {

namespace fs = std::filesystem;
using testing::AppFrames;
using testing::TempFolder;
using testing::writeText;

// ---- the system dialog's pieces -------------------------------------------------------

TEST(FileDialogPieces, FiltersLabelsAndDefaultExtension) {
  struct Case {
    std::vector<std::string> extensions;
    std::string label, patterns, defaultExtension;
  };
  const Case cases[] = {
      {{".ofx", ".qfx"}, "OFX, QFX", "*.ofx;*.qfx", "ofx"},
      {{".png", ".jpg", ".jpeg", ".webp", ".gif"}, "PNG, JPG, JPEG, WEBP, GIF", "*.png;*.jpg;*.jpeg;*.webp;*.gif",
       "png"},
      {{".xlsx"}, "XLSX", "*.xlsx", "xlsx"},
      {{"..tar.gz."}, "TAR.GZ", "*..tar.gz.", ".tar.gz."},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.label);
    EXPECT_EQ(fileFilterLabel(k.extensions), k.label);
    const auto filters = fileDialogFilters(k.extensions);
    ASSERT_EQ(filters.size(), 2u);
    EXPECT_EQ(filters[0].label, k.label);
    EXPECT_EQ(filters[0].patterns, k.patterns);
    EXPECT_EQ(filters[1].label, "All files");
    EXPECT_EQ(filters[1].patterns, "*.*");
    EXPECT_EQ(defaultExtension(k.extensions), k.defaultExtension);
  }
  const auto none = fileDialogFilters({});
  ASSERT_EQ(none.size(), 1u);
  EXPECT_EQ(none[0].label, "All files");
  EXPECT_EQ(none[0].patterns, "*.*");
  EXPECT_EQ(defaultExtension({}), "");
  EXPECT_EQ(fileFilterLabel({}), "");
}

TEST(FileDialogPieces, TitlesAndSaveRequests) {
  struct Case {
    FilePurpose purpose;
    bool save;
    std::string title;
  };
  const Case cases[] = {
      {fpNone, false, "Choose a file"},
      {fpImportStatement, false, "Import an OFX / QFX file"},
      {fpExportOfx, true, "Save the OFX export"},
      {fpExportCalendar, true, "Save the calendar file"},
      {fpReportPdf, true, "Save the report as a PDF"},
      {fpReportXlsx, true, "Save the report as a spreadsheet"},
      {fpProfilePhoto, false, "Choose a profile photo"},
      {FilePurpose(42), false, "Choose a file"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(int(k.purpose));
    EXPECT_EQ(isSaveDialog(k.purpose), k.save);
    EXPECT_EQ(defaultFileDialogTitle(k.purpose), k.title);
  }
}

// ---- paths and names ------------------------------------------------------------------------

TEST(ChooserPaths, ParentJoinAndTheButtonsExtension) {
  const std::pair<std::string, std::string> parents[] = {
      {"/home/ann/Documents", "/home/ann"}, {"/home/ann/", "/home"}, {"/home", "/"}, {"/", ""}, {"notes", ""},
  };
  for (const auto& [folder, parent] : parents) EXPECT_EQ(parentFolder(folder), parent) << folder;

  // joinPath keeps an absolute second part inside the folder; a typed
  // absolute name stands for itself.
  EXPECT_EQ(base::joinPath("/home/ann", "/tmp/x.ofx"), "/home/ann//tmp/x.ofx");
  EXPECT_EQ(pathInFolder("/home/ann", "/tmp/x.ofx"), "/tmp/x.ofx");
  EXPECT_EQ(pathInFolder("/home/ann", "x.ofx"), "/home/ann/x.ofx");
  EXPECT_EQ(pathInFolder("/home/ann/", "x.ofx"), "/home/ann/x.ofx");

  const std::vector<std::string> ics = {".ics"};
  const std::pair<std::string, std::string> names[] = {
      {"plan", "plan.ics"},         {"plan.txt", "plan.txt"}, {".plan", ".plan.ics"},
      {"v1.2/plan", "v1.2/plan.ics"}, {"plan.", "plan."},
  };
  for (const auto& [typed, saved] : names) EXPECT_EQ(withDefaultExtension(typed, ics), saved) << typed;
  EXPECT_EQ(withDefaultExtension("plan", {}), "plan");
}

// ---- the listing ---------------------------------------------------------------------------

std::vector<std::string> names(const std::vector<ChooserEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.isDir ? e.name + "/" : e.name);
  return out;
}

TEST(ChooserListing, FoldersFirstHiddenLeftOutFilteredInAnyCase) {
  TempFolder t;
  writeText(t.file("b.OFX"), "bb");
  writeText(t.file("a.ofx"), "a");
  writeText(t.file("notes.txt"), "n");
  writeText(t.file(".hidden.ofx"), "h");
  fs::create_directory(t.file("Zeta"));
  fs::create_directory(t.file(".cache"));
  EXPECT_EQ(names(chooserListing(t.path, {".ofx", ".qfx"})), (std::vector<std::string>{"Zeta/", "a.ofx", "b.OFX"}));
  const auto all = chooserListing(t.path, {});
  EXPECT_EQ(names(all), (std::vector<std::string>{"Zeta/", "a.ofx", "b.OFX", "notes.txt"}));
  EXPECT_EQ(all[2].size, 2);
  EXPECT_EQ(all[0].size, 0);
}

TEST(ChooserListing, LinksPipesAndNamesThatAreNotText) {
  TempFolder t;
  fs::create_directory(t.file("real"));
  writeText(t.file("target.ofx"), "x");
  fs::create_directory_symlink(t.file("real"), t.file("linked"));
  fs::create_symlink(t.file("target.ofx"), t.file("alias.ofx"));
  fs::create_symlink(t.file("missing.ofx"), t.file("dangling.ofx"));
  ASSERT_EQ(mkfifo(t.file("pipe.ofx").c_str(), 0600), 0);
  const std::string bad = "caf\xE9.ofx";  // Latin-1, not UTF-8
  writeText(t.file(bad), "y");
  EXPECT_EQ(names(chooserListing(t.path, {".ofx"})),
            (std::vector<std::string>{"linked/", "real/", "alias.ofx", bad, "target.ofx"}));
  // Unreadable or missing folders list nothing and never throw.
  EXPECT_TRUE(chooserListing(t.file("nowhere"), {}).empty());
}

// Names that share long beginnings, differ only in case, or hold bytes that
// sort differently with and without case ('_' lies between the capitals and
// the small letters): the listing's order is that of a stable sort, folders
// first without case, of the folder read in byte order.
TEST(ChooserListing, OrderMatchesAStableSortOfTheByteOrder) {
  TempFolder t;
  const std::vector<std::string> files = {
      "statement-2024-01-31-checking.ofx", "Statement-2024-01-31-checking.ofx", "statement-2024-01-31-Checking.ofx",
      "statement-2024-01-31-check.ofx",    "statement-2024-01-31_checking.ofx", "STATEMENT-2024-01-31-CHECKING.OFX",
      "B_.ofx",  "b_.ofx", "Ba.ofx", "ba.ofx", "b.ofx", "a.ofx", "README.ofx", "readme.ofx",
      "caf\xC3\xA9.ofx", "cafe.ofx", "CAF\xC3\x89.ofx", "0.ofx", "z.ofx"};
  for (const std::string& f : files) writeText(t.file(f), f);
  for (const char* d : {"Folder-with-a-long-name-1", "folder-with-a-long-name-1", "folder-with-a-long-name"})
    fs::create_directory(t.file(d));
  std::vector<ChooserEntry> want;
  for (const std::string& f : files) want.push_back({f, 0, std::int64_t(f.size())});
  for (const char* d : {"Folder-with-a-long-name-1", "folder-with-a-long-name-1", "folder-with-a-long-name"})
    want.push_back({d, 1, 0});
  std::sort(want.begin(), want.end(), [](const ChooserEntry& a, const ChooserEntry& b) { return a.name < b.name; });
  std::stable_sort(want.begin(), want.end(), folderFirstOrder);
  const std::vector<ChooserEntry> got = chooserListing(t.path, {".ofx"});
  EXPECT_EQ(names(got), names(want));
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i].size, want[i].size) << got[i].name;
}

TEST(ChooserListing, OrderIgnoresAsciiCaseAndPutsPrefixesFirst) {
  const std::vector<std::string> want = {"Zeta/", "apple", "Apple2", "b", "BA", "bb"};
  std::vector<ChooserEntry> entries = {{"bb", 0, 0}, {"BA", 0, 0}, {"Apple2", 0, 0},
                                       {"Zeta", 1, 0}, {"b", 0, 0},  {"apple", 0, 0}};
  std::stable_sort(entries.begin(), entries.end(), folderFirstOrder);
  EXPECT_EQ(names(entries), want);
  // Equal without case: the listing's order stays.
  std::vector<ChooserEntry> same = {{"README", 0, 0}, {"readme", 0, 0}};
  std::stable_sort(same.begin(), same.end(), folderFirstOrder);
  EXPECT_EQ(same[0].name, "README");
}

// ---- the chooser in whole frames --------------------------------------------------------------

// A home folder with Documents, and the desktop's folder list naming it.
class Chooser : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* h = std::getenv("HOME")) oldHome = h;
    if (const char* x = std::getenv("XDG_CONFIG_HOME")) oldConfig = x;
    home = t.file("home");
    fs::create_directories(home + "/Documents");
    fs::create_directories(t.file("config"));
    writeText(t.file("config/user-dirs.dirs"), "XDG_DOCUMENTS_DIR=\"$HOME/Documents\"\n");
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", t.file("config").c_str(), 1);
    f = std::make_unique<AppFrames>();
    hooks().importOfxFile = [this](AppContext&, const std::string& p) { delivered.push_back("import " + p); };
    hooks().exportIcal = [this](AppContext&, const std::string& p) {
      delivered.push_back("ics " + p);
      base::saveFileReplacing(p, "BEGIN:VCALENDAR");
    };
    hooks().exportOfxFile = [this](AppContext&, const std::string& p) { delivered.push_back("ofx " + p); };
  }
  void TearDown() override {
    f.reset();
    restore("HOME", oldHome);
    restore("XDG_CONFIG_HOME", oldConfig);
  }
  static void restore(const char* name, const std::string& value) {
    if (value.empty()) unsetenv(name);
    else setenv(name, value.c_str(), 1);
  }

  AppContext& app() { return f->app(); }
  FileDialogRequest& request() { return app().fileRequest; }
  bool chooserOpen() { return app().fileChooserWindow->open; }
  bool questionOpen() { return app().fileReplaceWindow->open; }

  // Opens a request on folder (kept as the request's folder when it exists)
  // and draws until the window shows.
  void open(FilePurpose purpose, std::vector<std::string> extensions, const std::string& folder = {},
            const std::string& name = {}) {
    request().folder = folder;
    chooseFile(app(), purpose, extensions, name, "");
    f->frames(2);
  }

  // Where the chooser's parts are, from its window (the toolkit's metrics at
  // scale 1: padding 12, title bar 32, controls 32 high, spacing 8).
  Rect content() {
    const Rect r = app().fileChooserWindow->rect;
    return Rect{r.x + 12, r.y + 44, r.w - 24, r.h - 56};
  }
  Rect folderField() { return Rect{content().x + 68, content().y, content().w - 146, 32}; }
  Rect upButton() { return Rect{content().x + content().w - 70, content().y, 70, 32}; }
  Rect row(int i) { return Rect{content().x + 4, content().y + 40 + 30.0 * i, content().w - 12, 30}; }
  Rect nameField() { return Rect{content().x + 68, content().y + content().h - 80, content().w - 68, 32}; }
  Rect cancelButton() { return Rect{content().x + content().w - 188, content().y + content().h - 40, 90, 32}; }
  Rect okButton() { return Rect{content().x + content().w - 90, content().y + content().h - 40, 90, 32}; }

  void clickIn(const Rect& r) { f->click(r.x + r.w / 2, r.y + r.h / 2); }
  void doubleClickIn(const Rect& r) {
    clickIn(r);
    clickIn(r);
  }
  // Focuses the field, selects what it holds and types over it.
  void typeInto(const Rect& field, const std::string& text) {
    clickIn(field);
    f->keyFrame(platform::keyA, platform::modCtrl);
    f->type(text);
    f->frame();
  }
  // The question's buttons, laid out as the confirm box's.
  Rect questionButton(bool replace) {
    const Rect r = app().fileReplaceWindow->rect;
    for (const auto& q : testing::drawnIn(app(), replace ? f->ui().theme.danger : f->ui().theme.surface,
                                          platform::modeRoundRect)) {
      const Rect s = testing::shapeRect(q);
      if (s.h == 34 && s.x >= r.x && s.x + s.w <= r.x + r.w && s.y >= r.y && s.y + s.h <= r.y + r.h) return s;
    }
    return Rect{};
  }

  TempFolder t;
  std::string home, oldHome, oldConfig;
  std::unique_ptr<AppFrames> f;
  std::vector<std::string> delivered;
};

TEST_F(Chooser, StartsAtHomeForOpeningAndInDocumentsForSaving) {
  open(fpImportStatement, {".ofx"});
  EXPECT_EQ(request().folder, home + "/");
  EXPECT_TRUE(chooserOpen());
  EXPECT_EQ(request().listedFolder, request().folder);
  request().folder.clear();
  open(fpExportCalendar, {".ics"});
  EXPECT_EQ(request().folder, home + "/Documents");

  // The folder of the last request, then lastDir, then the defaults.
  fs::create_directories(t.file("a"));
  fs::create_directories(t.file("b"));
  EXPECT_EQ(startingFolder(t.file("a"), t.file("b"), false), t.file("a"));
  EXPECT_EQ(startingFolder(t.file("gone"), t.file("b"), false), t.file("b"));
  EXPECT_EQ(startingFolder(t.file("gone"), t.file("gone2"), false), home + "/");
  EXPECT_EQ(startingFolder("", t.file("gone2"), true), home + "/Documents");
  EXPECT_EQ(startingFolder("", "", true), home + "/Documents");
}

TEST_F(Chooser, ListsTheFolderShowsTheFilterAndWalksIntoAndUp) {
  const std::string dir = t.file("statements");
  fs::create_directories(dir + "/Zeta/inner");
  fs::create_directories(dir + "/.cache");
  for (const char* n : {"b.OFX", "a.ofx", "notes.txt", "Zeta/c.qfx"}) writeText(dir + "/" + n, "x");
  open(fpImportStatement, {".ofx", ".qfx"}, dir);
  EXPECT_EQ(names(request().entries), (std::vector<std::string>{"Zeta/", "a.ofx", "b.OFX"}));
  EXPECT_EQ(testing::glyphsIn(app(), f->ui().theme.textSecondary, content()).count,
            int(std::string("Files: OFX, QFX").size()) - 2);  // spaces draw no glyph

  // A click selects a row; on a file it fills the name field.
  clickIn(row(2));
  EXPECT_EQ(request().selectedRow, 2);
  EXPECT_EQ(request().fileName, "b.OFX");
  // A double click on a folder enters it and clears the selection; the
  // release does not select the new listing's row under the pointer.
  doubleClickIn(row(0));
  EXPECT_EQ(request().folder, dir + "/Zeta");
  EXPECT_EQ(request().selectedRow, -1);
  f->frame();
  EXPECT_EQ(names(request().entries), (std::vector<std::string>{"inner/", "c.qfx"}));
  EXPECT_EQ(request().selectedRow, -1);
  // Up twice, then at the top of the file system Up stays.
  clickIn(upButton());
  EXPECT_EQ(request().folder, dir);
  request().folder = "/";
  f->frame();
  clickIn(upButton());
  EXPECT_EQ(request().folder, "/");
  EXPECT_TRUE(delivered.empty());
}

TEST_F(Chooser, TypedFolderMovesOnlyOnEnterAndOnlyToAFolder) {
  const std::string dir = t.file("start");
  fs::create_directories(dir);
  fs::create_directories(t.file("other"));
  writeText(t.file("other/x.ofx"), "x");
  open(fpImportStatement, {".ofx"}, dir);

  // Typing lists nothing; leaving the field keeps the folder.
  typeInto(folderField(), t.file("other"));
  EXPECT_EQ(request().folder, dir);
  clickIn(row(3));  // elsewhere: the field loses the focus with its changed text
  f->frame();
  EXPECT_EQ(request().folder, dir);
  EXPECT_TRUE(request().entries.empty());

  // A folder that is not there is ignored.
  typeInto(folderField(), t.file("nothing-here"));
  f->keyFrame(platform::keyEnter);
  EXPECT_EQ(request().folder, dir);

  // Enter on a folder moves there and lists it in the next frame.
  typeInto(folderField(), t.file("other"));
  f->keyFrame(platform::keyEnter);
  EXPECT_EQ(request().folder, t.file("other"));
  f->frame();
  EXPECT_EQ(names(request().entries), std::vector<std::string>{"x.ofx"});
}

// The Part's three ways to choose on "plan", "plan.txt" and "plan".
TEST_F(Chooser, TheButtonAddsTheExtensionEnterAndDoubleClickTakeTheName) {
  const std::string dir = t.file("out");
  fs::create_directories(dir);
  writeText(dir + "/old.txt", "old");
  struct Case {
    std::string typed;
    bool button;
    std::string path;
  };
  const Case cases[] = {{"plan", true, dir + "/plan.ics"},
                        {"plan.txt", true, dir + "/plan.txt"},
                        {"plan", false, dir + "/plan"},
                        {t.file("abs.ics"), false, t.file("abs.ics")}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.typed + (k.button ? " button" : " enter"));
    delivered.clear();
    open(fpExportCalendar, {".ics"}, dir);
    typeInto(nameField(), k.typed);
    if (k.button) clickIn(okButton());
    else f->keyFrame(platform::keyEnter);
    EXPECT_EQ(delivered, std::vector<std::string>{"ics " + k.path});
    EXPECT_FALSE(chooserOpen());
    EXPECT_EQ(request().fileName, k.typed);
  }
  // An open request: a double click on a file chooses it as it is.
  delivered.clear();
  writeText(dir + "/s.ofx", "x");
  open(fpImportStatement, {".ofx"}, dir);
  doubleClickIn(row(0));
  EXPECT_EQ(delivered, std::vector<std::string>{"import " + dir + "/s.ofx"});
}

TEST_F(Chooser, EmptyNameCancelCloseAndEscapeDeliverNothing) {
  const std::string dir = t.file("d");
  fs::create_directories(dir);
  open(fpExportOfx, {".ofx"}, dir);
  clickIn(okButton());
  EXPECT_TRUE(chooserOpen());
  open(fpImportStatement, {".ofx"}, dir);
  clickIn(okButton());
  EXPECT_TRUE(chooserOpen());

  clickIn(cancelButton());
  EXPECT_FALSE(chooserOpen());
  open(fpExportOfx, {".ofx"}, dir, "named");
  const Rect w = app().fileChooserWindow->rect;
  f->click(w.x + w.w - 18, w.y + 16);
  EXPECT_FALSE(chooserOpen());
  open(fpExportOfx, {".ofx"}, dir, "named");
  f->keyFrame(platform::keyEscape);
  f->frame();
  EXPECT_FALSE(chooserOpen());
  f->frames(2);
  EXPECT_TRUE(delivered.empty());
  EXPECT_TRUE(request().chosenPath.empty());
}

// A save onto an existing file asks first, whichever way the name came.
TEST_F(Chooser, SavingOverAFileAsksAndOnlyReplaceWrites) {
  const std::string dir = t.file("cal");
  fs::create_directories(dir);
  const std::string target = dir + "/plan.ics";
  writeText(target, "OLD");
  enum How { button, enter, doubleClick };
  for (How how : {button, enter, doubleClick}) {
    SCOPED_TRACE(int(how));
    delivered.clear();
    writeText(target, "OLD");
    open(fpExportCalendar, {".ics"}, dir);
    auto ask = [&](int step) {
      SCOPED_TRACE(step);
      f->frame();  // what the closed question covered takes input again
      if (how == doubleClick) {
        doubleClickIn(row(0));
      } else {
        typeInto(nameField(), how == button ? "plan" : "plan.ics");
        if (how == button) clickIn(okButton());
        else f->keyFrame(platform::keyEnter);
      }
      f->frame();  // the question is measured, then shows
      EXPECT_TRUE(questionOpen());
      EXPECT_TRUE(chooserOpen());
      EXPECT_EQ(request().replacePath, target);
    };
    // Refused three ways: back in the chooser, the name as typed, nothing written.
    ask(1);
    const Rect no = questionButton(false);
    ASSERT_GT(no.w, 0);
    clickIn(no);
    ask(2);
    const Rect q = app().fileReplaceWindow->rect;
    f->click(q.x + q.w - 18, q.y + 16);
    ask(3);
    f->keyFrame(platform::keyEscape);
    f->frame();
    EXPECT_FALSE(questionOpen());
    EXPECT_TRUE(chooserOpen());
    EXPECT_TRUE(request().replacePath.empty());
    if (how != doubleClick) {
      EXPECT_EQ(request().fileName, how == button ? "plan" : "plan.ics");
    }
    EXPECT_TRUE(delivered.empty());
    EXPECT_EQ(testing::readText(target), "OLD");
    // Accepted: delivered once, and only now written.
    ask(4);
    clickIn(questionButton(true));
    EXPECT_EQ(delivered, std::vector<std::string>{"ics " + target});
    EXPECT_EQ(testing::readText(target), "BEGIN:VCALENDAR");
    EXPECT_FALSE(chooserOpen());
    EXPECT_FALSE(questionOpen());
  }
  // Opening never asks.
  delivered.clear();
  writeText(dir + "/s.ofx", "x");
  open(fpImportStatement, {".ofx"}, dir);
  typeInto(nameField(), "s.ofx");
  f->keyFrame(platform::keyEnter);
  EXPECT_EQ(delivered, std::vector<std::string>{"import " + dir + "/s.ofx"});
}

std::string jqLastDir(const std::string& dataFolder) {
  const std::string command = "/usr/bin/jq -r .lastDir '" + dataFolder + "/settings.json'";
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[4096];
    while (std::size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    EXPECT_EQ(pclose(p), 0);
  }
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

TEST_F(Chooser, TheFolderOfAChoiceIsRememberedAcrossARestart) {
  const std::string dir = t.file("exports");
  fs::create_directories(dir);
  open(fpExportOfx, {".ofx"}, dir);
  typeInto(nameField(), "march");
  clickIn(okButton());
  ASSERT_EQ(delivered, std::vector<std::string>{"ofx " + dir + "/march.ofx"});
  EXPECT_EQ(jqLastDir(app().dataFolder), dir);

  // The next request, in this run and in the next one, starts there.
  open(fpImportStatement, {".ofx"});
  EXPECT_EQ(request().folder, dir);
  AppContextPtr next = testing::headlessContext(app().dataFolder);
  chooseFile(*next, fpImportStatement, {".ofx"}, "", "");
  EXPECT_EQ(next->fileRequest.folder, dir);
  // Deleted: back to the defaults.
  fs::remove_all(dir);
  AppContextPtr later = testing::headlessContext(app().dataFolder);
  chooseFile(*later, fpExportOfx, {".ofx"}, "", "");
  EXPECT_EQ(later->fileRequest.folder, home + "/Documents");
}

TEST_F(Chooser, AFolderWhoseNameIsNotTextIsUsedButNotStored) {
  const std::string bad = t.file("caf\xE9");
  fs::create_directories(bad);
  writeText(bad + "/r\xE9sum\xE9.ofx", "x");
  open(fpImportStatement, {".ofx"}, t.path);
  doubleClickIn(row(0));  // caf\xE9, config, home
  ASSERT_EQ(request().folder, bad);
  f->frame();
  doubleClickIn(row(0));
  EXPECT_EQ(delivered, std::vector<std::string>{"import " + bad + "/r\xE9sum\xE9.ofx"});
  EXPECT_EQ(request().folder, bad);                     // this run goes on there
  EXPECT_EQ(loadSettings(app().dataFolder).lastDir, "");  // the settings could not name it
}

TEST_F(Chooser, ADroppedStatementEndsTheRequestAndItsQuestion) {
  const std::string dir = t.file("cal");
  fs::create_directories(dir);
  writeText(dir + "/plan.ics", "OLD");
  open(fpExportCalendar, {".ics"}, dir);
  typeInto(nameField(), "plan");
  clickIn(okButton());
  f->frame();
  ASSERT_TRUE(questionOpen());
  platform::InputEvent drop;
  drop.kind = platform::evFileDrop;
  drop.text = t.file("bank.QFX");
  f->send(drop);
  f->frames(3);
  EXPECT_EQ(delivered, std::vector<std::string>{"import " + drop.text});
  EXPECT_FALSE(chooserOpen());
  EXPECT_FALSE(questionOpen());
  EXPECT_TRUE(request().replacePath.empty());
  EXPECT_EQ(testing::readText(dir + "/plan.ics"), "OLD");
}

// Only the rows that show are drawn, and the list still reaches its end.
TEST_F(Chooser, AFolderOfManyFilesScrollsToItsLastRow) {
  const std::string dir = t.file("many");
  fs::create_directories(dir);
  constexpr int n = 3000;
  for (int i = 0; i < n; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "f%05d.ofx", i);
    writeText(dir + "/" + name, "");
  }
  open(fpImportStatement, {".ofx"}, dir);
  ASSERT_EQ(request().entries.size(), std::size_t(n));
  const Rect list{content().x, row(0).y, content().w, content().h - 40 - 88};
  const int visibleRows = int(std::ceil(list.h / 30)) + 1;
  const auto icons = testing::iconsIn(app(), f->ui().theme.textMuted);
  EXPECT_GT(int(icons.size()), 5);
  EXPECT_LE(int(icons.size()), visibleRows);
  // The wheel to the end: the last row is the one above the list's bottom.
  f->move(list.x + 50, list.y + 50);
  for (int i = 0; i < 40; ++i) {
    platform::InputEvent wheel = testing::pointerEvent(platform::evWheel, list.x + 50, list.y + 50);
    wheel.wheelY = -100;
    f->send(wheel);
    f->frame();
  }
  f->frame();
  const double lastTop = list.y + list.h - 30;
  f->click(list.x + 50, lastTop + 15);
  EXPECT_EQ(request().selectedRow, n - 1);
  EXPECT_EQ(request().fileName, "f02999.ofx");
}

}  // namespace
}  // namespace qm::app
