#include "app/file_chooser.h"

#include <algorithm>
#include <cmath>

#include "app/confirm.h"
#include "app/file_requests.h"
#include "app/forms.h"
#include "app/operations.h"
#include "app/widget_parts.h"
#include "app/widgets.h"
#include "base/files.h"
#include "base/utf8.h"
#include "platform/icons.h"
#include "ui/floating_windows.h"
#include "ui/ids.h"
#include "ui/interaction.h"
#include "ui/labels.h"
#include "ui/layout.h"
#include "ui/scroll.h"
#include "ui/textedit.h"

namespace qm::app {

using parts::pt;

namespace {

unsigned char asciiLower(unsigned char ch) { return (ch >= 'A' && ch <= 'Z') ? ch - 'A' + 'a' : ch; }

std::string lowerAscii(std::string_view s) {
  std::string out(s);
  for (char& ch : out) ch = char(asciiLower(static_cast<unsigned char>(ch)));
  return out;
}

bool acceptedFile(std::string_view name, const std::vector<std::string>& extensions) {
  if (extensions.empty()) return true;
  const std::size_t dot = name.find_last_of('.');
  if (dot == std::string::npos) return false;
  const std::string ext = lowerAscii(name.substr(dot));
  return std::find(extensions.begin(), extensions.end(), ext) != extensions.end();
}

// The first sixteen bytes of a name without ASCII case, most significant
// first and padded with zeros (no name holds one), so that comparing two
// keys compares the names' beginnings as folderFirstOrder does.
struct NameKey {
  std::uint64_t head[2] = {0, 0};
  std::uint32_t index = 0;
};

NameKey nameKey(const std::string& name, std::uint32_t index) {
  NameKey k;
  k.index = index;
  const std::size_t n = std::min<std::size_t>(name.size(), 16);
  for (std::size_t i = 0; i < n; ++i)
    k.head[i / 8] |= std::uint64_t(asciiLower(static_cast<unsigned char>(name[i]))) << (56 - 8 * (i % 8));
  return k;
}

// Folders first, then the names without ASCII case; names equal but for case
// in byte order, as a stable sort of the name-sorted listing leaves them.
void sortForChooser(std::vector<ChooserEntry>& entries) {
  std::vector<NameKey> keys;
  keys.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) keys.push_back(nameKey(entries[i].name, std::uint32_t(i)));
  std::sort(keys.begin(), keys.end(), [&entries](const NameKey& a, const NameKey& b) {
    const ChooserEntry& x = entries[a.index];
    const ChooserEntry& y = entries[b.index];
    if (x.isDir != y.isDir) return x.isDir > y.isDir;
    if (a.head[0] != b.head[0]) return a.head[0] < b.head[0];
    if (a.head[1] != b.head[1]) return a.head[1] < b.head[1];
    if (folderFirstOrder(x, y)) return true;
    if (folderFirstOrder(y, x)) return false;
    return x.name < y.name;
  });
  std::vector<ChooserEntry> sorted;
  sorted.reserve(entries.size());
  for (const NameKey& k : keys) sorted.push_back(std::move(entries[k.index]));
  entries = std::move(sorted);
}

}  // namespace

bool folderFirstOrder(const ChooserEntry& a, const ChooserEntry& b) {
  if (a.isDir != b.isDir) return a.isDir > b.isDir;
  const std::size_t n = std::min(a.name.size(), b.name.size());
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char x = asciiLower(static_cast<unsigned char>(a.name[i]));
    const unsigned char y = asciiLower(static_cast<unsigned char>(b.name[i]));
    if (x != y) return x < y;
  }
  return a.name.size() < b.name.size();
}

std::vector<ChooserEntry> chooserListing(const std::string& folder, const std::vector<std::string>& extensions) {
  using base::EntryKind;
  std::vector<ChooserEntry> out;
  // Only the rows shown need a size: hidden and filtered-out files are never asked about.
  const auto shown = [&extensions](std::string_view name) {
    return !name.empty() && name.front() != '.' && acceptedFile(name, extensions);
  };
  for (base::FolderEntry& e : base::listFolderUnsorted(folder, shown)) {
    if (e.name.empty() || e.name.front() == '.') continue;
    const EntryKind kind = e.kind == EntryKind::link ? e.targetKind : e.kind;
    if (kind == EntryKind::folder) {
      out.push_back({std::move(e.name), 1, 0});
    } else if (kind == EntryKind::file && acceptedFile(e.name, extensions)) {
      // Sockets, pipes and devices are no file to import or replace.
      out.push_back({std::move(e.name), 0, std::int64_t(e.size)});
    }
  }
  sortForChooser(out);
  return out;
}

void listChooserFolder(AppContext& c) {
  FileDialogRequest& q = c.fileRequest;
  q.listedFolder = q.folder;
  q.entries = chooserListing(q.folder, q.extensions);
}

void refreshChooserListing(AppContext& c) {
  if (c.fileRequest.listedFolder != c.fileRequest.folder) listChooserFolder(c);
}

std::string parentFolder(const std::string& folder) {
  std::string f = folder;
  while (f.size() > 1 && f.back() == '/') f.pop_back();
  const std::size_t slash = f.find_last_of('/');
  if (slash == std::string::npos || f == "/") return "";
  return slash == 0 ? "/" : f.substr(0, slash);
}

std::string pathInFolder(const std::string& folder, const std::string& name) {
  if (!name.empty() && name.front() == '/') return name;
  return base::joinPath(folder, name);
}

std::string withDefaultExtension(const std::string& name, const std::vector<std::string>& extensions) {
  if (extensions.empty()) return name;
  const std::size_t slash = name.find_last_of('/');
  const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
  const std::size_t dot = name.find_last_of('.');
  // A dot that begins the name starts a hidden name, not an extension.
  if (dot != std::string::npos && dot > start) return name;
  return name + extensions.front();
}

namespace {

void changeFolder(FileDialogRequest& q, std::string folder) {
  q.folder = std::move(folder);
  q.selectedRow = -1;
}

// The chosen name becomes the answer, or, for a save into an existing file,
// waits for the question. Returns the answer or "".
std::string choose(AppContext& c, const std::string& name) {
  FileDialogRequest& q = c.fileRequest;
  const std::string path = pathInFolder(q.folder, name);
  if (isSaveDialog(q.purpose) && base::fileExists(path) && !base::isDirectory(path)) {
    q.replacePath = path;
    c.fileReplaceWindow->open = true;
    c.fileReplaceWindow->placed = false;
    return "";
  }
  return path;
}

// The answer leaves the chooser: its folder is remembered and the window closes.
std::string deliver(AppContext& c, const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  std::string folder = c.fileRequest.folder;
  if (slash != std::string::npos) {
    // A typed name with folders in it names the folder the file is in.
    std::string own = slash == 0 ? "/" : path.substr(0, slash);
    if (base::isDirectory(own)) folder = std::move(own);
  }
  rememberChosenFolder(c, folder);
  closeFileChooser(c);
  return path;
}

void drawRow(AppContext& c, const ChooserEntry& e, const Rect& row, bool selected, bool hovered) {
  ui::UiContext& u = *c.ui;
  const platform::Theme& t = u.theme;
  platform::Renderer& r = *u.renderer;
  if (selected || hovered) platform::fillRoundRect(r, row, pt(c, 6), selected ? t.selection : t.hover);
  const double icon = pt(c, 16);
  platform::drawNamedIcon(r, e.isDir ? "folder" : "file", Rect{row.x + pt(c, 6), row.y + (row.h - icon) / 2, icon, icon},
                          e.isDir ? t.accent : t.textMuted);
  const double size = ui::fontSize(u);
  const std::string name = elideText(c, base::sanitizeUtf8(e.name), row.w - pt(c, 40), size, 400);
  drawTextWeighted(c, name, Rect{row.x + pt(c, 28), row.y, row.w - pt(c, 28), row.h}, size, t.text, 0, 400);
}

// The rows that show are laid out, tested and drawn; the others only count
// towards the height the area scrolls through.
std::string drawListing(AppContext& c, const Rect& area) {
  ui::UiContext& u = *c.ui;
  FileDialogRequest& q = c.fileRequest;
  const Rect visible = ui::beginScrollArea(u, "filelist", area, platform::transparent, false);
  const double rowH = ui::rowHeight(u) + pt(c, 4);
  const double top = ui::cursorY(u);
  const auto n = static_cast<std::int64_t>(q.entries.size());
  const std::int64_t first = std::clamp<std::int64_t>(std::int64_t(std::floor((visible.y - top) / rowH)), 0, n);
  const std::int64_t last =
      std::clamp<std::int64_t>(std::int64_t(std::ceil((visible.y + visible.h - top) / rowH)), first, n);
  std::string chosen;
  std::string folderToEnter;
  for (std::int64_t i = first; i < last; ++i) {
    const ChooserEntry& e = q.entries[std::size_t(i)];
    const Rect row{visible.x, top + double(i) * rowH, visible.w - pt(c, 8), rowH};
    const ui::Id id = ui::widgetId(u, "fe" + std::to_string(i));
    const ui::Interaction in = ui::buttonBehavior(u, id, row);
    if (u.renderer) drawRow(c, e, row, q.selectedRow == i, in.hovered);
    if (in.pressed && u.buttonDoubleClicked[platform::mbLeft]) {
      if (e.isDir) {
        folderToEnter = base::joinPath(q.folder, e.name);
      } else {
        chosen = choose(c, e.name);
      }
      // The release of this click lands on the next listing's row of the
      // same number: it must not select that one.
      ui::setActive(u, 0);
    } else if (in.clicked) {
      q.selectedRow = i;
      if (!e.isDir) q.fileName = e.name;
    }
  }
  const double end = top + double(n) * rowH;
  ui::setCursorY(u, end);
  ui::extendLayout(u, end);
  ui::endScrollArea(u, "filelist");
  if (!folderToEnter.empty()) changeFolder(q, std::move(folderToEnter));
  return chosen;
}

std::string replaceMessage(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  const std::string name = base::sanitizeUtf8(slash == std::string::npos ? path : path.substr(slash + 1));
  return "\u201c" + name + "\u201d already exists in this folder. Replacing it overwrites its contents.";
}

}  // namespace

std::string drawChooserWindow(AppContext& c) {
  ui::UiContext& u = *c.ui;
  FileDialogRequest& q = c.fileRequest;
  const DialogSize size = dialogSize(c, 640, 480);
  std::string chosen;
  if (ui::floatingWindow(u, "filedlg", fileDialogTitle(c), c.fileChooserWindow, size.w, size.h, true, true, false,
                         true)) {
    refreshChooserListing(c);
    const bool save = isSaveDialog(q.purpose);
    const double e = ui::controlHeight(u), s = ui::spacing(u);
    const Rect content = ui::contentRect(u);

    // The field edits a copy: the editor writes its text back also when it
    // merely loses the focus, and only Enter on an existing folder moves.
    const double folderWidths[] = {pt(c, 60), -1, pt(c, 70)};
    ui::beginColumns(u, e, folderWidths);
    ui::textLabel(u, "Folder");
    const std::string shown = base::sanitizeUtf8(q.folder);
    std::string typed = shown;
    if (ui::textField(u, "filedir", typed) == ui::teEnter && typed != shown && base::isDirectory(typed))
      changeFolder(q, typed);
    if (appButton(c, "file-up", "Up", ui::nextItemRect(u, e), "secondary")) {
      std::string up = parentFolder(q.folder);
      if (!up.empty() && base::isDirectory(up)) changeFolder(q, std::move(up));
    }
    ui::endColumns(u);

    // The name and button rows fill the bottom of the content; the list the rest.
    const double bottomRows = 2 * (e + s);
    const double listTop = ui::cursorY(u);
    const double listBottom = content.y + content.h - bottomRows - s;
    const Rect area{content.x + pt(c, 4), listTop, content.w - pt(c, 4), std::max(0.0, listBottom - listTop)};
    chosen = drawListing(c, area);

    ui::setCursorY(u, content.y + content.h - bottomRows);
    const double fileWidths[] = {pt(c, 60), -1};
    ui::beginColumns(u, e, fileWidths);
    ui::textLabel(u, "File");
    if (ui::textField(u, "filename", q.fileName) == ui::teEnter && !q.fileName.empty()) chosen = choose(c, q.fileName);
    ui::endColumns(u);

    const double buttonWidths[] = {-1, pt(c, 90), pt(c, 90)};
    ui::beginColumns(u, e, buttonWidths);
    const std::string filter =
        q.extensions.empty() ? std::string("All files") : "Files: " + fileFilterLabel(q.extensions);
    ui::textLabel(u, ui::ellipsize(filter, u, std::max(0.0, content.w - pt(c, 190))), 0, 0, true);
    if (appButton(c, "file-cancel", "Cancel", ui::nextItemRect(u, e), "secondary")) closeFileChooser(c);
    if (appButton(c, "file-ok", save ? "Save" : "Open", ui::nextItemRect(u, e), "primary") && !q.fileName.empty())
      chosen = choose(c, save ? withDefaultExtension(q.fileName, q.extensions) : q.fileName);
    ui::endColumns(u);
    ui::endWindow(u);
  }
  if (!chosen.empty()) return deliver(c, chosen);

  // The question stands over the chooser; refusing it returns there.
  if (!q.replacePath.empty()) {
    const int answer = questionBox(c, "filereplace", c.fileReplaceWindow, "Replace the file?",
                                   replaceMessage(q.replacePath), "Replace", "Cancel", true);
    if (answer == 2) return deliver(c, std::exchange(q.replacePath, std::string()));
    if (!c.fileReplaceWindow->open) q.replacePath.clear();
  }
  return "";
}

}  // namespace qm::app
