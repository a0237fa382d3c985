// The iCalendar file: its pieces, its whole text, and the file read back by
// python3-icalendar and by ical.js.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/json.h"
#include "base/utf8.h"
#include "budget/money.h"
#include "budget/recurrence.h"
#include "exchange/ical.h"
#include "exchange/support/outside_tools.h"
#include "exchange/support/records.h"

namespace qm::exchange {
namespace {

using namespace testing;
using budget::Date;

// Checks the calendar export from its small parts up to whole files. Range, escaping, dates and
// folding are held against written-out cases, then buildIcal against exact text, and last one
// large file goes through two outside parsers. referenceCalendar builds that file together with
// the events it should contain, and compareEvents matches a parser's JSON with them by position,
// so both must keep the same order. A FixedClock at kStampTime has to be alive while buildIcal
// runs for DTSTAMP to be predictable.
TEST(IcalDefaultRange, WholeMonthsThreeEitherSide) {
  // The day of the month plays no part: the range starts on the first of the month three before
  // and ends on the last day of the month three after, so 2024-01-31 reaches 2024-04-30 although
  // April has no 31st.
  const struct {
    Date today, first, last;
  } cases[] = {
      {{2024, 5, 15}, {2024, 2, 1}, {2024, 8, 31}},
      {{2024, 1, 31}, {2023, 10, 1}, {2024, 4, 30}},
      {{2023, 11, 30}, {2023, 8, 1}, {2024, 2, 29}},
  };
  for (const auto& c : cases) {
    const DateRange r = icalDefaultRange(c.today);
    EXPECT_EQ(r.first, c.first) << budget::toIso(c.today);
    EXPECT_EQ(r.last, c.last) << budget::toIso(c.today);
  }
}

TEST(IcalEscape, Cases) {
  // A line break becomes a backslash and an n, and a backslash already in the text is doubled, so
  // a typed \n and a real break stay distinct. A carriage return passes unchanged here; buildIcal
  // replaces it earlier.
  const std::pair<const char*, const char*> cases[] = {
      {"a;b,c", "a\\;b\\,c"},
      {"back\\slash", "back\\\\slash"},
      {"two\nlines", "two\\nlines"},
      {"\\n", "\\\\n"},
      {"cr\r stays: colon", "cr\r stays: colon"},
      {"", ""},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(icalEscape(in), want) << in;
}

TEST(IcalDate, Padded) {
  EXPECT_EQ(icalDate({2024, 3, 5}), "20240305");
  EXPECT_EQ(icalDate({987, 12, 31}), "09871231");
}

// Splits at CR LF pairs only, so a lone \r or \n stays inside its line where a test can find it.
// Text that ends in CR LF yields one last empty string.
std::vector<std::string> physicalLines(const std::string& folded) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  while (true) {
    const auto crlf = folded.find("\r\n", pos);
    out.push_back(folded.substr(pos, crlf == std::string::npos ? std::string::npos : crlf - pos));
    if (crlf == std::string::npos) break;
    pos = crlf + 2;
  }
  return out;
}

// Drops the first byte of each continuation without looking at it; the folding test checks
// separately that it is a space. An empty continuation would make substr throw.
std::string unfolded(const std::string& folded) {
  std::string out;
  const auto lines = physicalLines(folded);
  for (std::size_t i = 0; i < lines.size(); ++i) out += i == 0 ? lines[i] : lines[i].substr(1);
  return out;
}

TEST(IcalFold, CutsBetweenCharactersAsLateAsFits) {
  const std::string euro = "\xe2\x82\xac", emoji = "\xf0\x9f\x98\x80";
  // The 75 bytes include a continuation's leading space, so the first piece holds up to 75 bytes
  // and later ones 74: 150 letters give 75, 74 and 1. A character that does not fit moves on
  // whole: 73 letters and a four-byte emoji make 77, so the cut falls at 73.
  const struct {
    std::string line;
    std::vector<std::size_t> pieces;  // bytes of each piece, without the leading space
  } cases[] = {
      {std::string(75, 'a'), {75}},
      {std::string(76, 'a'), {75, 1}},
      {std::string(150, 'a'), {75, 74, 1}},
      {std::string(149, 'a'), {75, 74}},
      {std::string(74, 'a') + euro, {74, 3}},    // "€" would straddle byte 75
      {std::string(72, 'a') + euro + "b", {75, 1}},
      {std::string(73, 'a') + emoji, {73, 4}},
      {std::string(75, 'a') + std::string(30, 'b') + emoji + emoji + std::string(40, 'c'), {75, 74, 4}},
      {std::string(100, '\x80'), {75, 25}},  // no characters at all: cut by bytes
  };
  for (const auto& c : cases) {
    const std::string folded = icalFold(c.line);
    const auto lines = physicalLines(folded);
    ASSERT_EQ(lines.size(), c.pieces.size()) << c.line;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      // The comparison i > 0 counts as 1, which takes the leading space off every piece but the
      // first.
      EXPECT_EQ(lines[i].size() - (i > 0), c.pieces[i]) << c.line << " piece " << i;
      if (i > 0) {
        EXPECT_EQ(lines[i][0], ' ');
      }
    }
    EXPECT_EQ(unfolded(folded), c.line);
  }
}

// Random lines of one- to four-byte characters: every physical line holds at
// most 75 bytes of whole characters, and no piece could have taken the next
// character too.
TEST(IcalFold, RandomLines) {
  const char* chars[] = {"a", "\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x92\xb8", " ", ";"};
  std::mt19937 rng(5);
  for (int n = 0; n < 2000; ++n) {
    std::string line;
    // The count is drawn once, from 0 to 119 characters, so empty lines and lines of several folds
    // both occur.
    for (int k = static_cast<int>(rng() % 120); k > 0; --k) line += chars[rng() % 6];
    const std::string folded = icalFold(line);
    EXPECT_EQ(unfolded(folded), line);
    const auto lines = physicalLines(folded);
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const std::string piece = i == 0 ? lines[i] : lines[i].substr(1);
      EXPECT_LE(lines[i].size(), 75u);
      EXPECT_TRUE(base::isValidUtf8(piece)) << line;
      if (i + 1 < lines.size()) {
        const std::string next = lines[i + 1].substr(1);
        // Counted from offset 0, the position of the next character is the byte length of the
        // first one. A 74-byte line before a three-byte character passes, as 77 > 75; a 72-byte
        // line there would have been cut too early, as 75 still fits.
        const std::size_t nextChar = base::utf8Next(next, 0);
        EXPECT_GT(lines[i].size() + nextChar, 75u) << line;
      }
    }
  }
}

// 2024-03-01 10:11:12 UTC.
constexpr double kStampTime = 1709287872;

TEST(BuildIcal, EmptyBudgetGivesTheCalendarLinesOnly) {
  const base::FixedClock clock(kStampTime);
  EXPECT_EQ(buildIcal(budget::BudgetData{}, {2024, 1, 1}, {2024, 6, 30}, "Local budget"),
            "BEGIN:VCALENDAR\r\n"
            "PRODID:-//Quillmere//quillmere.app//\r\n"
            "VERSION:2.0\r\n"
            "NAME:Local budget's Quillmere\r\n"
            "X-WR-CALNAME:Local budget's Quillmere\r\n"
            "X-WR-CALDESC:Quillmere Transactions\r\n"
            "X-WR-TIMEZONE:UTC\r\n"
            "CALSCALE:GREGORIAN\r\n"
            "METHOD:PUBLISH\r\n"
            "END:VCALENDAR\r\n");
  const std::string anonymous = buildIcal(budget::BudgetData{}, {2024, 1, 1}, {2024, 6, 30}, "");
  EXPECT_NE(anonymous.find("\r\nNAME:Quillmere\r\nX-WR-CALNAME:Quillmere\r\n"), std::string::npos);
  const std::string escaped = buildIcal(budget::BudgetData{}, {2024, 1, 1}, {2024, 6, 30}, "Ann, Bo;b");
  // The leading \r\n ties the match to a line that begins with NAME, which X-WR-CALNAME cannot
  // satisfy.
  EXPECT_NE(escaped.find("\r\nNAME:Ann\\, Bo\\;b's Quillmere\r\n"), std::string::npos);
}

TEST(BuildIcal, Events) {
  // buildIcal takes no clock argument; this object supplies the time behind the DTSTAMP lines
  // below.
  const base::FixedClock clock(kStampTime);
  budget::BudgetData data;
  budget::Transaction rent = transaction(-4, "Rent; flat, 2\\B", -950, {2024, 1, 31});
  rent.is_recurring = true;
  rent.recurring_period = "nth_1_months";
  rent.category = "Housing";
  rent.account = "Checking";
  rent.transfer_to_account = "Savings";  // not mentioned
  data.transactions.push_back(rent);
  budget::Transaction pay = transaction(12, "Salary", 2500.5, {2024, 2, 20});
  pay.account = "Checking";
  data.transactions.push_back(pay);
  // Income needs an amount above zero, so zero gets the expense icon and colour.
  data.transactions.push_back(transaction(13, "Zero", 0, {2024, 2, 21}));
  // One day past the range's end, so no event may appear for it.
  data.transactions.push_back(transaction(14, "Outside", -1, {2024, 4, 1}));
  // An adjustment names the date the rule itself gives, here the 31st clamped to 29 February, and
  // new_date then moves it. The event's UID follows the moved date, while March is still counted
  // from the 29th.
  budget::TransactionAdjustment paid = adjustment(1, -4, {2024, 2, 29});
  paid.new_date = {2024, 2, 28};
  paid.is_paid = true;
  paid.has_amount = true;
  paid.amount = -975.25;
  data.transaction_adjustments.push_back(paid);

  const std::string text = buildIcal(data, {2024, 1, 1}, {2024, 3, 31}, "Ann");
  const std::string events = text.substr(text.find("BEGIN:VEVENT"));
  // Events follow the order of the transactions, not of their dates, so Salary in February comes
  // after March's rent. Folding counts escaped bytes: the first description reaches 75 with the A
  // of Account, while Salary's, with its escaped comma, is exactly 75 bytes long and stays whole.
  // DTEND is the day after the event, as the end date is exclusive.
  EXPECT_EQ(events,
            "BEGIN:VEVENT\r\n"
            "SUMMARY:Rent\\; flat\\, 2\\\\B\r\n"
            "DESCRIPTION:Amount: \xf0\x9f\x92\xb8 $950.00\\nStatus: \xe2\x8f\xb3 Pending\\nCategory: Housing\\nA"
            "\r\n ccount: Checking\\nRecurring Transaction\r\n"
            "DTSTART;VALUE=DATE:20240131\r\n"
            "DTEND;VALUE=DATE:20240201\r\n"
            "UID:-4-2024-01-31@quillmere.app\r\n"
            "DTSTAMP:20240301T101112Z\r\n"
            "COLOR:#dc3545\r\n"
            "END:VEVENT\r\n"
            "BEGIN:VEVENT\r\n"
            "SUMMARY:Rent\\; flat\\, 2\\\\B\r\n"
            "DESCRIPTION:Amount: \xf0\x9f\x92\xb8 $975.25\\nStatus: \xe2\x9c\x85 Paid\\nCategory: Housing\\nAcco"
            "\r\n unt: Checking\\nRecurring Transaction\r\n"
            "DTSTART;VALUE=DATE:20240228\r\n"
            "DTEND;VALUE=DATE:20240229\r\n"
            "UID:-4-2024-02-28@quillmere.app\r\n"
            "DTSTAMP:20240301T101112Z\r\n"
            "COLOR:#dc3545\r\n"
            "END:VEVENT\r\n"
            "BEGIN:VEVENT\r\n"
            "SUMMARY:Rent\\; flat\\, 2\\\\B\r\n"
            "DESCRIPTION:Amount: \xf0\x9f\x92\xb8 $950.00\\nStatus: \xe2\x8f\xb3 Pending\\nCategory: Housing\\nA"
            "\r\n ccount: Checking\\nRecurring Transaction\r\n"
            "DTSTART;VALUE=DATE:20240329\r\n"  // the day clamped in February stays
            "DTEND;VALUE=DATE:20240330\r\n"
            "UID:-4-2024-03-29@quillmere.app\r\n"
            "DTSTAMP:20240301T101112Z\r\n"
            "COLOR:#dc3545\r\n"
            "END:VEVENT\r\n"
            "BEGIN:VEVENT\r\n"
            "SUMMARY:Salary\r\n"
            "DESCRIPTION:Amount: \xf0\x9f\x92\xb0 $2\\,500.50\\nStatus: \xe2\x8f\xb3 Pending\\nAccount: Checking\r\n"
            "DTSTART;VALUE=DATE:20240220\r\n"
            "DTEND;VALUE=DATE:20240221\r\n"
            "UID:12-2024-02-20@quillmere.app\r\n"
            "DTSTAMP:20240301T101112Z\r\n"
            "COLOR:#28a745\r\n"
            "END:VEVENT\r\n"
            "BEGIN:VEVENT\r\n"
            "SUMMARY:Zero\r\n"
            "DESCRIPTION:Amount: \xf0\x9f\x92\xb8 $0.00\\nStatus: \xe2\x8f\xb3 Pending\r\n"
            "DTSTART;VALUE=DATE:20240221\r\n"
            "DTEND;VALUE=DATE:20240222\r\n"
            "UID:13-2024-02-21@quillmere.app\r\n"
            "DTSTAMP:20240301T101112Z\r\n"
            "COLOR:#dc3545\r\n"
            "END:VEVENT\r\n"
            "END:VCALENDAR\r\n");
  // The comparison above starts at the first event, so this one shows that nothing stands between
  // it and the calendar lines; METHOD:PUBLISH and its line end are 16 bytes.
  EXPECT_EQ(text.find("BEGIN:VEVENT"), text.find("METHOD:PUBLISH\r\n") + 16);
}

// Control characters never reach the file; a carriage return becomes a line
// break of the text, which the escaping writes as \n.
TEST(BuildIcal, CleansBudgetTexts) {
  const base::FixedClock clock(kStampTime);
  budget::BudgetData data;
  // The CR LF pair must give one line break, not two. The last three bytes are U+FFFF in UTF-8,
  // which is dropped like the control characters.
  budget::Transaction t = transaction(1, "Bell\x07 one\rtwo\r\nthree\x01\xef\xbf\xbf", -1, {2024, 2, 2});
  t.category = "Cat\x1b";
  data.transactions.push_back(t);
  const std::string text = buildIcal(data, {2024, 1, 1}, {2024, 3, 31}, "Ann\r");
  EXPECT_NE(text.find("\r\nSUMMARY:Bell one\\ntwo\\nthree\r\n"), std::string::npos);
  EXPECT_NE(text.find("\\nCategory: Cat\r\n"), std::string::npos);
  EXPECT_NE(text.find("\r\nNAME:Ann\\n's Quillmere\r\n"), std::string::npos);
  for (char c : text) {
    // Where char is signed, the bytes of the emoji are negative and would count as below 0x20
    // without this cast.
    const auto b = static_cast<unsigned char>(c);
    EXPECT_FALSE(b < 0x20 && c != '\r' && c != '\n') << int(b);
  }
  // Every carriage return is part of a line end.
  for (std::size_t i = 0; i < text.size(); ++i)
    if (text[i] == '\r') {
      // At the last index this reads the string's terminating null, so a carriage return at the
      // very end is reported without reading out of bounds.
      EXPECT_EQ(text[i + 1], '\n');
    }
}

// ---------------------------------------------------------------------------
// The file read back by python3-icalendar and ical.js
// ---------------------------------------------------------------------------

struct WantedEvent {
  // Texts are kept plain, without escaping or folding, as a parser should return them. Dates are
  // in ISO form, and dtend is the day after.
  std::string summary, description, dtstart, dtend, uid;
  bool income = false;
};

struct Calendar {
  std::string text;
  std::string name;
  std::vector<WantedEvent> events;
};

std::string isoDate(const Date& d) { return budget::toIso(d); }

// Puts awkward texts into descriptions, categories and accounts, then derives the wanted events
// from the same budget.
Calendar referenceCalendar() {
  std::vector<std::string> texts = {
      "Caf\xc3\xa9 cr\xc3\xa8me br\xc3\xbbl\xc3\xa9" "e",
      "Emoji \xf0\x9f\x98\x80\xf0\x9f\x8f\xa0 rent",
      "Semi; colon, comma",
      "Back\\slash",
      "Line one\nline two",
      "Colon: and \"quotes\"",
      "\xe2\x82\xac",
  };
  std::string longText;
  // Each round adds 21 or 22 bytes, 254 in all, with multi-byte characters spread so that folds
  // come close to them.
  for (int i = 0; i < 12; ++i) longText += "Long \xe2\x82\xac text " + std::to_string(i) + " \xf0\x9f\x92\xb8 ";
  texts.push_back(longText);
  // A backslash before n, N, "," or ";": python3-icalendar 4.0.3 reads these
  // wrongly (it unescapes \\n as a line break, for one); ical.js decides.
  texts.push_back("path C:\\new\\Net");
  texts.push_back("odd \\, and \\;");

  Calendar cal;
  cal.name = "Zo\xc3\xab, \\n \xf0\x9f\x98\x80's Quillmere";
  budget::BudgetData data;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    // Ids run from -5 to 4, so negative ones and zero appear in UIDs too. Amounts mix zero, income
    // and expense, and the start dates fall between January and March, inside the range.
    budget::Transaction t = transaction(static_cast<std::int64_t>(i) - 5, texts[i], i % 3 == 0 ? 0.0 : (i % 2 ? 12.5 : -7.25),
                               {2024, 1 + static_cast<std::int64_t>(i % 3), 10 + static_cast<std::int64_t>(i)});
    if (i % 2 == 0) {
      t.is_recurring = true;
      t.recurring_period = "nth_1_months";
    }
    // The shifted indexes bring the special texts into the middle of a description as well, with
    // some categories and accounts left out.
    if (i % 3 != 1) t.category = texts[(i + 3) % texts.size()];
    if (i % 4 != 2) t.account = texts[(i + 5) % texts.size()];
    data.transactions.push_back(t);
  }
  // Marks the February occurrence of the first transaction, whose id is 0 - 5, so that a Paid
  // status occurs as well.
  budget::TransactionAdjustment paid = adjustment(1, -5, {2024, 2, 10});
  paid.is_paid = true;
  data.transaction_adjustments.push_back(paid);

  const Date first{2024, 1, 1}, last{2024, 4, 30};
  // The dates come from the budget code itself, so what is tested is how occurrences are written,
  // not which ones exist. The sign shows only in the icon, hence fabs for the amount.
  for (const budget::Transaction& t : data.transactions) {
    for (const budget::Occurrence& o : budget::occurrencesWithAdjustments(data, t, first, last)) {
      std::string d = std::string("Amount: ") + (o.amount > 0 ? "\xf0\x9f\x92\xb0 " : "\xf0\x9f\x92\xb8 ") +
                      budget::formatMoney(std::fabs(o.amount)) + "\nStatus: " +
                      (o.is_paid ? "\xe2\x9c\x85 Paid" : "\xe2\x8f\xb3 Pending");
      if (!t.category.empty()) d += "\nCategory: " + t.category;
      if (!t.account.empty()) d += "\nAccount: " + t.account;
      if (t.is_recurring) d += "\nRecurring Transaction";
      cal.events.push_back(WantedEvent{t.description, d, isoDate(o.date), isoDate(budget::addDays(o.date, 1)),
                                       std::to_string(t.id) + "-" + isoDate(o.date) + "@quillmere.app", o.amount > 0});
    }
  }
  const base::FixedClock clock(kStampTime);
  cal.text = buildIcal(data, first, last, "Zo\xc3\xab, \\n \xf0\x9f\x98\x80");
  return cal;
}

// Expects plain text, before escaping. "Back\slash" gives false, since s is not among the four
// characters, and so is still compared. Writing i + 1 < size keeps an empty text from wrapping
// below zero.
bool icalendarMisreads(const std::string& text) {
  for (std::size_t i = 0; i + 1 < text.size(); ++i)
    if (text[i] == '\\' && std::string_view("nN,;").find(text[i + 1]) != std::string_view::npos) return true;
  return false;
}

TEST(BuildIcalReference, LinesEndInCrLfAndHoldAtMost75Bytes) {
  const Calendar cal = referenceCalendar();
  ASSERT_TRUE(cal.text.ends_with("END:VCALENDAR\r\n"));
  const auto lines = physicalLines(cal.text.substr(0, cal.text.size() - 2));
  std::size_t folded = 0;
  for (const std::string& line : lines) {
    EXPECT_LE(line.size(), 75u) << line;
    // The split took out every CR LF pair, so a \n or \r found here stands alone.
    EXPECT_EQ(line.find('\n'), std::string::npos);
    EXPECT_EQ(line.find('\r'), std::string::npos);
    EXPECT_TRUE(base::isValidUtf8(line)) << line;
    folded += line.starts_with(" ");
  }
  // Guards against a calendar whose lines all happen to be short, which would leave folding
  // untested.
  EXPECT_GT(folded, 20u);
}

void compareEvents(const Calendar& cal, const base::Json& theirs, bool python) {
  const base::Json& events = theirs.at("events");
  // The sizes must agree before events are read by index. ASSERT leaves only this function, not
  // the test that called it.
  ASSERT_EQ(events.size(), cal.events.size());
  int checked = 0;
  for (std::size_t i = 0; i < cal.events.size(); ++i) {
    const WantedEvent& w = cal.events[i];
    const base::Json& e = events[i];
    EXPECT_EQ(e.at("dtstart").get<std::string>(), w.dtstart) << i;
    EXPECT_EQ(e.at("dtend").get<std::string>(), w.dtend) << i;
    EXPECT_EQ(e.at("uid").get<std::string>(), w.uid) << i;
    EXPECT_EQ(e.at("dtstamp").get<std::string>(), "20240301T101112Z") << i;
    EXPECT_EQ(e.at("color").get<std::string>(), w.income ? "#28a745" : "#dc3545") << i;
    if (!python || !icalendarMisreads(w.summary)) {
      EXPECT_EQ(e.at("summary").get<std::string>(), w.summary) << i;
      ++checked;
    }
    if (!python || !icalendarMisreads(w.description)) {
      EXPECT_EQ(e.at("description").get<std::string>(), w.description) << i;
      ++checked;
    }
  }
  // With ical.js both texts of every event count, twice the number of events. For Python this
  // makes sure the skips leave more than one text per event on average.
  EXPECT_GT(checked, static_cast<int>(cal.events.size()));
}

TEST(BuildIcalReference, PythonIcalendarReadsEveryEvent) {
  if (!haveTool(kPython)) GTEST_SKIP() << "no python3";
  const Calendar cal = referenceCalendar();
  TempDir dir;
  const std::string path = dir / "quillmere.ics";
  writeBytes(path, cal.text);
  const CommandResult r =
      runCommand(std::string(kPython) + " " + shellQuoted(toolScript("ical_reference.py")) + " " + shellQuoted(path));
  ASSERT_EQ(r.status, 0);
  const base::Json theirs = base::parseJson(r.out);
  EXPECT_EQ(theirs.at("prodid").get<std::string>(), "-//Quillmere//quillmere.app//");
  if (!icalendarMisreads(cal.name)) {
    EXPECT_EQ(theirs.at("name").get<std::string>(), cal.name);
  }
  compareEvents(cal, theirs, true);
}

TEST(BuildIcalReference, IcalJsReadsEveryEvent) {
  if (!haveTool("/usr/bin/node")) GTEST_SKIP() << "no node";
  const Calendar cal = referenceCalendar();
  TempDir dir;
  const std::string path = dir / "quillmere.ics";
  writeBytes(path, cal.text);
  // The script gets two arguments, the ical.js module and then the calendar file, and its standard
  // output is parsed as JSON.
  const CommandResult r = runCommand("/usr/bin/node " + shellQuoted(toolScript("ical_reference.mjs")) + " " +
                                     shellQuoted(testData("ical.mjs")) + " " + shellQuoted(path));
  ASSERT_EQ(r.status, 0);
  const base::Json theirs = base::parseJson(r.out);
  EXPECT_EQ(theirs.at("prodid").get<std::string>(), "-//Quillmere//quillmere.app//");
  // ical.js keeps an X- property's value as written.
  EXPECT_EQ(theirs.at("name").get<std::string>(), icalEscape(cal.name));
  compareEvents(cal, theirs, false);
}

}  // namespace
}  // namespace qm::exchange
