#pragma once
// The UI context: the one object through which every screen is drawn. It holds
// the input of the current frame, identities and per-identity state, hover,
// activity and focus, overlays, the one open popup and the modal layer, the
// layout stack, the pending tooltip and the scroll bookkeeping.
//
// Contents:
//   records         KeyPress, OverlayRect, ScrollRegion, Interaction,
//                   LayoutFrame, the four widget states, PanelFrame
//   the context     UiContext
//   frame cycle     newUiContext, handleEvent, beginFrame, endFrame, keys
//
// A frame: events (handleEvent) -> beginFrame -> screens -> drawTooltip ->
// endFrame. Pressed, released, double-click, wheel, touch-scroll, key and
// character input describe the events a frame took; held buttons and keys
// persist until released or a focus loss.
//
// A frame takes the events handed in, in order, up to the first one that would
// act before the input it follows: the focus moves for a Tab and a press at the
// start of the frame, and widgets read the keys and text of the whole frame
// after that. The rest waits, in order, for the next frame, which endFrame asks
// for (wantFrame), so keys typed faster than frames are drawn still land where
// they were typed.
#include <array>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/glyphs.h"
#include "platform/input.h"
#include "platform/render.h"
#include "platform/theme.h"
#include "platform/window.h"

namespace qm::ui {

using platform::Color;
using platform::Rect;

// A widget identity; 0 is none.
using Id = std::uint64_t;

inline constexpr double kNoPointer = -1000000.0;
inline constexpr std::int64_t kNoLayer = std::numeric_limits<std::int64_t>::max();
inline constexpr int kButtonSlots = 6;  // indexed by MouseButton
inline constexpr int kKeySlots = 98;    // indexed by Key

// ---- records -------------------------------------------------------------------

struct KeyPress {
  platform::Key key = platform::keyNone;
  std::uint8_t mods = 0;
  std::uint8_t repeat = 0;
};
static_assert(sizeof(KeyPress) == 3, "key presses are queued as three bytes");

struct OverlayRect {
  Rect rect;
  std::int64_t layer = 0;
};

// Where a touch drag scrolls something, in one frame.
struct ScrollRegion {
  Rect rect;
  std::int64_t layer = 0;
};

struct Interaction {
  bool hovered = false;
  bool pressed = false;
  bool held = false;
  bool clicked = false;
};

struct LayoutFrame {
  Rect rect;
  double nextY = 0;
  bool rowMode = false;
  double rowTop = 0;
  double rowLineHeight = 0;
  double rowX = 0;
  std::vector<double> cellWidths;
  int cell = 0;
  bool stacked = false;
  bool firstCellAlone = false;
  Id groupId = 0;
  std::vector<double> wantedWidths;
  double bottom = 0;
  double right = 0;
};

// Per-identity state. The kind is the dynamic type; asking for another kind
// under the same identity replaces the state with a fresh one.
struct WidgetState {
  virtual ~WidgetState() = default;
};

struct PopupState : WidgetState {
  bool hasClipboardText = false;
  double contentHeight = 0;
  double contentWidth = 0;
  // A number the application's own popups keep while their popup lives (the
  // month a date grid shows, the year a month picker shows).
  double value = 0;
};

struct ScrollState : WidgetState {
  double offset = 0;
  double contentHeight = 0;
  Rect viewport;
  bool dragging = false;
  double dragStartY = 0;
  double dragStartOffset = 0;
};

struct TextEditState : WidgetState {
  std::string buffer;
  std::int64_t caret = 0;   // byte offset
  std::int64_t anchor = 0;  // other end of the selection
  double scroll = 0;
  bool editing = false;
  bool dragging = false;
};

struct WindowState : WidgetState {
  Rect rect;
  bool open = false;
  bool dragging = false;
  double grabOffsetX = 0, grabOffsetY = 0;
  bool movedByUser = false;
  bool fitted = false;
  Rect savedRect;
  std::int64_t recentreFrames = 0;
  double minFooterHeight = 0;
  std::int64_t footerRows = 0;
  bool placed = false;
  // The window it was last centred in; 0 while its place is the caller's.
  double placedForWidth = 0, placedForHeight = 0;
  double contentHeight = 0;
  double footerHeight = 0;
  std::string focusLabel;
  std::int64_t lastFrame = 0;
};

// One floating window being drawn, from its start to its end.
struct PanelFrame {
  std::string name;
  std::shared_ptr<WindowState> window;
  bool scrolling = false;
  double contentX = 0, contentY = 0;
  double contentWidth = 0;
  double innerHeight = 0;
  Rect contentRect;
  bool footerBegun = false;
  bool justOpened = false;
  Id scrollId = 0;
  bool fitted = false;
};

// ---- the context -----------------------------------------------------------------

struct UiContext {
  platform::RendererPtr renderer;
  std::shared_ptr<platform::Window> window;
  platform::Theme theme;
  platform::GlyphAtlasPtr regularFont;
  platform::GlyphAtlasPtr boldFont;
  double pixelScale = 1.0;
  double userScale = 1.0;
  double viewWidth = 0;
  double viewHeight = 0;
  double windowHeight = 0;

  // Input of the frame.
  double mouseX = 0, mouseY = 0;
  std::array<bool, kButtonSlots> buttonDown{};
  std::array<bool, kButtonSlots> buttonPressed{};
  std::array<bool, kButtonSlots> buttonReleased{};
  std::array<bool, kButtonSlots> buttonDoubleClicked{};
  double wheelStepsX = 0, wheelStepsY = 0;
  double touchScrollDelta = 0;
  Id touchScrollOwner = 0;
  double touchScrollX = 0, touchScrollY = 0;
  std::vector<ScrollRegion> scrollRegions;
  std::vector<ScrollRegion> nextScrollRegions;
  std::vector<OverlayRect> touchOverlays;
  std::uint8_t modifiers = 0;
  std::vector<KeyPress> keyQueue;
  std::vector<char32_t> charQueue;
  // Per press of keyQueue: how many characters were queued before it. A
  // press's own text comes after it and before the next press.
  std::vector<std::size_t> keyTextAt;
  // Events handed in for a later frame, in the order they came.
  std::vector<platform::InputEvent> heldEvents;
  // What this frame took: a key press, text or a button press (inputTaken); a
  // button press (pressTaken); Enter or Escape (inputClosed).
  bool inputTaken = false;
  bool pressTaken = false;
  bool inputClosed = false;
  std::array<bool, kKeySlots> keysHeld{};
  std::array<double, kButtonSlots> lastPressTime{};
  double lastPressX = 0, lastPressY = 0;

  // Hover, activity, focus.
  Id hovered = 0;
  Id hoveredLast = 0;
  Id active = 0;
  Id focus = 0;
  std::vector<Id> focusOrder;
  std::vector<Id> scrollAreaStack;
  int focusSettleFrames = 0;
  Id settledFocus = 0;
  double settledHeight = 0;
  std::vector<Id> focusOrderLast;
  // By entry of focusOrder (and of focusOrderLast): the modal window the
  // field was drawn in, on or above its layer; 0 outside any.
  std::vector<Id> focusModal;
  std::vector<Id> focusModalLast;
  bool tabPressed = false;
  bool tabBackward = false;

  // Identities and layout.
  std::vector<Id> idStack;
  std::unordered_map<Id, std::vector<double>> columnWidths;
  std::unordered_map<Id, int> columnGroupCount;
  int stackedRows = 0;
  std::vector<LayoutFrame> layoutStack;
  std::unordered_map<Id, std::shared_ptr<WidgetState>> states;

  // Overlays, the popup, the modal layer.
  std::vector<OverlayRect> overlaysLast;
  std::vector<OverlayRect> overlays;
  Id popupId = 0;
  Id popupEscaped = 0;  // the popup Escape closed in this frame, else 0
  Rect popupRect;
  std::int64_t popupOpenedFrame = 0;
  std::int64_t popupDrawnFrame = -1;  // the last frame its body was drawn in
  Rect popupAnchor;
  std::int64_t popupLayer = 0;
  double popupScroll = 0;
  bool popupOverflow = false;
  Rect popupInner;
  double popupWidest = 0;
  std::int64_t modalLayer = 0;
  Id modalWindowLast = 0;
  Id modalWindow = 0;
  bool modalActive = false;
  bool wantFrame = false;

  // Tooltips.
  std::string tooltipText;
  Rect tooltipRect;
  std::int64_t tooltipLayer = 0;  // the draw layer of the widget that asked
  double hoverSince = 0;
  Rect tooltipCandidateRect;
  std::string tooltipCandidateText;
  double tooltipCandidateSince = 0;

  platform::CursorKind cursor = platform::curArrow;
  double time = 0;
  double dt = 0;
  std::int64_t frame = 0;
  Rect lastItemRect;
  Id lastItemId = 0;
  bool textInputWanted = false;
  bool textInputOn = false;
  bool textInputRestart = false;
  std::vector<PanelFrame> panelStack;
};
using UiContextPtr = std::shared_ptr<UiContext>;

// ---- frame cycle -----------------------------------------------------------------

// Stores both atlases as the renderer's text atlases and installs the touch
// scroll test on the window (holding the context weakly, so the window does
// not keep the context alive).
UiContextPtr newUiContext(std::shared_ptr<platform::Window> window, platform::RendererPtr renderer,
                          platform::GlyphAtlasPtr regularFont, platform::GlyphAtlasPtr boldFont);

// Takes the event into this frame's input, or holds it for a later frame when
// it must not share the frame with the input taken before it: a Tab, a button
// press, Enter or Escape after a key, text or a press; after a press, anything
// but its release where it was pressed; anything after Enter or Escape, or
// after an event held already.
void handleEvent(UiContext& ctx, const platform::InputEvent& event);
// dt is the elapsed time in seconds (the main loop caps it at 0.1).
void beginFrame(UiContext& ctx, double dt);
void endFrame(UiContext& ctx);

// A press of key whose modifiers include every bit of mods (or equal them when
// exact) is in this frame's queue; auto-repeats count.
bool keyPressed(const UiContext& ctx, platform::Key key, std::uint8_t mods, bool exact);
// Removes every press of key, whatever its modifiers.
void consumeKey(UiContext& ctx, platform::Key key);
// As consumeKey, and the text those presses typed goes too: a key that opened
// a field is not typed into it.
void consumeKeystroke(UiContext& ctx, platform::Key key);
bool shiftDown(const UiContext& ctx);
bool ctrlDown(const UiContext& ctx);
void requestTextInputRestart(UiContext& ctx);

}  // namespace qm::ui
