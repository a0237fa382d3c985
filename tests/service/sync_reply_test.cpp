/*
 * Feeds JSON answers to readSyncReply() and checks the SyncReply it returns, without a network or
 * a store. The tests cover the id mapping, the unchanged flag and etag, and the snapshot with its
 * problem text and theme. Parts of the wrong kind are expected to read as empty or false, while a
 * snapshot that cannot be taken is still returned, with the reason in snapshotProblem. Each test
 * builds its own answers, so their order does not matter.
 */
#include "service/sync_reply.h"

#include <gtest/gtest.h>

namespace qm::service {
namespace {

using base::parseJson;

// The answer lists the groups in another order than the result, which shows that the place comes
// from the name: 0 transaction, 1 adjustment, 2 anchor, 3 account, 4 category. Code that reaches a
// group by its index depends on this order.
TEST(ReadSyncReply, MappingGroupsInTheirFixedOrder) {
  const SyncReply r = readSyncReply(parseJson(R"({"mapping": {
      "category": {"-7": 70},
      "transaction": {"-3": 812, "-4": 813},
      "account": {"-1": 10},
      "anchor": {"-2": 20},
      "adjustment": {"-5": 50}}})"));
  EXPECT_EQ(r.mapping[0], (IdPairs{{-3, 812}, {-4, 813}}));
  EXPECT_EQ(r.mapping[1], (IdPairs{{-5, 50}}));
  EXPECT_EQ(r.mapping[2], (IdPairs{{-2, 20}}));
  EXPECT_EQ(r.mapping[3], (IdPairs{{-1, 10}}));
  EXPECT_EQ(r.mapping[4], (IdPairs{{-7, 70}}));
  EXPECT_FALSE(r.snapshot);
  EXPECT_FALSE(r.unchanged);
}

TEST(ReadSyncReply, EntriesThatWouldMoveOrZeroARecordAreSkipped) {
  // Only a negative decimal key (a local id) with a positive integer value (a
  // server id) counts.
  const SyncReply r = readSyncReply(parseJson(R"({"mapping": {"transaction": {
      "-1": 101,
      "5": 102,
      "0": 103,
      "abc": 104,
      "-2x": 105,
      " -3": 106,
      "-": 107,
      "-99999999999999999999": 108,
      "-4": 0,
      "-5": -9,
      "-6": "42",
      "-7": 4.0,
      "-8": null,
      "-9": true,
      "-10": 18446744073709551615,
      "-11": 9223372036854775807
  }}})"));
  // Two of the sixteen entries remain. The value of "-11" is the largest signed 64-bit number and
  // still counts, while that of "-10" fits only an unsigned one and would turn negative if
  // converted. The value 4.0 is refused although it is whole, because it is written as a float.
  EXPECT_EQ(r.mapping[0], (IdPairs{{-1, 101}, {-11, INT64_MAX}}));
}

TEST(ReadSyncReply, GroupsAndMappingsOfTheWrongKindCountAsEmpty) {
  // The wrong kind appears at each level: the whole answer, the mapping, and a single group inside
  // it.
  for (const char* text : {R"({"mapping": []})", R"({"mapping": {"transaction": [[-1, 2]]}})",
                           R"({"mapping": {"transaction": "x", "account": 5}})", R"({"mapping": null})", "[]",
                           "\"text\"", "{}"}) {
    const SyncReply r = readSyncReply(parseJson(text));
    for (const auto& group : r.mapping) EXPECT_TRUE(group.empty()) << text;
    EXPECT_FALSE(r.snapshot) << text;
  }
}

// Only a JSON true sets unchanged; the number 1 and the text "true" do not. An etag that is
// missing or is not a text reads as empty.
TEST(ReadSyncReply, UnchangedAndTheEtag) {
  struct Case {
    const char* text;
    bool unchanged;
    const char* etag;
  } cases[] = {
      {R"({"unchanged": true, "etag": "abc"})", true, "abc"},
      {R"({"unchanged": false, "etag": "abc"})", false, "abc"},
      {R"({"unchanged": 1, "etag": 5})", false, ""},
      {R"({"unchanged": "true"})", false, ""},
  };
  for (const Case& c : cases) {
    const SyncReply r = readSyncReply(parseJson(c.text));
    EXPECT_EQ(r.unchanged, c.unchanged) << c.text;
    EXPECT_EQ(r.etag, c.etag) << c.text;
  }
}

TEST(ReadSyncReply, TheSnapshotAsADataSet) {
  const SyncReply r = readSyncReply(parseJson(R"({"etag": "e1", "snapshot": {
      "accounts": [{"id": 3, "name": "Bank"}],
      "transactions": [{"id": 9, "description": "Rent", "amount": -500.0, "account": "Bank"}],
      "user": {"theme_preference": "light", "is_verified": true}}})"));
  // The checks that stop the test come before each access that would be invalid on a missing
  // snapshot or an empty list.
  ASSERT_TRUE(r.snapshot);
  ASSERT_EQ(r.snapshot->accounts.size(), 1u);
  EXPECT_EQ(r.snapshot->accounts[0].name, "Bank");
  ASSERT_EQ(r.snapshot->transactions.size(), 1u);
  EXPECT_EQ(r.snapshot->transactions[0].amount, -500.0);
  EXPECT_EQ(r.snapshot->user.theme_preference, "light");
  EXPECT_TRUE(r.snapshot->user.is_verified);
  // The snapshot names a theme, so the one in use is not to be kept.
  EXPECT_FALSE(r.keepTheme);
  EXPECT_EQ(r.etag, "e1");
}

TEST(ReadSyncReply, ListsThatAreNotArraysReadAsEmpty) {
  const SyncReply r = readSyncReply(parseJson(
      R"({"snapshot": {"accounts": {"id": 1}, "categories": "x", "transactions": 5, "user": []}})"));
  // The snapshot is present although its lists are of the wrong kind. Its presence alone does not
  // mean it can be applied; snapshotProblem, checked in the next test, decides that.
  ASSERT_TRUE(r.snapshot);
  EXPECT_TRUE(r.snapshot->accounts.empty());
  EXPECT_TRUE(r.snapshot->categories.empty());
  EXPECT_TRUE(r.snapshot->transactions.empty());
  // A user that is not an object names no theme.
  EXPECT_TRUE(r.keepTheme);
  // A snapshot that is no object is no snapshot.
  EXPECT_FALSE(readSyncReply(parseJson(R"({"snapshot": []})")).snapshot);
  // Null is treated like a missing snapshot, not like one with a problem.
  EXPECT_FALSE(readSyncReply(parseJson(R"({"snapshot": null})")).snapshot);
}

// The snapshot is checked on the worker by the rules a budget file is opened
// by, and for one id per record of a kind; applying it is then refused.
TEST(ReadSyncReply, TheSnapshotIsCheckedAsABudgetFileIs) {
  // Each pair holds a snapshot and the expected problem, where an empty text means it can be
  // taken. The lowest number accepted is -4611686018427387904 (minus 2 to the power 62); one less
  // is refused, in a record's own id and in a reference such as icon_id alike. With two faulty
  // lists only the first is named: "accounts" is reported and "categories" is not.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"accounts": [{"id": 3, "name": "Bank"}], "user": {}})", ""},
      {R"({"categories": [{"id": -1, "name": "Groceries"}]})", ""},
      {R"({"transactions": [{"id": -4611686018427387904}]})", ""},
      {R"({"user": {}})", ""},
      {R"({"transactions": [{"id": -4611686018427387905}]})", "a number in it is out of range"},
      {R"({"categories": [{"id": 5, "icon_id": -4611686018427387905}]})", "a number in it is out of range"},
      {R"({"user": {"selected_account_id": -9223372036854775808}})", "a number in it is out of range"},
      {R"({"accounts": {"id": 1}, "categories": "x"})", "\"accounts\" is not a list"},
      {R"({"transactions": [1, 2, 3]})", "\"transactions\" holds an entry that is not a record"},
      {"{}", "it does not hold a budget"},
      {R"({"accounts": [{"id": 4}, {"id": 4}]})", "two records of one kind share an id"},
      {R"({"running_total_adjustments": [{"id": 4}, {"id": 4}]})", "two records of one kind share an id"},
      // Icons are never changed by id.
      {R"({"icons": [{"id": 4}, {"id": 4}]})", ""},
      // One id in two kinds is no clash.
      {R"({"accounts": [{"id": 4}], "categories": [{"id": 4}]})", ""},
  };
  for (const auto& [snapshot, problem] : cases) {
    const SyncReply r = readSyncReply(parseJson(std::string(R"({"snapshot": )") + snapshot + "}"));
    // A snapshot with a problem is still handed over, so a caller must look at snapshotProblem
    // before using it.
    ASSERT_TRUE(r.snapshot) << snapshot;
    EXPECT_EQ(r.snapshotProblem, problem) << snapshot;
  }
}

TEST(ReadSyncReply, TheThemeIsKeptOnlyWhenTheSnapshotNamesNone) {
  // Missing, null, not a text or empty: keep the replaced one. Any other text
  // is the service's choice, read as the data set reads it ("Dark" is no
  // known theme, so it follows the system).
  struct Case {
    const char* user;
    // Kept apart from the theme that was read, because "system" alone does not tell a choice of
    // the service from a missing one: {} and an explicit "system" both read as "system", but only
    // {} keeps the theme in use.
    bool keep;
    const char* read;
  } cases[] = {
      {"{}", true, "system"},
      {R"({"theme_preference": null})", true, "system"},
      {R"({"theme_preference": ""})", true, "system"},
      {R"({"theme_preference": 3})", true, "system"},
      {R"({"theme_preference": "dark"})", false, "dark"},
      {R"({"theme_preference": "system"})", false, "system"},
      {R"({"theme_preference": "Dark"})", false, "system"},
      {R"({"theme_preference": " "})", false, "system"},
  };
  for (const Case& c : cases) {
    // The two closing braces end the snapshot and the answer around the user object.
    const SyncReply r = readSyncReply(parseJson(std::string(R"({"snapshot": {"user": )") + c.user + "}}"));
    ASSERT_TRUE(r.snapshot) << c.user;
    EXPECT_EQ(r.keepTheme, c.keep) << c.user;
    EXPECT_EQ(r.snapshot->user.theme_preference, c.read) << c.user;
  }
  // Without any user object the theme is kept as well.
  EXPECT_TRUE(readSyncReply(parseJson(R"({"snapshot": {}})")).keepTheme);
}

}  // namespace
}  // namespace qm::service
