#pragma once
// Sync answers, read and applied as the sync client does, to a store that has
// records of its own and operations pending, with local changes and uploads in
// between. The input bytes choose every step; after each one the store must
// keep what its other code relies on:
//  - no two accounts, categories, transactions, adjustments or anchors share
//    an id (a change to one would land on the other);
//  - next_local lies below every negative id of the data set and the journal;
//  - next_seq lies above every seq of the journal;
//  - the texts a save writes open again to the same data set and journal;
//  - an answer that is refused leaves the data set, the journal and the etag
//    as they were, ends the upload and says why (its operations go again);
//  - a snapshot that is adopted keeps every record under the id the service
//    gave it (a record whose id is no whole number is never adopted as 0).
// Shared by the fuzz target and the property test of the service's tests.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <unordered_set>

#include "base/errors.h"
#include "base/json.h"
#include "budget/store.h"
#include "service/sync.h"
#include "service/sync_reply.h"

namespace qm::fuzz {

class ByteSource {
 public:
  ByteSource(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool done() const { return at_ >= size_; }
  std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  std::size_t below(std::size_t n) { return n == 0 ? 0 : byte() % n; }
  bool coin() { return byte() & 1; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// Ids as answers carry them: local ids likely in use, service ids, and the
// ends of the 64-bit range, inside and outside what a budget file may hold.
// Ids within 2^20 above the lowest a file may hold are left out: a store whose
// lowest id is there has no room below for the records the steps make.
inline std::int64_t anyId(ByteSource& in) {
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  const std::int64_t small = in.byte() % 48;
  switch (in.below(8)) {
    case 0:
    case 1: return -small - 1;
    case 2:
    case 3: return small + 1;
    case 4: return small == 0 ? 0 : -small - 100;
    case 5: return budget::kLowestId + (std::int64_t(1) << 20) + small;
    case 6: return small % 2 ? kMax - small : kMin + small;
    default: return budget::kLowestId - 1 - small;  // below the range: refused
  }
}

namespace detail {

inline void localChange(budget::Store& s, ByteSource& in, std::int64_t& made) {
  budget::BudgetData& d = *s.data;
  budget::Transaction t;
  t.description = "made " + std::to_string(++made);
  t.amount = -double(in.byte());
  t.start_date = budget::Date{2026, std::int64_t(in.below(12)) + 1, std::int64_t(in.below(28)) + 1};
  switch (in.below(6)) {
    case 0: budget::addTransaction(s, t); break;
    case 1: {
      // An icon the budget has, as the icon picker offers.
      const std::int64_t icon = d.icons.empty() || in.coin() ? 0 : d.icons[in.below(d.icons.size())].id;
      budget::createCategory(s, "category " + std::to_string(made), "", icon);
      break;
    }
    case 2:
      if (!d.transactions.empty()) {
        const auto& pick = d.transactions[in.below(d.transactions.size())];
        budget::updateTransaction(s, pick.id, t, false, budget::Date{}, false);
      }
      break;
    case 3:
      if (!d.transactions.empty()) budget::deleteTransaction(s, d.transactions[in.below(d.transactions.size())].id);
      break;
    case 4:
      if (!d.transactions.empty()) {
        const auto& pick = d.transactions[in.below(d.transactions.size())];
        budget::setOccurrencePaid(s, pick.id, pick.start_date, true, 0);
      }
      break;
    default: budget::setBalanceOn(s, t.start_date, double(in.byte()), d.accounts.empty() ? 0 : d.accounts[0].id); break;
  }
}

// A record's id as a service may send it: mostly an integer, sometimes none
// or one that is no JSON integer within 64 bits.
inline void anyRecordId(base::Json& r, ByteSource& in) {
  switch (in.below(16)) {
    case 0: break;  // none
    case 1: r["id"] = std::to_string(in.byte()); break;
    case 2: r["id"] = 1.5; break;
    case 3: r["id"] = 9007199254740992.0; break;
    case 4: r["id"] = std::numeric_limits<std::uint64_t>::max(); break;
    case 5: r["id"] = nullptr; break;
    default: r["id"] = anyId(in); break;
  }
}

// A record object of one list of the data set, with ids the source chooses.
inline base::Json anyRecord(ByteSource& in, std::size_t list) {
  base::Json r = base::Json::object();
  anyRecordId(r, in);
  switch (list) {
    case 0: r["name"] = "account " + std::to_string(in.byte()); break;
    case 1:
      r["name"] = "category " + std::to_string(in.byte());
      if (in.coin()) r["icon_id"] = anyId(in);
      break;
    case 2: r["name"] = "icon"; break;
    case 3:
      r["description"] = "t";
      r["amount"] = -double(in.byte());
      r["start_date"] = in.coin() ? "2026-01-15" : "2023-02-30";
      if (in.coin()) r["icon_id"] = anyId(in);
      break;
    case 4:
      r["transaction_id"] = anyId(in);
      r["original_date"] = "2026-01-15";
      break;
    default:
      r["account_id"] = anyId(in);
      r["date"] = "2026-01-01";
      r["amount"] = double(in.byte());
      break;
  }
  return r;
}

inline base::Json anySnapshot(ByteSource& in) {
  base::Json snapshot = base::Json::object();
  for (std::size_t list = 0; list < 6; ++list) {
    const std::size_t count = in.below(4);
    if (count == 0 && in.coin()) continue;
    base::Json records = base::Json::array();
    for (std::size_t i = 0; i < count; ++i) records.push_back(anyRecord(in, list));
    snapshot[budget::kDataSetLists[list]] = std::move(records);
  }
  switch (in.below(16)) {
    case 0: snapshot["transactions"] = 5; break;
    case 1: snapshot["accounts"] = base::Json::array({7}); break;
    case 2: snapshot = base::Json::object(); break;
    default: break;
  }
  if (in.coin()) snapshot["user"] = {{"selected_account_id", anyId(in)}, {"default_account_id", anyId(in)}};
  return snapshot;
}

// A local id of the store's records of one kind, or any id.
inline std::int64_t idOfKind(const budget::Store& s, std::size_t kind, ByteSource& in) {
  const budget::BudgetData& d = *s.data;
  auto pick = [&](const auto& records) { return records.empty() ? anyId(in) : records[in.below(records.size())].id; };
  if (in.below(4) == 0) return anyId(in);
  switch (kind) {
    case 0: return pick(d.transactions);
    case 1: return pick(d.transaction_adjustments);
    case 2: return pick(d.running_total_adjustments);
    case 3: return pick(d.accounts);
    default: return pick(d.categories);
  }
}

inline base::Json anyAnswer(const budget::Store& s, ByteSource& in) {
  static const char* const kGroups[5] = {"transaction", "adjustment", "anchor", "account", "category"};
  base::Json answer = base::Json::object();
  base::Json mapping = base::Json::object();
  for (std::size_t g = 0; g < 5; ++g) {
    const std::size_t count = in.below(4);
    if (count == 0) continue;
    base::Json group = base::Json::object();
    for (std::size_t i = 0; i < count; ++i) group[std::to_string(idOfKind(s, g, in))] = anyId(in);
    mapping[kGroups[g]] = std::move(group);
  }
  answer["mapping"] = std::move(mapping);
  const std::size_t kind = in.below(3);
  if (kind == 0) answer["unchanged"] = true;
  answer["etag"] = "e" + std::to_string(in.byte());
  if (kind != 2) answer["snapshot"] = anySnapshot(in);
  return answer;
}

// The records of one list as adopted carry the ids of the list as sent.
template <class Records>
bool idsAsSent(const Records& records, const base::Json& snapshot, const char* list) {
  const auto sent = snapshot.find(list);
  if (sent == snapshot.end()) return records.empty();
  if (!sent->is_array() || sent->size() != records.size()) return false;
  for (std::size_t i = 0; i < records.size(); ++i) {
    const base::Json& record = (*sent)[i];
    const auto id = record.is_object() ? record.find("id") : record.end();
    if (id == record.end() || !id->is_number_integer() || id->get<std::int64_t>() != records[i].id) return false;
  }
  return true;
}

inline bool adoptedAsSent(const budget::BudgetData& d, const base::Json& snapshot) {
  return idsAsSent(d.accounts, snapshot, "accounts") && idsAsSent(d.categories, snapshot, "categories") &&
         idsAsSent(d.icons, snapshot, "icons") && idsAsSent(d.transactions, snapshot, "transactions") &&
         idsAsSent(d.transaction_adjustments, snapshot, "transaction_adjustments") &&
         idsAsSent(d.running_total_adjustments, snapshot, "running_total_adjustments");
}

template <class Records>
bool idsApart(const Records& records) {
  std::unordered_set<std::int64_t> seen;
  for (const auto& r : records)
    if (!seen.insert(r.id).second) return false;
  return true;
}

}  // namespace detail

// The texts a save writes of a store.
struct SavedTexts {
  std::string data, journal;
};

// What does not hold after the last step, "" when everything does. The texts
// a save writes are opened again as openStore opens them from the folder,
// without the disk; `texts` receives them (an answer step compares against
// them).
inline std::string checkStore(const budget::Store& s, SavedTexts& texts) {
  const budget::BudgetData& d = *s.data;
  if (!detail::idsApart(d.accounts) || !detail::idsApart(d.categories) || !detail::idsApart(d.transactions) ||
      !detail::idsApart(d.transaction_adjustments) || !detail::idsApart(d.running_total_adjustments))
    return "two records of one kind share an id";
  const std::int64_t lowest = std::min(budget::lowestIdInData(d), budget::lowestIdInJournal(s.journal));
  if (s.next_local >= 0 || s.next_local >= lowest) return "next_local is not below every local id";
  for (const auto& op : s.journal)
    if (op.seq >= s.next_seq) return "next_seq is not above every seq";
  texts = {budget::dataFileText(s), budget::journalFileText(s)};
  budget::StorePtr reopened;
  try {
    reopened = budget::openStoreFromTexts(texts.data, texts.journal);
  } catch (const base::Error& e) {
    return std::string("the saved budget does not open: ") + e.what();
  }
  if (budget::dataFileText(*reopened) != texts.data) return "the saved data set opens as another";
  if (budget::journalFileText(*reopened) != texts.journal) return "the saved journal opens as another";
  return {};
}

// Runs the steps the bytes choose; what failed first, "" when nothing did.
inline std::string runSyncAnswers(const std::uint8_t* data, std::size_t size) {
  ByteSource in(data, size);
  budget::StorePtr s = budget::newStore("");
  budget::ensureDefaults(*s);
  std::int64_t made = 0;
  for (int i = 0; i < 3; ++i) detail::localChange(*s, in, made);
  // The texts of the store as it stands, kept by each step's check.
  SavedTexts texts{budget::dataFileText(*s), budget::journalFileText(*s)};
  std::int64_t number = 0;  // the upload out, 0 for none
  for (int step = 0; step < 64 && !in.done(); ++step) {
    switch (in.below(4)) {
      case 0: detail::localChange(*s, in, made); break;
      case 1:
        if (number == 0) number = budget::beginUpload(*s);
        break;
      default: {
        const base::Json answer = detail::anyAnswer(*s, in);
        const service::SyncReply reply = service::readSyncReply(answer);
        // An answer to the upload out, or to a sync that carried nothing.
        const std::int64_t sent = number > 0 ? 1 : 0;
        std::string why;
        const service::Adoption taken = service::applySyncAnswer(*s, reply, sent, number, &why);
        number = 0;
        if (taken == service::Adoption::Refused) {
          const std::string at = "step " + std::to_string(step) + ": ";
          if (why.empty()) return at + "an answer was refused without a reason";
          if (budget::dataFileText(*s) != texts.data) return at + "a refused answer changed the data set";
          if (budget::journalFileText(*s) != texts.journal) return at + "a refused answer changed the journal";
          if (s->upload_seq != 0) return at + "a refused answer left the upload out";
        }
        if (taken == service::Adoption::Adopted && !detail::adoptedAsSent(*s->data, answer.at("snapshot")))
          return "step " + std::to_string(step) + ": an adopted record's id is not the one the service sent";
        break;
      }
    }
    if (std::string failed = checkStore(*s, texts); !failed.empty())
      return "step " + std::to_string(step) + ": " + failed;
  }
  return {};
}

}  // namespace qm::fuzz
