#pragma once
// Reading the service's answer to a sync, as a function of the answer alone:
// the id mapping, "unchanged" with the etag, and the snapshot as a data set.
// It runs on the API worker, so the UI thread only adopts what it gives.
//
// What a sync answer may hold (every key optional):
//   "mapping"   {"transaction"|"adjustment"|"anchor"|"account"|"category":
//                  {"<local id>": <server id>, ...}}
//   "unchanged" true when the service's data set is the one last received
//   "etag"      the etag of the service's data set
//   "snapshot"  the data set in the data.json form, when not unchanged
#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "base/json.h"
#include "budget/model.h"

namespace qm::service {

using IdPairs = std::vector<std::pair<std::int64_t, std::int64_t>>;

struct SyncReply {
  // By entity number: 0 transaction, 1 adjustment, 2 anchor, 3 account, 4 category.
  std::array<IdPairs, 5> mapping;
  bool unchanged = false;
  std::string etag;
  budget::BudgetDataPtr snapshot;  // none when the answer held no snapshot object
  // The snapshot names no theme (the key is missing, null, not a text or
  // empty): the theme of the data set it replaces stays.
  bool keepTheme = false;
  // Why the snapshot cannot be taken as it is, "" when it can: the rules a
  // budget file is opened by, a whole-number id on every record, and one id
  // per record of a kind. Checked here, on the worker, as the snapshot is read.
  std::string snapshotProblem;
};

// Never fails. A mapping entry counts only when its key is a negative decimal
// integer (a local id) and its value a positive integer (a server id): any
// other entry would move a synced record's id or send a record to id 0, the
// id that means "all accounts".
SyncReply readSyncReply(const base::Json& answer);

}  // namespace qm::service
