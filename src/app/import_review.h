#pragma once
// The statement import's records. The rows carry their whole review state from
// the reader through the series detection, the duplicate scoring and the
// review to the commit; the review itself lives in the application context for
// the whole run (it survives page switches and is never saved). The import's
// code sits above the shell (src/exchange), so only the records live here.
#include <cstdint>
#include <string>
#include <vector>

#include "budget/dates.h"
#include "budget/ledger.h"

namespace qm::app {

// One statement transaction and what the review decided about it.
struct ImportRow {
  budget::Date date;            // DTPOSTED
  std::string description;      // from NAME and MEMO; never empty from the reader
  double amount = 0;            // TRNAMT, money out negative
  std::string fitid;            // kept with the row; nothing else reads it
  std::string status = "new";   // "new", "possible_duplicate" or "duplicate"
  std::int64_t match_id = 0;    // the existing transaction it resembles
  std::string match_description;
  std::int64_t group_id = -1;   // recurring series number, -1 none
  std::string period_key;       // "nth_1_months"
  std::string period_label;     // "Monthly"
  bool in_series = false;
  bool selected = true;
  std::string category;
  std::string account;
  std::int64_t icon_id = 0;
  bool recurring = false;
  std::string rule;
  bool pay_on_business_day = false;
  bool pay_early = false;
  bool has_end = false;
  budget::Date end_date;
  // Why the row cannot be imported (its amount does not read); empty when it
  // can. Such a row is never selected and never committed.
  std::string import_error;
};

// The rows of one statement counted by status, as loaded.
struct ImportCounts {
  std::int64_t total = 0;
  std::int64_t new_count = 0;
  std::int64_t possible_count = 0;
  std::int64_t duplicate_count = 0;
  std::int64_t group_count = 0;  // distinct series numbers
};

// The import page's state.
struct ImportReview {
  std::int64_t stage = 0;  // 0 choose a file, 1 review, 2 complete
  std::vector<ImportRow> rows;
  std::string file_name;
  ImportCounts counts;
  budget::FigureRange amounts;  // of the rows as loaded: sizes the amount column
  std::string filter;  // "", "new", "possible_duplicate", "duplicate" or "recurring"
  std::int64_t editing_row = -1;
  std::string error;
  std::string summary;
};

}  // namespace qm::app
