#pragma once
// Identities and per-identity state. A widget is a function called every frame
// with a label; the label hashed under the current identity scope is how the
// context recognises the same widget from frame to frame. Widgets that must
// remember something between frames keep a state under their identity.
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "ui/context.h"

namespace qm::ui {

// Seed of identities computed outside every scope.
inline constexpr Id kRootSeed = 0x9e3779b9;

// (seed + farmHash64(label)) finished by the last steps of the one-at-a-time
// hash, modulo 2^64.
Id mixId(Id seed, std::string_view label);
Id widgetId(const UiContext& ctx, std::string_view label);
// The label followed by "#" and the decimal index: rows of lists whose labels repeat.
Id indexedId(const UiContext& ctx, std::string_view label, std::uint64_t index);

void pushId(UiContext& ctx, std::string_view label);
void popId(UiContext& ctx);
// Removes the top min(n, depth) scopes and returns them bottom first.
std::vector<Id> popIdScopes(UiContext& ctx, std::size_t n);
void pushIdScopes(UiContext& ctx, const std::vector<Id>& scopes);

// The state of that kind under id; a missing state, or one of another kind, is
// replaced by a fresh one. States are never dropped while the context lives.
std::shared_ptr<PopupState> popupState(UiContext& ctx, Id id);
std::shared_ptr<ScrollState> scrollState(UiContext& ctx, Id id);
std::shared_ptr<TextEditState> textEditState(UiContext& ctx, Id id);
std::shared_ptr<WindowState> windowState(UiContext& ctx, Id id);

// When enabled, clamps the window's position so it stays inside the view.
void keepWindowOnScreen(const UiContext& ctx, WindowState& state, bool enabled);

}  // namespace qm::ui
