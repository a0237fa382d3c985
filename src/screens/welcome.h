#pragma once
// The welcome page: where someone without an account starts, and where
// anyone signs in, creates an account, asks for a password-reset link, types
// a two-factor code or waits for the address to be verified. The page only
// checks its form and stages one account request; the reply (service module)
// moves the form on.
#include <optional>
#include <string_view>
#include <utility>

#include "app/context.h"

namespace qm::screens {

enum WelcomeScreen : int {
  welcomeLanding = 0,
  welcomeSignIn = 1,
  welcomeCreate = 2,
  welcomeForgot = 3,
  welcomeCode = 4,
  welcomeVerify = 5,  // and any value outside 0 to 4
};

void drawWelcome(app::AppContext& c, const app::Rect& rect);

// A card button: a 38 pt row, at most 280 pt wide, centred. A disabled one
// never reports a click.
bool welcomeButton(app::AppContext& c, std::string_view id, std::string_view label, std::string_view style,
                   bool disabled);
// Two link buttons side by side in one 30 pt row, centred; their click flags.
std::pair<bool, bool> welcomeLinkPair(app::AppContext& c, std::string_view id1, std::string_view label1,
                                      std::string_view id2, std::string_view label2);

// The card's head and the landing's order for a page that many points high,
// an introduction that many points high and the layout's gap after each row:
// the whole head where the three choices fit under it; else no logo and less
// room above the card; else also the introduction after the choices; else
// also no tagline and the least room above.
struct WelcomeFit {
  double top = 56;  // points above the card (24 on the phone)
  bool logo = true;
  bool tagline = true;
  bool introFirst = true;
  bool operator==(const WelcomeFit&) const = default;
};
WelcomeFit welcomeFit(double pageHeight, double introHeight, bool phone, double gap);

// Tests read where the card's buttons were drawn in the last frame.
void recordWelcomeRectsForTesting(bool on);
std::optional<app::Rect> welcomeRectForTesting(std::string_view id);

// Something before an at sign, at least one character between it and the
// last dot, at least four characters from the at sign on, no space.
bool looksLikeEmail(std::string_view text);

}  // namespace qm::screens
