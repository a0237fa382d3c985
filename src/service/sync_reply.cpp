/*
 * Picks the service's answer apart key by key, so that a missing or misshapen part leaves its
 * default in the reply and the other parts are still read. Mapping entries are sifted one at a
 * time, while a snapshot is read whole and then judged by a chain of checks.
 */
#include "service/sync_reply.h"

#include <charconv>

#include "budget/store.h"

namespace qm::service {

namespace {

// The pointer reaches into `object`, so it must not outlive it. A key holding JSON null gives a
// pointer to that null, not nullptr, so callers still test the type.
const base::Json* member(const base::Json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// "-" and decimal digits only, below zero, within 64 bits.
bool localId(const std::string& key, std::int64_t& out) {
  if (key.size() < 2 || key[0] != '-') return false;
  for (std::size_t i = 1; i < key.size(); ++i)
    if (key[i] < '0' || key[i] > '9') return false;
  const auto [end, ec] = std::from_chars(key.data(), key.data() + key.size(), out);
  // "-0" passes the digit test but is refused here, as it parses to 0.
  return ec == std::errc() && end == key.data() + key.size() && out < 0;
}

bool serverId(const base::Json& value, std::int64_t& out) {
  if (value.is_number_unsigned()) {
    if (value.get<std::uint64_t>() > std::uint64_t(INT64_MAX)) return false;
    out = std::int64_t(value.get<std::uint64_t>());
  } else if (value.is_number_integer()) {
    out = value.get<std::int64_t>();
  } else {
    return false;
  }
  return out > 0;
}

}  // namespace

SyncReply readSyncReply(const base::Json& answer) {
  SyncReply r;
  // The order must match the entity numbers of SyncReply::mapping, since g indexes both.
  static const char* const groups[5] = {"transaction", "adjustment", "anchor", "account", "category"};
  if (const base::Json* mapping = member(answer, "mapping")) {
    for (std::size_t g = 0; g < 5; ++g) {
      const base::Json* group = member(*mapping, groups[g]);
      if (!group || !group->is_object()) continue;
      for (const auto& [key, value] : group->items()) {
        std::int64_t local = 0, server = 0;
        // {"-7": 41, "7": 42, "-8": 0} yields only the pair (-7, 41).
        if (localId(key, local) && serverId(value, server)) r.mapping[g].emplace_back(local, server);
      }
    }
  }
  const base::Json* unchanged = member(answer, "unchanged");
  r.unchanged = unchanged && unchanged->is_boolean() && unchanged->get<bool>();
  const base::Json* etag = member(answer, "etag");
  if (etag && etag->is_string()) r.etag = etag->get<std::string>();
  const base::Json* snapshot = member(answer, "snapshot");
  if (snapshot && snapshot->is_object()) {
    r.snapshot = budget::readBudgetData(*snapshot);
    // The first problem found is kept and ends the checks. The snapshot stays set even then, so a
    // caller must look at snapshotProblem before adopting it.
    r.snapshotProblem = budget::dataShapeProblem(*snapshot);
    if (r.snapshotProblem.empty()) r.snapshotProblem = budget::recordIdProblem(*snapshot);
    if (r.snapshotProblem.empty()) r.snapshotProblem = budget::dataRangeProblem(*r.snapshot);
    if (r.snapshotProblem.empty()) r.snapshotProblem = budget::duplicateIdProblem(*r.snapshot);
    const base::Json* user = member(*snapshot, "user");
    const base::Json* theme = user ? member(*user, "theme_preference") : nullptr;
    // The type test has to come before get_ref, which throws on a value that is not a string.
    r.keepTheme = !theme || !theme->is_string() || theme->get_ref<const std::string&>().empty();
  }
  return r;
}

}  // namespace qm::service
