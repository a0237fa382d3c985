/*
 * Checks the window code that needs no display, together with the desktop helpers around it.
 * Events are built by hand and passed to the modal filter or applied to a bare Window, whose
 * fields are then read back. The desktop tests start real programs and steer the code through
 * HOME, PATH and XDG_CONFIG_HOME, which belong to the whole process, so each such test saves the
 * old value and puts it back at its end. Folders and marker files live in the test's temporary
 * directory, often with the process id in their names so that parallel runs stay apart.
 */
#include "platform/window.h"

#include <gtest/gtest.h>

#include "platform/support/event_print.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <fstream>
#include <thread>
#include <cstdio>
#include <cstdlib>

#include "platform/cursor_images.h"

namespace qm::platform {

namespace {

// Only kind and position are set; size, scale, key and the other fields keep their defaults, so a
// test that needs them fills them in afterwards.
InputEvent event(EventKind kind, double x = 0, double y = 0) {
  InputEvent e;
  e.kind = kind;
  e.x = x;
  e.y = y;
  return e;
}

TEST(ModalFilter, KeepsWindowEventsAndDropsInput) {
  // Feeds one event of each kind numbered 1 to 21 except 19, so a kind that changes sides in the
  // filter shows up in the list below.
  EventList all;
  for (int k = 1; k <= 21; ++k) {
    if (k == 19) continue;
    all.push_back(event(EventKind(k)));
  }
  ModalFilter f = filterForModalChild(all);
  std::vector<EventKind> kept;
  for (const auto& e : f.kept) kept.push_back(e.kind);
  // The comparison includes the order: kept events come out in the order they went in.
  EXPECT_EQ(kept, (std::vector<EventKind>{evResize, evFocusGained, evFocusLost, evMouseLeave,
                                          evDpiChanged, evFileOpen, evFilePicked, evSuspend}));
  EXPECT_TRUE(f.raiseChild);

  // Motion alone does not bring the child forward.
  ModalFilter motion = filterForModalChild({event(evMouseMove), event(evWheel), event(evKeyUp)});
  EXPECT_TRUE(motion.kept.empty());
  EXPECT_FALSE(motion.raiseChild);
  // One such event by itself is enough to bring the child forward, and that includes a close
  // request for the blocked window.
  for (EventKind k : {evClose, evMouseDown, evDoubleClick, evKeyDown}) {
    EXPECT_TRUE(filterForModalChild({event(k)}).raiseChild) << eventKindName(k);
  }
}

TEST(WindowBookkeeping, EventsUpdateSizePointerFocusScaleAndClose) {
  Window w;
  w.width = 800;
  w.height = 600;
  InputEvent resize = event(evResize);
  resize.width = 1024;
  resize.height = 700;
  InputEvent dpi = event(evDpiChanged);
  dpi.scale = 1.25;
  // The whole list is applied in one call, and the fields afterwards hold the outcome of all five
  // events.
  applyEvents(w, {event(evMouseMove, 3, 4), event(evDoubleClick, 90, 90), resize, event(evFocusLost),
                  dpi});
  EXPECT_EQ(w.width, 1024);
  EXPECT_EQ(w.height, 700);
  EXPECT_EQ(w.pointerX, 3);  // a double click does not move the stored pointer
  EXPECT_EQ(w.pointerY, 4);
  EXPECT_EQ(w.focused, 0);
  EXPECT_EQ(w.scale, 1.25);
  EXPECT_EQ(w.closeRequested, 0);
  // The kind's own number serves as x, so it differs for each kind; an event that failed to move
  // the pointer would leave the previous kind's number behind.
  for (EventKind k : {evMouseDown, evMouseUp, evWheel, evScroll, evRotate}) {
    applyEvents(w, {event(k, double(k), 1)});
    EXPECT_EQ(w.pointerX, double(k)) << eventKindName(k);
  }
  applyEvents(w, {event(evFocusGained), event(evClose)});
  EXPECT_EQ(w.focused, 1);
  EXPECT_EQ(w.closeRequested, 1);
  // This resize keeps its default width and height, and the window then counts as minimised.
  applyEvents(w, {event(evResize)});
  EXPECT_TRUE(isMinimized(w));
}

TEST(WindowBookkeeping, MinimisedBelowTwoPixels) {
  struct Case {
    std::int64_t w, h;
    bool minimized;
  };
  // One side below 2 is enough: 1x600 is minimised although its height is ordinary, while 2x2 is
  // not.
  for (Case c : {Case{0, 0, true}, Case{1, 600, true}, Case{800, 1, true}, Case{2, 2, false},
                 Case{800, 600, false}}) {
    Window w;
    w.width = c.w;
    w.height = c.h;
    EXPECT_EQ(isMinimized(w), c.minimized) << c.w << "x" << c.h;
  }
}

TEST(WindowBookkeeping, CursorTextInputAndBackground) {
  // This Window was never opened through newWindow, so the calls below have to work from the
  // stored state alone.
  Window w;
  EXPECT_EQ(w.cursor, curArrow);
  EXPECT_EQ(w.focused, 1);
  setCursor(w, curHand);
  EXPECT_EQ(w.cursor, curHand);
  setTextInput(w, false);
  // Switching off leaves the count alone and switching on adds one, so the pair gives 1; the
  // restart then returns 2.
  setTextInput(w, true);
  EXPECT_EQ(w.textInputCount, 1);
  EXPECT_EQ(restartTextInput(w), 2);
  // The result tells whether the colour was already set: false for the first call, true for the
  // repeat.
  EXPECT_FALSE(setBackgroundColor(w, 0.1, 0.2, 0.3));
  EXPECT_TRUE(setBackgroundColor(w, 0.1, 0.2, 0.3));
  // The blue value is the very next double above 0.3, so the comparison must be exact, without a
  // tolerance.
  EXPECT_FALSE(setBackgroundColor(w, 0.1, 0.2, 0.30000000000000004));
  EXPECT_FALSE(hasNativeFileDialog(w));
  EXPECT_FALSE(usesAsyncFilePicker(w));
  // Without a native dialog the answer is an empty path, the same for a save dialog with filters
  // and a suggested name.
  EXPECT_EQ(showFileDialog(w, true, "Save", {{"Statements", "*.ofx;*.qfx"}}, "ofx", "a", ""), "");
}

TEST(WindowSize, PointsTimesScaleTruncatedWithAFloor) {
  struct Case {
    std::int64_t w, h;
    double scale;
    std::int64_t wantW, wantH;
  };
  // 1281 x 1.1 is 1409.1 and becomes 1409. The floor of 640x480 applies to each side separately
  // and after scaling: 320x900 at 2.0 gives 640x1800. A scale of zero or below counts as 1.
  const Case cases[] = {
      {1280, 820, 1.0, 1280, 820},  {1280, 820, 1.5, 1920, 1230},
      {1281, 820, 1.1, 1409, 902},  {320, 200, 1.0, 640, 480},
      {320, 900, 2.0, 640, 1800},   {1280, 820, 0.0, 1280, 820},
      {1280, 820, -1, 1280, 820},
  };
  for (const Case& c : cases) {
    PixelSize s = windowPixelSize(c.w, c.h, c.scale);
    EXPECT_EQ(s.width, c.wantW) << c.w << " at " << c.scale;
    EXPECT_EQ(s.height, c.wantH) << c.h << " at " << c.scale;
  }
  // Sizes must be positive and fit 32 signed bits, before and after scaling: 2^31 is one too large
  // by itself, while 2000000000 fits but doubles to 4000000000.
  EXPECT_THROW(windowPixelSize(0, 100, 1), base::RangeError);
  EXPECT_THROW(windowPixelSize(100, -5, 1), base::RangeError);
  EXPECT_THROW(windowPixelSize(std::int64_t(1) << 31, 100, 1), base::RangeError);
  EXPECT_THROW(windowPixelSize(2000000000, 100, 2), base::RangeError);
}

TEST(Desktop, OnlyWebAndMailAddressesOpen) {
  struct Case {
    const char* address;
    bool ok;
  };
  // The scheme is matched without regard to case and something must follow it. Spaces, control
  // characters, DEL and bytes that are not valid UTF-8 are refused anywhere, whereas the valid
  // two-byte letter in the fourth case passes.
  const Case cases[] = {
      {"https://example.com/help?a=1#b", true},
      {"HTTP://EXAMPLE.COM", true},
      {"mailto:someone@example.com", true},
      {"https://ex\xc3\xa4mple.com/", true},
      {"", false},
      {"https://", false},
      {"mailto:", false},
      {"file:///etc/passwd", false},
      {"/usr/bin/xterm", false},
      {"javascript:alert(1)", false},
      {"ftp://example.com", false},
      {"--help", false},
      {"httpx://example.com", false},
      {"https://example.com/a b", false},
      {"https://example.com/\n--x", false},
      {"https://example.com/\x7f", false},
      {"https://example.com/\xff", false},
      {" https://example.com", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isOpenableUrl(c.address), c.ok) << c.address;
    // Refused addresses must also make openUrl throw. The accepted ones are only classified,
    // because opening them would start a program on the desktop.
    if (!c.ok) {
      EXPECT_THROW(openUrl(c.address), base::ValueError) << c.address;
    }
  }
}

TEST(Desktop, StartsProgramsWithoutAShellAndReportsFailure) {
  EXPECT_NO_THROW(startDetached({"/bin/true"}));
  // Shell syntax in an argument stays one plain argument.
  std::string marker = ::testing::TempDir() + "qm-shell-marker";
  std::remove(marker.c_str());
  // If a shell expanded this argument, touch would create the marker file that the end of the test
  // looks for.
  EXPECT_NO_THROW(startDetached({"/bin/echo", "$(touch " + marker + ")"}));
  EXPECT_NO_THROW(startDetached({"/bin/sh", "-c", "exit 0"}));
  try {
    // A failed start reaches the caller as an exception whose text names the program, even though
    // the child is detached.
    startDetached({"/nonexistent/qm-no-such-program"});
    FAIL() << "no error for a program that does not exist";
  } catch (const OsError& e) {
    EXPECT_NE(std::string(e.what()).find("/nonexistent/qm-no-such-program"), std::string::npos);
  }
  EXPECT_THROW(startDetached({}), OsError);
  // The programs run on their own, so a wrongly started shell gets 200 ms to create the marker
  // before its absence counts.
  usleep(200000);
  EXPECT_NE(access(marker.c_str(), F_OK), 0) << "an argument went through a shell";
}

TEST(Desktop, StartsAProgramInTheFolderAsked) {
  const std::string folder = ::testing::TempDir() + "qm-start-folder-" + std::to_string(::getpid());
  ::mkdir(folder.c_str(), 0700);
  EXPECT_NO_THROW(startDetached({"/bin/sh", "-c", "pwd > where.txt"}, folder));
  std::string where;
  // startDetached does not wait for the program to end, so the file is polled for up to 100 x 50
  // ms, or 5 seconds. A missing or still empty file leaves the string empty and the loop goes on.
  for (int i = 0; i < 100 && where.empty(); ++i) {
    usleep(50000);
    std::ifstream in(folder + "/where.txt");
    std::getline(in, where);
  }
  char real[PATH_MAX];
  // The shell reports its folder as a clean path, so links and doubled slashes in the temporary
  // path have to be resolved before comparing.
  ASSERT_NE(::realpath(folder.c_str(), real), nullptr);
  EXPECT_EQ(where, real);
  std::remove((folder + "/where.txt").c_str());
  ::rmdir(folder.c_str());
  // A folder that cannot be entered is an error even though the program itself exists.
  EXPECT_THROW(startDetached({"/bin/true"}, folder + "/missing"), OsError);
}

TEST(Desktop, RunsAProgramToItsEndAndTellsSuccess) {
  EXPECT_TRUE(runsSuccessfully({"/bin/true"}, 5000));
  EXPECT_FALSE(runsSuccessfully({"/bin/false"}, 5000));
  // A program that cannot be started is a plain false here, unlike startDetached, which throws.
  EXPECT_FALSE(runsSuccessfully({"/nonexistent/qm-no-such-program"}, 5000));
  // Output past any buffer is read and dropped, not a reason to fail.
  EXPECT_TRUE(runsSuccessfully({"/bin/sh", "-c", "head -c 100000 /dev/zero"}, 5000));
  // The limit is in milliseconds: a program still running after 200 counts as failed.
  EXPECT_FALSE(runsSuccessfully({"/bin/sleep", "5"}, 200));
}

TEST(Desktop, TheRunningProgramsFile) {
  const std::string self = runningProgramPath();
  ASSERT_FALSE(self.empty());
  EXPECT_EQ(self.front(), '/');
  // Ties the test to the name of its own executable; renaming that build target means changing
  // this text too.
  EXPECT_NE(self.find("qm_platform_tests"), std::string::npos) << self;
  EXPECT_TRUE(canWriteInFolder(::testing::TempDir()));
  EXPECT_FALSE(canWriteInFolder(""));
  EXPECT_FALSE(canWriteInFolder("/nonexistent/qm-folder"));
  if (::geteuid() != 0) {  // the superuser may write anywhere
    // Mode 0500 lets the owner list and enter the folder but not write in it.
    const std::string folder = ::testing::TempDir() + "qm-read-only-" + std::to_string(::getpid());
    ::mkdir(folder.c_str(), 0500);
    EXPECT_FALSE(canWriteInFolder(folder));
    ::rmdir(folder.c_str());
  }
}

TEST(Desktop, HomeIsAnAbsoluteFolderNeverTheRootByAccident) {
  struct Case {
    const char* home;
    const char* passwd;
    std::optional<std::string> want;
  };
  // An absolute home wins, otherwise an absolute passwd folder is taken, otherwise there is no
  // answer. The result ends in exactly one slash, so "/home/ann//" becomes "/home/ann/". Two empty
  // strings must give no answer, since adding the slash to them would name the root.
  const Case cases[] = {
      {"/home/ann", "/home/other", "/home/ann/"},
      {"/home/ann/", nullptr, "/home/ann/"},
      {"/home/ann//", nullptr, "/home/ann/"},
      {"", "/home/pw", "/home/pw/"},
      {nullptr, "/home/pw", "/home/pw/"},
      {"relative/dir", "/home/pw", "/home/pw/"},
      {"~", "/var/lib/svc", "/var/lib/svc/"},
      {"/", nullptr, "/"},
      {"", "", std::nullopt},
      {nullptr, nullptr, std::nullopt},
      {"relative", "also/relative", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(chooseHomeDir(c.home, c.passwd), c.want)
        << (c.home ? c.home : "(none)") << " / " << (c.passwd ? c.passwd : "(none)");
  }

  const char* saved = std::getenv("HOME");
  // Copied because the pointer from getenv may stop being valid once setenv changes the variable.
  std::string savedHome = saved ? saved : "";
  setenv("HOME", "/tmp/qm-home-test", 1);
  EXPECT_EQ(homeDir(), "/tmp/qm-home-test/");
  // An empty HOME counts as none, so the answer has to come from the user's passwd entry.
  setenv("HOME", "", 1);
  passwd* pw = getpwuid(getuid());
  ASSERT_NE(pw, nullptr);
  EXPECT_EQ(homeDir(), *chooseHomeDir(nullptr, pw->pw_dir));
  // A variable that was not set before is removed again, because an empty HOME is not the same as
  // a missing one.
  if (saved) {
    setenv("HOME", savedHome.c_str(), 1);
  } else {
    unsetenv("HOME");
  }
}

TEST(Desktop, ColorSchemeAnswer) {
  // The answer arrives in the quotes the tool prints, with or without the line end. Anything else,
  // including an error message, means not dark.
  EXPECT_TRUE(colorSchemeIsDark("'prefer-dark'\n"));
  EXPECT_TRUE(colorSchemeIsDark("'prefer-dark'"));
  EXPECT_FALSE(colorSchemeIsDark("'default'\n"));
  EXPECT_FALSE(colorSchemeIsDark("'prefer-light'\n"));
  EXPECT_FALSE(colorSchemeIsDark(""));
  EXPECT_FALSE(colorSchemeIsDark("No such key “color-scheme”\n"));
}

// The desktop's answer comes from a program; a fake one on PATH stands in.
TEST(Desktop, DarkModeFollowsTheDesktopSettingAndToleratesItsAbsence) {
  std::string dir = ::testing::TempDir() + "qm-fake-gsettings-" + std::to_string(getpid());
  ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
  std::string tool = dir + "/gsettings";
  auto writeTool = [&](const std::string& body) {
    FILE* f = std::fopen(tool.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(("#!/bin/sh\n" + body + "\n").c_str(), f);
    std::fclose(f);
    chmod(tool.c_str(), 0700);
  };
  const char* saved = std::getenv("PATH");
  std::string savedPath = saved ? saved : "";
  // The folder replaces PATH instead of being put in front of it, so the desktop's real tool
  // cannot be found. The scripts therefore use shell built-ins or full paths such as /bin/sleep.
  setenv("PATH", dir.c_str(), 1);

  struct Case {
    const char* script;
    bool dark;
  };
  // The first script answers only when its third argument is the key color-scheme, which also
  // checks how the tool is called.
  const Case cases[] = {
      {"[ \"$3\" = color-scheme ] && echo \"'prefer-dark'\"", true},
      {"echo \"'default'\"", false},
      {"echo \"'prefer-dark'\"; exit 1", false},  // a failing tool says nothing
      {"exec /bin/sleep 5", false},                 // nor does one that hangs
  };
  for (const Case& c : cases) {
    writeTool(c.script);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(systemUsesDarkMode(), c.dark) << c.script;
    // Three seconds is less than the 5 the hanging script sleeps, so passing means that the wait
    // was cut short.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3)) << c.script;
  }
  std::remove(tool.c_str());
  EXPECT_FALSE(systemUsesDarkMode());  // no such program at all
  setenv("PATH", savedPath.c_str(), 1);
  rmdir(dir.c_str());
}

// Writes the user's settings database under `configHome` as dconf does: a
// new file renamed over it.
void writeDconfDatabase(const std::string& configHome, const char* text) {
  // The dconf folder must exist already; this function does not create it.
  const std::string target = configHome + "/dconf/user";
  FILE* f = std::fopen((target + ".new").c_str(), "w");
  // A failed ASSERT leaves only this function, with the failure recorded; the calling test carries
  // on.
  ASSERT_NE(f, nullptr);
  std::fputs(text, f);
  std::fclose(f);
  ASSERT_EQ(std::rename((target + ".new").c_str(), target.c_str()), 0);
}

// The frame reads the last answer; the asking happens on a thread of its own,
// so a desktop tool that hangs never holds a frame up.
TEST(Desktop, TheThemeIsAskedOffTheFrameAndFollowed) {
  std::string dir = ::testing::TempDir() + "qm-slow-gsettings-" + std::to_string(getpid());
  ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
  const std::string tool = dir + "/gsettings";
  auto writeTool = [&](const std::string& body) {
    // The tool may be started from another thread at any moment, so the script is finished under a
    // second name and renamed into place. A half-written one can then never be run.
    const std::string tmp = tool + ".new";
    FILE* f = std::fopen(tmp.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(("#!/bin/sh\n" + body + "\n").c_str(), f);
    std::fclose(f);
    chmod(tmp.c_str(), 0700);
    std::rename(tmp.c_str(), tool.c_str());
  };
  // The tool is asked again once the user's settings database was written.
  ASSERT_EQ(mkdir((dir + "/dconf").c_str(), 0700), 0);
  auto settingWritten = [&](const char* text) { writeDconfDatabase(dir, text); };
  const char* saved = std::getenv("PATH");
  const std::string savedPath = saved ? saved : "";
  const char* savedConfig = std::getenv("XDG_CONFIG_HOME");
  const std::string savedConfigHome = savedConfig ? savedConfig : "";
  setenv("PATH", dir.c_str(), 1);
  // Both variables must point at the test's folder before the first question, so that neither the
  // real tool nor the user's real settings are consulted.
  setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
  writeTool("echo \"'default'\"");
  settingWritten("default");
  Window w;
  EXPECT_FALSE(prefersDarkMode(w));  // the first call asks at once
  // Now the tool hangs past its time-out on every question: no read waits.
  // It is not asked while the settings stay as they were, and is once they
  // were written.
  const std::string asks = dir + "/asks";
  // The script leaves its trace before it hangs, so the file's existence shows that the tool was
  // asked even though no answer ever came.
  writeTool("echo asked >> '" + asks + "'; exec /bin/sleep 5");
  auto readsNeverWait = [&](std::chrono::milliseconds span) {
    const auto until = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < until) {
      const auto start = std::chrono::steady_clock::now();
      // The last good answer was light, and a question that times out must not change it.
      EXPECT_FALSE(prefersDarkMode(w));
      // A read that asked the hanging tool itself would wait out its whole
      // one-second time-out; half of it leaves room for a loaded machine.
      EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
      std::this_thread::sleep_for(std::chrono::milliseconds(15));
    }
  };
  readsNeverWait(std::chrono::milliseconds(2500));
  EXPECT_NE(access(asks.c_str(), F_OK), 0) << "asked again with the settings unchanged";
  // Writing the database is what makes the next question due; the tool still hangs, so reads must
  // stay quick while it is being asked.
  settingWritten("hanging");
  readsNeverWait(std::chrono::milliseconds(3500));
  EXPECT_EQ(access(asks.c_str(), F_OK), 0) << "not asked after the settings were written";
  std::remove(asks.c_str());
  // A change of the desktop's setting arrives within a few seconds.
  writeTool("echo \"'prefer-dark'\"");
  settingWritten("prefer-dark");
  // The new answer is fetched in the background, so reads are repeated until it shows, for at most
  // 8 seconds.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(8);
  bool dark = false;
  while (!dark && std::chrono::steady_clock::now() < deadline) {
    dark = prefersDarkMode(w);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(dark);
  setenv("PATH", savedPath.c_str(), 1);
  if (savedConfig) setenv("XDG_CONFIG_HOME", savedConfigHome.c_str(), 1);
  else unsetenv("XDG_CONFIG_HOME");
  // Files go before their folders, because rmdir removes only empty ones.
  std::remove((dir + "/dconf/user").c_str());
  rmdir((dir + "/dconf").c_str());
  std::remove(tool.c_str());
  rmdir(dir.c_str());
}

// These stand in for the desktop: the query below counts its calls and returns whatever
// gDesktopDark holds, so a test can tell a remembered answer from a fresh one.
int gDarkModeAsks = 0;
bool gDesktopDark = false;
bool countingDarkModeQuery() {
  ++gDarkModeAsks;
  return gDesktopDark;
}

// The desktop is asked again when its settings were written or a minute has
// passed, not every two seconds.
TEST(Desktop, DarkModeIsAskedAgainOnlyAfterTheSettingsChanged) {
  using namespace std::chrono_literals;
  // Times are passed in as offsets from t0, so a minute goes by without any waiting.
  const auto t0 = std::chrono::steady_clock::now();
  DarkModeAnswer last;
  gDarkModeAsks = 0;
  gDesktopDark = true;
  EXPECT_TRUE(rememberedDarkMode(last, "a", t0, countingDarkModeQuery));
  gDesktopDark = false;
  // The desktop has turned light by now, yet at 2 and at 59 seconds the remembered dark answer is
  // returned and the count stays at 1.
  EXPECT_TRUE(rememberedDarkMode(last, "a", t0 + 2s, countingDarkModeQuery));
  EXPECT_TRUE(rememberedDarkMode(last, "a", t0 + 59s, countingDarkModeQuery));
  EXPECT_EQ(gDarkModeAsks, 1);
  EXPECT_FALSE(rememberedDarkMode(last, "b", t0 + 61s, countingDarkModeQuery));  // written
  EXPECT_EQ(gDarkModeAsks, 2);
  gDesktopDark = true;
  // The stamp is still "b", so only the time since the last question, asked at t0 + 61s, makes
  // this one due. A span of exactly kDarkModeReask is already enough.
  EXPECT_TRUE(rememberedDarkMode(last, "b", t0 + 61s + kDarkModeReask, countingDarkModeQuery));  // a minute on
  EXPECT_EQ(gDarkModeAsks, 3);
}

// The stamp follows the user's database as dconf writes it: a new file
// renamed over it, possibly of the same size within the same second.
TEST(Desktop, TheSettingsStampChangesWhenTheDatabaseIsWritten) {
  const std::string dir = ::testing::TempDir() + "qm-dconf-" + std::to_string(getpid());
  ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
  const char* saved = std::getenv("XDG_CONFIG_HOME");
  const std::string savedConfig = saved ? saved : "";
  setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
  // With no database there is still a stamp, and it has to be the same each time, or the settings
  // would seem to change on every look.
  const std::string missing = dconfStamp();
  EXPECT_EQ(dconfStamp(), missing);
  ASSERT_EQ(mkdir((dir + "/dconf").c_str(), 0700), 0);
  auto write = [&](const char* text) { writeDconfDatabase(dir, text); };
  write("first");
  const std::string first = dconfStamp();
  EXPECT_NE(first, missing);
  EXPECT_EQ(dconfStamp(), first);
  // Both texts are five bytes long, so the file size cannot tell the two writes apart.
  write("other");
  EXPECT_NE(dconfStamp(), first);
  std::remove((dir + "/dconf/user").c_str());
  rmdir((dir + "/dconf").c_str());
  rmdir(dir.c_str());
  if (saved) setenv("XDG_CONFIG_HOME", savedConfig.c_str(), 1);
  else unsetenv("XDG_CONFIG_HOME");
}

TEST(CursorPictures, DrawnKindsAreOutlinedAndPointAtTheirCentre) {
  // An empty picture means that this kind is not drawn here.
  for (CursorKind k : {curArrow, curIBeam, curCrosshair, curHand, curSizeWE, curSizeNS, curNone}) {
    EXPECT_TRUE(drawCursorImage(k).empty()) << cursorKindName(k);
  }
  for (CursorKind k : {curSizeAll, curSizeNWSE, curSizeNESW, curWait}) {
    CursorImage img = drawCursorImage(k);
    ASSERT_EQ(img.rgba.size(), std::size_t(img.width * img.height * 4)) << cursorKindName(k);
    auto px = [&](int x, int y) { return &img.rgba[(y * img.width + x) * 4]; };
    // The hot spot, the pixel that does the pointing, must lie on an opaque black part of the
    // drawing.
    const std::uint8_t* hot = px(img.hotX, img.hotY);
    EXPECT_EQ(hot[3], 255) << cursorKindName(k);
    EXPECT_EQ(hot[0], 0) << cursorKindName(k);
    int black = 0, white = 0;
    for (int y = 0; y < img.height; ++y) {
      for (int x = 0; x < img.width; ++x) {
        const std::uint8_t* p = px(x, y);
        if (p[3] == 0) continue;
        (p[0] == 0 ? black : white)++;
        // Nothing opaque touches the border, so the outline is never cut.
        EXPECT_TRUE(x > 0 && y > 0 && x < img.width - 1 && y < img.height - 1)
            << cursorKindName(k) << " at " << x << "," << y;
        // Black never meets transparency: the white outline is closed.
        if (p[0] != 0) continue;
        // All eight neighbours count, the diagonal ones too, so the outline has no gaps at
        // corners.
        for (int oy = -1; oy <= 1; ++oy) {
          for (int ox = -1; ox <= 1; ++ox) {
            EXPECT_EQ(px(x + ox, y + oy)[3], 255) << cursorKindName(k) << " at " << x << "," << y;
          }
        }
      }
    }
    // The loops above would pass on a blank picture as well; these lower bounds make sure that
    // something was drawn in both colours.
    EXPECT_GT(black, 40) << cursorKindName(k);
    EXPECT_GT(white, 40) << cursorKindName(k);
  }
  // The two diagonals mirror each other.
  CursorImage a = drawCursorImage(curSizeNWSE), b = drawCursorImage(curSizeNESW);
  for (int y = 0; y < a.height; ++y) {
    for (int x = 0; x < a.width; ++x) {
      // Mirrors the column about the hot spot: with hotX at 12, column 9 pairs with 15. Columns
      // whose partner falls outside the picture are skipped, and only the alpha is compared, so
      // this is a test of shape.
      int mx = 2 * a.hotX - x;
      if (mx < 0 || mx >= a.width) continue;
      EXPECT_EQ(a.rgba[(y * a.width + x) * 4 + 3], b.rgba[(y * b.width + mx) * 4 + 3]);
    }
  }
}

}  // namespace
}  // namespace qm::platform
