#pragma once
// Module accountpage: the settings page for everyone (page 5). Signed in it
// also manages the account on the web service: profile and picture, e-mail,
// password, calendar feed, two-factor sign-in, sign-out and deletion. Like the
// welcome page it never calls the service: a button checks its form and
// stages one account request; destructive actions pass the confirm box first.
// Cards are outlines laid out in one column, or two on wide windows, where
// they alternate left and right. Widget identities begin with "ac-" (the
// calendar feed's with "cs-"); the scroll area is "accountpage".
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/context.h"
#include "platform/glutil.h"

namespace qm::screens {

// Pictures above this many bytes are refused before a byte is read.
inline constexpr std::size_t kMaxAvatarBytes = 2097152;

void drawAccountPage(app::AppContext& c, const app::Rect& rect);

// The picture the user chose for the profile: refused when it cannot be
// read, is empty or is over 2 MB, else staged for upload in base64.
void uploadAvatar(app::AppContext& c, const std::string& path);

// Fills the form from the open budget's profile and empties the password,
// code and deletion fields.
void loadAccountForm(app::AppContext& c);

// A card: its top y, given back to endAccountCard with the danger flag.
double beginAccountCard(app::AppContext& c, std::string_view title);
void endAccountCard(app::AppContext& c, double top, bool danger);

// The reply line of this frame, when the reply applied in it was one of the
// endpoints (bit n for endpoint n).
void accountResultLine(app::AppContext& c, std::uint32_t endpoints);

// The page's columns: two of width `width` at x[0] and x[1] growing from
// their own y, or one. Cards alternate from the left.
struct AccountColumns {
  bool two = false;
  int current = 0;
  double x[2] = {0, 0};
  double y[2] = {0, 0};
  double width = 0;
};
void beginAccountColumn(app::AppContext& c, AccountColumns& columns);
void endAccountColumn(app::AppContext& c, AccountColumns& columns);

// The "App scale" box's entries as percentages and the one shown chosen: the
// step within 2 of the scale, else the 100 entry (a scale of 1.15 shows 100 %).
struct AppScaleChoices {
  std::vector<int> percents;
  std::int64_t selected = -1;
};
AppScaleChoices appScaleChoices(double uiScale);

// ---- two-factor sign-in ------------------------------------------------------------

// The card's body, in the current layout.
void drawTwoFactorCard(app::AppContext& c);
// The QR symbol of the text as a texture, nearest-neighbour with a 4-module
// white margin; made again only when the text changes, the old texture then
// deleted. None when the text does not fit a symbol (the cache stays).
platform::TexturePtr qrTexture(app::AppContext& c, const std::string& text);

// ---- for tests ---------------------------------------------------------------------

// While on, each frame of the page records its widgets' rectangles by id and
// the cards' titles in the order drawn with their rectangles.
void recordAccountRectsForTesting(bool on);
std::optional<app::Rect> accountRectForTesting(std::string_view id);
struct DrawnCard {
  std::string title;
  app::Rect rect;
};
std::vector<DrawnCard> accountCardsForTesting();

}  // namespace qm::screens
