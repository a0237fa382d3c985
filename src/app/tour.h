#pragma once
// The guided tour of the calendar screen: eleven cards, each over the window
// dimmed around one element the calendar screens registered under a name
// (registerTourTarget). While it runs the budget holds demonstration records,
// which go again when it ends, also when the program ends during a tour.
#include <cstdint>
#include <string>

#include "app/context.h"

namespace qm::app {

struct TourStep {
  std::string target;  // empty: no target, the card is centred
  std::string title;
  std::string body;
};

inline constexpr std::int64_t kTourSteps = 11;

// The card of step i (0..10).
TourStep tourStepAt(std::int64_t i);

// Draws the tour for this frame and handles its buttons and keys; does
// nothing when no tour runs.
void drawTour(AppContext& c);
// Ends the tour: the demonstration records go, completion is recorded. Safe
// when no tour runs.
void endTour(AppContext& c);
// Deletes every demonstration record (journaling only what it deletes) and
// tells whether any went.
bool removeDemoRecords(AppContext& c);

}  // namespace qm::app
