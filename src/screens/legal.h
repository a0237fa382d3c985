#pragma once
// The terms-of-use gate: whether the current Terms of Use and Privacy Policy
// were accepted, the full-window page that shows them until they are, and
// the sentence the account page shows about the acceptance. Acceptance is
// the stamp of the documents accepted and the time, kept in the settings.
#include <string>

#include "app/context.h"

namespace qm::screens {

// The stamp of the current documents: the version, "|" and their date.
std::string legalStamp();
// The accepted stamp is not the current one (compared exactly).
bool legalNeedsAcceptance(const app::AppContext& c);
// A demonstration, screenshot, headless export or test run: no gate.
bool legalGateDisabled();
// At start-up, once the settings are read; QMERE_PAGE=legal raises it anyway.
void initLegalGate(app::AppContext& c);
// Records the acceptance, saves the settings and lowers the gate.
void acceptLegal(app::AppContext& c);
// The page drawn over the whole window while the gate is raised.
void drawLegalPage(app::AppContext& c, const app::Rect& rect);
// "You accepted them on 3 November 2026, in version 1.1.0." or "".
std::string legalAcceptedLine(const app::AppContext& c);

// The service's pages of the two documents.
inline constexpr const char* kTermsUrl = "https://quillmere.app/terms";
inline constexpr const char* kPrivacyUrl = "https://quillmere.app/privacy";

}  // namespace qm::screens
