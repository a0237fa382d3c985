// data.json and journal.json of a budget folder.
//
// A save must never leave a pair on disk that does not belong together: a new
// data.json with an old journal.json loses the change from the journal (the
// service never hears of it), an old data.json with a new journal re-uses the
// journal's sequence numbers and local ids. So a save goes:
//   1. journal.json.tmp written and flushed;
//   2. data.json.tmp written and flushed;
//   3. journal.json.tmp moved onto journal.json (folder flushed);
//   4. data.json.tmp moved onto data.json (folder flushed).
// data.json.tmp exists without journal.json.tmp only between steps 3 and 4
// (journal.json.tmp is made before data.json.tmp and only a move removes it), and
// then it is the data set that belongs with journal.json: opening reads it
// instead of data.json, and the next save moves it into place before anything
// else. In every other state data.json and journal.json are the last complete
// pair. Opening never writes, moves or removes a file; the temporaries it did
// not read go when the program takes the budget up (removeUnreadTemporaries).
#include <algorithm>
#include <cmath>
#include <exception>
#include <functional>
#include <iterator>
#include <limits>
#include <system_error>
#include <thread>

#include "base/errors.h"
#include "base/files.h"
#include "base/json_stream.h"
#include "base/room.h"
#include "budget/model_text.h"
#include "budget/store.h"

namespace qm::budget {
using qm::base::Json;

namespace {

const char* const kDataFile = "data.json";
const char* const kJournalFile = "journal.json";

// The most a budget file may hold. A budget of 100 000 transactions kept on
// this device writes about 73 MB in its two files, so a gigabyte holds over a
// million, far beyond any household's; only something else at the name (a
// device, a file another program filled) comes past it.
constexpr std::size_t kLargestBudgetFile = std::size_t(1) << 30;

std::optional<Json> tryParse(std::string_view text) {
  try {
    return qm::base::parseJson(text);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

Json parseText(std::string_view text, const std::string& path) {
  try {
    return qm::base::parseJson(text);
  } catch (const std::exception& e) {
    // The reader's message already says what is wrong ("not valid JSON: ...").
    throw qm::base::ValueError("cannot open the budget file " + path + ": " + e.what());
  }
}

[[noreturn]] void throwDamaged(const std::string& path, const std::string& problem) {
  throw qm::base::ValueError("cannot open the budget file " + path + ": " + problem);
}

// The reader of a data set is lenient (a merge may lack lists), but a budget
// file of another shape is damaged: read as empty or as blank records, the
// next save would write them over the user's records.
void checkDataShape(const Json& data, const std::string& path) {
  if (const std::string problem = dataShapeProblem(data); !problem.empty()) throwDamaged(path, problem);
}

// data.json read member by member, as readBudgetData reads the whole value:
// each list element becomes its record as its members are read, so the
// file's records are never held as JSON values too (on a large budget that
// tree costs more than the records, and building it more than reading). The
// members besides the lists are kept in `rest`. Nothing when the text is not
// an object (the caller reads it whole and reports it).
// `progress` hears where the text read so far ends, after each record.
std::optional<BudgetDataPtr> streamBudgetData(std::string_view text, const std::string& path, Json& rest,
                                              const std::function<void(std::size_t)>& progress) {
  BudgetDataPtr d = newBudgetData();
  qm::base::ChunkedList<Transaction> transactions;
  qm::base::ChunkedList<TransactionAdjustment> adjustments;
  constexpr std::size_t kLists = std::size(kDataSetLists);
  // Per list key, for the member's last value: not a list, or a list holding
  // an element that is not a record. A repeated key's last value counts, as
  // when the whole value is read.
  bool notList[kLists] = {}, notRecord[kLists] = {};
  bool seenList = false;
  // The index of the list last named, tried first: a record's every member
  // names its list again.
  std::size_t last = 0;
  auto listIndex = [&](const std::string& key) -> std::size_t {
    if (key == kDataSetLists[last]) return last;
    for (std::size_t i = 0; i < kLists; ++i)
      if (key == kDataSetLists[i]) return last = i;
    return kLists;
  };
  auto clearList = [&](std::size_t i) {
    switch (i) {
      case 0: d->accounts.clear(); break;
      case 1: d->categories.clear(); break;
      case 2: d->icons.clear(); break;
      case 3: transactions.clear(); break;
      case 4: adjustments.clear(); break;
      case 5: d->running_total_adjustments.clear(); break;
    }
    notList[i] = notRecord[i] = false;
    seenList = true;
  };
  // Each list's record being read is its last element.
  RecordReading reading;
  auto onRecord = [&](std::size_t i, auto&& f) {
    switch (i) {
      case 0: f(d->accounts); break;
      case 1: f(d->categories); break;
      case 2: f(d->icons); break;
      case 3: f(transactions); break;
      case 4: f(adjustments); break;
      case 5: f(d->running_total_adjustments); break;
    }
  };
  qm::base::JsonMemberReader reader;
  reader.streamed = [&](const std::string& key) { return listIndex(key) < kLists; };
  reader.arrayStart = [&](const std::string& key) { clearList(listIndex(key)); };
  reader.element = [&](const std::string& key, Json e) {
    const std::size_t i = listIndex(key);
    if (!e.is_object()) notRecord[i] = true;
    switch (i) {
      case 0: d->accounts.push_back(readAccount(e)); break;
      case 1: d->categories.push_back(readCategory(e)); break;
      case 2: d->icons.push_back(readIcon(e)); break;
      case 3: transactions.push_back(readTransaction(e)); break;
      case 4: adjustments.push_back(readAdjustment(e)); break;
      case 5: d->running_total_adjustments.push_back(readAnchor(e)); break;
    }
  };
  reader.recordStart = [&](const std::string& key) {
    reading = RecordReading{};
    onRecord(listIndex(key), [](auto& list) { startRecord(list.emplace_back()); });
  };
  reader.recordMember = [&](const std::string& key, std::string_view name, Json& v) {
    onRecord(listIndex(key), [&](auto& list) { readMember(list.back(), reading, name, v); });
  };
  reader.recordEnd = [&](const std::string& key) {
    onRecord(listIndex(key), [&](auto& list) { finishRecord(list.back(), reading); });
  };
  reader.progress = progress;
  reader.member = [&](const std::string& key, Json v) {
    if (const std::size_t i = listIndex(key); i < kLists) {
      clearList(i);
      notList[i] = true;
      return;
    }
    rest[key] = std::move(v);
  };
  try {
    if (!qm::base::readJsonMembers(text, reader)) return std::nullopt;
  } catch (const std::exception& e) {
    throwDamaged(path, e.what());
  }
  // The same problem, named in the same order, as dataShapeProblem finds.
  for (std::size_t i = 0; i < kLists; ++i) {
    if (notList[i]) throwDamaged(path, notAListProblem(kDataSetLists[i]));
    if (notRecord[i]) throwDamaged(path, notARecordProblem(kDataSetLists[i]));
  }
  if (!seenList && !rest.contains("user") && !rest.contains("meta")) throwDamaged(path, kHoldsNoBudget);
  if (auto user = rest.find("user"); user != rest.end() && user->is_object()) d->user = readUser(*user);
  transactions.moveInto(d->transactions);
  adjustments.moveInto(d->transaction_adjustments);
  return d;
}

// The data set that belongs with journal.json after a save cut short between
// its two moves, or nothing.
std::optional<Json> interruptedSaveData(const std::string& folder) {
  const std::string dataTmp = qm::base::joinPath(folder, kDataFile) + ".tmp";
  const std::string journalTmp = qm::base::joinPath(folder, kJournalFile) + ".tmp";
  if (!qm::base::fileExists(dataTmp) || qm::base::fileExists(journalTmp)) return std::nullopt;
  try {
    return tryParse(qm::base::readPlainFile(dataTmp, kLargestBudgetFile));
  } catch (const qm::base::Error&) {
    return std::nullopt;
  }
}

}  // namespace

namespace {

void appendDataFileText(std::string& out, const Store& s, const std::function<void(std::string&)>& spill) {
  out += '{';
  appendBudgetDataMembers(out, *s.data, spill);
  out += ",\"meta\":{\"next_local\":";
  qm::base::appendJsonInt(out, s.next_local);
  out += ",\"next_seq\":";
  qm::base::appendJsonInt(out, s.next_seq);
  out += ",\"last_sync\":";
  qm::base::appendJsonFloat(out, s.last_sync);
  out += ",\"etag\":";
  qm::base::appendJsonString(out, s.etag);
  out += "}}";
}

void appendJournalFileText(std::string& out, const Store& s, const std::function<void(std::string&)>& spill) {
  // Rendered piece by piece: the operations' data is shared and large, and a
  // whole-journal JSON value would copy every record once more.
  out += '[';
  bool first = true;
  for (const auto& op : s.journal) {
    if (!first) out += ',';
    first = false;
    out += "{\"seq\":";
    qm::base::appendJsonInt(out, op.seq);
    out += ",\"op\":\"";
    out += opText(op.op);
    out += "\",\"entity\":\"";
    out += entityText(op.entity);
    out += "\",\"id\":";
    qm::base::appendJsonInt(out, op.id);
    out += ",\"data\":";
    op.data.appendText(out);
    out += ",\"at\":";
    qm::base::appendJsonFloat(out, op.at);
    out += '}';
    if (spill) spill(out);
  }
  out += ']';
}

}  // namespace

std::string dataFileText(const Store& s) {
  std::string out;
  appendDataFileText(out, s, {});
  return out;
}

std::string journalFileText(const Store& s) {
  std::string out;
  appendJournalFileText(out, s, {});
  return out;
}

namespace {

// The counters kept in data.json's "meta", and the ranges a data set must keep.
void readMeta(Store& s, const Json& data, const std::string& readFrom) {
  auto meta = data.find("meta");
  if (meta != data.end() && meta->is_object()) {
    auto integer = [&](const char* key, std::int64_t fallback) {
      auto it = meta->find(key);
      return it != meta->end() && it->is_number_integer() && !it->is_number_unsigned() ? it->get<std::int64_t>()
                                                                                        : fallback;
    };
    s.next_local = integer("next_local", -1);
    s.next_seq = integer("next_seq", 1);
    // What is saved must read back: a time that is not finite reads as never.
    if (auto it = meta->find("last_sync"); it != meta->end() && it->is_number() && std::isfinite(it->get<double>()))
      s.last_sync = it->get<double>();
    if (auto it = meta->find("etag"); it != meta->end() && it->is_string()) s.etag = it->get<std::string>();
  }
  // A data set whose lowest id is kLowestId is saved with the counter just below it.
  if (s.next_seq > kHighestSeq || s.next_local < kLowestId - 1) throwDamaged(readFrom, kOutOfRange);
  if (const std::string problem = dataRangeProblem(*s.data); !problem.empty()) throwDamaged(readFrom, problem);
}

// The data set and its counters from data.json's text; `path` names it in
// errors, `progress` hears how far the text is read.
void readDataText(Store& s, std::string_view text, const std::string& path,
                  const std::function<void(std::size_t)>& progress = {}) {
  Json data = Json::object();
  if (auto streamed = streamBudgetData(text, path, data, progress)) {
    s.data = std::move(*streamed);
  } else {
    data = parseText(text, path);  // not an object: read whole for its error
    checkDataShape(data, path);
    s.data = readBudgetData(data);
  }
  readMeta(s, data, path);
}

// data.json's share of an open: the data set and its counters. Each file's
// text is let go as it is read: a large budget's would otherwise sit in
// memory whole beside the records made of it.
void readDataPart(Store& s, const std::string& folder) {
  const std::string dataPath = qm::base::joinPath(folder, kDataFile);
  if (std::optional<Json> data = interruptedSaveData(folder)) {
    const std::string readFrom = dataPath + ".tmp";
    checkDataShape(*data, readFrom);
    s.data = readBudgetData(*data);
    readMeta(s, *data, readFrom);
    // The save cut short is finished by the next one, changed or not.
    s.dirty = true;
  } else if (qm::base::fileExists(dataPath)) {
    qm::base::ReadOnceFile file(dataPath, kLargestBudgetFile);
    readDataText(s, file.text(), dataPath, [&](std::size_t at) { file.dropBefore(at); });
  }
}

// The pending operations from journal.json's text; `journalPath` names it in
// errors, `progress` hears how far the text is read. Returns the lowest id of
// the journal's ids and references.
std::int64_t readJournalText(std::vector<JournalOp>& out, std::string_view text, const std::string& journalPath,
                             const std::function<void(std::size_t)>& progress = {}) {
  // Entry by entry: no operation is built as a JSON value, and each one's data
  // goes straight to its compact text.
  JournalOpReading entry;
  qm::base::ChunkedList<JournalOp> journal;
  qm::base::JsonElementReader reader;
  reader.member = [&](const std::string& key, Json v) { readJournalMember(entry, key, std::move(v)); };
  reader.asText = [](std::string_view key) { return key == "data"; };
  reader.text = [&](std::string_view, std::string& t) { readJournalDataText(entry, t); };
  reader.objectEnd = [&] {
    if (auto op = finishJournalOp(entry)) journal.push_back(std::move(*op));
    entry = {};
  };
  reader.other = [](Json) {};  // not an operation
  reader.progress = progress;
  bool isList = false;
  try {
    isList = qm::base::readJsonObjectElements(text, reader);
  } catch (const std::exception& e) {
    throw qm::base::ValueError("cannot open the budget file " + journalPath + ": " + e.what());
  }
  if (!isList) {
    parseText(text, journalPath);  // not valid JSON: its own error
    throw qm::base::ValueError("cannot open the budget file " + journalPath + ": it is not a list of changes");
  }
  journal.moveInto(out);
  const bool seqOutOfRange =
      std::any_of(out.begin(), out.end(), [](const JournalOp& op) { return op.seq > kHighestSeq; });
  const std::int64_t lowest = lowestIdInJournal(out);
  if (seqOutOfRange || lowest < kLowestId) throwDamaged(journalPath, kOutOfRange);
  return lowest;
}

// journal.json's share of an open, its text let go as it is read; the
// journal's lowest id.
std::int64_t readJournalPart(std::vector<JournalOp>& out, const std::string& folder) {
  const std::string journalPath = qm::base::joinPath(folder, kJournalFile);
  if (!qm::base::fileExists(journalPath)) return 0;
  qm::base::ReadOnceFile file(journalPath, kLargestBudgetFile);
  return readJournalText(out, file.text(), journalPath, [&](std::size_t at) { file.dropBefore(at); });
}

}  // namespace

StorePtr openStore(const std::string& folder) {
  StorePtr s = newStore(folder);
  // The two files are read at once: a large budget's journal takes about as
  // long as its data set. The data set's error, when both have one, is the
  // one given, as when they were read in turn.
  std::int64_t lowest = 0;
  std::exception_ptr journalError;
  const auto readJournal = [&] {
    try {
      lowest = readJournalPart(s->journal, folder);
    } catch (...) {
      journalError = std::current_exception();
    }
  };
  std::thread journal;
  try {
    journal = std::thread(readJournal);
  } catch (const std::system_error&) {
    readJournal();  // no thread to be had: in turn
  }
  try {
    readDataPart(*s, folder);
  } catch (...) {
    if (journal.joinable()) journal.join();
    throw;
  }
  if (journal.joinable()) journal.join();
  if (journalError) std::rethrow_exception(journalError);
  restoreCounters(*s, lowest);
  return s;
}

StorePtr openStoreFromTexts(const std::string& dataText, const std::string& journalText) {
  StorePtr s = newStore("");
  readDataText(*s, dataText, kDataFile);
  restoreCounters(*s, readJournalText(s->journal, journalText, kJournalFile));
  return s;
}

BudgetFolderDamage inspectBudgetFolder(const std::string& folder) {
  BudgetFolderDamage damage;
  try {
    Store probe;
    probe.data = newBudgetData();
    readDataPart(probe, folder);
  } catch (const qm::base::Error&) {
    damage.data = true;
  }
  try {
    Store probe;
    probe.data = newBudgetData();
    readJournalPart(probe.journal, folder);
  } catch (const qm::base::Error&) {
    damage.journal = true;
  }
  return damage;
}

void removeUnreadTemporaries(const Store& s) {
  // Only an open that read data.json.tmp leaves a store dirty.
  if (s.folder.empty() || s.dirty) return;
  const std::string dataTmp = qm::base::joinPath(s.folder, kDataFile) + ".tmp";
  const std::string journalTmp = qm::base::joinPath(s.folder, kJournalFile) + ".tmp";
  // The journal's temporary goes only once the data's is gone, as after a
  // failed save.
  if (!qm::base::isDirectory(dataTmp)) qm::base::removeFile(dataTmp);
  if (!qm::base::fileExists(dataTmp) && !qm::base::isDirectory(journalTmp)) qm::base::removeFile(journalTmp);
}

void saveStore(Store& s) {
  // Unchanged since it was opened or last saved: the files hold it already.
  if (s.folder.empty() || !s.dirty) return;
  qm::base::makeDirs(s.folder);
  const std::string dataPath = qm::base::joinPath(s.folder, kDataFile);
  const std::string journalPath = qm::base::joinPath(s.folder, kJournalFile);
  const std::string dataTmp = dataPath + ".tmp";
  const std::string journalTmp = journalPath + ".tmp";

  // Finish a save cut short between its moves before journal.json.tmp is made
  // again, or data.json would stay behind its journal.
  if (interruptedSaveData(s.folder)) {
    qm::base::moveFile(dataTmp, dataPath);
    qm::base::syncFolder(s.folder);
  }

  // Each temporary is made anew, never written through what stands at its
  // name (a link there goes, its target untouched). A data.json.tmp still
  // here is a stale one (with a journal.json.tmp, or unreadable): it goes
  // first, as no moment may leave it alone beside the journal being replaced,
  // where it would read as a save cut short between its moves.
  if (!qm::base::isDirectory(dataTmp)) qm::base::removeFile(dataTmp);

  // A budget is personal: its files are the owner's alone, also those an
  // earlier build left readable by others; a tighter mode the user chose is
  // kept by the replacement. The texts go to their files as they are made (a
  // large budget's would take tens of megabytes at once); an error on the way
  // removes both temporaries, so the files in place stay untouched.
  try {
    qm::base::writeFileSyncedBy(journalTmp, qm::base::modeForSave(journalPath, qm::base::kKeepOrPrivate),
                                [&](std::string& out, const qm::base::TextSpill& spill) {
                                  appendJournalFileText(out, s, spill);
                                });
    qm::base::writeFileSyncedBy(dataTmp, qm::base::modeForSave(dataPath, qm::base::kKeepOrPrivate),
                                [&](std::string& out, const qm::base::TextSpill& spill) {
                                  appendDataFileText(out, s, spill);
                                });
  } catch (...) {
    // The journal's temporary goes only once the data's is gone: a
    // data.json.tmp alone reads as a save cut short between its moves.
    if (!qm::base::fileExists(dataTmp) || qm::base::removeFile(dataTmp)) qm::base::removeFile(journalTmp);
    throw;
  }
  qm::base::moveFile(journalTmp, journalPath);
  qm::base::syncFolder(s.folder);
  qm::base::moveFile(dataTmp, dataPath);
  qm::base::syncFolder(s.folder);
  s.dirty = false;
}

}  // namespace qm::budget
