// Started by the desktop tests: writes the arguments its C runtime split from
// the command line to the file named by the first, one per line as JSON
// strings, then renames it into place so the reader never sees half of it.
#include <windows.h>

#include <cstdio>
#include <string>

#include "base/json.h"
#include "base/utf8.h"

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 2;
  std::string text;
  for (int i = 2; i < argc; ++i) {
    const std::wstring_view w(argv[i]);
    const std::string arg =
        qm::base::utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(w.data()), w.size()));
    text += nlohmann::json(arg).dump() + "\n";
  }
  const std::wstring target = argv[1];
  const std::wstring partial = target + L".part";
  std::FILE* f = _wfopen(partial.c_str(), L"wb");
  if (!f) return 3;
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
  return MoveFileExW(partial.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING) ? 0 : 4;
}
