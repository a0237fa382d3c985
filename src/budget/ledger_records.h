#pragma once
// Compact records of transactions (see ShownTransaction) and what makes them:
// the range views make one per listed transaction, the cache one per
// transaction, a search one per matching transaction. Internal to the ledger.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "budget/ledger.h"

namespace qm::budget {

// The own fields of a range's entries (see OccurrenceFields), in pieces that
// never move once made, with what keeps the entries' records alive. Most
// ranges have a few dozen.
struct EntryFields {
  std::shared_ptr<const void> keep;
  std::vector<std::unique_ptr<OccurrenceFields[]>> pieces;
  std::size_t used = 0;  // in the last piece

  static constexpr std::size_t kPiece = 64;
  const OccurrenceFields* add(const OccurrenceFields& f) {
    if (pieces.empty() || used == kPiece) {
      pieces.emplace_back(new OccurrenceFields[kPiece]);
      used = 0;
    }
    OccurrenceFields* at = &pieces.back()[used++];
    *at = f;
    return at;
  }
  // Empties the fields, keeping the first piece's room.
  void clear() {
    pieces.resize(std::min<std::size_t>(pieces.size(), 1));
    used = 0;
  }
};

// The records a range view makes of its listed transactions when its caller
// keeps none (see buildRangeInto), with the blocks their texts live in. A
// thread's plain month views refill the last one once no day holds it: a
// month of a large budget writes some hundred pages of them, and taking them
// fresh from the system every call cost more than filling them.
struct ShownRecords {
  std::vector<ShownTransaction> shown;
  std::vector<std::unique_ptr<char[]>> texts;  // blocks, never moved once made; colours too
  std::size_t firstText = 0;                   // the size of texts[0]
  std::unique_ptr<unsigned char[]> descriptions;
  std::size_t descriptionRoom = 0;
  std::vector<std::string_view> names;  // viewing `texts`
  ShownTexts shownTexts;
  std::deque<Transaction> whole;  // the transactions no compact record can hold
  EntryFields fields;

  // Empties the records, keeping the first text block and the other lists' room.
  void clear() {
    shown.clear();
    if (texts.size() > 1) texts.resize(1);
    names.clear();
    whole.clear();
    fields.clear();
  }
};

// A slot of the table of the names records share (see SharedNames).
struct SharedName {
  std::uint64_t head = 0, tail = 0;
  std::uint32_t sizeKind = 0;  // size * 4 + kind (1..3); 0: a free slot
  std::uint32_t index = 0;     // of the stored text in the records' names (a category's colour follows it)
};


// The names many records share (category, account and rule texts; see
// buildRangeInto), found by kind, size and bytes in an open-addressed table:
// a month of a large budget lists thousands of transactions over a few
// hundred such names, and a name stored twice is memory written fresh. The
// key holds four words of four bytes spread evenly from the first byte to
// the last, so up to 16 bytes it is the whole text; a longer one is compared
// with the stored copy.
struct SharedNames {
  enum Kind : std::uint32_t { kCategory = 1, kAccount = 2, kRule = 3 };
  // At most half full; past the most slots a name is stored again, which
  // shows the same.
  static constexpr std::size_t kMostSlots = 4096;

  SharedName* slots = nullptr;
  std::size_t mask = 0;
  int shift = 0;         // a hash's top bits pick the slot
  std::size_t left = 0;  // names still taken in

  // Set whole by find (a month looks up tens of thousands: no zeroing first).
  struct Key {
    std::uint64_t head, tail;
    std::uint32_t sizeKind;
  };
  std::vector<SharedName>* storage = nullptr;

  // Empties `into` into a table for about `names` names; it grows as they come.
  void reset(std::vector<SharedName>& into, std::size_t names) {
    storage = &into;
    std::size_t n = 64;
    shift = 58;
    while (n < 2 * names && n < kMostSlots) {
      n *= 2;
      --shift;
    }
    into.assign(n, SharedName{});
    slots = into.data();
    mask = n - 1;
    left = n / 2;
  }
  // Twice the slots, the names kept; false at the most slots.
  bool grow() {
    if (mask + 1 >= kMostSlots) return false;
    const std::vector<SharedName> kept(slots, slots + mask + 1);
    reset(*storage, mask + 1);
    for (const SharedName& e : kept) {
      if (e.sizeKind == 0) continue;
      std::size_t at = slotOf(e.head, e.tail, e.sizeKind);
      while (slots[at].sizeKind != 0) at = (at + 1) & mask;
      slots[at] = e;
      --left;
    }
    return true;
  }
  std::size_t slotOf(std::uint64_t head, std::uint64_t tail, std::uint32_t sizeKind) const {
    return static_cast<std::size_t>(((head ^ (tail * 0xC2B2AE3D27D4EB4Fu + sizeKind)) * 0x9E3779B97F4A7C15u) >> shift);
  }
  // The slot that holds the text (of fewer than 2^30 bytes, not empty), or
  // the free slot where it would go (null when the table takes no more
  // names). `names` are the stored texts.
  [[gnu::always_inline]] SharedName* find(std::string_view text, Kind kind, Key& k, const std::string_view* names) const {
    const std::size_t n = text.size();
    const char* p = text.data();
    if (n >= 4) [[likely]] {
      // The same four loads whatever the size: names of 4 to 16 bytes come
      // in every size, and a choice of loads by size went wrong often enough
      // to cost more than the loads (in place of a library copy).
      const std::size_t last = n - 4;
      std::uint32_t w0, w1, w2, w3;
      std::memcpy(&w0, p, 4);
      std::memcpy(&w1, p + last / 3, 4);
      std::memcpy(&w2, p + 2 * last / 3, 4);
      std::memcpy(&w3, p + last, 4);
      k.head = w0 | std::uint64_t{w1} << 32;
      k.tail = w2 | std::uint64_t{w3} << 32;
    } else {
      const auto byte = [&](std::size_t i) { return std::uint64_t{static_cast<unsigned char>(p[i])}; };
      k.head = byte(0) | byte(n / 2) << 8 | byte(n - 1) << 16;
      k.tail = 0;
    }
    k.sizeKind = static_cast<std::uint32_t>(n << 2) | kind;
    for (std::size_t at = slotOf(k.head, k.tail, k.sizeKind);; at = (at + 1) & mask) {
      SharedName& e = slots[at];
      if (e.head == k.head && e.tail == k.tail && e.sizeKind == k.sizeKind && (n <= 16 || sameText(e, text, names))) {
        return &e;
      }
      if (e.sizeKind == 0) return left > 0 ? &e : nullptr;
    }
  }
  // Past 16 bytes the key leaves bytes out: the whole text is compared.
  static bool sameText(const SharedName& e, std::string_view text, const std::string_view* names) {
    const char* stored = names[e.index].data();
    const char* p = text.data();
    const std::size_t n = text.size();
    if (n > 32) return std::memcmp(stored, p, n) == 0;
    // Four overlapping words cover 17 to 32 bytes.
    std::uint64_t differ = 0;
    for (const std::size_t at : {std::size_t{0}, std::size_t{8}, n - 16, n - 8}) {
      std::uint64_t a, b;
      std::memcpy(&a, stored + at, 8);
      std::memcpy(&b, p + at, 8);
      differ |= a ^ b;
    }
    return differ == 0;
  }
  void keep(SharedName& slot, const Key& k, std::uint32_t index) {
    slot = SharedName{k.head, k.tail, k.sizeKind, index};
    --left;
  }
};

// A date's fields in 32 bits: the year in the top 23 (signed), the month in
// 4 and the day in 5, kept as they stand (a date that is no calendar date
// too); false when a field does not fit. Shifts only: a month lists thousands
// of records, two dates each.
inline bool packedDay(const Date& d, std::int32_t& out) {
  if (d.year < -(1 << 22) || d.year >= (1 << 22) || d.month < 0 || d.month > 15 || d.day < 0 || d.day > 31) {
    return false;
  }
  out = static_cast<std::int32_t>(static_cast<std::uint32_t>(d.year) << 9 | static_cast<std::uint32_t>(d.month) << 5 |
                                  static_cast<std::uint32_t>(d.day));
  return true;
}

inline Date unpackedDay(std::int32_t n) { return Date{n >> 9, (n >> 5) & 15, n & 31}; }

// A compact record's bits: its form and the transaction's flags.
inline std::uint8_t compactBits(const Transaction& t) {
  return static_cast<std::uint8_t>(
      ShownTransaction::kCompact | (t.has_end_date ? ShownTransaction::kHasEndDate : 0) |
      (t.is_recurring ? ShownTransaction::kIsRecurring : 0) |
      (t.pay_on_business_day ? ShownTransaction::kPayOnBusinessDay : 0) |
      (t.pay_early ? ShownTransaction::kPayEarly : 0) | (t.is_adjustment ? ShownTransaction::kIsAdjustment : 0) |
      (t.is_demo ? ShownTransaction::kIsDemo : 0));
}

// Makes the records of a range view's listed transactions into a
// ShownRecords, in list order. Their texts go into blocks of 64 KiB (a longer
// text gets one of its own), sized as they come; the texts many transactions
// share (category and account names, rules) are stored once (see
// SharedNames), a category's colour beside its name, looked up once per name.
struct RecordMaker {
  ShownRecords* records = nullptr;
  CategoryColors colors;
  SharedNames shared;
  char* text = nullptr;
  std::size_t textLeft = 0;
  unsigned char* descriptions = nullptr;
  std::size_t descriptionAt = 0;

  // Starts on emptied records, with a table for about `names` names; then
  // `expect` takes the room, before the first `add`.
  void start(ShownRecords& into, const BudgetData& data, std::vector<SharedName>& slots, std::size_t names) {
    records = &into;
    colors = categoryColors(data);
    shared.reset(slots, names);
    if (!records->texts.empty()) {
      text = records->texts.front().get();
      textLeft = records->firstText;
    }
    records->names.push_back({});                                 // every empty text
    records->names.push_back(put(categoryColorFor(colors, {})));  // the colour of no category
  }

  std::string_view put(std::string_view from) {
    if (from.empty()) return {};
    if (from.size() > textLeft) {
      constexpr std::size_t kBlock = std::size_t{1} << 16;
      textLeft = std::max(kBlock, from.size());
      text = records->texts.emplace_back(new char[textLeft]).get();
      if (records->texts.size() == 1) records->firstText = textLeft;
    }
    textLeft -= from.size();
    std::memcpy(text, from.data(), from.size());
    const std::string_view view(text, from.size());
    text += from.size();
    return view;
  }

  static constexpr std::size_t kLongest = std::size_t{1} << 30;  // a text the table takes is shorter

  // A name met for the first time is stored (with its colour, for a
  // category) and kept in the table while it has room.
  [[gnu::noinline]] std::uint32_t store(SharedNames::Kind kind, const std::string& from, const SharedNames::Key& key,
                                        SharedName* slot) {
    std::vector<std::string_view>& names = records->names;
    const auto at = static_cast<std::uint32_t>(names.size());
    names.push_back(put(from));
    if (kind == SharedNames::kCategory) names.push_back(put(categoryColorFor(colors, from)));
    // `key` is set when a slot was found; a text too long for the table
    // is never kept.
    SharedNames::Key again;
    const SharedNames::Key* k = &key;
    if (slot == nullptr && from.size() < kLongest && shared.grow()) {
      slot = shared.find(from, kind, again, names.data());
      k = &again;
    }
    if (slot != nullptr) shared.keep(*slot, *k, at);
    return at;
  }
  [[gnu::always_inline]] std::uint32_t share(SharedNames::Kind kind, const std::string& from) {
    if (from.empty()) return 0;
    SharedNames::Key key;
    SharedName* slot = from.size() < kLongest ? shared.find(from, kind, key, records->names.data()) : nullptr;
    if (slot != nullptr && slot->sizeKind != 0) [[likely]] return slot->index;
    return store(kind, from, key, slot);
  }

  // Room for `count` records, and their descriptions at a typical size,
  // taken before the first: a list grown as it comes copies itself again
  // and again (a thread's first month view of a large budget copied about a
  // megabyte so), while room never written costs nothing. The descriptions
  // go in one block, each behind its size; records keep their place in it,
  // not its address, so it may still grow as they come (the block of the
  // last records is mostly large enough already).
  void expect(std::size_t count) {
    records->shown.reserve(count);
    expectDescriptions(count);
  }
  void expectDescriptions(std::size_t count) {
    constexpr std::size_t kTypical = 32;  // bytes of a description with its size
    const std::size_t room = std::max<std::size_t>(4096, count * kTypical);
    if (!records->descriptions || records->descriptionRoom < room) {
      records->descriptionRoom = room;
      records->descriptions.reset(new unsigned char[room]);
    }
    descriptions = records->descriptions.get();
  }

  [[gnu::noinline]] void growDescriptions(std::size_t size) {
    constexpr std::size_t kSizeBytes = 10;  // 64 bits, 7 a byte
    const std::size_t room = std::max(2 * records->descriptionRoom, descriptionAt + kSizeBytes + size);
    std::unique_ptr<unsigned char[]> grown(new unsigned char[room]);
    std::memcpy(grown.get(), descriptions, descriptionAt);
    records->descriptions = std::move(grown);
    records->descriptionRoom = room;
    descriptions = records->descriptions.get();
  }

  void add(const Transaction& t) { make(t, records->shown.emplace_back()); }

  // Makes `t`'s record in `s`, a record made afresh.
  [[gnu::always_inline]] void make(const Transaction& t, ShownTransaction& s) {
    // The category's name and colour are found together: one look-up.
    const std::uint32_t category = share(SharedNames::kCategory, t.category);
    const std::uint32_t account = share(SharedNames::kAccount, t.account);
    const std::uint32_t transfer = share(SharedNames::kAccount, t.transfer_to_account);
    const std::uint32_t rule = share(SharedNames::kRule, t.recurring_period);
    s.id = t.id;
    s.amount = t.amount;
    std::int32_t startDay = 0, endDay = 0;
    const std::size_t size = t.description.size();
    // Each index fits 16 bits when all of them together do, and the icon when
    // its distance from the lowest is below 2^16: one comparison each.
    if (((category + 1) | account | transfer | rule) <= 0xFFFF && descriptionAt <= UINT32_MAX &&
        static_cast<std::uint64_t>(t.icon_id) - static_cast<std::uint64_t>(std::int64_t{INT16_MIN}) <= 0xFFFF &&
        packedDay(t.start_date, startDay) && packedDay(t.end_date, endDay)) {
      s.source = &records->shownTexts;
      s.packed.description = static_cast<std::uint32_t>(descriptionAt);
      s.packed.category = static_cast<std::uint16_t>(category);
      s.packed.account = static_cast<std::uint16_t>(account);
      s.packed.transfer = static_cast<std::uint16_t>(transfer);
      s.packed.rule = static_cast<std::uint16_t>(rule);
      s.packed.start_day = startDay;
      s.packed_end_day = endDay;
      s.packed_icon = static_cast<std::int16_t>(t.icon_id);
      s.bits = compactBits(t);
      if (records->descriptionRoom - descriptionAt < size + 10) growDescriptions(size);
      std::size_t n = size;
      while (n >= 0x80) {
        descriptions[descriptionAt++] = static_cast<unsigned char>(n | 0x80);
        n >>= 7;
      }
      descriptions[descriptionAt++] = static_cast<unsigned char>(n);
      if (size > 0) std::memcpy(descriptions + descriptionAt, t.description.data(), size);
      descriptionAt += size;
    } else {
      // Copied whole (its colour stored above) and viewed.
      s.source = &records->whole.emplace_back(t);
      s.color = records->names[category + 1];
    }
  }

  // The records read their texts from here on; a record added after needs
  // another finish.
  void finish() {
    records->shownTexts.descriptions = descriptions;
    records->shownTexts.names = records->names.data();
  }
};


}  // namespace qm::budget
