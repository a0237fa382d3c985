// Opening and saving a budget folder: the file forms, the normalisation of the
// counters at open, files that are not JSON, saves cut short, and a save loop
// killed at random moments.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <thread>
#include <tuple>

#include "base/clock.h"
#include "base/errors.h"
#include "base/files.h"
#include "base/json.h"
#include "budget/defaults.h"
#include "budget/store.h"
#include "support/store_support.h"
#ifndef _WIN32
#include "base/support/timed_child.h"
#endif

namespace qm::budget {
namespace {
using qm::base::Json;
using qm::base::parseJson;
using qm::base::readFile;
using qm::base::writeFile;
using testing::TempFolder;

std::string dataJsonWith(const std::string& meta, const std::string& records = "") {
  std::string out = "{" + records;
  if (!meta.empty()) out += std::string(records.empty() ? "" : ",") + "\"meta\":" + meta;
  return out + "}";
}

TEST(StoreFiles, EmptyFolderOpensEmptyAndSeeds) {
  TempFolder dir;
  StorePtr s = openStore(dir.path);
  EXPECT_TRUE(s->data->accounts.empty());
  EXPECT_TRUE(s->journal.empty());
  EXPECT_EQ(s->next_local, -1);
  EXPECT_EQ(s->next_seq, 1);
  EXPECT_EQ(s->last_sync, 0.0);
  EXPECT_EQ(s->etag, "");
  EXPECT_FALSE(s->dirty);

  ensureDefaults(*s);
  EXPECT_EQ(s->data->categories.size(), 11u);
  EXPECT_EQ(s->data->accounts.size(), 7u);
  EXPECT_EQ(s->data->icons.size(), 17u);
  ASSERT_EQ(s->journal.size(), 18u);
  EXPECT_EQ(s->journal[0].entity, EntityKind::Category);
  EXPECT_EQ(s->journal[0].id, -1);
  EXPECT_EQ(s->journal[0].data.json(), categoryToJson(s->data->categories[0]));
  EXPECT_EQ(s->journal[11].entity, EntityKind::Account);
  EXPECT_EQ(s->journal[11].id, -12);
  EXPECT_EQ(s->next_local, -36);
  EXPECT_TRUE(s->dirty);

  // Seeding again does nothing.
  const auto count = s->change_count;
  ensureDefaults(*s);
  EXPECT_EQ(s->change_count, count);
}

TEST(StoreFiles, MissingIconsAreSeededWithoutJournal) {
  StorePtr s = newStore("");
  Category c;
  c.id = 4;
  c.name = "Food";
  s->data->categories.push_back(c);
  ensureDefaults(*s);
  EXPECT_EQ(s->data->accounts.size(), 7u);
  EXPECT_EQ(s->data->icons.size(), 17u);
  EXPECT_EQ(s->data->categories.size(), 1u);
  EXPECT_TRUE(s->journal.empty());
  EXPECT_EQ(s->change_count, 1);
}

TEST(StoreFiles, SavedFilesHaveTheirExactForms) {
  TempFolder dir;
  StorePtr s = newStore(dir.path + "/budgets/local");
  Account a;
  a.id = -1;
  a.name = "Checking";
  a.display_order = 0;
  s->data->accounts.push_back(a);
  s->next_local = -2;
  {
    qm::base::FixedClock clock(1700000000.25);
    appendOp(*s, OpKind::Create, EntityKind::Account, -1, accountToJson(a));
    appendOp(*s, OpKind::Delete, EntityKind::Category, 9, Json(nullptr));
  }
  s->etag = "W/\"7\"";
  saveStore(*s);
  EXPECT_FALSE(s->dirty);

  const std::string journal = readFile(dir.path + "/budgets/local/journal.json");
  EXPECT_EQ(journal, "[{\"seq\":1,\"op\":\"create\",\"entity\":\"account\",\"id\":-1,\"data\":" +
                         qm::base::dumpJson(accountToJson(a)) +
                         ",\"at\":1700000000.25},{\"seq\":2,\"op\":\"delete\",\"entity\":"
                         "\"category\",\"id\":9,\"data\":null,\"at\":1700000000.25}]");

  const std::string data = readFile(dir.path + "/budgets/local/data.json");
  Json expected = budgetDataToJson(*s->data);
  Json meta = Json::object();
  meta["next_local"] = -2;
  meta["next_seq"] = 3;
  meta["last_sync"] = 0.0;
  meta["etag"] = "W/\"7\"";
  expected["meta"] = meta;
  EXPECT_EQ(data, qm::base::dumpJson(expected));
  const std::string tail =
      ",\"meta\":{\"next_local\":-2,\"next_seq\":3,\"last_sync\":0.0,\"etag\":\"W/\\\"7\\\"\"}}";
  ASSERT_GT(data.size(), tail.size());
  EXPECT_EQ(data.substr(data.size() - tail.size()), tail);
  EXPECT_EQ(data.rfind("{\"accounts\":[", 0), 0u);
  EXPECT_EQ(data.find_first_of(" \n"), std::string::npos);
  EXPECT_FALSE(qm::base::fileExists(dir.path + "/budgets/local/data.json.tmp"));
  EXPECT_FALSE(qm::base::fileExists(dir.path + "/budgets/local/journal.json.tmp"));

  s->journal.clear();
  markChanged(*s);
  saveStore(*s);
  EXPECT_EQ(readFile(dir.path + "/budgets/local/journal.json"), "[]");
}

TEST(StoreFiles, FileTextsAreTheJsonValuesWrittenCompactly) {
  // The save writes records straight to text; the files must stay the bytes
  // of the data set and journal as JSON values written by dumpJson.
  TempFolder dir;
  StorePtr s = openStore(dir.path);
  ensureDefaults(*s);
  Transaction t = testing::monthly("Rent \"home\" \xC3\xA9\x01", -1200.25, "2024-01-01");
  t.has_end_date = true;
  t.end_date = testing::d("2025-06-30");
  ASSERT_TRUE(addTransaction(*s, t).ok);
  setBalanceOn(*s, testing::d("2024-01-01"), 1e20, 0);
  ASSERT_TRUE(deleteTransaction(*s, s->data->transactions.front().id));
  struct Meta {
    std::int64_t next_local, next_seq;
    double last_sync;
    const char* etag;
  } metas[] = {{-36, 19, 0, ""}, {-1, 1, 1734220800.123, "W/\"x\\y\""}, {-5, 7, -0.0, "\xFF"}};
  for (const Meta& m : metas) {
    s->next_local = m.next_local;
    s->next_seq = m.next_seq;
    s->last_sync = m.last_sync;
    s->etag = m.etag;
    Json data = budgetDataToJson(*s->data);
    data["meta"] = Json{{"next_local", m.next_local}, {"next_seq", m.next_seq}, {"last_sync", m.last_sync},
                        {"etag", m.etag}};
    EXPECT_EQ(dataFileText(*s), qm::base::dumpJson(data));
    Json journal = Json::array();
    for (const JournalOp& op : s->journal)
      journal.push_back(Json{{"seq", op.seq}, {"op", opText(op.op)}, {"entity", entityText(op.entity)},
                             {"id", op.id}, {"data", op.data.json()}, {"at", op.at}});
    EXPECT_EQ(journalFileText(*s), qm::base::dumpJson(journal));
  }
}

TEST(StoreFiles, SaveAndReopenGiveTheSameStore) {
  TempFolder dir;
  StorePtr s = openStore(dir.path);
  ensureDefaults(*s);
  Transaction t = testing::monthly(" Rent ", -1200, "2024-01-01");
  t.category = "Rent/Mortgage";
  ASSERT_TRUE(addTransaction(*s, t).ok);
  setBalanceOn(*s, testing::d("2024-01-01"), 1500.5, 0);
  setTheme(*s, "dark");
  s->last_sync = 1234.5;
  s->etag = "abc";
  saveStore(*s);

  StorePtr r = openStore(dir.path);
  EXPECT_EQ(dataFileText(*r), dataFileText(*s));
  EXPECT_EQ(journalFileText(*r), journalFileText(*s));
  EXPECT_EQ(r->next_local, s->next_local);
  EXPECT_EQ(r->next_seq, s->next_seq);
  EXPECT_EQ(r->last_sync, 1234.5);
  EXPECT_EQ(r->etag, "abc");
  EXPECT_FALSE(r->dirty);
}

TEST(StoreFiles, MetaIsReadLeniently) {
  struct Case {
    const char* name;
    std::string data;
    std::int64_t next_local, next_seq;
    double last_sync;
    const char* etag;
  };
  const std::string records = R"("accounts":[{"id":-1,"name":"A"},{"id":-7,"name":"B"}])";
  const Case cases[] = {
      {"positive next_local goes below the records", dataJsonWith(R"({"next_local":5})", records),
       -8, 1, 0, ""},
      {"no meta, no local ids", dataJsonWith("", R"("accounts":[])"), -1, 1, 0, ""},
      {"lower next_local stays", dataJsonWith(R"({"next_local":-20})", records), -20, 1, 0, ""},
      {"float next_seq is no integer", dataJsonWith(R"({"next_seq":4.0,"last_sync":17})"), -1, 1,
       17.0, ""},
      {"all four", dataJsonWith(R"({"next_local":-3,"next_seq":9,"last_sync":2.5,"etag":"e"})"),
       -3, 9, 2.5, "e"},
      {"wrong kinds", dataJsonWith(R"({"next_local":"x","next_seq":null,"etag":5})"), -1, 1, 0,
       ""},
      {"meta not an object", dataJsonWith(R"([1,2])"), -1, 1, 0, ""},
      {"last sync past the double range reads as never", dataJsonWith(R"({"last_sync":1e400})"), -1, 1, 0, ""},
      {"last sync of minus infinity", dataJsonWith(R"({"last_sync":-1e400})"), -1, 1, 0, ""},
  };
  for (const auto& c : cases) {
    TempFolder dir;
    writeFile(dir.file("data.json"), c.data);
    StorePtr s = openStore(dir.path);
    EXPECT_EQ(s->next_local, c.next_local) << c.name;
    EXPECT_EQ(s->next_seq, c.next_seq) << c.name;
    EXPECT_EQ(s->last_sync, c.last_sync) << c.name;
    EXPECT_EQ(s->etag, c.etag) << c.name;
  }
}

TEST(StoreFiles, CountersAtOpenClearTheJournal) {
  // The data file is behind its journal, as after a crash of an older save:
  // new operations must not reuse seq 5 (an acknowledgement of 5 would drop
  // them) nor the local ids -9 and -12 that the journal still carries.
  TempFolder dir;
  writeFile(dir.file("data.json"), dataJsonWith(R"({"next_local":-2,"next_seq":2})",
                                                R"("transactions":[{"id":-1}])"));
  writeFile(dir.file("journal.json"),
            R"([{"seq":1,"op":"create","entity":"transaction","id":-1,"data":{"id":-1},"at":1},)"
            R"({"seq":5,"op":"create","entity":"transaction","id":-9,"data":{"id":-9},"at":2},)"
            R"({"seq":4,"op":"create","entity":"adjustment","id":-3,)"
            R"("data":{"id":-3,"transaction_id":-12},"at":3}])");
  StorePtr s = openStore(dir.path);
  EXPECT_EQ(s->journal.size(), 3u);
  EXPECT_EQ(s->next_seq, 6);
  EXPECT_EQ(s->next_local, -13);

  // Journal ordering and seq values are kept as read.
  EXPECT_EQ(s->journal[1].seq, 5);
  EXPECT_EQ(s->journal[2].seq, 4);
}

TEST(StoreFiles, DamagedJournalEntriesAreSkipped) {
  TempFolder dir;
  writeFile(dir.file("journal.json"),
            R"([{"seq":1,"op":"update","entity":"transaction","id":4,"data":{"id":4},"at":1},)"
            R"({"seq":2,"op":"remove","entity":"transaction","id":5,"data":null,"at":1},)"
            R"({"seq":3,"op":"update","entity":"icon","id":6,"data":{"id":6},"at":1},)"
            R"(7,"x",null,)"
            R"({"seq":4,"op":"delete","entity":"category","id":8,"data":null,"at":1}])");
  StorePtr s = openStore(dir.path);
  ASSERT_EQ(s->journal.size(), 2u);
  EXPECT_EQ(s->journal[0].id, 4);
  EXPECT_EQ(s->journal[1].id, 8);
  EXPECT_EQ(s->journal[1].op, OpKind::Delete);
  EXPECT_EQ(s->next_seq, 5);

}

// Valid JSON of the wrong shape holds no budget the program can read; opened as
// empty, the next save would write the emptiness over the user's records.
TEST(StoreFiles, WrongShapedFilesFailTheOpenAndAreKept) {
  const std::pair<const char*, std::string> cases[] = {
      {"data.json", "[1,2,3]"},
      {"data.json", "null"},
      {"data.json", "\"budget\""},
      {"data.json", "17"},
      {"data.json", R"({"transactions":{"id":1}})"},
      {"data.json", R"({"accounts":"Checking"})"},
      {"data.json", R"({"categories":null})"},
      {"data.json", R"({"icons":7})"},
      {"data.json", R"({"transaction_adjustments":{}})"},
      {"data.json", R"({"running_total_adjustments":true})"},
      {"journal.json", R"({"seq":1,"op":"update"})"},
      {"journal.json", "null"},
      {"data.json.tmp", R"({"transactions":5})"},
      // Nothing of a budget: opened as empty beside the old journal, the
      // journal would hold creates of records the budget lacks.
      {"data.json", "{}"},
      {"data.json", R"({"budget":{"transactions":[]}})"},
      {"data.json.tmp", "{}"},
      // Entries that are not records would read as blank records of id 0.
      {"data.json", R"({"transactions":[1,2,3]})"},
      {"data.json", R"({"accounts":[{"id":1,"name":"A"},null]})"},
      {"data.json", R"({"running_total_adjustments":[[]]})"},
      {"data.json.tmp", R"({"categories":["Food"]})"},
  };
  for (const auto& [name, text] : cases) {
    TempFolder dir;
    writeFile(dir.file(name), text);
    EXPECT_THROW(openStore(dir.path), qm::base::ValueError) << name << " " << text;
    EXPECT_EQ(readFile(dir.file(name)), text);
  }
  // Lists that are missing are no damage: a data set may lack any of them.
  for (const char* text : {R"({"transactions":[{"id":-1,"start_date":"2024-01-01"}]})", R"({"user":{}})",
                           R"({"meta":{"next_seq":3}})", R"({"icons":[]})"}) {
    TempFolder dir;
    writeFile(dir.file("data.json"), text);
    EXPECT_NO_THROW(openStore(dir.path)) << text;
  }
}

// Checks that what a save writes reads back open the texts without the disk:
// they must read exactly as a folder holding them, errors included.
TEST(StoreFiles, TextsOpenAsAFolderHoldingThemOpens) {
  const std::string journal =
      R"([{"seq":5,"op":"create","entity":"transaction","id":-9,"data":{"id":-9},"at":2},7,)"
      R"({"seq":4,"op":"delete","entity":"category","id":8,"data":null,"at":1}])";
  const std::pair<std::string, std::string> cases[] = {
      {dataJsonWith(R"({"next_local":-3,"next_seq":2,"last_sync":2.5,"etag":"e"})",
                    R"("accounts":[{"id":-1,"name":"A"}],"transactions":[{"id":-4,"start_date":"2024-01-01"}])"),
       journal},
      {dataJsonWith(R"({"next_local":5,"last_sync":1e400})"), "[]"},
      {R"({"user":{}})", journal},
      {"[1,2,3]", "[]"},
      {"{}", "[]"},
      {R"({"transactions":[1,2,3]})", "[]"},
      {R"({"meta":{"next_seq":9223372036854775807}})", "[]"},
      {"{\"accounts\":[", "[]"},
      {R"({"icons":[]})", "null"},
      {R"({"icons":[]})", R"([{"seq":9223372036854775807,"op":"delete","entity":"account","id":4}])"},
      {R"({"icons":[]})", "[{"},
  };
  for (const auto& [data, journalText] : cases) {
    SCOPED_TRACE(data + " / " + journalText);
    TempFolder dir;
    writeFile(dir.file("data.json"), data);
    writeFile(dir.file("journal.json"), journalText);
    StorePtr fromFolder, fromTexts;
    try {
      fromFolder = openStore(dir.path);
    } catch (const qm::base::ValueError&) {
    }
    try {
      fromTexts = openStoreFromTexts(data, journalText);
    } catch (const qm::base::ValueError&) {
    }
    ASSERT_EQ(bool(fromFolder), bool(fromTexts));
    if (!fromFolder) continue;
    EXPECT_EQ(dataFileText(*fromTexts), dataFileText(*fromFolder));
    EXPECT_EQ(journalFileText(*fromTexts), journalFileText(*fromFolder));
    EXPECT_EQ(fromTexts->folder, "");
  }
}

// Counters at the ends of the 64-bit range leave no room for the next change or
// local id: such files are damaged (found by fuzzing the reader).
TEST(StoreFiles, CountersOutOfRangeFailTheOpen) {
  const std::pair<const char*, std::string> cases[] = {
      {"journal.json", R"([{"seq":9223372036854775807,"op":"delete","entity":"account","id":4}])"},
      {"data.json", R"({"transactions":[{"id":-9223372036854775808}]})"},
      {"data.json", R"({"meta":{"next_seq":9223372036854775807}})"},
      {"data.json", R"({"meta":{"next_local":-9223372036854775807}})"},
      {"journal.json", R"([{"seq":1,"op":"create","entity":"adjustment","id":-3,)"
                       R"("data":{"id":-3,"transaction_id":-9223372036854775808},"at":3}])"},
  };
  for (const auto& [name, text] : cases) {
    TempFolder dir;
    writeFile(dir.file(name), text);
    EXPECT_THROW(openStore(dir.path), qm::base::ValueError) << text;
  }
  // The fuzzers' own inputs.
  for (const char* finding : {"journal-seq-int64-max.json", "data-id-int64-min.json"}) {
    TempFolder dir;
    const std::string text = readFile(std::string(QM_SOURCE_DIR) + "/tests/budget/data/" + finding);
    writeFile(dir.file(finding[0] == 'j' ? "journal.json" : "data.json"), text);
    EXPECT_THROW(openStore(dir.path), qm::base::ValueError) << finding;
  }
}

// The lowest id a budget file may hold puts the next local id just below it:
// saved so, the budget opens again.
TEST(StoreFiles, AnIdAtTheEndOfTheRangeSurvivesASaveAndReopen) {
  TempFolder dir;
  writeFile(dir.file("data.json"), R"({"transactions":[{"id":-4611686018427387904}]})");
  StorePtr s = openStore(dir.path);
  EXPECT_EQ(s->next_local, -4611686018427387905);
  markChanged(*s);
  saveStore(*s);
  EXPECT_EQ(dataFileText(*openStore(dir.path)), dataFileText(*s));
}

// What is saved reads back as what was read (found by fuzzing the reader).
TEST(StoreFiles, OddValuesSurviveASaveAndReopen) {
  for (const char* finding : {"data-last-sync-1e400.json", "data-date-year-minus-15.json"}) {
    TempFolder dir;
    writeFile(dir.file("data.json"), readFile(std::string(QM_SOURCE_DIR) + "/tests/budget/data/" + finding));
    StorePtr first = openStore(dir.path);
    saveStore(*first);
    StorePtr second = openStore(dir.path);
    EXPECT_EQ(dataFileText(*second), dataFileText(*first)) << finding;
    EXPECT_EQ(second->data->transactions.size(), first->data->transactions.size());
  }
  TempFolder dir;
  writeFile(dir.file("data.json"),
            readFile(std::string(QM_SOURCE_DIR) + "/tests/budget/data/data-date-year-minus-15.json"));
  StorePtr s = openStore(dir.path);
  saveStore(*s);
  ASSERT_EQ(openStore(dir.path)->data->transactions.size(), 1u);
  EXPECT_EQ(toIso(openStore(dir.path)->data->transactions[0].start_date), "-0015-01-01");
}

// Values a user can type, or a service can send, through the store's own
// changes, a save and an open: every record comes back field by field, amounts
// with their sign, and the journal sends the same changes as before the open.
TEST(StoreFiles, AwkwardValuesComeBackFieldByFieldAfterASave) {
  using namespace std::string_literals;
  struct Case {
    const char* name;
    std::string text;
    double amount;
    const char* date;
  };
  const Case cases[] = {
      {"outside the basic plane", "\xF0\x9F\x92\xB0 Savings \xF4\x8F\xBF\xBF", 0.1, "2024-02-29"},
      {"combining marks", "Cafe\xCC\x81 nai\xCC\x88ve", 0.3, "2000-02-29"},
      {"right to left", "\xD7\xA9\xD7\x9B\xD7\xA8 \xD8\xA7\xD9\x84\xD8\xA5\xD9\x8A\xD8\xAC\xD8\xA7\xD8\xB1", 0.1 + 0.2,
       "1900-02-28"},
      {"quotes and backslashes", R"(say "hi" \ C:\path\ \u0041 \")", 1e-7, "0001-01-01"},
      {"control characters", "tab\there\nnew\r\x01\x1F\x7F end\0nul"s, -0.0, "9999-12-31"},
      {"line separators and byte-order mark", "\xEF\xBB\xBF" "a\xE2\x80\xA8" "b\xE2\x80\xA9" "c\xEF\xBF\xBF", 123456789.99,
       "1970-01-01"},
      {"replacement character", "\xEF\xBF\xBD was \\ud800", 999999999999.99, "2100-12-31"},
      {"very long", std::string(70000, 'x') + "\xE2\x82\xAC", -999999999999.99, "2024-12-31"},
      {"smallest and largest doubles", "tiny", 5e-324, "2023-01-01"},
      {"largest double", "huge", 1.7976931348623157e308, "2025-01-01"},
  };
  TempFolder dir;
  StorePtr s = openStore(dir.path);
  double sum = 0;
  for (const auto& c : cases) {
    // Names have a length limit; descriptions do not.
    const std::string name = c.text.substr(0, 40);
    const CreateResult account = createAccount(*s, name, "checking");
    ASSERT_TRUE(account.ok) << c.name << ": " << account.error;
    ASSERT_TRUE(createCategory(*s, name + " category", "#A0b0C0", 0).ok) << c.name;
    Transaction t = testing::monthly(c.text, c.amount, c.date);
    t.category = name + " category";
    t.account = name;
    t.has_end_date = true;
    t.end_date = testing::d("9999-12-31");
    const CreateResult added = addTransaction(*s, t);
    ASSERT_TRUE(added.ok) << c.name << ": " << added.error;
    // Several changes to one occurrence, the amount among them.
    const Date first = testing::d(c.date);
    ASSERT_TRUE(setOccurrenceAmount(*s, added.id, first, c.amount, true, 0)) << c.name;
    ASSERT_TRUE(setOccurrencePaid(*s, added.id, first, true, 0)) << c.name;
    ASSERT_NE(moveOccurrence(*s, added.id, first, testing::d("2024-02-29"), 0), 0) << c.name;
    setBalanceOn(*s, first, c.amount, account.id);
    sum += c.amount;
  }
  setBalanceOn(*s, testing::d("2024-02-29"), sum, 0);
  s->etag = cases[4].text;
  s->last_sync = 1e-7;
  saveStore(*s);

  StorePtr r = openStore(dir.path);
  const BudgetData &before = *s->data, &after = *r->data;
  EXPECT_EQ(after.accounts, before.accounts);
  EXPECT_EQ(after.categories, before.categories);
  ASSERT_EQ(after.transactions, before.transactions);
  ASSERT_EQ(after.transaction_adjustments, before.transaction_adjustments);
  ASSERT_EQ(after.running_total_adjustments, before.running_total_adjustments);
  EXPECT_EQ(after.user, before.user);
  // operator== takes -0.0 for 0.0; the sign is the user's too.
  for (std::size_t i = 0; i < before.transactions.size(); ++i) {
    EXPECT_EQ(std::signbit(after.transactions[i].amount), std::signbit(before.transactions[i].amount)) << i;
    EXPECT_EQ(std::signbit(after.running_total_adjustments[i].amount),
              std::signbit(before.running_total_adjustments[i].amount)) << i;
  }
  EXPECT_EQ(r->etag, s->etag);
  EXPECT_EQ(r->last_sync, s->last_sync);
  EXPECT_EQ(r->next_local, s->next_local);
  EXPECT_EQ(r->next_seq, s->next_seq);
  ASSERT_EQ(r->journal.size(), s->journal.size());
  for (std::size_t i = 0; i < s->journal.size(); ++i) {
    const JournalOp &a = s->journal[i], &b = r->journal[i];
    EXPECT_EQ(std::tie(b.seq, b.op, b.entity, b.id, b.at), std::tie(a.seq, a.op, a.entity, a.id, a.at)) << i;
    ASSERT_EQ(bool(b.data), bool(a.data)) << i;
    if (a.data) {
      EXPECT_EQ(b.data.text(), a.data.text()) << i;
    }
  }
  EXPECT_EQ(qm::base::dumpJson(uploadPayload(*r)), qm::base::dumpJson(uploadPayload(*s)));
  // And what the journal carries reads as the records themselves.
  for (const auto& op : r->journal) {
    if (op.entity != EntityKind::Transaction || !op.data) continue;
    const std::int64_t i = findTransaction(after, op.id);
    ASSERT_GE(i, 0);
    const Transaction& sent = readTransaction(op.data.json());
    EXPECT_EQ(sent, after.transactions[static_cast<std::size_t>(i)]);
    EXPECT_EQ(std::signbit(sent.amount), std::signbit(after.transactions[static_cast<std::size_t>(i)].amount));
  }
}

// A budget file cut short at any byte, or with a byte that is no JSON where a
// value or its punctuation stands, holds less than the user saved: it must
// fail the open (the caller then keeps it), never open as what part of it says.
TEST(StoreFiles, FilesCutShortOrWithABadByteAnywhereFailTheOpen) {
  StorePtr s = newStore("");
  ASSERT_TRUE(createAccount(*s, "×©××¨", "").ok);
  for (const double amount : {0.1, -0.0, 1e-7}) {
    const CreateResult added =
        addTransaction(*s, testing::monthly("\xF0\x9F\x92\xB0 \"q\" \\ \x01", amount, "2024-02-29"));
    ASSERT_TRUE(added.ok);
    setOccurrenceAmount(*s, added.id, testing::d("2024-02-29"), amount, true, 0);
    setBalanceOn(*s, testing::d("2024-02-29"), amount, s->data->accounts[0].id);
  }
  const std::string data = dataFileText(*s), journal = journalFileText(*s);
  ASSERT_NO_THROW(openStoreFromTexts(data, journal));
  // Bytes outside strings: a bad one there is no JSON.
  auto outsideStrings = [](const std::string& text) {
    std::vector<bool> outside(text.size(), true);
    bool in = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (in || text[i] == '"') outside[i] = false;
      if (in && text[i] == '\\') {
        outside[++i] = false;
        continue;
      }
      if (text[i] == '"') in = !in;
    }
    return outside;
  };
  for (const bool ofData : {true, false}) {
    const std::string& whole = ofData ? data : journal;
    auto open = [&](const std::string& text) {
      return ofData ? openStoreFromTexts(text, journal) : openStoreFromTexts(data, text);
    };
    for (std::size_t cut = 0; cut < whole.size(); ++cut)
      EXPECT_THROW(open(whole.substr(0, cut)), qm::base::ValueError) << (ofData ? "data" : "journal") << " cut at " << cut;
    const std::vector<bool> outside = outsideStrings(whole);
    for (std::size_t i = 0; i < whole.size(); ++i) {
      if (!outside[i]) continue;
      for (const char bad : {'\xFF', '#'}) {
        std::string text = whole;
        text[i] = bad;
        EXPECT_THROW(open(text), qm::base::ValueError) << (ofData ? "data" : "journal") << " byte " << i;
      }
    }
  }
}

TEST(StoreFiles, FileThatIsNotJsonFailsTheOpenAndIsKept) {
  for (const char* name : {"data.json", "journal.json"}) {
    TempFolder dir;
    const std::string junk = "{\"accounts\":[ truncated";
    writeFile(dir.file(name), junk);
    try {
      openStore(dir.path);
      ADD_FAILURE() << name << " opened";
    } catch (const qm::base::ValueError& e) {
      EXPECT_NE(std::string(e.what()).find(dir.file(name)), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find("not valid JSON"), std::string::npos) << e.what();
    }
    EXPECT_EQ(readFile(dir.file(name)), junk);
    EXPECT_EQ(qm::base::listDirectory(dir.path), std::vector<std::string>{name});
  }
}

#ifndef _WIN32
// What stands at a budget file's name may be no file at all: a pipe nobody
// writes to, or a link to a device that never ends. Each fails the open at
// once, as a damaged file does, with an error naming it. At the name of
// data.json.tmp it is no save cut short: the open reads the pair and a save
// goes past it.
TEST(StoreFiles, APipeOrADeviceAtAFilesNameIsADamagedFile) {
  struct Case {
    const char* name;
    bool pipe;  // else a link to /dev/zero
  };
  const Case cases[] = {{"data.json", true},     {"data.json", false},     {"journal.json", true},
                        {"journal.json", false}, {"data.json.tmp", true}, {"data.json.tmp", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.pipe ? ": a pipe" : ": a link to /dev/zero"));
    TempFolder dir;
    StorePtr s = newStore(dir.path);
    ensureDefaults(*s);
    ASSERT_TRUE(addTransaction(*s, testing::oneOff("Rent", -700, "2024-01-02")).ok);
    saveStore(*s);
    const std::string path = dir.file(c.name);
    std::filesystem::remove(path);
    if (c.pipe) ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    else std::filesystem::create_symlink("/dev/zero", path);
    const std::string name = c.name;
    const qm::testing::ChildEnd end = qm::testing::runInChild(20, [&] {
      if (name == "data.json.tmp") {
        if (openStore(dir.path)->data->transactions.size() != 1) return 2;
        if (!addTransaction(*s, testing::oneOff("Gas", -40, "2024-01-03")).ok) return 3;
        saveStore(*s);
        const bool pair = qm::base::listDirectory(dir.path) == std::vector<std::string>{"data.json", "journal.json"};
        return pair && openStore(dir.path)->data->transactions.size() == 2 ? 0 : 4;
      }
      try {
        openStore(dir.path);
        return 5;
      } catch (const qm::base::Error& e) {
        if (std::string(e.what()).find(path) == std::string::npos) return 6;
      }
      const BudgetFolderDamage damage = inspectBudgetFolder(dir.path);
      return damage.data == (name == "data.json") && damage.journal == (name == "journal.json") ? 0 : 7;
    });
    EXPECT_TRUE(end.exitedWith(0)) << end.text();
  }
}

// Another program (a sync or backup tool) cutting a budget file short while it
// is read: the open fails as for a damaged file, or gives what it read before
// the cut, and the process never faults.
TEST(StoreFiles, AFileCutShortWhileItIsReadNeverFaultsTheOpen) {
  TempFolder dir;
  // Several megabytes each, so that reading them takes a while.
  std::string data = "{\"transactions\":[", journal = "[";
  for (int i = 1; i <= 12000; ++i) {
    const std::string id = std::to_string(-i);
    const std::string record = "{\"id\":" + id + ",\"description\":\"Payment " + std::to_string(i) +
                               " for the month\",\"amount\":-12.5,\"start_date\":\"2024-01-02\"}";
    data += (i > 1 ? "," : "") + record;
    journal += std::string(i > 1 ? "," : "") + "{\"seq\":" + std::to_string(i) +
               ",\"op\":\"create\",\"entity\":\"transaction\",\"id\":" + id + ",\"data\":" + record + ",\"at\":1.0}";
  }
  data += "]}";
  journal += "]";
  for (const char* name : {"data.json", "journal.json"}) {
    SCOPED_TRACE(name);
    const std::string cut = dir.file(name);
    const std::size_t size = std::string_view(name) == "data.json" ? data.size() : journal.size();
    const qm::testing::ChildEnd end = qm::testing::runInChild(120, [&] {
      writeFile(dir.file("data.json"), data);
      writeFile(dir.file("journal.json"), journal);
      const auto start = std::chrono::steady_clock::now();
      openStore(dir.path);
      const auto whole = std::chrono::steady_clock::now() - start;
      // Cut as the open starts, at a tenth of its time, at two tenths..., to
      // half the file or to nothing.
      for (int tenth = 0; tenth < 10; ++tenth) {
        writeFile(dir.file("data.json"), data);
        writeFile(dir.file("journal.json"), journal);
        std::thread cutter([&] {
          std::this_thread::sleep_for(whole * tenth / 10);
          if (::truncate(cut.c_str(), tenth % 2 ? 0 : off_t(size / 2)) != 0) std::abort();
        });
        try {
          openStore(dir.path);
        } catch (const qm::base::Error&) {
          // The damaged file's way.
        }
        cutter.join();
      }
      return 0;
    });
    EXPECT_TRUE(end.exitedWith(0)) << end.text();
  }
}
#endif

// The two files are read at once; a damaged data set still gives its own
// error, also while a long journal is still being read beside it (whose list
// must not outlive the store it goes into).
TEST(StoreFiles, ADamagedDataSetGivesItsErrorWhateverTheJournal) {
  TempFolder dir;
  {
    StorePtr s = newStore(dir.path);
    ensureDefaults(*s);
    for (int i = 0; i < 3000; ++i)
      ASSERT_TRUE(addTransaction(*s, testing::oneOff("Rent " + std::to_string(i), -10, "2024-01-05")).ok);
    saveStore(*s);
  }
  const std::string journal = readFile(dir.file("journal.json"));
  const std::string data = readFile(dir.file("data.json"));
  const auto openError = [&] {
    try {
      openStore(dir.path);
    } catch (const qm::base::ValueError& e) {
      return std::string(e.what());
    }
    return std::string("opened");
  };
  for (const std::string& journalText : {journal, std::string("[{")}) {
    writeFile(dir.file("journal.json"), journalText);
    writeFile(dir.file("data.json"), "{\"accounts\":[ truncated");
    EXPECT_NE(openError().find(dir.file("data.json")), std::string::npos) << openError();
  }
  // The journal's own error when the data set reads.
  writeFile(dir.file("data.json"), data);
  writeFile(dir.file("journal.json"), "[{");
  EXPECT_NE(openError().find(dir.file("journal.json")), std::string::npos) << openError();
}

TEST(StoreFiles, OpenReadsDataRecordByRecordAsTheWholeValueReads) {
  // data.json is read record by record; what comes out must be what reading
  // the whole JSON value gives, repeated keys (the last value counts) and
  // lists that are not lists included.
  struct Case {
    const char* text;
    const char* error;  // empty: opens
  } cases[] = {
      {R"({"transactions":[{"id":1,"description":"a"}],"transactions":[{"id":2},{"id":3}]})", ""},
      {R"({"transactions":[{"id":1}],"transactions":null})", "\"transactions\" is not a list"},
      {R"({"icons":7,"icons":[{"id":4,"name":"x"}],"user":{"email":"a"},"user":{"email":"b"}})", ""},
      {"\xEF\xBB\xBF {\"accounts\" : [ {\"id\":5,\"name\":\"Cash\"} ] , \"meta\":{\"next_seq\":4}}\n", ""},
      {R"({"categories":{},"accounts":"x"})", "\"accounts\" is not a list"},
      {R"({"categories":[],"transactions":[{"id":1}],"extra":[[1,[2]]],"running_total_adjustments":[{"id":6,"amount":"inf"}]})", ""},
      {R"({"transactions":[{"id":1}] "icons":[]})", "not valid JSON"},
      {R"({"transactions":5,"icons":[)", "not valid JSON"},
      {R"({"transactions":[{"id":1},7]})", "\"transactions\" holds an entry that is not a record"},
      {R"({"transactions":[7],"transactions":[{"id":2}]})", ""},
      {R"({"transactions":[{"id":2}],"transactions":[7]})", "\"transactions\" holds an entry that is not a record"},
      {R"({"icons":["a"],"accounts":7})", "\"accounts\" is not a list"},
      // Within a record: repeated keys, values of other kinds, an escaped key.
      {R"({"transactions":[{"id":1,"is_recurring":true,"recurring_period":"nth_1_months","is_recurring":false},)"
       R"({"id":2,"recurring_period":"nth_1_weeks","is_recurring":"yes"},{"id":3,"is_recurring":1}]})", ""},
      {R"({"transaction_adjustments":[{"id":1,"original_date":"2024-01-02","new_date":"bad","amount":null,"amount":5},)"
       R"({"id":2,"original_date":"2024-01-03","amount":7,"amount":null,"new_date":"2024-01-09"}]})", ""},
      {R"({"transactions":[{"descr\u0069ption":"escaped key","amount":"12.5","account":{"x":[1]},)"
       R"("end_date":"2024-02-30","end_date":"2024-02-01","start_date":7,"id":"3"}]})", ""},
      {R"({"accounts":[{"display_order":18446744073709551615},{"display_order":3.0},{"display_order":-4},)"
       R"({"display_order":7,"display_order":null,"name":"A","name":"B"}],"categories":[{"hidden":"ON","icon_id":-3}]})", ""},
      {R"({"user":{"theme_preference":"dark","theme_preference":"bogus"},)"
       R"("running_total_adjustments":[{"account_id":9223372036854775808,"date":"2024-01-01","amount":"-INF"}]})", ""},
      {"{}", "does not hold a budget"},
      {R"({"extra":[1]})", "does not hold a budget"},
      {R"([{"id":1}])", "does not hold a budget"},
      {"", "not valid JSON"},
  };
  for (const Case& c : cases) {
    TempFolder dir;
    writeFile(dir.file("data.json"), c.text);
    if (*c.error) {
      try {
        openStore(dir.path);
        ADD_FAILURE() << c.text << " opened";
      } catch (const qm::base::ValueError& e) {
        EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << c.text << ": " << e.what();
        EXPECT_NE(std::string(e.what()).find(dir.file("data.json")), std::string::npos) << e.what();
      }
      continue;
    }
    StorePtr s = openStore(dir.path);
    const std::string text = c.text;
    const Json whole = parseJson(text);
    EXPECT_EQ(qm::base::dumpJson(budgetDataToJson(*s->data)), qm::base::dumpJson(budgetDataToJson(*readBudgetData(whole))))
        << c.text;
  }
}

TEST(StoreFiles, OpenReadsTheJournalEntryByEntryAsTheWholeValueReads) {
  // journal.json is read entry by entry; what comes out must be what
  // readJournalOp gives for each element of the whole JSON value, and a file
  // that is not a list of changes fails with the whole value's error.
  const char* const opens[] = {
      "[]",
      "\xEF\xBB\xBF [ ]\n",
      R"([{"seq":1,"op":"create","entity":"transaction","id":-4,"data":{"id":-4,"tags":[1,{"a":[]}]},"at":1.5}])",
      // Repeated keys: the last value counts, a null data included.
      R"([{"seq":1,"op":"remove","op":"update","entity":"account","id":3,"data":{"x":1},"data":null,"at":2,"at":"x"}])",
      R"([{"op":"update","entity":"category","op":"bogus","id":9},{"entity":"prefs","op":"update","seq":2,"seq":7}])",
      // Elements that are not operations, among ones that are.
      R"([7,"x",null,[{"op":"create","entity":"anchor"}],{},{"op":"delete","entity":"anchor","id":2,"seq":3}])",
      " [ { \"seq\" : 5 , \"op\" : \"create\" , \"entity\" : \"adjustment\" , \"data\" : { } } ] ",
  };
  for (const char* text : opens) {
    TempFolder dir;
    writeFile(dir.file("journal.json"), text);
    StorePtr s = openStore(dir.path);
    Json got = Json::array(), want = Json::array();
    for (const auto& op : s->journal) got.push_back(journalOpToJson(op));
    for (const auto& element : parseJson(text))
      if (auto op = readJournalOp(element)) want.push_back(journalOpToJson(*op));
    EXPECT_EQ(got, want) << text;
  }
  const char* const fails[] = {
      R"([{"seq":1,"op":"create"} {"seq":2}])",
      R"([{"seq":1,"op":"create","entity":"account","data":{"id":1,}}])",
      R"([{"seq":1,"op":"create","entity":"account"},])",
      R"([{"seq":1 "op":"create"}])",
      R"([{seq:1}])",
      R"([{"seq":1,"op":"create","entity":"account","data":{"id":)",
      "[] x",
      "[",
      "",
      "{",
      R"({"seq":1,"op":"update"})",
  };
  for (const char* text : fails) {
    TempFolder dir;
    writeFile(dir.file("journal.json"), text);
    std::string expected;
    try {
      if (!parseJson(text).is_array()) expected = "it is not a list of changes";
    } catch (const qm::base::ValueError& e) {
      expected = e.what();
    }
    try {
      openStore(dir.path);
      ADD_FAILURE() << text << " opened";
    } catch (const qm::base::ValueError& e) {
      EXPECT_EQ(std::string(e.what()), "cannot open the budget file " + dir.file("journal.json") + ": " + expected);
    }
    EXPECT_EQ(readFile(dir.file("journal.json")), text);
  }
  // Nesting too deep inside an operation's data fails as the whole value does.
  TempFolder dir;
  writeFile(dir.file("journal.json"), R"([{"op":"create","entity":"account","data":)" + std::string(600, '[') +
                                          std::string(600, ']') + "}]");
  EXPECT_THROW(openStore(dir.path), qm::base::ValueError);
}

TEST(StoreFiles, SaveWithoutFolderWritesNothing) {
  StorePtr s = newStore("");
  markChanged(*s);
  saveStore(*s);
  EXPECT_TRUE(s->dirty);
}

// What identifies a file's version on disk: a save replaces a file by moving
// a new one onto it, so its inode changes even within one clock tick. Where
// there is no inode (and the clock may count whole seconds), the files are
// first dated back a year, so that any write shows.
struct FileStamp {
  std::uint64_t inode = 0;
  std::int64_t modified = 0;
  friend bool operator==(const FileStamp&, const FileStamp&) = default;
};
FileStamp stampOf(const std::string& path) {
  FileStamp f;
#ifndef _WIN32
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    f.inode = st.st_ino;
    f.modified = std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  }
#else
  std::error_code ec;
  f.modified = std::filesystem::last_write_time(path, ec).time_since_epoch().count();
#endif
  return f;
}
void dateBack(const std::string& path) {
  std::filesystem::last_write_time(path,
                                   std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * 365));
}

// A save with nothing changed since the store was opened or last saved writes
// nothing: the files keep their inode and modification time, and no
// temporary appears. A store opened from a save cut short between its moves
// is written by the next save, changed or not.
// A budget read from its files keeps a little room in its lists, not the
// room a list grown by doubling has (up to as much again as it holds), and
// the next transactions added go in where the list stands.
TEST(StoreFiles, OpenedListsKeepLittleRoomAndTakeAddsInPlace) {
  TempFolder dir;
  constexpr std::size_t kCount = 2100;  // doubling would leave room for 4 096
  {
    StorePtr s = newStore(dir.path);
    ensureDefaults(*s);
    for (std::size_t i = 0; i < kCount; ++i)
      ASSERT_TRUE(addTransaction(*s, testing::oneOff("Item " + std::to_string(i), -1.25, "2024-01-02")).ok);
    saveStore(*s);
  }
  StorePtr s = openStore(dir.path);
  auto& list = s->data->transactions;
  ASSERT_EQ(list.size(), kCount);
  EXPECT_LE(list.capacity(), kCount + kCount / 8);
  EXPECT_LE(s->journal.capacity(), s->journal.size() + s->journal.size() / 8);
  const Transaction* block = list.data();
  for (int k = 0; k < 3; ++k) {
    ASSERT_TRUE(addTransaction(*s, testing::oneOff("Added", -3, "2024-02-01")).ok);
    EXPECT_EQ(list.data(), block) << k;
  }
  EXPECT_EQ(list.size(), kCount + 3);
}

TEST(StoreFiles, SaveWithNothingChangedWritesNothing) {
  TempFolder dir;
  {
    StorePtr s = newStore(dir.path);
    ensureDefaults(*s);
    ASSERT_TRUE(addTransaction(*s, testing::oneOff("Rent", -700, "2024-01-02")).ok);
    saveStore(*s);
  }
  const auto stamps = [&] { return std::pair{stampOf(dir.file("data.json")), stampOf(dir.file("journal.json"))}; };
  const auto dateFilesBack = [&] {
    dateBack(dir.file("data.json"));
    dateBack(dir.file("journal.json"));
  };
  struct Case {
    const char* name;
    std::function<void(Store&)> before;
    std::int64_t changes;  // what `before` adds to the change count
  } cases[] = {
      {"just opened", [](Store&) {}, 0},
      {"saved once already", [](Store& s) { saveStore(s); }, 0},
      {"a change already saved", [&](Store& s) {
         markChanged(s);
         saveStore(s);
       }, 1},
  };
  for (const Case& c : cases) {
    StorePtr s = openStore(dir.path);
    const std::int64_t changes = s->change_count;
    c.before(*s);
    dateFilesBack();
    const auto was = stamps();
    ASSERT_NE(was.first.modified, 0) << c.name;
    saveStore(*s);
    saveStore(*s);
    EXPECT_EQ(stamps(), was) << c.name;
    EXPECT_EQ(s->change_count, changes + c.changes) << c.name;
    EXPECT_FALSE(s->dirty) << c.name;
    EXPECT_EQ(qm::base::listDirectory(dir.path), (std::vector<std::string>{"data.json", "journal.json"})) << c.name;
  }
  {
    StorePtr s = openStore(dir.path);
    dateFilesBack();
    const auto was = stamps();
    markChanged(*s);
    saveStore(*s);
    EXPECT_NE(stamps().first, was.first);
    EXPECT_NE(stamps().second, was.second);
  }

  // Cut short between its moves: journal.json is new, data.json.tmp holds its
  // data set. Opening writes nothing; the next save puts the pair in place.
  TempFolder cut;
  const std::string newData = dataJsonWith(R"({"next_local":-3,"next_seq":3})",
                                           R"("transactions":[{"id":-1},{"id":-2}])");
  writeFile(cut.file("data.json"), dataJsonWith(R"({"next_local":-2,"next_seq":2})", R"("transactions":[{"id":-1}])"));
  writeFile(cut.file("journal.json"), "[]");
  writeFile(cut.file("data.json.tmp"), newData);
  StorePtr s = openStore(cut.path);
  EXPECT_TRUE(qm::base::fileExists(cut.file("data.json.tmp")));
  saveStore(*s);
  EXPECT_FALSE(s->dirty);
  EXPECT_EQ(qm::base::listDirectory(cut.path), (std::vector<std::string>{"data.json", "journal.json"}));
  EXPECT_EQ(openStore(cut.path)->data->transactions.size(), 2u);
  EXPECT_EQ(readFile(cut.file("data.json")), dataFileText(*s));
}

TEST(StoreFiles, FailedSaveKeepsDirtyAndReports) {
  TempFolder dir;
  writeFile(dir.file("blocker"), "x");
  StorePtr s = newStore(dir.file("blocker") + "/budget");
  markChanged(*s);
  EXPECT_THROW(saveStore(*s), qm::base::IoError);
  EXPECT_TRUE(s->dirty);
}

// A large budget's texts reach their files in pieces of about a megabyte:
// every piece boundary (records of every kind, journal entries, texts with
// escapes) must leave the files exactly the texts.
TEST(StoreFiles, LargeBudgetIsWrittenInPiecesAsItsTexts) {
  TempFolder dir;
  StorePtr s = newStore(dir.path);
  ensureDefaults(*s);
  for (int i = 0; i < 9000; ++i) {
    Transaction t;
    t.start_date = addDays(testing::d("2024-01-01"), i % 700);
    t.amount = (i % 2000 - 1000) / 100.0;
    t.description = "Payment \"" + std::to_string(i) + "\" caf\xC3\xA9 " + std::string(static_cast<std::size_t>(i % 97), 'x');
    t.category = s->data->categories[static_cast<std::size_t>(i) % s->data->categories.size()].name;
    t.account = s->data->accounts[0].name;
    t.is_recurring = i % 3 == 0;
    t.recurring_period = t.is_recurring ? "nth_1_months" : "";
    const std::int64_t id = addTransaction(*s, t).id;
    if (i % 7 == 0) {
      TransactionAdjustment a;
      a.id = takeLocalId(*s);
      a.transaction_id = id;
      a.original_date = a.new_date = t.start_date;
      a.is_paid = true;
      s->data->transaction_adjustments.push_back(a);
      appendOp(*s, OpKind::Create, EntityKind::Adjustment, a.id, adjustmentToJson(a));
    }
  }
  saveStore(*s);
  const std::string data = readFile(dir.file("data.json"));
  const std::string journal = readFile(dir.file("journal.json"));
  ASSERT_GT(data.size(), std::size_t{3} << 20);
  ASSERT_GT(journal.size(), std::size_t{3} << 20);
  EXPECT_EQ(data, dataFileText(*s));
  EXPECT_EQ(journal, journalFileText(*s));
  EXPECT_EQ(dataFileText(*openStore(dir.path)), data);
  EXPECT_FALSE(qm::base::fileExists(dir.file("data.json.tmp")));
  EXPECT_FALSE(qm::base::fileExists(dir.file("journal.json.tmp")));
}

// A save that fails after the journal's temporary was written leaves the
// files in place as they were and no temporary that a later open or save
// would take for part of a save cut short.
TEST(StoreFiles, SaveFailingAtTheDataLeavesNoTemporaries) {
  TempFolder dir;
  StorePtr s = newStore(dir.path);
  ensureDefaults(*s);
  saveStore(*s);
  const std::string data = readFile(dir.file("data.json"));
  const std::string journal = readFile(dir.file("journal.json"));
  Transaction t;
  t.start_date = testing::d("2026-01-05");
  t.description = "Rent";
  addTransaction(*s, t);
  qm::base::failSyncedWritesUnderForTesting(dir.file("data.json.tmp"));
  EXPECT_THROW(saveStore(*s), qm::base::IoError);
  qm::base::failSyncedWritesUnderForTesting("");
  EXPECT_TRUE(s->dirty);
  EXPECT_EQ(readFile(dir.file("data.json")), data);
  EXPECT_EQ(readFile(dir.file("journal.json")), journal);
  EXPECT_FALSE(qm::base::fileExists(dir.file("data.json.tmp")));
  EXPECT_FALSE(qm::base::fileExists(dir.file("journal.json.tmp")));
  saveStore(*s);
  EXPECT_EQ(readFile(dir.file("data.json")), dataFileText(*s));
}

#ifndef _WIN32
// A link planted at a temporary's name (a budget folder on shared or synced
// storage, say) leading to a file of the user's: the save makes its own
// files, and the linked file keeps its bytes and bits.
TEST(StoreFiles, ASaveNeverWritesThroughALinkAtATemporarysName) {
  for (const char* name : {"journal.json.tmp", "data.json.tmp"}) {
    SCOPED_TRACE(name);
    TempFolder dir;
    StorePtr s = newStore(dir.path);
    ensureDefaults(*s);
    saveStore(*s);
    const std::string victim = dir.file("victim");
    writeFile(victim, "the user's own file");
    ::chmod(victim.c_str(), 0644);
    ASSERT_EQ(::symlink(victim.c_str(), dir.file(name).c_str()), 0);
    Transaction t;
    t.start_date = testing::d("2026-01-05");
    t.description = "Rent";
    addTransaction(*s, t);
    saveStore(*s);
    EXPECT_EQ(readFile(victim), "the user's own file");
    struct stat st {};
    ASSERT_EQ(::stat(victim.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    EXPECT_EQ(readFile(dir.file("data.json")), dataFileText(*s));
    EXPECT_EQ(readFile(dir.file("journal.json")), journalFileText(*s));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(dir.file(name))));
  }
}
#endif

// Disk states that a save cut short can leave, and what opening reads.
TEST(StoreFiles, SaveCutShortOpensTheMatchingPair) {
  const std::string oldData = dataJsonWith(R"({"next_local":-2,"next_seq":2})",
                                           R"("transactions":[{"id":-1,"description":"old"}])");
  const std::string newData = dataJsonWith(
      R"({"next_local":-3,"next_seq":3})",
      R"("transactions":[{"id":-1,"description":"old"},{"id":-2,"description":"new"}])");
  const std::string oldJournal =
      R"([{"seq":1,"op":"create","entity":"transaction","id":-1,"data":{"id":-1},"at":1}])";
  const std::string newJournal =
      R"([{"seq":1,"op":"create","entity":"transaction","id":-1,"data":{"id":-1},"at":1},)"
      R"({"seq":2,"op":"create","entity":"transaction","id":-2,"data":{"id":-2},"at":1}])";
  struct Case {
    const char* name;
    std::map<std::string, std::string> files;
    std::size_t transactions;
  };
  const Case cases[] = {
      {"cut while writing the journal",
       {{"data.json", oldData}, {"journal.json", oldJournal}, {"journal.json.tmp", "[{\"se"}},
       1},
      {"cut while writing the data",
       {{"data.json", oldData},
        {"journal.json", oldJournal},
        {"journal.json.tmp", newJournal},
        {"data.json.tmp", "{\"tra"}},
       1},
      {"cut before the moves",
       {{"data.json", oldData},
        {"journal.json", oldJournal},
        {"journal.json.tmp", newJournal},
        {"data.json.tmp", newData}},
       1},
      {"cut between the moves",
       {{"data.json", oldData}, {"journal.json", newJournal}, {"data.json.tmp", newData}},
       2},
      {"a stale unreadable data.json.tmp",
       {{"data.json", oldData}, {"journal.json", oldJournal}, {"data.json.tmp", "{"}},
       1},
      {"the first save, cut between the moves",
       {{"journal.json", newJournal}, {"data.json.tmp", newData}},
       2},
  };
  for (const auto& c : cases) {
    TempFolder dir;
    for (const auto& [name, text] : c.files) writeFile(dir.file(name), text);
    StorePtr s = openStore(dir.path);
    EXPECT_EQ(s->data->transactions.size(), c.transactions) << c.name;
    EXPECT_EQ(s->next_local, -static_cast<std::int64_t>(c.transactions) - 1) << c.name;
    // Opening touches no file.
    for (const auto& [name, text] : c.files) EXPECT_EQ(readFile(dir.file(name)), text) << c.name;

    // The next save leaves the pair in place and no temporary file.
    ASSERT_TRUE(addTransaction(*s, testing::oneOff("more", -1, "2024-01-02")).ok) << c.name;
    saveStore(*s);
    EXPECT_EQ(qm::base::listDirectory(dir.path),
              (std::vector<std::string>{"data.json", "journal.json"}))
        << c.name;
    StorePtr r = openStore(dir.path);
    EXPECT_EQ(dataFileText(*r), dataFileText(*s)) << c.name;
    EXPECT_EQ(journalFileText(*r), journalFileText(*s)) << c.name;
  }
}

// A budget taken up after a save cut short: the temporaries the open did not
// read go, the files it read stay as they were, and a data.json.tmp it read
// its data set from stays for the next save.
TEST(StoreFiles, TemporariesTheOpenDidNotReadAreRemoved) {
  const std::string data = dataJsonWith(R"({"next_local":-2,"next_seq":2})", R"("transactions":[{"id":-1}])");
  const std::string newData =
      dataJsonWith(R"({"next_local":-3,"next_seq":3})", R"("transactions":[{"id":-1},{"id":-2}])");
  const std::string journal = "[]";
  const std::vector<std::string> pair = {"data.json", "journal.json"};
  struct Case {
    const char* name;
    std::map<std::string, std::string> temporaries;
    std::vector<std::string> left;
  };
  const Case cases[] = {
      {"cut while writing the journal", {{"journal.json.tmp", "[{\"se"}}, pair},
      {"cut while writing the data", {{"journal.json.tmp", journal}, {"data.json.tmp", "{\"tra"}}, pair},
      {"cut before the moves", {{"journal.json.tmp", journal}, {"data.json.tmp", newData}}, pair},
      {"a stale unreadable data.json.tmp", {{"data.json.tmp", "{"}}, pair},
      {"cut between the moves", {{"data.json.tmp", newData}}, {"data.json", "data.json.tmp", "journal.json"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder dir;
    writeFile(dir.file("data.json"), data);
    writeFile(dir.file("journal.json"), journal);
    for (const auto& [name, text] : c.temporaries) writeFile(dir.file(name), text);
    StorePtr s = openStore(dir.path);
    removeUnreadTemporaries(*s);
    EXPECT_EQ(qm::base::listDirectory(dir.path), c.left);
    EXPECT_EQ(readFile(dir.file("data.json")), data);
    EXPECT_EQ(readFile(dir.file("journal.json")), journal);
    saveStore(*s);
    EXPECT_EQ(qm::base::listDirectory(dir.path), pair);
  }
}

// ---------------------------------------------------------------------------
// A save loop killed at random moments
// ---------------------------------------------------------------------------

#ifndef _WIN32
// Killing a child at random moments needs fork; Windows has no such thing.
// Every record of a budget that never synchronised has exactly one create in
// the journal, holding the record as it is now (updates merge into creates and
// deletes erase them); the preferences' update holds the User record.
void expectDataAndJournalAgree(const Store& s, const std::string& where) {
  std::map<std::pair<int, std::int64_t>, Json> records, creates;
  const BudgetData& d = *s.data;
  for (const auto& r : d.accounts) records[{3, r.id}] = accountToJson(r);
  for (const auto& r : d.categories) records[{4, r.id}] = categoryToJson(r);
  for (const auto& r : d.transactions) records[{0, r.id}] = transactionToJson(r);
  for (const auto& r : d.transaction_adjustments) records[{1, r.id}] = adjustmentToJson(r);
  for (const auto& r : d.running_total_adjustments) records[{2, r.id}] = anchorToJson(r);
  for (const auto& op : s.journal) {
    if (op.entity == EntityKind::Prefs) {
      EXPECT_EQ(op.data.json(), userToJson(d.user)) << where;
      continue;
    }
    ASSERT_EQ(op.op, OpKind::Create) << where;
    ASSERT_TRUE(op.data) << where;
    EXPECT_TRUE(creates.emplace(std::pair{static_cast<int>(op.entity), op.id}, op.data.json()).second)
        << where;
  }
  EXPECT_EQ(records, creates) << where;
}

TEST(StoreFiles, SaveLoopKilledAtRandomLeavesAReadableMatchingPair) {
  TempFolder dir;
  std::mt19937 rng(20240601);
  std::int64_t opened = 0;  // the step counter seen at the last open
  for (int round = 0; round < 24; ++round) {
    const std::int64_t base = (round + 1) * 100000;
    int reports[2];
    ASSERT_EQ(::pipe(reports), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(reports[0]);
      try {
        StorePtr s = openStore(dir.path);
        ensureDefaults(*s);
        std::mt19937 local(static_cast<unsigned>(round));
        for (std::int64_t step = 1;; ++step) {
          auto& list = s->data->transactions;
          const unsigned pick = local() % 10;
          if (pick < 5 || list.empty()) {
            addTransaction(*s, testing::oneOff("r" + std::to_string(round) + "s" +
                                                   std::to_string(step),
                                               -1.0 * static_cast<double>(step), "2024-03-01"));
          } else if (pick < 7) {
            Transaction t = list[local() % list.size()];
            t.description += "+";
            updateTransaction(*s, t.id, t, false, Date{}, false);
          } else if (pick < 8) {
            deleteTransaction(*s, list[local() % list.size()].id);
          } else if (pick < 9) {
            setOccurrencePaid(*s, list.back().id, list.back().start_date, local() % 2 == 0, 0);
          } else {
            setBalanceOn(*s, testing::d("2024-03-01"), static_cast<double>(step), 0);
          }
          // The step counter rides in the preferences, so the parent can tell
          // which save it sees.
          s->data->user.first_name = std::to_string(base + step);
          journalPrefs(*s);
          saveStore(*s);
          if (::write(reports[1], &step, sizeof step) != sizeof step) ::_exit(4);
        }
      } catch (...) {
        ::_exit(3);
      }
    }
    ::close(reports[1]);
    std::uniform_int_distribution<int> wait(2000, 40000);
    ::usleep(static_cast<useconds_t>(wait(rng)));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "child ended with " << WEXITSTATUS(status);
    std::int64_t saved = 0, step = 0;
    while (::read(reports[0], &step, sizeof step) == sizeof step) saved = step;
    ::close(reports[0]);

    const std::string where = "round " + std::to_string(round) + " after save " +
                              std::to_string(saved);
    StorePtr s;
    ASSERT_NO_THROW(s = openStore(dir.path)) << where;
    expectDataAndJournalAgree(*s, where);
    // The last save that finished is there, or the one that was cut short.
    const std::string seen = s->data->user.first_name;
    const std::int64_t at = seen.empty() ? 0 : std::stoll(seen);
    if (saved == 0)
      EXPECT_TRUE(at == opened || at == base + 1) << where << ", opened " << seen;
    else
      EXPECT_TRUE(at == base + saved || at == base + saved + 1) << where << ", opened " << seen;
    opened = at;
    std::int64_t lowest = 0, highest = 0;
    for (const auto& op : s->journal) highest = std::max(highest, op.seq);
    for (const auto& t : s->data->transactions) lowest = std::min(lowest, t.id);
    for (const auto& a : s->data->transaction_adjustments) lowest = std::min(lowest, a.id);
    for (const auto& a : s->data->running_total_adjustments) lowest = std::min(lowest, a.id);
    EXPECT_GT(s->next_seq, highest) << where;
    EXPECT_LT(s->next_local, lowest) << where;
  }
}
#endif

}  // namespace
}  // namespace qm::budget
