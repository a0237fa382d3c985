// Validated changes of transactions and of single occurrences. Each checks its
// input before it touches anything, so a refusal leaves data set and journal
// as they were.
#include <cmath>

#include "base/text.h"
#include "base/errors.h"
#include "base/room.h"
#include "budget/recurrence.h"
#include "budget/store.h"

namespace qm::budget {

namespace {

const char* const kNeedsDescription = "A description is needed";
const char* const kNoOccurrence = "Could not find that occurrence in the series";
// Bounds the walk in splitSeries, which tests at most 20001 dates and so takes at most 20000
// accepted steps. For a daily series that is about 54 years from its start; an occurrence further
// out is refused as not found.
constexpr int kMaxCandidates = 20001;

// The journal gets the whole record as it stands now, not a difference, so call this after the
// last change to t.
void journalTransaction(Store& s, OpKind op, const Transaction& t) {
  appendOp(s, op, EntityKind::Transaction, t.id, transactionToJson(t));
}

void journalAdjustment(Store& s, OpKind op, const TransactionAdjustment& a) {
  appendOp(s, op, EntityKind::Adjustment, a.id, adjustmentToJson(a));
}

// The adjustment an occurrence change applies to: the one named by id, else
// (when byDate) the first or last of the transaction with that original date.
// An id naming another transaction's adjustment is stale and ignored, so the
// change never lands on an occurrence of a different series.
std::int64_t adjustmentFor(const BudgetData& d, std::int64_t transactionId, const Date& original,
                           std::int64_t adjustmentId, bool byDate, bool last) {
  // An id of 0 means the caller named no adjustment. A named one that is gone or belongs elsewhere
  // falls through to the search by date.
  if (adjustmentId != 0) {
    const std::int64_t i = findAdjustment(d, adjustmentId);
    if (i >= 0 && d.transaction_adjustments[static_cast<std::size_t>(i)].transaction_id == transactionId)
      return i;
  }
  // Without byDate a missing id match is reported as -1 at once, even if the date has an
  // adjustment; deleteOccurrence relies on that.
  if (!byDate) return -1;
  std::int64_t found = -1;
  for (std::size_t i = 0; i < d.transaction_adjustments.size(); ++i) {
    const auto& a = d.transaction_adjustments[i];
    if (a.transaction_id == transactionId && sameDate(a.original_date, original)) {
      found = static_cast<std::int64_t>(i);
      // With matches at positions 2 and 5, last=false stops at 2 while last=true runs on and
      // returns 5.
      if (!last) break;
    }
  }
  return found;
}

// Moves the occurrence at `original` to `to`: an existing adjustment keeps its
// paid mark and own amount and only changes its new date. Returns the id of the
// adjustment that now holds the move.
std::int64_t moveOccurrenceOf(Store& s, std::int64_t transactionId, const Date& original, const Date& to,
                              std::int64_t adjustmentId) {
  BudgetData& d = *s.data;
  const std::int64_t i = adjustmentFor(d, transactionId, original, adjustmentId, true, false);
  if (i >= 0) {
    auto& a = d.transaction_adjustments[static_cast<std::size_t>(i)];
    // Only the new date changes. The original date stays, since it is the key by which the
    // occurrence is found again.
    a.new_date = to;
    journalAdjustment(s, OpKind::Update, a);
    return a.id;
  }
  TransactionAdjustment a;
  a.transaction_id = transactionId;
  a.original_date = original;
  a.new_date = to;
  // The search by date above found nothing, so upsertAdjustment finds no match either and takes
  // its create branch, which gives out the local id.
  return upsertAdjustment(s, a);
}

}  // namespace

// Returns an empty string when t is acceptable, otherwise the message for the user. It also
// changes t: a transfer that passes gets a negative amount, so 50 becomes -50 and -50 stays.
// Callers must therefore run it on the copy they are about to store, before storing or journaling
// it. Other transactions pass untouched.
std::string checkTransfer(Transaction& t) {
  if (!isTransfer(t)) return "";
  if (t.account.empty()) return "Transfers need a source account";
  if (t.account == t.transfer_to_account)
    return "Transfer source and destination must be different accounts";
  t.amount = std::copysign(t.amount, -1.0);
  return "";
}

// Works on a copy and takes the local id only after the checks have passed, so a refusal uses up
// no id. The stored record and the journal's create come from that same copy.
CreateResult addTransaction(Store& s, const Transaction& input) {
  Transaction t = input;
  if (qm::base::isBlankText(t.description)) return {false, kNeedsDescription, 0};
  if (!t.is_recurring) t.recurring_period.clear();
  if (std::string err = checkTransfer(t); !err.empty()) return {false, err, 0};
  t.id = takeLocalId(s);
  // A record made here counts as the user's own: hasUserData must see it and removeDemoData must
  // not delete it, even if the input was copied from a demo record.
  t.is_demo = false;
  qm::base::makeRoom(s.data->transactions, s.data->transactions.size() + 1);
  s.data->transactions.push_back(t);
  journalTransaction(s, OpKind::Create, t);
  return {true, "", t.id};
}

// Changes either a series from one occurrence onward, through splitSeries, or the whole
// transaction. The split is tried only when it is asked for, an occurrence is given and the stored
// transaction recurs. The returned id is that of the new series after a split, otherwise the id
// passed in.
CreateResult updateTransaction(Store& s, std::int64_t id, const Transaction& edited,
                               bool thisAndFollowing, const Date& occurrence,
                               bool occurrenceGiven) {
  std::int64_t index = findTransaction(*s.data, id);
  if (index < 0) return {false, "No such transaction", 0};
  // A copy, not a reference: splitSeries may append to the vector and move its elements, and the
  // stored values are still needed further down.
  const Transaction stored = s.data->transactions[static_cast<std::size_t>(index)];

  if (thisAndFollowing && occurrenceGiven && stored.is_recurring) {
    // The split takes the edited transaction as the new series, so it needs
    // the description check the whole-series path makes.
    if (qm::base::isBlankText(edited.description)) return {false, kNeedsDescription, 0};
    const bool startChanged = !sameDate(edited.start_date, stored.start_date);
    SplitResult r = splitSeries(s, index, edited, occurrence, edited.start_date, startChanged);
    if (!r.ok) return {false, r.error, 0};
    // An accepted result without a split means the occurrence is the first of the series. Nothing
    // lies before it to keep, so the edit goes on below to the whole transaction.
    if (r.split) return {true, "", r.id};
  }

  // Starts from the stored record and takes over just the fields listed, so id, start date and
  // demo mark survive whatever edited holds in them. A new field that users can edit must be added
  // to this list or its changes are lost.
  Transaction t = stored;
  t.amount = edited.amount;
  t.description = edited.description;
  t.category = edited.category;
  t.account = edited.account;
  t.transfer_to_account = edited.transfer_to_account;
  t.is_recurring = edited.is_recurring;
  t.recurring_period = edited.is_recurring ? edited.recurring_period : std::string();
  t.has_end_date = edited.has_end_date;
  t.end_date = edited.end_date;
  t.pay_on_business_day = edited.pay_on_business_day;
  t.pay_early = edited.pay_early;
  t.icon_id = edited.icon_id;
  // Both checks run before the move of the first occurrence below, because that move already
  // writes to the adjustments and the journal.
  if (qm::base::isBlankText(t.description)) return {false, kNeedsDescription, 0};
  if (std::string err = checkTransfer(t); !err.empty()) return {false, err, 0};

  // The transaction keeps its start date; a new start is a move of the
  // occurrence at the old one.
  if (!sameDate(edited.start_date, stored.start_date))
    moveOccurrenceOf(s, id, stored.start_date, edited.start_date, 0);

  index = findTransaction(*s.data, id);
  s.data->transactions[static_cast<std::size_t>(index)] = t;
  journalTransaction(s, OpKind::Update, t);
  return {true, "", id};
}

// Ends the old series just before the chosen occurrence and lets a new one, built from edited,
// begin there. It finds the occurrence by stepping through the dates from the start, then moves
// the later adjustments over. The result tells apart a refusal, an accepted call with nothing to
// split, and a split with the new id.
SplitResult splitSeries(Store& s, std::int64_t index, const Transaction& edited,
                        const Date& occurrence, const Date& newStart, bool startChanged) {
  BudgetData& d = *s.data;
  if (index < 0 || index >= static_cast<std::int64_t>(d.transactions.size()))
    return {false, kNoOccurrence, false, 0};
  // Copied because the stored record gets its end date below and push_back may move it, while the
  // old id, start date and demo mark are still read.
  const Transaction old = d.transactions[static_cast<std::size_t>(index)];

  // The caller passes the date on which the occurrence now lies. If it was moved, say from 15 May
  // to 18 May, the series knows it as 15 May, so the adjustment's original date becomes the
  // target.
  Date target = occurrence;
  for (const auto& a : d.transaction_adjustments) {
    if (a.transaction_id == old.id && sameDate(a.new_date, occurrence) && !a.is_deleted) {
      target = a.original_date;
      break;
    }
  }

  Date current = old.start_date;
  Date previous;
  bool hasPrevious = false;
  bool found = false;
  try {
    for (int n = 0; n < kMaxCandidates; ++n) {
      // The comparison uses the date after the business day shift, while current stays unshifted.
      // If the shift takes Sunday the 5th to Monday the 6th, a target of the 6th stops here with
      // current at the 5th, and later steps still count from the 5th.
      if (!isBefore(shiftToBusinessDay(old, current), target)) {
        found = true;
        break;
      }
      const Date next = nextOccurrence(old, current);
      // A step that does not advance would repeat the same date until the limit, so it is refused
      // at once.
      if (isOnOrBefore(next, current)) return {false, kNoOccurrence, false, 0};
      previous = current;
      hasPrevious = true;
      current = next;
    }
  } catch (const qm::base::OverflowError&) {
    // A step past the range of dates: the series ends before the target.
  }
  if (!found) return {false, kNoOccurrence, false, 0};
  if (!hasPrevious) return {true, "", false, 0};

  Date start = current;
  // An edit normally carries the series' own start date; equal to the old start, it means no new
  // start was chosen and the new series begins at the occurrence found.
  if (startChanged && !sameDate(newStart, old.start_date)) {
    // The new series must begin after the last date the old one keeps, or the two would overlap.
    // For a monthly series split at 1 June, previous is 1 May: 20 May is accepted, 1 May is
    // refused.
    if (!isBefore(previous, newStart))
      return {false, "The new start date must be after " + toIso(previous), false, 0};
    start = newStart;
  }

  Transaction series = edited;
  series.id = takeLocalId(s);
  series.start_date = start;
  series.is_demo = old.is_demo;
  if (!series.is_recurring) series.recurring_period.clear();
  if (std::string err = checkTransfer(series); !err.empty()) return {false, err, false, 0};

  // This reference is good only until the push_back below, which may move the elements, so the old
  // series is finished and journaled first.
  Transaction& ended = d.transactions[static_cast<std::size_t>(index)];
  ended.has_end_date = true;
  ended.end_date = previous;
  journalTransaction(s, OpKind::Update, ended);

  d.transactions.push_back(series);
  journalTransaction(s, OpKind::Create, series);

  for (auto& a : d.transaction_adjustments) {
    // Occurrences from the target onward now belong to the new series, and their adjustments
    // follow with ids, paid marks and amounts intact. With a target of 1 June, one for 1 May stays
    // and one for 1 July moves. These updates come after the create of the series whose id they
    // name.
    if (a.transaction_id == old.id && !isBefore(a.original_date, target)) {
      a.transaction_id = series.id;
      journalAdjustment(s, OpKind::Update, a);
    }
  }
  return {true, "", true, series.id};
}

// Takes the adjustments along, so none is left naming a missing transaction, and journals their
// deletes before the transaction's own. Returns false, with nothing changed, for an unknown id.
bool deleteTransaction(Store& s, std::int64_t id) {
  BudgetData& d = *s.data;
  const std::int64_t index = findTransaction(d, id);
  if (index < 0) return false;
  auto& adjustments = d.transaction_adjustments;
  for (std::size_t i = 0; i < adjustments.size();) {
    if (adjustments[i].transaction_id == id) {
      const std::int64_t adjId = adjustments[i].id;
      appendOp(s, OpKind::Delete, EntityKind::Adjustment, adjId, JsonRef());
      adjustments.erase(adjustments.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      // Advances only when nothing was erased; after an erase the next element has slid into
      // position i.
      ++i;
    }
  }
  d.transactions.erase(d.transactions.begin() + index);
  appendOp(s, OpKind::Delete, EntityKind::Transaction, id, JsonRef());
  return true;
}

// Copies the transaction but not its adjustments, so moved, paid or deleted occurrences of the
// original do not show up in the copy. Returns 0 when the id is unknown.
std::int64_t duplicateTransaction(Store& s, std::int64_t id, const Date& date, bool useDate) {
  const std::int64_t index = findTransaction(*s.data, id);
  if (index < 0) return 0;
  Transaction copy = s.data->transactions[static_cast<std::size_t>(index)];
  copy.id = takeLocalId(s);
  copy.is_demo = false;
  if (useDate) copy.start_date = date;
  qm::base::makeRoom(s.data->transactions, s.data->transactions.size() + 1);
  s.data->transactions.push_back(copy);
  journalTransaction(s, OpKind::Create, copy);
  return copy.id;
}

std::int64_t moveOccurrence(Store& s, std::int64_t transactionId, const Date& originalDate,
                            const Date& newDate, std::int64_t adjustmentId) {
  if (findTransaction(*s.data, transactionId) < 0) return 0;
  return moveOccurrenceOf(s, transactionId, originalDate, newDate, adjustmentId);
}

namespace {

// Changes the adjustment of one occurrence in place (journaled as an update), or
// makes one for it when there is none and create is set.
template <class Edit>
bool editOccurrence(Store& s, std::int64_t transactionId, const Date& originalDate, std::int64_t adjustmentId,
                    bool byDate, bool last, bool create, Edit edit) {
  // Returns false just for an unknown transaction. The edit runs on the stored adjustment, so
  // fields it does not set keep their values.
  BudgetData& d = *s.data;
  if (findTransaction(d, transactionId) < 0) return false;
  const std::int64_t i = adjustmentFor(d, transactionId, originalDate, adjustmentId, byDate, last);
  if (i >= 0) {
    auto& a = d.transaction_adjustments[static_cast<std::size_t>(i)];
    edit(a);
    journalAdjustment(s, OpKind::Update, a);
    return true;
  }
  // With nothing stored there is nothing to clear, which counts as success.
  if (!create) return true;
  TransactionAdjustment a;
  a.transaction_id = transactionId;
  a.original_date = originalDate;
  // The new date equals the original, so the fresh adjustment leaves the occurrence where it is.
  a.new_date = originalDate;
  edit(a);
  // When the caller did not search by date, one may exist for this date after all;
  // upsertAdjustment then replaces it as a whole instead of adding a second.
  upsertAdjustment(s, a);
  return true;
}

}  // namespace

bool setOccurrencePaid(Store& s, std::int64_t transactionId, const Date& originalDate, bool paid,
                       std::int64_t adjustmentId) {
  return editOccurrence(s, transactionId, originalDate, adjustmentId, true, false, true,
                        [&](TransactionAdjustment& a) { a.is_paid = paid; });
}

bool setOccurrenceAmount(Store& s, std::int64_t transactionId, const Date& originalDate,
                         double amount, bool set, std::int64_t adjustmentId) {
  // Passing set as the create flag means that clearing an amount makes no adjustment. Unlike the
  // paid mark, this edits the last adjustment of the date, not the first.
  return editOccurrence(s, transactionId, originalDate, adjustmentId, true, true, set, [&](TransactionAdjustment& a) {
    a.has_amount = set;
    a.amount = set ? amount : 0;
  });
}

bool deleteOccurrence(Store& s, std::int64_t transactionId, const Date& originalDate,
                      std::int64_t adjustmentId) {
  // The occurrence is marked, not erased, because the series would otherwise produce its date
  // again.
  return editOccurrence(s, transactionId, originalDate, adjustmentId, false, false, true,
                        [](TransactionAdjustment& a) { a.is_deleted = true; });
}

// Turns a shown date back into the one the series knows. With id 0 or an unknown id the date
// itself is returned, as for an occurrence that was not moved.
Date originalDateOf(const Store& s, const Date& date, std::int64_t adjustmentId) {
  if (adjustmentId != 0) {
    const std::int64_t i = findAdjustment(*s.data, adjustmentId);
    if (i >= 0) return s.data->transaction_adjustments[static_cast<std::size_t>(i)].original_date;
  }
  return date;
}

// Keeps one adjustment for each pair of transaction and original date it is given. An existing one
// is overwritten in full, flags and amount included, but keeps its id, so the journal goes on
// naming the same record. Any id in adj is ignored.
std::int64_t upsertAdjustment(Store& s, const TransactionAdjustment& adj) {
  auto& list = s.data->transaction_adjustments;
  for (auto& a : list) {
    if (a.transaction_id == adj.transaction_id && sameDate(a.original_date, adj.original_date)) {
      const std::int64_t id = a.id;
      a = adj;
      a.id = id;
      journalAdjustment(s, OpKind::Update, a);
      return id;
    }
  }
  TransactionAdjustment a = adj;
  a.id = takeLocalId(s);
  list.push_back(a);
  journalAdjustment(s, OpKind::Create, a);
  return a.id;
}

}  // namespace qm::budget
