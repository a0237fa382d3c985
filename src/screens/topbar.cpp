/*
 * Draws the strip along the top of the window, in a wide or a phone form, and hands back the
 * rectangle left below it for the page. Everything is redrawn from the app context on each call,
 * and clicks are acted on as the widgets are drawn. A button opens its popup by id, and the
 * matching draw function, called right after, returns at once unless that id is open, so both must
 * use the same id string. The layout rules near the top work in plain points and draw nothing; the
 * drawing code converts to and from view units around them.
 */
#include "screens/topbar.h"

#include <algorithm>
#include <cmath>

#include "app/resources.h"
#include "app/widgets.h"
#include "budget/dates.h"
#include "budget/money.h"
#include "platform/icons.h"
#include "platform/theme.h"
#include "screens/calendar_data.h"
#include "screens/calendar_draw.h"
#include "ui/ids.h"
#include "ui/interaction.h"
#include "ui/tooltip.h"

namespace qm::screens {

using namespace draw;
using app::AppContext;
using app::Rect;

// ---- rules --------------------------------------------------------------------------------

SyncChip syncChipContent(const AppContext& c) {
  // The wide bar's chip and the first row of the phone menu both take their text, icon and colour
  // from here, so the two stay in step.
  const platform::Theme& t = T(c);
  switch (c.syncState) {
    case app::syncLocalOnly: return {"On this device", "cloud_off", t.textMuted};
    // Synced has two faces: with changes still pending the chip turns to the warning colour rather
    // than claim that everything is up to date.
    case app::syncSynced:
      return c.syncPending ? SyncChip{"Changes to sync", "cloud", t.warning} : SyncChip{"Synced", "sync_done", t.textMuted};
    case app::syncSyncing: return {"Syncing\u2026", "sync", t.link};
    case app::syncOffline: return {"Offline", "cloud_off", t.textMuted};
    case app::syncVerifyEmail: return {"Verify your email", "warning", t.warning};
    // Any state without a case of its own shows as a problem, so a newly added state needs a case
    // here to read otherwise.
    default: return {"Sync problem", "warning", t.danger};
  }
}

// All arguments are in points. Each tab counts its width plus the 2 point gap after it, the last
// one included. With start 200 and four tabs of 80 the tabs end at 528; a window of 1000 with
// chips of 150 and 90 leaves 984 - 312 - 10 = 662, so they fit.
bool tabsFit(double start, const std::vector<double>& tabWidths, double windowWidth, double balanceChipWidth,
             double syncChipWidth) {
  double end = start;
  for (double w : tabWidths) end += w + 2;
  // The 16 is the right margin, 48 the avatar button, the two 12s the gaps beside the sync chip,
  // and 10 the least space kept between tabs and balance chip. These repeat numbers used in
  // drawNavBar and must change with them.
  return end <= (windowWidth - 16) - (2 * 12 + balanceChipWidth + syncChipWidth + 48) - 10;
}

// Picks the denser grid when a one-column menu would not fit. The 8 rows are the sync row, five
// pages and two account rows; signed in there is one account row fewer. The limit is thus a window
// under 8 * 46 + 32 + 16 = 416 points signed out, or 370 signed in.
PhoneMenuGrid phoneMenuGrid(double windowHeight, bool signedIn) {
  const int s = signedIn ? 1 : 0;
  if (windowHeight - 16 < (8 - s) * 46 + 32) return PhoneMenuGrid{2, 3, 42};
  return PhoneMenuGrid{};
}

// Counts the sync row, the page rows of one column and the account rows. Three rows per column at
// 42 points, signed out, give 18 + 6 * 42 + 14 = 284. The fixed 32 points cover what drawPhoneMenu
// spends outside its rows: 16 above the first, 5 for each of two dividers, and 6 left at the
// bottom.
double phoneMenuHeight(const PhoneMenuGrid& grid, bool signedIn) {
  const int rows = 1 + grid.rowsPerColumn + (signedIn ? 1 : 2);
  return 18 + rows * grid.rowHeight + 14;
}

// Counts from the first of the month, a day that exists in every month, so the step does not
// depend on month lengths. A negative offset goes back: January with -1 is December of the year
// before.
budget::Date balancePanelMonth(std::int64_t shownYear, std::int64_t shownMonth, std::int64_t offset) {
  return budget::addMonths(budget::initDate(shownYear, shownMonth, 1), offset);
}

// Maps balances to points inside the padded box, the first at the left edge and the last at the
// right, with y growing downwards. For -50, 0 and 150 in a box 120 high with pad 10, the range is
// 200 over 100 units: -50 lands at box.y + 110, 150 at box.y + 10 and zero at box.y + 85.
ChartShape balanceChart(const std::vector<double>& balances, const Rect& box, double pad) {
  ChartShape out;
  const std::size_t n = balances.size();
  // One value has no line to draw and would make n - 1 zero in the x step below. Callers see this
  // case as an empty points list.
  if (n < 2) return out;
  const auto [lo_, hi_] = std::minmax_element(balances.begin(), balances.end());
  const double lo = *lo_;
  // The range is kept at 1 or more, so a flat series does not divide by zero. A month that stays
  // at 500 runs from 500 to 501 and is drawn along the bottom.
  const double hi = *hi_ - lo < 1 ? lo + 1 : *hi_;
  const double innerW = box.w - 2 * pad, innerH = box.h - 2 * pad;
  out.points.reserve(n);
  for (std::size_t i = 0; i < n; ++i)
    out.points.push_back(platform::Point{box.x + pad + double(i) * innerW / double(n - 1),
                                         box.y + box.h - pad - (balances[i] - lo) * innerH / (hi - lo)});
  // A zero line is wanted just when zero lies strictly inside the range; otherwise it would fall
  // on the edge of the plot or outside it.
  if (lo < 0 && 0 < hi) {
    out.zeroLine = true;
    out.zeroY = box.y + box.h - pad - innerH * (0 - lo) / (hi - lo);
  }
  return out;
}

// ---- the wide bar ----------------------------------------------------------------------------

namespace {

// Tabs appear in this order, and drawNavBar pairs its measured widths with these entries by index.
// The account page has no tab; it is reached through the menus.
const int kTabPages[] = {app::pageCalendar, app::pageSearch, app::pageReports, app::pageHelp};

std::string balanceChipText(AppContext& c, bool compact) {
  const double balance = switcherBalance(c);
  return "Balance: " + (compact ? budget::formatMoneyCompact(balance) : budget::formatMoney(balance));
}

}  // namespace

// Measures first and draws after, because whether the tabs fit depends on the widths of the chips
// to their right. The tabs then run rightwards from start, while the right side is laid out from
// the window's edge inwards, with right holding the next free edge.
Rect drawNavBar(AppContext& c) {
  ui::UiContext& u = *c.ui;
  const platform::Theme& t = T(c);
  const double W = u.viewWidth, h = pt(c, 60);
  platform::fillRect(R(c), Rect{0, 0, W, h}, platform::levelTint(t, 0));
  platform::fillRect(R(c), Rect{0, h - pt(c, 1), W, pt(c, 1)}, t.border);
  platform::drawShadow(R(c), Rect{0, h, W, pt(c, 1)}, 0, pt(c, 6), t.shadow);

  // Brand.
  const double logo = pt(c, 32);
  if (c.logo) platform::drawImage(R(c), *c.logo, Rect{pt(c, 16), (h - logo) / 2, logo, logo}, platform::white);
  const double brandW = app::measureTextWeighted(c, app::kAppName, pt(c, 15), 700);
  app::drawTextWeighted(c, app::kAppName, Rect{pt(c, 58), pt(c, 8), brandW + pt(c, 4), pt(c, 26)}, pt(c, 15), t.text,
                        0, 700);
  const char* tagline = "Plan \u00b7 Track \u00b7 Forecast";
  const double taglineW = app::measureTextWeighted(c, tagline, pt(c, 10), 400);
  app::drawTextWeighted(c, tagline, Rect{pt(c, 58), pt(c, 32), pt(c, 200), pt(c, 14)}, pt(c, 10), t.textMuted, 0, 400);
  // The click area covers the full height of the bar, from the logo's left edge to the end of the
  // name: 16 plus (58 + brandW - 16).
  if (ui::buttonBehavior(u, ui::widgetId(u, "nav-brand"), Rect{pt(c, 16), 0, pt(c, 58) + brandW - pt(c, 16), h})
          .clicked)
    app::switchPage(c, app::pageCalendar);

  // Measures of the right side. The tabs start after the wider of the name
  // and the tagline under it; a huge balance takes its compact form where the
  // whole one would run over them with the tabs gone to the menu.
  const double start = pt(c, 58) + std::max(brandW, taglineW) + pt(c, 18);
  const SyncChip sync = syncChipContent(c);
  // The 30 points beyond the text are the 27 before it, which hold the icon, and 3 after it. The
  // drawing below uses the same offsets.
  const double syncW = app::measureTextWeighted(c, sync.text, pt(c, 11.5), 500) + pt(c, 30);
  const double menuW = app::measureTextWeighted(c, "Menu", pt(c, 13), 600) + pt(c, 35);
  // Room for the balance chip in the layout with the Menu button: margin 16, avatar 48 and three
  // gaps of 12 make 100. At one unit per point, a width of 800 with Menu 70, sync 90 and start 200
  // leaves 800 - 100 - 70 - 90 - 200 = 340.
  const double chipRoom = W - pt(c, 16 + 48 + 12 + 12 + 12) - menuW - syncW - start;
  std::string balanceText = balanceChipText(c, false);
  double balanceW = app::measureMono(c, balanceText, pt(c, 13), true) + pt(c, 20);
  // This is settled before the tabs are tested, so tabsFit sees the width of the text that will
  // really be drawn.
  if (balanceW > chipRoom) {
    balanceText = balanceChipText(c, true);
    balanceW = app::measureMono(c, balanceText, pt(c, 13), true) + pt(c, 20);
  }
  std::vector<double> tabW;
  // Measured at weight 600, which the current tab uses, although the others are drawn at 500.
  // Widths therefore stay put when another tab becomes current.
  for (int page : kTabPages) tabW.push_back(app::measureTextWeighted(c, app::tabName(page), pt(c, 13.5), 600) + pt(c, 26));
  // One point in view units. Dividing by it turns the measured widths back into points, the unit
  // of the constants inside tabsFit.
  const double scale = pt(c, 1);
  std::vector<double> tabPoints;
  for (double w : tabW) tabPoints.push_back(w / scale);
  const bool fit = tabsFit(start / scale, tabPoints, W / scale, balanceW / scale, syncW / scale);

  if (fit) {
    double x = start;
    for (std::size_t i = 0; i < tabW.size(); ++i) {
      const int page = kTabPages[i];
      const std::string name = app::tabName(page);
      const Rect tab{x, (h - pt(c, 34)) / 2, tabW[i], pt(c, 34)};
      const ui::Interaction in = ui::buttonBehavior(u, ui::widgetId(u, "nav-" + name), tab);
      const bool current = c.page == page;
      if (in.hovered) fillRound(c, tab, pt(c, 6), t.hover);
      if (current) {
        app::drawTextWeighted(c, name, tab, pt(c, 13.5), t.link, 0.5, 600);
        fillRound(c, Rect{x + pt(c, 12), h - pt(c, 6), tabW[i] - pt(c, 24), pt(c, 2)}, pt(c, 1), t.accent);
      } else {
        app::drawTextWeighted(c, name, tab, pt(c, 13.5), in.hovered ? t.link : t.text, 0.5, 500);
      }
      if (in.clicked) app::switchPage(c, page);
      x += tabW[i] + pt(c, 2);
    }
  }

  // Avatar and the user menu.
  double right = W - pt(c, 16);
  {
    // The avatar's block is the rightmost and is always present, so it takes its place first and
    // then moves right past itself and a gap.
    const Rect button{right - pt(c, 48), (h - pt(c, 34)) / 2, pt(c, 48), pt(c, 34)};
    const ui::Interaction in = ui::buttonBehavior(u, ui::widgetId(u, "nav-avatar"), button);
    if (in.hovered) fillRound(c, button, pt(c, 17), t.hover);
    app::drawAvatar(c, Rect{button.x + pt(c, 2), button.y + pt(c, 2), pt(c, 30), pt(c, 30)});
    platform::drawNamedIcon(R(c), "chevron_down",
                            Rect{button.x + pt(c, 48 - 16), button.y + pt(c, 10), pt(c, 14), pt(c, 14)},
                            t.textSecondary);
    if (in.clicked) ui::openPopup(u, ui::widgetId(u, "usermenu"), button);
    drawUserMenu(c, button);
    right -= pt(c, 48) + pt(c, 12);
  }

  // The menu in place of the tabs.
  if (!fit) {
    // Taking the tabs' place, this button uses up space on the right side just when fit is false;
    // the chips that follow shift left by its width and a gap.
    const double w = menuW;
    const Rect button{right - w, (h - pt(c, 32)) / 2, w, pt(c, 32)};
    const ui::Interaction in = ui::buttonBehavior(u, ui::widgetId(u, "nav-menu"), button);
    fillRound(c, button, pt(c, 8), in.hovered ? t.hover : t.background);
    platform::strokeRoundRect(R(c), button, pt(c, 8), 1, t.border);
    app::drawTextWeighted(c, "Menu", Rect{button.x + pt(c, 12), button.y, w, button.h}, pt(c, 13), t.text, 0, 600);
    platform::drawNamedIcon(R(c), "chevron_down",
                            Rect{button.x + w - pt(c, 20), button.y + pt(c, 9), pt(c, 14), pt(c, 14)},
                            t.textSecondary);
    if (in.clicked) ui::openPopup(u, ui::widgetId(u, "navmenu"), button);
    drawNavMenu(c, button);
    right -= w + pt(c, 12);
  }

  // Sync chip.
  {
    // This block leaves right unchanged, which is why the balance chip below subtracts syncW and a
    // gap itself.
    const Rect chip{right - syncW, (h - pt(c, 26)) / 2, syncW, pt(c, 26)};
    const ui::Interaction in = ui::buttonBehavior(u, ui::widgetId(u, "nav-sync"), chip);
    if (in.hovered) fillRound(c, chip, pt(c, 13), t.hover);
    platform::drawNamedIcon(R(c), sync.icon, Rect{chip.x + pt(c, 8), chip.y + pt(c, 5), pt(c, 16), pt(c, 16)},
                            sync.color);
    app::drawTextWeighted(c, sync.text, Rect{chip.x + pt(c, 27), chip.y, syncW - pt(c, 30), chip.h}, pt(c, 11.5),
                          sync.color, 0, 500);
    // With the budget kept on this device there is nothing to sync, so the click opens the welcome
    // dialog instead. Every other state, the error ones included, asks for a sync.
    if (in.clicked) {
      if (c.syncState == app::syncLocalOnly) app::openWelcome(c, 0);
      else app::requestSyncNow(c);
    }
    // Registered while drawing because the chip's place depends on the window width and on the
    // texts measured for this pass.
    app::registerTourTarget(c, "sync", chip);
    if (in.hovered) ui::setTooltip(u, app::syncStatusText(c), chip);
  }

  // Balance chip and its panel.
  {
    // right still marks the sync chip's right edge, so the chip is placed left of it by syncW, the
    // 12 point gap and its own width.
    const Rect chip{right - syncW - pt(c, 12) - balanceW, (h - pt(c, 30)) / 2, balanceW, pt(c, 30)};
    const ui::Interaction in = ui::buttonBehavior(u, ui::widgetId(u, "nav-balance"), chip);
    fillRound(c, chip, pt(c, 8), in.hovered ? t.hover : t.track);
    const double balance = switcherBalance(c);
    app::drawTextFace(c, balanceText, chip, pt(c, 13), app::balanceColor(c, balance, 2000), 0.5, true);
    if (in.clicked) ui::openPopup(u, ui::widgetId(u, "balancepanel"), chip);
    app::registerTourTarget(c, "balance", chip);
    drawBalancePanel(c, chip);
    if (in.hovered) ui::setTooltip(u, "Today's balance; click for this month's figures", chip);
  }
  // The height is clamped so that a window shorter than the bar gives an empty page area, not a
  // negative one.
  return Rect{0, h, W, std::max(0.0, u.viewHeight - h)};
}

// ---- the phone bar -----------------------------------------------------------------------------

Rect drawPhoneMenuButton(AppContext& c) {
  // Draws today's figure at the left and the Menu button at the right of a 44 point bar, then the
  // menu itself if it is open. On the calendar in short landscape it draws nothing and gives the
  // page the whole view.
  ui::UiContext& u = *c.ui;
  const platform::Theme& t = T(c);
  const double W = u.viewWidth, H = u.viewHeight;
  // The calendar's own header carries the menu button there, and draws the menu.
  if (c.shortLandscape && c.page == app::pageCalendar) return Rect{0, 0, W, H};
  const double h = pt(c, 44);
  platform::fillRect(R(c), Rect{0, 0, W, h}, t.surface);
  platform::fillRect(R(c), Rect{0, h - pt(c, 1), W, pt(c, 1)}, t.borderStrong);
  const double balance = switcherBalance(c);
  app::drawTextFace(c, budget::formatMoney(balance), Rect{pt(c, 14), 0, W / 2, h}, pt(c, 13.5),
                    app::balanceColor(c, balance, 0), 0, true);
  const double textW = app::measureTextWeighted(c, "Menu", pt(c, 14), 500);
  // From the left: padding 10, picture 24, gap 8, the text, gap 8, chevron 16, padding 10. Text of
  // 36 points gives 112, and the chevron drawn at w - 26 then starts at 86, just 8 after the text.
  const double w = pt(c, 10 + 24 + 8) + textW + pt(c, 8 + 16 + 10);
  const Rect button{W - pt(c, 14) - w, (h - pt(c, 34)) / 2, w, pt(c, 34)};
  const ui::Id popup = ui::widgetId(u, "phonemenu");
  const ui::Interaction in = ui::buttonBehavior(u, ui::widgetId(u, "ph-menu"), button);
  // Read before the click is handled, so the button works as a toggle: the same click closes an
  // open menu and opens a closed one.
  const bool open = ui::isPopupOpen(u, popup);
  fillRound(c, button, pt(c, 10), in.hovered || open ? t.hover : t.surface);
  platform::strokeRoundRect(R(c), button, pt(c, 10), 1, t.border);
  const Rect picture{button.x + pt(c, 10), button.y + pt(c, 5), pt(c, 24), pt(c, 24)};
  if (app::isSignedIn(c)) app::drawAvatar(c, picture);
  else if (c.logo) platform::drawImage(R(c), *c.logo, picture, platform::white);
  app::drawTextWeighted(c, "Menu", Rect{button.x + pt(c, 42), button.y, textW + pt(c, 4), button.h}, pt(c, 14), t.text,
                        0, 500);
  platform::drawNamedIcon(R(c), "chevron_down",
                          Rect{button.x + w - pt(c, 26), button.y + pt(c, 9), pt(c, 16), pt(c, 16)}, t.textSecondary);
  if (in.clicked) {
    if (open) ui::closePopup(u);
    else ui::openPopup(u, popup, button);
  }
  drawPhoneMenu(c);
  return Rect{0, h, W, std::max(0.0, H - h)};
}

Rect drawTopBar(AppContext& c) { return c.phoneLayout ? drawPhoneMenuButton(c) : drawNavBar(c); }

// ---- menus -------------------------------------------------------------------------------------

namespace {

// Closes the menu and puts the question; the session is not touched here. Callers need not close
// the popup themselves.
void askLogout(AppContext& c) {
  ui::closePopup(*c.ui);
  app::askConfirm(c, "Log out",
                  "Log out of " + c.session.email + "? The budget stays on this device until you sign in again.",
                  "logout", "Log out", "Cancel", false);
}

// The returned function holds c by reference, so the context must outlive it, but it owns its copy
// of the icon name. The caller's string may be gone by the time the row draws.
app::SwatchFn iconIn(AppContext& c, std::string glyph, platform::Color tint) {
  return [&c, glyph = std::move(glyph), tint](const Rect& box) {
    platform::drawNamedIcon(R(c), glyph, app::parts::centredSquare(box, pt(c, 18)), tint);
  };
}

// A row of the user menu; y moves down by the row.
bool userMenuRow(AppContext& c, std::string_view id, std::string_view title, std::string_view icon, const Rect& card,
                 double& y) {
  const Rect row{card.x + pt(c, 6), y, card.w - pt(c, 12), pt(c, 36)};
  y += pt(c, 36);
  return app::popupMenuRow(c, id, title, row, false, {}, iconIn(c, std::string(icon), T(c).textSecondary));
}

// The count of five is written out elsewhere: in drawNavMenu's card height, in drawPhoneMenu's
// loop and in the row count of phoneMenuGrid. Adding a page here means changing those too.
const int kMenuPages[] = {app::pageCalendar, app::pageSearch, app::pageReports, app::pageHelp, app::pageAccount};

}  // namespace

// Rows only note which action was clicked; it is carried out after endPopupCard, so the card is
// finished before the popup closes or the page changes.
void drawUserMenu(AppContext& c, const Rect& anchor) {
  ui::UiContext& u = *c.ui;
  if (!ui::isPopupOpen(u, ui::widgetId(u, "usermenu"))) return;
  const platform::Theme& t = T(c);
  const bool signedIn = app::isSignedIn(c);
  // Signed in, the 64 points are 10 above, 16 for the label, 18 for the name and 20 for the email.
  // With two rows and 12 more the card is 64 + 72 + 12 = 148 points high.
  const double header = pt(c, signedIn ? 64 : 52);
  const double height = header + (signedIn ? 2 : 3) * pt(c, 36) + pt(c, 12);
  const Rect card = app::placePopup(c, anchor, pt(c, 250), height, true, false);
  const std::int64_t layer = app::beginPopupCard(c, card);
  const double x = card.x, w = card.w;
  double y = card.y + pt(c, 10);
  const Rect line{x + pt(c, 14), 0, w - pt(c, 28), 0};
  if (signedIn) {
    app::sectionLabel(c, "Signed in as", Rect{line.x, y, line.w, pt(c, 14)});
    y += pt(c, 16);
    const std::string name = app::budgetDisplayName(c);
    // A budget whose display name is the email itself shows it once. The rows then move up by 18
    // points while the card keeps its height.
    if (name != c.session.email) {
      fittedText(c, name, Rect{line.x, y, line.w, pt(c, 18)}, pt(c, 13), t.text, 600);
      y += pt(c, 18);
    }
    fittedText(c, c.session.email, Rect{line.x, y, line.w, pt(c, 16)}, pt(c, 12), t.textSecondary, 400);
    y += pt(c, 20);
  } else {
    app::sectionLabel(c, "This device only", Rect{line.x, y, line.w, pt(c, 14)});
    y += pt(c, 16);
    app::drawTextWeighted(c, "Not signed in", Rect{line.x, y, line.w, pt(c, 18)}, pt(c, 13), t.text, 0, 600);
    y += pt(c, 24);
  }
  app::drawDivider(c, x, x + w, y, t.border);
  y += pt(c, 4);
  // 0 is no click, 1 the account page, 2 log out, 3 sign in and 4 sign up.
  int action = 0;
  if (signedIn) {
    if (userMenuRow(c, "um-account", app::pageTitle(app::pageAccount), "settings", card, y)) action = 1;
    if (userMenuRow(c, "um-logout", "Log out", "logout", card, y)) action = 2;
  } else {
    if (userMenuRow(c, "um-signin", "Sign in", "person", card, y)) action = 3;
    if (userMenuRow(c, "um-signup", "Create a free account", "sparkle", card, y)) action = 4;
    if (userMenuRow(c, "um-settings", app::pageTitle(app::pageAccount), "settings", card, y)) action = 1;
  }
  app::endPopupCard(c, layer);
  switch (action) {
    case 1:
      ui::closePopup(u);
      app::switchPage(c, app::pageAccount);
      break;
    case 2: askLogout(c); break;
    case 3:
    case 4:
      ui::closePopup(u);
      // The welcome dialog takes 1 for signing in and 2 for creating an account, as in
      // drawPhoneMenu; the sync chip passes 0.
      app::openWelcome(c, action == 3 ? 1 : 2);
      break;
    default: break;
  }
}

// Lists the pages in a popup under the Menu button of the wide bar. Its height is five rows of 36
// and 6 points above and below, 192 in all.
void drawNavMenu(AppContext& c, const Rect& anchor) {
  ui::UiContext& u = *c.ui;
  if (!ui::isPopupOpen(u, ui::widgetId(u, "navmenu"))) return;
  const Rect card = app::placePopup(c, anchor, pt(c, 220), 5 * pt(c, 36) + pt(c, 12), true, false);
  const std::int64_t layer = app::beginPopupCard(c, card);
  double y = card.y + pt(c, 6);
  // -1 stands for no click, so page numbers have to be zero or more for the test after the loop.
  int chosen = -1;
  for (int page : kMenuPages) {
    if (app::popupMenuRow(c, "nm-" + app::tabName(page), app::pageTitle(page),
                          Rect{card.x + pt(c, 6), y, card.w - pt(c, 12), pt(c, 36)}, c.page == page))
      chosen = page;
    y += pt(c, 36);
  }
  app::endPopupCard(c, layer);
  if (chosen >= 0) {
    ui::closePopup(u);
    app::switchPage(c, chosen);
  }
}

// Shows the menu as a card near the bottom edge: sync row, page grid, account rows. The height
// comes from phoneMenuHeight, so a row or divider added here has to be counted there as well.
void drawPhoneMenu(AppContext& c) {
  ui::UiContext& u = *c.ui;
  if (!ui::isPopupOpen(u, ui::widgetId(u, "phonemenu"))) return;
  const platform::Theme& t = T(c);
  const bool signedIn = app::isSignedIn(c);
  const double scale = pt(c, 1);
  const double W = u.viewWidth, H = u.viewHeight;
  // The grid rule takes points, hence the division; its row height is scaled back up on the next
  // line.
  const PhoneMenuGrid grid = phoneMenuGrid(H / scale, signedIn);
  const double rowH = grid.rowHeight * scale;
  const double height = phoneMenuHeight(grid, signedIn) * scale;
  const double width = std::min(pt(c, 560), W - pt(c, 16));
  // Sits 8 points above the bottom edge. If the card is taller than the window the top margin
  // wins, so the sync row stays in view and the overflow is at the bottom.
  const Rect card{(W - width) / 2, std::max(pt(c, 8), H - height - pt(c, 8)), width, height};
  const std::int64_t layer = app::beginPopupCard(c, card);
  fillRound(c, Rect{card.x + (width - pt(c, 38)) / 2, card.y + pt(c, 7), pt(c, 38), pt(c, 5)}, pt(c, 3),
            t.borderStrong);
  double y = card.y + pt(c, 16);
  enum { none, sync, page, logout, signIn, signUp } action = none;
  int chosenPage = -1;
  const SyncChip chip = syncChipContent(c);
  if (app::popupMenuRow(c, "pm-sync", chip.text, Rect{card.x + pt(c, 8), y, width - pt(c, 16), rowH}, false,
                        app::syncStatusText(c), iconIn(c, chip.icon, chip.color)))
    action = sync;
  y += rowH;
  app::drawDivider(c, card.x + pt(c, 14), card.x + width - pt(c, 14), y + pt(c, 2), t.border);
  y += pt(c, 5);
  const double colW = (width - pt(c, 16)) / grid.columns;
  for (int i = 0; i < 5; ++i) {
    const int p = kMenuPages[i];
    const std::string name = app::tabName(p);
    const std::string title = app::pageTitle(p);
    // Fills column by column using whole-number division. With three rows per column, index 3
    // gives column 1, row 0, so Help heads the second column and the account page sits under it.
    const Rect row{card.x + pt(c, 8) + (i / grid.rowsPerColumn) * colW, y + (i % grid.rowsPerColumn) * rowH, colW, rowH};
    if (app::popupMenuRow(c, "pm-" + name, title, row, c.page == p)) {
      action = page;
      chosenPage = p;
    }
  }
  // Moves past the full column height, even where the last column holds fewer pages.
  y += grid.rowsPerColumn * rowH;
  app::drawDivider(c, card.x + pt(c, 14), card.x + width - pt(c, 14), y + pt(c, 2), t.border);
  y += pt(c, 5);
  // Captures y by reference and advances it, so the order of the calls below is the order on
  // screen.
  const auto accountRow = [&](std::string_view id, std::string_view title, const char* icon) {
    const Rect row{card.x + pt(c, 8), y, width - pt(c, 16), rowH};
    y += rowH;
    return app::popupMenuRow(c, id, title, row, false, {}, iconIn(c, icon, t.textSecondary));
  };
  if (signedIn) {
    if (accountRow("pm-logout", "Log out", "logout")) action = logout;
  } else {
    if (accountRow("pm-signin", "Sign in", "person")) action = signIn;
    if (accountRow("pm-signup", "Create a free account", "sparkle")) action = signUp;
  }
  app::endPopupCard(c, layer);
  switch (action) {
    case sync:
      ui::closePopup(u);
      // The same choice as a click on the wide bar's sync chip; keep the two alike.
      if (c.syncState != app::syncLocalOnly) app::requestSyncNow(c);
      else app::openWelcome(c, 0);
      break;
    case page:
      ui::closePopup(u);
      app::switchPage(c, chosenPage);
      break;
    case logout: askLogout(c); break;
    case signIn:
    case signUp:
      ui::closePopup(u);
      app::openWelcome(c, action == signIn ? 1 : 2);
      break;
    case none: break;
  }
}

// ---- balance panel ------------------------------------------------------------------------------

namespace {

// x and w are the card's and stay fixed; y is the top of the next free row and moves down as rows
// are drawn.
struct PanelCursor {
  double x = 0, w = 0, y = 0;
};

// Caption and value share one rectangle, the first aligned left and the second right. A divider
// takes 6 points before the row's 24. The new y is both stored in k and returned.
double drawFigureRow(AppContext& c, std::string_view caption, const std::string& value, platform::Color colour,
                     bool divider, PanelCursor& k) {
  const platform::Theme& t = T(c);
  if (divider) {
    app::drawDivider(c, k.x + pt(c, 14), k.x + k.w - pt(c, 14), k.y + pt(c, 2), t.border);
    k.y += pt(c, 6);
  }
  const Rect r{k.x + pt(c, 14), k.y, k.w - pt(c, 28), pt(c, 24)};
  app::drawTextWeighted(c, caption, r, pt(c, 12), t.textSecondary, 0, 400);
  app::drawTextFace(c, value, r, pt(c, 12.5), colour, 1, true);
  k.y += pt(c, 24);
  return k.y;
}

// Indexed by month - 1, as months count from 1.
const char* const kMonthNames[] = {"January", "February", "March",     "April",   "May",      "June",
                                   "July",    "August",   "September", "October", "November", "December"};

}  // namespace

// Takes the totals and the daily balances from one month view, so the figures and the chart agree.
// The view's rows also hold days of the neighbouring months; in_month keeps those out of the
// series.
PanelFigures panelFigures(AppContext& c, const budget::Date& month) {
  const auto view = panelMonthView(c, month.year, month.month);
  PanelFigures out;
  out.stats = view->stats;
  for (const auto& row : view->rows)
    for (const auto& day : row)
      if (day.in_month) out.series.push_back(budget::BalancePoint{day.date, day.balance});
  return out;
}

// Shows one month's figures and a chart of its daily balances. The month is an offset from the one
// the calendar shows, so moving the calendar moves the panel too.
void drawBalancePanel(AppContext& c, const Rect& anchor) {
  ui::UiContext& u = *c.ui;
  const ui::Id id = ui::widgetId(u, "balancepanel");
  if (!ui::isPopupOpen(u, id)) return;
  const platform::Theme& t = T(c);
  const auto state = ui::popupState(u, id);
  // The popup's own state keeps the offset as a floating-point value holding whole months; 0 is
  // the calendar's month and -1 the one before.
  const auto offset = std::int64_t(state->value);
  const budget::Date month = balancePanelMonth(c.shownYear, c.shownMonth, offset);
  const PanelFigures figures = panelFigures(c, month);
  const budget::MonthStats& s = figures.stats;
  const double width = std::min(pt(c, 360), u.viewWidth - pt(c, 16));
  // Room for all nine figure rows, 418 points in total. Where there is no current balance one row
  // is left out and the card simply has 24 points more free at the bottom.
  const double height = pt(c, 9 * 24 + 44 + 22 + 120 + 16);
  const Rect card = app::placePopup(c, anchor, width, height, true, false);
  const std::int64_t layer = app::beginPopupCard(c, card);
  PanelCursor k{card.x, card.w, card.y + pt(c, 10)};
  const Rect header{card.x + pt(c, 14), k.y, card.w - pt(c, 28), pt(c, 28)};
  // The arrows change the stored offset, while month and figures were already worked out above.
  // The new month therefore appears the next time the panel is drawn.
  if (app::iconButton(c, "bal-prev", "chevron_left", Rect{header.x, header.y, pt(c, 28), pt(c, 28)}, "Previous month"))
    state->value = double(offset - 1);
  if (app::iconButton(c, "bal-next", "chevron_right",
                      Rect{card.x + card.w - pt(c, 14) - pt(c, 28), header.y, pt(c, 28), pt(c, 28)}, "Next month"))
    state->value = double(offset + 1);
  app::drawTextWeighted(c, std::string(kMonthNames[month.month - 1]) + " " + std::to_string(month.year), header,
                        pt(c, 13), t.text, 0.5, 600);
  k.y += pt(c, 34);
  using budget::formatMoney;
  drawFigureRow(c, "Opening Balance", formatMoney(s.opening), app::balanceColor(c, s.opening, 2000), false, k);
  // Left out when the month's statistics carry no current balance.
  if (s.has_current)
    drawFigureRow(c, "Current Balance", formatMoney(s.current), app::balanceColor(c, s.current, 2000), false, k);
  drawFigureRow(c, "Closing Balance", formatMoney(s.closing), app::balanceColor(c, s.closing, 2000), false, k);
  drawFigureRow(c, "Minimum Balance", formatMoney(s.minimum), t.danger, false, k);
  drawFigureRow(c, "Average Daily Balance", formatMoney(s.average), t.text, false, k);
  drawFigureRow(c, "Maximum Balance", formatMoney(s.maximum), t.success, false, k);
  drawFigureRow(c, "Total Income", formatMoney(s.income), t.success, true, k);
  drawFigureRow(c, "Total Expenses", formatMoney(s.expenses), t.danger, false, k);
  drawFigureRow(c, "Disposable Income", formatMoney(s.net), t.text, false, k);
  k.y += pt(c, 8);
  const Rect box{card.x + pt(c, 14), k.y, card.w - pt(c, 28), pt(c, 110)};
  fillRound(c, box, pt(c, 8), t.track);
  std::vector<double> balances;
  balances.reserve(figures.series.size());
  for (const auto& p : figures.series) balances.push_back(p.balance);
  const ChartShape chart = balanceChart(balances, box, pt(c, 8));
  // An empty list means fewer than two days in the series; the box then stays blank.
  if (!chart.points.empty()) {
    if (chart.zeroLine)
      platform::drawDashedLine(R(c), platform::Point{box.x + pt(c, 8), chart.zeroY},
                               platform::Point{box.x + box.w - pt(c, 8), chart.zeroY}, pt(c, 1),
                               platform::withAlpha(t.danger, t.danger.a * 0.5), 6, 4);
    // Drawn over the dashed zero line and under the dot for today.
    platform::drawPolyline(R(c), chart.points, pt(c, 2), t.accent, false);
    // Point i belongs to day i, since balances was filled with one entry per day in the same
    // order. The dot appears just when today falls in the month on show.
    for (std::size_t i = 0; i < figures.series.size(); ++i)
      if (budget::sameDate(figures.series[i].date, c.today))
        platform::fillCircle(R(c), chart.points[i].x, chart.points[i].y, pt(c, 3.5), t.accent);
  }
  app::endPopupCard(c, layer);
}

}  // namespace qm::screens
