// The journal's coalescing rules, reading of journal entries, and the rule that
// an upload that is out owns its operations.
#include <gtest/gtest.h>

#include <limits>
#include <sstream>

#include "base/clock.h"
#include "base/json.h"
#include "budget/store.h"

namespace qm::budget {
namespace {
using qm::base::Json;
using qm::base::parseJson;

// A tiny script of journal calls on transaction records, one word each:
//   c-5  create of -5      u-5  update of -5      d-5  delete of -5
//   p    prefs update      B    an upload begins   E    it fails
//   A    its reply acknowledges what it carried
// and the journal written as "seq:op id" words ("1:c-5 3:u42").
std::string runScript(Store& s, const std::string& script) {
  // Words run strictly in order, so the numbers in the printed journal follow from the script
  // alone. A word whose first letter is not one of the handled ones falls through to the last
  // branch and needs an id after it.
  std::istringstream words(script);
  std::string w;
  std::int64_t sent = 0;
  // Each create or update carries a fresh number as data, so no two of them write the same
  // content.
  int version = 0;
  while (words >> w) {
    const char k = w[0];
    if (k == 'B') {
      // The value from beginUpload is what a later A hands to dropAcknowledged. A script therefore
      // needs a B before its A, and a second B replaces the first one's value.
      sent = beginUpload(s);
    } else if (k == 'E') {
      endUpload(s);
    } else if (k == 'A') {
      dropAcknowledged(s, sent);
    } else if (k == 'p') {
      appendOp(s, OpKind::Update, EntityKind::Prefs, 0, Json{{"v", ++version}});
    } else {
      // Only the letter is cut off, so the minus sign stays with the number: "c-5" gives -5, "u42"
      // gives 42. Without a number stoll throws.
      const std::int64_t id = std::stoll(w.substr(1));
      const OpKind op = k == 'c' ? OpKind::Create : k == 'u' ? OpKind::Update : OpKind::Delete;
      appendOp(s, op, EntityKind::Transaction, id,
               op == OpKind::Delete ? Json(nullptr) : Json{{"v", ++version}});
    }
  }
  std::string out;
  for (const auto& op : s.journal) {
    if (!out.empty()) out += ' ';
    // One letter is enough because create, update and delete begin differently.
    out += std::to_string(op.seq) + ":" + opText(op.op)[0];
    // Prefs have no id of their own to show, so an update of them with number 1 prints as "1:up".
    out += op.entity == EntityKind::Prefs ? std::string("p") : std::to_string(op.id);
  }
  return out;
}

// The journal field is what must be left after the whole script, in journal order; an empty text
// means nothing is pending.
struct ScriptCase {
  const char* name;
  const char* script;
  const char* journal;
};

TEST(StoreJournal, CoalescingRules) {
  // Negative ids are local records, positive ones the service's. Numbers are not reused, so gaps
  // show what was merged or erased. In the last case c-5 takes 1 and is acknowledged, the two u-5
  // share 2 and c-6 takes 3. The second B covers 2 and 3, so u-6 and d-6 can neither merge nor
  // erase and become 4 and 5, which the second A leaves in place.
  const ScriptCase cases[] = {
      {"create update delete of a local record leaves nothing", "c-9 c-5 u-5 d-5", "1:c-9"},
      {"updates merge into the pending create", "c-5 u-5 u-5", "1:c-5"},
      {"updates of a service record merge", "u42 u42", "1:u42"},
      {"a delete of a service record follows its update", "u42 u42 d42", "1:u42 2:d42"},
      {"a delete of a local record without pending create is kept", "d-3", "1:d-3"},
      {"an update never merges into a delete", "d42 u42", "1:d42 2:u42"},
      {"prefs updates become one", "p c-1 p", "1:up 2:c-1"},
      {"other records keep their order", "c-1 c-2 u-1 d-1 u-2", "2:c-2"},
      // An upload is out: its operations belong to the service.
      {"update after the create went up is appended", "c-5 B u-5 u-5", "1:c-5 2:u-5"},
      {"delete after the create went up is appended", "c-5 B d-5", "1:c-5 2:d-5"},
      {"the acknowledgement keeps what came after", "c-5 B u-5 A", "2:u-5"},
      {"a delete after the ack keeps the record deleted", "c-5 B d-5 A", "2:d-5"},
      {"a failed upload gives the operations back", "c-5 B E u-5 d-5", ""},
      {"pending update after the sent one still merges", "u42 B u42 u42", "1:u42 2:u42"},
      {"prefs updated while out are sent again", "p B p p A", "2:up"},
      {"create made while out is erased by its delete", "c-1 B c-2 d-2 A", ""},
      {"an ack ends the upload", "c-5 B A u-5 u-5 c-6 B u-6 d-6 A", "4:u-6 5:d-6"},
  };
  for (const auto& c : cases) {
    // A new store for each case lets its numbers start at 1 again.
    StorePtr s = newStore("");
    EXPECT_EQ(runScript(*s, c.script), c.journal) << c.name << ": " << c.script;
  }
}

// The service applies the journal in order: an update that now refers to a
// record created after the operation it would merge into goes after that
// create, or the service meets the reference before the record.
TEST(StoreJournal, AnUpdateReferringToALaterCreateIsAppended) {
  struct Case {
    const char* name;
    // The record being updated is of kind entity; the two records created around it are of kind
    // refers.
    EntityKind entity, refers;
    std::int64_t id;
    const char* key;
    std::int64_t refersTo;  // the id the update's data names
    // Four operations mean the last update was appended, three that it merged into the earlier
    // one.
    std::size_t ops;
  };
  // In the last row the id -9 does belong to a record created later, but to an account, while
  // transaction_id names a transaction. A match on the number alone would append here without
  // need.
  const Case cases[] = {
      {"an occurrence moved to a new series", EntityKind::Adjustment, EntityKind::Transaction, -1, "transaction_id", -9, 4},
      {"a balance moved to a new account", EntityKind::Anchor, EntityKind::Account, -1, "account_id", -9, 4},
      {"a new account selected", EntityKind::Prefs, EntityKind::Account, 0, "selected_account_id", -9, 4},
      {"a new account made the default", EntityKind::Prefs, EntityKind::Account, 0, "default_account_id", -9, 4},
      {"a service record's update", EntityKind::Adjustment, EntityKind::Transaction, 42, "transaction_id", -9, 4},
      {"a record created before still merges", EntityKind::Adjustment, EntityKind::Transaction, -1, "transaction_id", -7, 3},
      {"another kind created later still merges", EntityKind::Adjustment, EntityKind::Account, -1, "transaction_id", -9, 3},
  };
  for (const Case& c : cases) {
    StorePtr s = newStore("");
    appendOp(*s, OpKind::Create, c.refers, -7, Json{{"id", -7}});
    // A local record starts with its create, while prefs (id 0) and the service record 42 already
    // exist there and start with an update. Either way this is operation 2, between the creates of
    // -7 and -9.
    const OpKind first = c.id < 0 ? OpKind::Create : OpKind::Update;
    appendOp(*s, first, c.entity, c.id, Json{{c.key, -7}});
    appendOp(*s, OpKind::Create, c.refers, -9, Json{{"id", -9}});
    appendOp(*s, OpKind::Update, c.entity, c.id, Json{{c.key, c.refersTo}});
    EXPECT_EQ(s->journal.size(), c.ops) << c.name;
    // EXPECT_EQ does not stop the test, so a journal of the wrong length must be skipped before it
    // is indexed.
    if (s->journal.size() != c.ops) continue;
    // The new data sits in the appended fourth operation, or in the second one when it merged.
    const JournalOp& changed = s->journal[c.ops == 4 ? 3 : 1];
    EXPECT_EQ(changed.data.json()[c.key], c.refersTo) << c.name;
    EXPECT_EQ(changed.id, c.id) << c.name;
    EXPECT_EQ(changed.entity, c.entity) << c.name;
    if (c.ops == 4) {
      EXPECT_EQ(changed.op, OpKind::Update) << c.name;
      EXPECT_EQ(changed.seq, 4) << c.name;
      EXPECT_EQ(s->journal[1].data.json()[c.key], -7) << c.name;  // sent as it was, then changed
    }
  }
}

TEST(StoreJournal, UpdateMergeKeepsPlaceAndTakesDataAndTime) {
  StorePtr s = newStore("");
  {
    // The inner block ends this clock before the later one is made, so the two creates are stamped
    // 100.5 and the update 200.25.
    qm::base::FixedClock clock(100.5);
    appendOp(*s, OpKind::Create, EntityKind::Transaction, -5, Json{{"v", 1}});
    appendOp(*s, OpKind::Create, EntityKind::Category, -6, Json{{"v", 2}});
  }
  qm::base::FixedClock later(200.25);
  appendOp(*s, OpKind::Update, EntityKind::Transaction, -5, Json{{"v", 3}});
  ASSERT_EQ(s->journal.size(), 2u);
  // The merged operation must stay a create, since the service has not yet seen the record.
  EXPECT_EQ(s->journal[0].op, OpKind::Create);
  EXPECT_EQ(s->journal[0].seq, 1);
  // The extra parentheses keep the macro from splitting its argument at the comma inside the
  // braces.
  EXPECT_EQ(s->journal[0].data.json(), (Json{{"v", 3}}));
  EXPECT_EQ(s->journal[0].at, 200.25);
  EXPECT_EQ(s->journal[1].at, 100.5);
  // The two creates took 1 and 2; the merge took no number.
  EXPECT_EQ(s->next_seq, 3);
}

// After a failed upload a record can have two pending updates: the one that
// was out and the one made meanwhile. A further change must land in the later
// one, or the later one's older data would overwrite it at the service.
TEST(StoreJournal, UpdateAfterAFailedUploadLandsInTheLatestOperation) {
  // The rule must hold whether the operation that was out is a create or an update.
  for (OpKind first : {OpKind::Create, OpKind::Update}) {
    StorePtr s = newStore("");
    appendOp(*s, first, EntityKind::Transaction, -4, Json{{"v", 1}});
    beginUpload(*s);
    // Operation 1 is out, so this becomes operation 2 instead of merging.
    appendOp(*s, OpKind::Update, EntityKind::Transaction, -4, Json{{"v", 2}});
    endUpload(*s);
    appendOp(*s, OpKind::Update, EntityKind::Transaction, -4, Json{{"v", 3}});
    ASSERT_EQ(s->journal.size(), 2u);
    // The service is to receive 1 and then 3. Had the last change gone into the first operation,
    // it would receive 3 and then 2 and end with the older value.
    EXPECT_EQ(s->journal[0].data.json(), (Json{{"v", 1}}));
    EXPECT_EQ(s->journal[1].data.json(), (Json{{"v", 3}}));
  }
}

TEST(StoreJournal, EraseOfLocalRecordCountsChangesButTakesNoSequence) {
  StorePtr s = newStore("");
  appendOp(*s, OpKind::Create, EntityKind::Account, -5, Json{{"n", 1}});
  appendOp(*s, OpKind::Update, EntityKind::Account, -5, Json{{"n", 2}});
  appendOp(*s, OpKind::Delete, EntityKind::Account, -5, Json(nullptr));
  EXPECT_TRUE(s->journal.empty());
  // Only the create took a number, and erasing it does not give that number back.
  EXPECT_EQ(s->next_seq, 2);
  // All three calls count as changes, even though the journal ends up empty.
  EXPECT_EQ(s->change_count, 3);
  EXPECT_TRUE(s->dirty);
  // Same id, another entity kind: a separate record.
  appendOp(*s, OpKind::Create, EntityKind::Category, -5, Json{{"n", 1}});
  // The pending create of -5 is a category's, so this delete finds nothing to erase and is
  // appended. Matching by id alone would leave the journal empty.
  appendOp(*s, OpKind::Delete, EntityKind::Account, -5, Json(nullptr));
  EXPECT_EQ(s->journal.size(), 2u);
}

TEST(StoreJournal, ReadingSkipsEntriesThatAreNotOperations) {
  struct Case {
    const char* entry;
    bool kept;
  };
  // An entry stands or falls with its op and entity: both must be known texts, in exact case. The
  // third row shows that number, id, data and time may all be absent.
  const Case cases[] = {
      {R"({"seq":3,"op":"update","entity":"anchor","id":-2,"data":{"a":1},"at":5.5})", true},
      {R"({"seq":1,"op":"delete","entity":"prefs","id":0,"data":null,"at":1})", true},
      {R"({"op":"create","entity":"category"})", true},
      {R"({"seq":3,"op":"remove","entity":"transaction","id":7})", false},
      {R"({"seq":3,"entity":"transaction","id":7})", false},
      {R"({"seq":3,"op":1,"entity":"transaction","id":7})", false},
      {R"({"seq":3,"op":"DELETE","entity":"transaction","id":7})", false},
      {R"({"seq":3,"op":"update","entity":"icon","id":7,"data":{}})", false},
      {R"({"seq":3,"op":"update","id":7,"data":{}})", false},
      {R"(12)", false},
      {R"("create")", false},
      {R"([{"op":"create","entity":"transaction"}])", false},
      {R"(null)", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(readJournalOp(parseJson(c.entry)).has_value(), c.kept) << c.entry;

  auto op = readJournalOp(
      parseJson(R"({"seq":3,"op":"update","entity":"anchor","id":-2,"data":{"a":1},"at":5})"));
  // The checks below dereference the optional, so the test has to stop here if it is empty.
  ASSERT_TRUE(op);
  EXPECT_EQ(op->seq, 3);
  EXPECT_EQ(op->op, OpKind::Update);
  EXPECT_EQ(op->entity, EntityKind::Anchor);
  EXPECT_EQ(op->id, -2);
  EXPECT_EQ(op->data.json(), (Json{{"a", 1}}));
  EXPECT_EQ(op->at, 5.0);

  // Lenient on the values of a known operation.
  auto loose = readJournalOp(parseJson(
      R"({"seq":4.0,"op":"create","entity":"category","id":"12","data":null,"at":"x"})"));
  ASSERT_TRUE(loose);
  // Values of the wrong type fall back to zero instead of being converted: 4.0 is not taken as 4,
  // nor the text "12" as 12.
  EXPECT_EQ(loose->seq, 0);
  EXPECT_EQ(loose->id, 0);
  EXPECT_FALSE(loose->data);
  EXPECT_EQ(loose->at, 0.0);
}

TEST(StoreJournal, TextsOfTheKinds) {
  for (OpKind k : {OpKind::Create, OpKind::Update, OpKind::Delete})
    EXPECT_EQ(opFromText(opText(k)), k);
  for (EntityKind k : {EntityKind::Transaction, EntityKind::Adjustment, EntityKind::Anchor,
                       EntityKind::Account, EntityKind::Category, EntityKind::Prefs})
    EXPECT_EQ(entityFromText(entityText(k)), k);
  // The round trips above would pass with any distinct texts; these two pin the actual words.
  EXPECT_STREQ(entityText(EntityKind::Anchor), "anchor");
  EXPECT_STREQ(opText(OpKind::Delete), "delete");
}

TEST(StoreJournal, LocalIdsCountDown) {
  StorePtr s = newStore("");
  EXPECT_EQ(takeLocalId(*s), -1);
  EXPECT_EQ(takeLocalId(*s), -2);
  // The field holds the next id to hand out, one below the last one taken.
  EXPECT_EQ(s->next_local, -3);
  // Taking two ids has not counted as a change, so the first marked one gives 1.
  EXPECT_EQ(markChanged(*s), 1);
  EXPECT_EQ(pendingOpCount(*s), 0);
}

// An operation's data is kept compact, the keys of the record forms left
// out; whatever the value, it must come back as it was, as the same text, and
// its ids must read as the value's own.
TEST(StoreJournal, OperationDataComesBackAsItWasFromItsCompactForm) {
  Transaction t;
  t.id = -42;
  t.start_date = Date{2024, 2, 29};
  t.has_end_date = true;
  t.end_date = Date{2025, 1, 1};
  t.amount = -12.5;
  // Quotes, braces, commas, backslashes, a newline and characters outside ASCII could each be
  // mistaken for structure or be escaped differently in a compact text. The short strings below
  // try a comma, a brace and a quote on their own.
  t.description = "Rent, \"flat\" {2}: back\\slash \u00e9 \xE2\x82\xAC\n";
  t.category = "a,b";
  t.account = "}";
  t.transfer_to_account = "\"";
  t.is_recurring = true;
  t.recurring_period = "nth_1_months";
  t.icon_id = -9;
  TransactionAdjustment a;
  a.id = -3;
  a.transaction_id = -42;
  a.original_date = a.new_date = Date{2024, 3, 1};
  a.has_amount = true;
  a.amount = 1e300;
  RunningTotalAdjustment r;
  r.id = 5;
  r.account_id = -8;
  // JSON has no number for infinity; whatever anchorToJson makes of it must come back unchanged.
  r.amount = std::numeric_limits<double>::infinity();
  User u;
  u.selected_account_id = -11;
  u.first_name = ",";
  Account account;
  account.id = -1;
  account.name = "Cash";
  Category category;
  category.id = -2;
  category.icon_id = -77;
  Icon icon;
  icon.id = -5;
  // The next four values are near misses of a record's form: a field set again after its removal,
  // a key too many, an object where text belongs, and a key too few. They must survive as exactly
  // as the regular forms.
  Json reordered = transactionToJson(t);
  reordered.erase("id");
  reordered["id"] = -42;
  Json extra = anchorToJson(r);
  extra["note"] = "x";
  Json nested = transactionToJson(t);
  // The inner id must not be taken for the record's own: integer("id") stays -42, and -99 must not
  // become the lowest id.
  nested["description"] = Json{{"id", -99}};
  Json missing = adjustmentToJson(a);
  missing.erase("is_demo");
  const Json values[] = {transactionToJson(t),
                         adjustmentToJson(a),
                         anchorToJson(r),
                         userToJson(u),
                         accountToJson(account),
                         categoryToJson(category),
                         iconToJson(icon),
                         reordered,
                         extra,
                         nested,
                         missing,
                         Json{{"id", "-5"}, {"transaction_id", 18446744073709551615u}, {"account_id", -6.0}},
                         Json::object(),
                         Json::array({1, -2}),
                         Json("text"),
                         Json(-7),
                         Json(false)};
  const char* const keys[] = {"id", "transaction_id", "account_id", "icon_id", "selected_account_id",
                              "default_account_id", "description", "absent"};
  for (const Json& v : values) {
    const OpData d = OpData::fromJson(v);
    // Only null counts as no data; an empty object and false are data too.
    ASSERT_TRUE(d) << v;
    EXPECT_EQ(d.json(), v);
    EXPECT_EQ(d.text(), qm::base::dumpJson(v));
    EXPECT_EQ(OpData::fromCompactText(qm::base::dumpJson(v)), d) << v;
    // Zero is the answer when no id is negative, and also for values that are not objects: the
    // bare -7 gives 0.
    std::int64_t lowest = 0;
    for (const char* key : keys) {
      std::optional<std::int64_t> want;
      // Only signed integers count as ids. The text "-5", the floating -6.0 and
      // 18446744073709551615, which does not fit a signed 64-bit integer, must all read as absent.
      if (v.is_object() && v.contains(key) && v[key].is_number_integer() && !v[key].is_number_unsigned())
        want = v[key].get<std::int64_t>();
      EXPECT_EQ(d.integer(key), want) << v << " " << key;
      if (want && std::string(key) != "description") lowest = std::min(lowest, *want);
    }
    EXPECT_EQ(d.lowestId(), lowest) << v;
  }
  const OpData none = OpData::fromJson(Json(nullptr));
  EXPECT_FALSE(none);
  EXPECT_EQ(none.json(), Json(nullptr));
  EXPECT_EQ(none.text(), "null");
  EXPECT_EQ(none.integer("id"), std::nullopt);
  // A record of a known form keeps less than half its text: a large budget's
  // journal holds every record once more.
  for (const Json& v : {transactionToJson(t), adjustmentToJson(a), userToJson(u)})
    EXPECT_LT(2 * OpData::fromJson(v).keptBytes(), qm::base::dumpJson(v).size()) << v;
}

}  // namespace
}  // namespace qm::budget
