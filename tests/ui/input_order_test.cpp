// Input that reaches the toolkit faster than frames are drawn: keys, text and
// clicks handed in all at once before one frame must end as they end when each
// event gets a frame of its own, and the frames that the held input needs are
// asked for.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "ui/buttons.h"
#include "ui/ids.h"
#include "ui/interaction.h"
#include "ui/support/ui_harness.h"
#include "ui/textedit.h"

namespace qm::ui {
namespace {

using namespace platform;
using testing::Harness;

// Two fields and a Save button; what happened is written to a log in order.
struct Form {
  std::string a = "Rent", b = "2150.00";
  std::vector<std::string> log;
  static constexpr Rect kA{100, 100, 300, 32}, kB{100, 150, 300, 32}, kSave{100, 220, 120, 32};
  void operator()(UiContext& ctx) {
    if (int r = textEdit(ctx, widgetId(ctx, "a"), a, kA, "", false, false, "", false, false, 0, false))
      log.push_back("a:" + std::to_string(r));
    if (int r = textEdit(ctx, widgetId(ctx, "b"), b, kB, "", false, false, "", false, false, 0, false))
      log.push_back("b:" + std::to_string(r));
    if (button(ctx, widgetId(ctx, "save"), "Save", kSave)) log.push_back("save:" + a + "|" + b);
  }
  // What a person sees at the end: the texts, the field being edited and its
  // buffer.
  std::string outcome(UiContext& ctx) {
    std::string out = a + "|" + b + "|focus:";
    for (const char* name : {"a", "b"}) {
      if (ctx.focus == widgetId(ctx, name)) out += std::string(name) + "=" + textEditState(ctx, ctx.focus)->buffer;
    }
    for (const std::string& line : log) out += "|" + line;
    return out;
  }
};

InputEvent keyEvent(EventKind kind, Key k, std::uint8_t mods = 0) {
  InputEvent e;
  e.kind = kind;
  e.key = k;
  e.mods = mods;
  return e;
}

void addKey(std::vector<InputEvent>& out, Key k, std::uint8_t mods = 0) {
  out.push_back(keyEvent(evKeyDown, k, mods));
  out.push_back(keyEvent(evKeyUp, k, mods));
}

// As a keyboard types it: the key's press, its character, its release.
void addText(std::vector<InputEvent>& out, std::string_view text) {
  for (char c : text) {
    const bool letter = c >= 'a' && c <= 'z', upper = c >= 'A' && c <= 'Z', digit = c >= '0' && c <= '9';
    const Key k = letter ? Key(keyA + (c - 'a'))
                  : upper ? Key(keyA + (c - 'A'))
                  : digit ? Key(key0 + (c - '0'))
                          : c == '.' ? keyPeriod : keySpace;
    out.push_back(keyEvent(evKeyDown, k, upper ? modShift : 0));
    InputEvent t;
    t.kind = evText;
    t.rune = char32_t(c);
    out.push_back(t);
    out.push_back(keyEvent(evKeyUp, k, upper ? modShift : 0));
  }
}

void addClick(std::vector<InputEvent>& out, const Rect& r) {
  InputEvent e;
  e.x = r.x + r.w - 10;
  e.y = r.y + r.h / 2;
  e.button = mbLeft;
  for (EventKind kind : {evMouseMove, evMouseDown, evMouseUp}) {
    e.kind = kind;
    out.push_back(e);
  }
}

// A script of input: a run of letters, digits, dots and spaces is typed; the other
// characters stand for keys and clicks.
std::vector<InputEvent> script(std::string_view s) {
  std::vector<InputEvent> out;
  for (std::size_t i = 0; i < s.size();) {
    std::size_t end = i;
    while (end < s.size() && (std::isalnum(static_cast<unsigned char>(s[end])) || s[end] == '.' || s[end] == ' ')) ++end;
    if (end > i) {
      addText(out, s.substr(i, end - i));
      i = end;
      continue;
    }
    switch (s[i++]) {
      case '>': addKey(out, keyTab); break;
      case '<':
        out.push_back(keyEvent(evKeyDown, keyShift, modShift));
        addKey(out, keyTab, modShift);
        out.push_back(keyEvent(evKeyUp, keyShift, 0));
        break;
      case '~': addKey(out, keyBackspace); break;
      case '=': addKey(out, keyEnter); break;
      case '!': addKey(out, keyEscape); break;
      case '@': addClick(out, Form::kA); break;
      case '#': addClick(out, Form::kB); break;
      case '$': addClick(out, Form::kSave); break;
      default: ADD_FAILURE() << "no such input: " << s[i - 1];
    }
  }
  return out;
}

// A form whose first field holds the focus with its whole text selected, as a
// Tab into it leaves it.
struct FormRun {
  Harness h;
  Form form;
  FormRun() {
    h.frame(std::ref(form));
    h.send(keyEvent(evKeyDown, keyTab));
    h.send(keyEvent(evKeyUp, keyTab));
    h.frame(std::ref(form));
  }
};

// Every event before one frame, then frames until the input is used up.
std::string allAtOnce(std::string_view s, int* framesNeeded = nullptr) {
  FormRun run;
  for (const InputEvent& e : script(s)) run.h.send(e);
  int frames = 0;
  do {
    run.h.frame(std::ref(run.form));
    ++frames;
  } while (run.h.ctx->wantFrame && frames < 100);
  if (framesNeeded) *framesNeeded = frames;
  run.h.frames(2, std::ref(run.form));
  return run.form.outcome(*run.h.ctx);
}

// Each event in a frame of its own, as slow typing gives it.
std::string oneByOne(std::string_view s) {
  FormRun run;
  for (const InputEvent& e : script(s)) {
    run.h.send(e);
    run.h.frame(std::ref(run.form));
  }
  run.h.frames(2, std::ref(run.form));
  return run.form.outcome(*run.h.ctx);
}

TEST(InputOrder, TypingAheadOfTheFramesLandsWhereItWasTyped) {
  struct Case {
    const char* input;
    const char* want;
  };
  // The first field is focused with "Rent" selected; the second holds
  // 2150.00. "=" Enter, "!" Escape, ">" Tab, "<" Shift+Tab, "~" Backspace,
  // "@" "#" "$" clicks on the first field, the second field and Save.
  const Case cases[] = {
      {"Coffee>45$", "Coffee|45|focus:|a:1|b:1|save:Coffee|45"},
      {"Lastchar1>1234$", "Lastchar1|1234|focus:|a:1|b:1|save:Lastchar1|1234"},
      // The amount selected by the Tab into it, typed over and saved at once.
      {">2200$", "Rent|2200|focus:|b:1|save:Rent|2200"},
      {"Rent due=", "Rent due|2150.00|focus:|a:2"},
      {"Coffee~~ee=", "Coffee|2150.00|focus:|a:2"},
      {"Gas!x", "Rent|2150.00|focus:|a:3"},
      {"Gas<x", "Gas|2150.00|focus:b=x|a:1"},
      {"x#5", "x|2150.00|focus:b=2150.005|a:1"},
      {"x$y", "x|2150.00|focus:|a:1|save:x|2150.00"},
  };
  for (const Case& c : cases) {
    int frames = 0;
    EXPECT_EQ(allAtOnce(c.input, &frames), c.want) << c.input;
    EXPECT_EQ(oneByOne(c.input), c.want) << c.input << " one event a frame";
    EXPECT_GT(frames, 1) << c.input;
  }
}

TEST(InputOrder, EveryOrderOfTextKeysAndClicksEndsAsWhenEachEventHadAFrame) {
  // Text, Backspace, Tab, Shift+Tab, a click on either field or on Save,
  // Enter and Escape, three in every order; the text differs by place.
  const std::vector<std::string> steps = {"~", ">", "<", "@", "#", "$", "=", "!", ""};
  const char* letters[] = {"x", "y", "z"};
  for (const std::string& s0 : steps) {
    for (const std::string& s1 : steps) {
      for (const std::string& s2 : steps) {
        const std::string input = (s0.empty() ? letters[0] : s0) + (s1.empty() ? letters[1] : s1) +
                                  (s2.empty() ? letters[2] : s2);
        EXPECT_EQ(allAtOnce(input), oneByOne(input)) << input;
      }
    }
  }
}

TEST(InputOrder, HeldInputAsksForTheNextFrameAndWaitsInOrder) {
  FormRun run;
  std::vector<InputEvent> events;
  addText(events, "ab");
  addKey(events, keyTab);
  addText(events, "c");
  for (const InputEvent& e : events) run.h.send(e);
  std::u32string first, second;
  bool tabFirst = true, tabSecond = false;
  auto look = [&](std::u32string& text, bool& tab) {
    return [&](UiContext& ctx) {
      text.assign(ctx.charQueue.begin(), ctx.charQueue.end());
      tab = ctx.focus == widgetId(ctx, "b");
      run.form(ctx);
    };
  };
  run.h.frame(look(first, tabFirst));
  EXPECT_EQ(first, U"ab");
  EXPECT_FALSE(tabFirst);
  EXPECT_TRUE(run.h.ctx->wantFrame);  // the held input is not left waiting for more
  run.h.frame(look(second, tabSecond));
  EXPECT_EQ(second, U"c");
  EXPECT_TRUE(tabSecond);
  EXPECT_TRUE(run.h.ctx->heldEvents.empty());
}

}  // namespace
}  // namespace qm::ui
