#include "markdown/register.h"

#include "markdown/help_page.h"

namespace qm::markdown {

void registerMarkdown(app::Hooks& hooks) { hooks.drawHelpPage = drawHelpPage; }

}  // namespace qm::markdown
