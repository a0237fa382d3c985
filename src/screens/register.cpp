#include "screens/register.h"

#include "screens/calendar_page.h"

namespace qm::screens {

void registerScreens(app::Hooks& h) { h.drawCalendarPage = drawCalendarPage; }

}  // namespace qm::screens
