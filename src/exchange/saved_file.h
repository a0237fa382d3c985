#pragma once
// Saving a document the user asked for at a path the user chose: the document
// is built in memory, written through the save that keeps the old file on any
// failure, and the outcome is told in a toast.
#include <functional>
#include <string>
#include <string_view>

namespace qm::app {
struct AppContext;
}

namespace qm::exchange {

// The part of a path after its last "/" or "\".
std::string fileNameOf(std::string_view path);

// Builds the document and saves it; "Saved NAME" on success, else the lead-in
// followed by the error's message ("Could not save the file: cannot open:
// PATH"). Errors of building and of writing are both told, never passed on.
void saveDocument(app::AppContext& c, const std::string& path, std::string_view failureLeadIn,
                  const std::function<std::string()>& build);

}  // namespace qm::exchange
