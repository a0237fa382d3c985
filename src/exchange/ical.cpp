// The iCalendar file: one all-day event per occurrence, lines folded to 75
// bytes between characters and ended by CR LF.
#include "exchange/ical.h"

#include <cmath>

#include "app/context.h"
#include "app/operations.h"
#include "app/settings.h"
#include "base/clock.h"
#include "budget/ledger_prepared.h"
#include "budget/money.h"
#include "exchange/outside_text.h"
#include "exchange/saved_file.h"

namespace qm::exchange {

namespace {

// In UTF-8 the bytes after a character's first have the form 10xxxxxx, so a byte whose top two
// bits are anything else begins a character.
bool startsCharacter(char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }

}  // namespace

// For 2024-05-15 the window runs from 2024-02-01 to 2024-08-31.
DateRange icalDefaultRange(const budget::Date& today) {
  return {budget::firstOfMonth(budget::addMonths(today, -3)), budget::lastOfMonth(budget::addMonths(today, 3))};
}

std::string icalEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // One pass looks at each input character once, so a backslash added here is not escaped again.
    // A carriage return passes through unchanged, which is why buildIcal cleans its texts first.
    switch (c) {
      case '\\': out += "\\\\"; break;
      case ';': out += "\\;"; break;
      case ',': out += "\\,"; break;
      case '\n': out += "\\n"; break;
      default: out += c;
    }
  }
  return out;
}

std::string icalDate(const budget::Date& d) { return budget::toCompactDate(d); }

std::string icalFold(std::string_view line) {
  if (line.size() <= 75) return std::string(line);
  std::string out;
  // Each break adds three bytes: 200 ASCII bytes become pieces of 75, 74 and 51 with two breaks,
  // 206 bytes in all.
  out.reserve(line.size() + line.size() / 74 * 3 + 3);
  std::size_t pos = 0, limit = 75;
  // More than limit bytes remain inside the loop, so line[cut] below stays within the text.
  while (line.size() - pos > limit) {
    // Back off to the start of the character the limit falls in; a run of
    // stray continuation bytes longer than a piece is cut where it must be.
    std::size_t cut = pos + limit;
    while (cut > pos && !startsCharacter(line[cut])) --cut;
    // Without this an all-continuation piece would leave cut at pos, and the loop would never
    // advance.
    if (cut == pos) cut = pos + limit;
    out.append(line, pos, cut - pos);
    out += "\r\n ";
    pos = cut;
    // The space that opens a continuation line counts towards its 75 bytes.
    limit = 74;
  }
  out.append(line, pos);
  return out;
}

std::string buildIcal(const budget::BudgetData& data, const budget::Date& first, const budget::Date& last,
                      std::string_view ownerName) {
  const std::string domain(app::kServiceHost);
  std::string out;
  auto line = [&](std::string_view text) {
    // Folding comes after escaping, so the property name and the added backslashes count towards
    // the limit and the break's own CR LF stays raw.
    out += icalFold(text);
    out += "\r\n";
  };
  // Budget texts may hold control characters, which calendar text cannot
  // carry; a carriage return would end the line for some readers.
  auto text = [](std::string_view s) { return icalEscape(cleanOutsideText(s)); };

  const std::string owner = cleanOutsideText(ownerName);
  // Tested after cleaning, so a name with nothing left also gets the plain title.
  const std::string calendarName = owner.empty() ? "Quillmere" : owner + "'s Quillmere";
  line("BEGIN:VCALENDAR");
  line("PRODID:-//Quillmere//" + domain + "//");
  line("VERSION:2.0");
  line("NAME:" + icalEscape(calendarName));
  line("X-WR-CALNAME:" + icalEscape(calendarName));
  line("X-WR-CALDESC:Quillmere Transactions");
  line("X-WR-TIMEZONE:UTC");
  line("CALSCALE:GREGORIAN");
  line("METHOD:PUBLISH");

  // Read once, so all events of one calendar carry the same stamp.
  const std::string stamp = budget::formatIcalUtc(base::nowSeconds());
  const budget::PreparedLedger ledger = budget::prepareLedger(data);
  std::vector<budget::Occurrence> occurrences;
  for (std::size_t i = 0; i < data.transactions.size(); ++i) {
    const budget::Transaction& t = data.transactions[i];
    occurrences.clear();
    // The ledger is indexed like data.transactions. The call appends, hence the clear before it.
    budget::appendOccurrences(ledger.series[i], ledger.adjustmentsOf(i), first, last, occurrences);
    if (occurrences.empty()) continue;
    const std::string summary = text(t.description);
    for (const budget::Occurrence& o : occurrences) {
      // An amount of exactly 0 is shown as an expense.
      const bool income = o.amount > 0;
      std::string details = "Amount: ";
      details += income ? "\U0001F4B0 " : "\U0001F4B8 ";
      // The sign is dropped here; the symbol before the amount carries the direction.
      details += budget::formatMoney(std::fabs(o.amount));
      details += o.is_paid ? "\nStatus: \u2705 Paid" : "\nStatus: \u23F3 Pending";
      if (!t.category.empty()) details += "\nCategory: " + t.category;
      if (!t.account.empty()) details += "\nAccount: " + t.account;
      if (t.is_recurring) details += "\nRecurring Transaction";
      line("BEGIN:VEVENT");
      line("SUMMARY:" + summary);
      // The details are escaped once as a whole, so their line feeds and the raw category and
      // account cannot break the property's line.
      line("DESCRIPTION:" + text(details));
      line("DTSTART;VALUE=DATE:" + icalDate(o.date));
      // DTEND is exclusive: an event on 2024-03-05 ends on 20240306.
      line("DTEND;VALUE=DATE:" + icalDate(budget::addDays(o.date, 1)));
      // The id alone would repeat across the occurrences of a recurring transaction, so the date
      // is added.
      line("UID:" + std::to_string(t.id) + "-" + budget::toIso(o.date) + "@" + domain);
      line("DTSTAMP:" + stamp);
      line(income ? "COLOR:#28a745" : "COLOR:#dc3545");
      line("END:VEVENT");
    }
  }
  line("END:VCALENDAR");
  return out;
}

std::string icalFeedUrl(const app::AppContext& c) {
  const std::string& token = c.store->data->user.calendar_token;
  // Going on without a token would give an address ending in "/ical/feed/.ics".
  if (token.empty()) return {};
  return app::serverBaseUrl(c.settings) + "/ical/feed/" + token + ".ics";
}

void exportIcal(app::AppContext& c, const std::string& path) {
  saveDocument(c, path, "Could not save the calendar: ", [&] {
    // The window follows the context's today, while buildIcal reads the clock for its stamp.
    const DateRange range = icalDefaultRange(c.today);
    return buildIcal(*c.store->data, range.first, range.last, app::budgetDisplayName(c));
  });
}

}  // namespace qm::exchange
