#pragma once
// Shared pieces of the store tests: a scratch folder and small record builders.
#include <cstdlib>
#include <filesystem>
#include <string>

#include "base/files.h"
#include "base/support/scratch_folder.h"
#include "budget/dates.h"
#include "budget/model.h"
#include "budget/store.h"

namespace qm::budget::testing {

// A fresh folder under the system's temporary folder, removed with its
// contents when the test ends.
struct TempFolder {
  std::string path;
  TempFolder() : path(qm::testing::makeScratchFolder("qm-store")) {}
  ~TempFolder() { qm::testing::removeScratchFolder(path); }
  std::string file(const std::string& name) const { return base::joinPath(path, name); }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
};

inline Date d(const char* iso) { return parseIso(iso); }

// The journal as "op entity id" words, for comparing whole sequences.
inline std::string journalWords(const Store& s) {
  std::string out;
  for (const auto& op : s.journal) {
    if (!out.empty()) out += ' ';
    out += std::string(opText(op.op)) + " " + entityText(op.entity) + " " + std::to_string(op.id);
  }
  return out;
}

inline Transaction oneOff(const std::string& description, double amount, const char* date) {
  Transaction t;
  t.description = description;
  t.amount = amount;
  t.start_date = parseIso(date);
  t.account = "Checking";
  return t;
}

inline Transaction monthly(const std::string& description, double amount, const char* start) {
  Transaction t = oneOff(description, amount, start);
  t.is_recurring = true;
  t.recurring_period = "nth_1_months";
  return t;
}

}  // namespace qm::budget::testing
