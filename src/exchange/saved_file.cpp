#include "exchange/saved_file.h"

#include "app/operations.h"
#include "base/errors.h"
#include "base/files.h"

namespace qm::exchange {

std::string fileNameOf(std::string_view path) {
  const std::size_t cut = path.find_last_of("/\\");
  return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

void saveDocument(app::AppContext& c, const std::string& path, std::string_view failureLeadIn,
                  const std::function<std::string()>& build) {
  try {
    base::saveFileReplacing(path, build());
  } catch (const base::Error& e) {
    app::toastError(c, std::string(failureLeadIn) + e.what());
    return;
  }
  app::toastSuccess(c, "Saved " + fileNameOf(path));
}

}  // namespace qm::exchange
