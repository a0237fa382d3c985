#include "app/confirm.h"

#include <algorithm>

#include "app/forms.h"
#include "app/operations.h"
#include "app/widget_parts.h"
#include "base/utf8.h"
#include "platform/icons.h"
#include "ui/floating_windows.h"
#include "ui/interaction.h"
#include "ui/labels.h"
#include "ui/layout.h"
#include "ui/scroll.h"

namespace qm::app {

using parts::pt;

int questionBox(AppContext& c, std::string_view name, const WindowStatePtr& window, std::string_view title,
                std::string_view message, std::string_view yesLabel, std::string_view noLabel, bool danger) {
  if (!window || !window->open) return 0;
  ui::UiContext& u = *c.ui;
  const DialogSize size = dialogSize(c, 460, 200);
  if (!ui::floatingWindow(u, name, title, window, size.w, size.h, true, true, false, true)) return 0;
  ui::linkParagraph(u, message, false, 0, {});
  ui::beginWindowFooter(u, 0);
  const double noWidth = std::max(pt(c, 90), measureTextWeighted(c, noLabel, pt(c, 13), 600) + pt(c, 32));
  const double yesWidth = std::max(pt(c, 100), measureTextWeighted(c, yesLabel, pt(c, 13), 600) + pt(c, 32));
  const double widths[] = {-1, noWidth, yesWidth};
  ui::beginColumns(u, ui::controlHeight(u), widths);
  ui::textLabel(u, "");
  int answer = 0;
  const std::string id(name);
  if (layoutButton(c, id + "-no", noLabel, "secondary")) answer = 1;
  if (layoutButton(c, id + "-yes", yesLabel, danger ? "danger" : "primary")) answer = 2;
  if (answer != 0) window->open = false;
  ui::endColumns(u);
  ui::endWindow(u);
  return answer;
}

void messageBoxes(AppContext& c) {
  // An id accepted in the previous frame has been carried out by now.
  c.pendingConfirmAction.clear();
  ConfirmRequest& q = c.confirm;
  if (questionBox(c, "qmconfirm", q.window, q.title, q.message, q.yesLabel, q.noLabel, q.danger) == 2)
    c.pendingConfirmAction = q.actionId;
}

namespace {

struct ToastLook {
  std::string_view icon;
  Color color;
};

ToastLook toastLook(const platform::Theme& t, std::int64_t kind) {
  if (kind == 1) return {"check_circle", t.success};
  if (kind == 2) return {"warning", t.danger};
  return {"info", t.accent};
}

// The toast's lines no wider than the card: a word that alone is wider (a
// long path, an address) breaks after its last separator that fits, or else
// after its last character that fits, and goes on in the next line.
std::vector<std::string> toastLines(std::string_view text, double width, const ui::MeasureText& measure) {
  std::vector<std::string> out;
  for (std::string line : ui::wrapTextWith(text, width, measure)) {
    while (measure(line) > width) {
      std::size_t fits = 0, separator = 0, pos = 0;
      while (pos < line.size()) {
        std::size_t next = pos;
        base::decodeUtf8(line, next);
        if (fits > 0 && measure(std::string_view(line).substr(0, next)) > width) break;
        if (line[pos] == '/' || line[pos] == '\\') separator = next;
        fits = pos = next;
      }
      if (fits >= line.size()) break;
      const std::size_t cut = 3 * separator >= fits ? separator : fits;  // no near-empty line for a leading "/"
      out.push_back(line.substr(0, cut));
      line.erase(0, cut);
    }
    out.push_back(std::move(line));
  }
  return out;
}

}  // namespace

void drawToasts(AppContext& c) {
  ui::UiContext& u = *c.ui;
  const double now = u.time;
  std::erase_if(c.toasts, [&](const Toast& toast) { return !(toast.expiry > now); });
  if (c.toasts.empty()) return;
  u.wantFrame = true;  // the next expiry shows on time even when nothing else moves

  const platform::Theme& t = u.theme;
  platform::Renderer& r = *u.renderer;
  const std::int64_t layer = platform::currentLayer(r);
  // Above the page and its windows, but below an open menu or list: the user
  // reached for the menu, and its rows must take the clicks drawn on them.
  std::int64_t toastLayer = layer + 4;
  if (u.popupId != 0 && u.popupLayer != ui::kNoLayer) toastLayer = std::min(toastLayer, u.popupLayer - 1);
  platform::setLayer(r, toastLayer);
  const double W = u.viewWidth, H = u.viewHeight;
  const double w = std::min(pt(c, 360), W - pt(c, 24));
  platform::GlyphAtlas& font = atlasForWeight(c.fonts, 400);
  const double size = pt(c, 13);
  const double lineH = platform::lineHeightPx(font, size), ascent = platform::ascentPx(font, size);
  const double radius = pt(c, 10);
  double bottom = H - pt(c, 20);
  for (auto it = c.toasts.rbegin(); it != c.toasts.rend(); ++it) {
    const auto lines = toastLines(it->text, w - pt(c, 52),
                                  [&](std::string_view part) { return measureTextWeighted(c, part, size, 400); });
    const double h = std::max(pt(c, 44), pt(c, 20) + double(lines.size()) * lineH);
    const double y = bottom - h;
    const double x = c.phoneLayout ? (W - w) / 2 : W - w - pt(c, 20);
    const Rect box{x, y, w, h};
    const ToastLook look = toastLook(t, it->kind);
    platform::drawShadow(r, box, radius, pt(c, 14), platform::withAlpha(t.shadow, 0.3));
    platform::fillRoundRect(r, box, radius, t.surfaceRaised);
    platform::strokeRoundRect(r, box, radius, 1, t.borderStrong);
    platform::fillRoundRect(r, Rect{x, y, pt(c, 4), h}, pt(c, 2), look.color);
    const double icon = pt(c, 18);
    platform::drawNamedIcon(r, look.icon, Rect{x + pt(c, 14), y + (h - icon) / 2, icon, icon}, look.color);
    for (std::size_t i = 0; i < lines.size(); ++i)
      platform::drawText(r, font, lines[i], x + pt(c, 40), y + pt(c, 10) + ascent + double(i) * lineH, size, t.text);
    ui::addOverlayRect(u, box);
    bottom = y - pt(c, 8);
  }
  platform::setLayer(r, layer);
}

}  // namespace qm::app
