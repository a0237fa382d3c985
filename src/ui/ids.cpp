/*
 * Hashes labels into identities under the innermost scope of ctx.idStack and hands out the states
 * kept in ctx.states under them. A pushed scope is itself hashed under the one below it, so an
 * identity depends on the whole path of labels. Pushes and pops must balance, or later widgets
 * lose their state.
 */
#include "ui/ids.h"

#include <algorithm>
#include <string>

#include "ui/farmhash.h"

namespace qm::ui {

Id mixId(Id seed, std::string_view label) {
  // The factors are 2^10 + 1, 2^3 + 1 and 2^15 + 1, so each product equals h += h << 10, 3 or 15.
  Id h = (seed + farmHash64(label)) * 1025;
  h ^= h >> 6;
  h *= 9;
  h ^= h >> 11;
  h *= 32769;
  return h;
}

Id widgetId(const UiContext& ctx, std::string_view label) {
  return mixId(ctx.idStack.empty() ? kRootSeed : ctx.idStack.back(), label);
}

Id indexedId(const UiContext& ctx, std::string_view label, std::uint64_t index) {
  std::string s(label);
  s += '#';
  s += std::to_string(index);
  return widgetId(ctx, s);
}

void pushId(UiContext& ctx, std::string_view label) { ctx.idStack.push_back(widgetId(ctx, label)); }

void popId(UiContext& ctx) {
  if (!ctx.idStack.empty()) ctx.idStack.pop_back();
}

std::vector<Id> popIdScopes(UiContext& ctx, std::size_t n) {
  // With two scopes and n = 5, k is 2 and the stack empties.
  std::size_t k = std::min(n, ctx.idStack.size());
  std::vector<Id> out(ctx.idStack.end() - static_cast<std::ptrdiff_t>(k), ctx.idStack.end());
  ctx.idStack.resize(ctx.idStack.size() - k);
  return out;
}

void pushIdScopes(UiContext& ctx, const std::vector<Id>& scopes) {
  ctx.idStack.insert(ctx.idStack.end(), scopes.begin(), scopes.end());
}

namespace {

template <class T>
std::shared_ptr<T> stateOf(UiContext& ctx, Id id) {
  auto& slot = ctx.states[id];
  // An empty slot casts to null just like one of another type, so both are replaced here.
  if (auto typed = std::dynamic_pointer_cast<T>(slot)) return typed;
  auto fresh = std::make_shared<T>();
  slot = fresh;
  return fresh;
}

}  // namespace

std::shared_ptr<PopupState> popupState(UiContext& ctx, Id id) { return stateOf<PopupState>(ctx, id); }
std::shared_ptr<ScrollState> scrollState(UiContext& ctx, Id id) { return stateOf<ScrollState>(ctx, id); }
std::shared_ptr<TextEditState> textEditState(UiContext& ctx, Id id) { return stateOf<TextEditState>(ctx, id); }
std::shared_ptr<WindowState> windowState(UiContext& ctx, Id id) { return stateOf<WindowState>(ctx, id); }

void keepWindowOnScreen(const UiContext& ctx, WindowState& state, bool enabled) {
  if (!enabled) return;
  // A window of 1000 in a view of 800 gets the range 0 to 0 and sits at the left edge; without the
  // inner max the clamp bounds would be reversed.
  state.rect.x = std::clamp(state.rect.x, 0.0, std::max(0.0, ctx.viewWidth - state.rect.w));
  state.rect.y = std::clamp(state.rect.y, 0.0, std::max(0.0, ctx.viewHeight - state.rect.h));
}

}  // namespace qm::ui
