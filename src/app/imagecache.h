#pragma once
// The pictures that come from the web service: the signed-in user's avatar and
// the budget's custom icons. Each has a table from key to entry (one texture
// per key for the run) and a folder of the data folder keeping the fetched
// bytes between runs ("avatars", "icons"). Drawing code asks every frame; a
// miss marks the key wanted, the sync tick fetches what is wanted and hands
// the answers back. The tables live on the UI thread; the files and the
// decoding belong to the web-service worker, which hands back pixels ready
// for upload (a large picture takes tens of milliseconds to decode, longer
// than a frame). No failure ever reaches the user: the picture stays absent
// and is asked for again later.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/context.h"
#include "base/bytes.h"
#include "codecs/png.h"

namespace qm::app {

enum CacheState : std::uint8_t {
  cacheWanted = 0,     // not yet asked for
  cacheRequested = 1,  // a fetch is queued or running
  cacheLoaded = 2,
  cacheFailed = 3,     // asked for again 120 s after `time`
  cacheNoPicture = 4,  // avatars only: asked for again 3600 s after `time`
};

struct CacheEntry {
  std::uint8_t state = cacheWanted;
  platform::TexturePtr texture;  // loaded entries only
  std::int64_t width = 0, height = 0;
  double time = 0;  // Unix seconds of the failure or empty answer
};

struct SizedTexture {
  platform::TexturePtr texture;
  std::int64_t width = 0, height = 0;
};

// ---- drawing code ----------------------------------------------------------------

platform::TexturePtr avatarTexture(AppContext& c);
// Not empty and not "builtin:".
bool isCustomIconRef(std::string_view ref);
SizedTexture categoryIconTexture(AppContext& c, const std::string& ref);

// ---- the web-service worker: the cache files and the decoding -----------------------

// What the worker made of a picture for the UI thread: loaded, with pixels
// ready for upload; failed; no picture (an empty avatar answer); or wanted
// when a cache file gave nothing and the picture is still to be fetched.
struct PreparedPicture {
  std::uint8_t state = cacheFailed;
  codecs::ImagePtr image;  // loaded only
};

// The picture an earlier run kept in `folder` for the key: loaded, or wanted
// when there is none. A file whose bytes give no picture is damaged: it goes,
// so the key is fetched afresh.
PreparedPicture cachedAvatar(const std::string& folder, const std::string& key);
PreparedPicture cachedIcon(const std::string& folder, const std::string& ref);
// A fetch answer decoded; a picture is kept in `folder` for the next run. The
// avatars' folder keeps only the newest: the others go first, and one that
// will not go leaves the new one unwritten (it is still loaded for this run).
PreparedPicture fetchedAvatar(const std::string& folder, const std::string& key, bool ok, const std::string& body);
PreparedPicture fetchedIcon(const std::string& folder, const std::string& ref, bool ok, const std::string& body);

// ---- the sync tick, once per frame: answers first, then icons, then the avatar -------

// Only upload what the worker prepared and note the state.
void storeAvatar(AppContext& c, const std::string& key, const PreparedPicture& picture);
void storeCustomIcon(AppContext& c, const std::string& ref, const PreparedPicture& picture);
// Every wanted icon as (reference, address), each now requested. GET each
// without the session token, after its cache file is tried.
std::vector<std::pair<std::string, std::string>> pendingIconFetches(AppContext& c);
// The first wanted avatar while signed in, now requested; both empty when none.
std::pair<std::string, std::string> pendingAvatarFetches(AppContext& c);

// ---- pieces ------------------------------------------------------------------------

// The user's "avatar" text, else "g:" and the avatar-service hash; empty when
// signed out or when the user has neither.
std::string avatarKey(const AppContext& c);
std::string avatarFolder(const AppContext& c);
std::string iconFolder(const AppContext& c);
std::string avatarFilePath(const AppContext& c, const std::string& key);
std::string iconFilePath(const AppContext& c, const std::string& ref);
std::string iconFetchUrl(const AppContext& c, const std::string& ref);
// A PNG of at most kMaxIconSide a side cut to a circle (alpha fades over the
// last pixel of the radius).
codecs::ImagePtr avatarImage(base::ByteView bytes);
// SVG (64 x 64) or PNG, as a white shape on transparent ground.
codecs::ImagePtr iconImage(base::ByteView bytes);

// Icon bodies and files above this many bytes are refused unread.
inline constexpr std::size_t kMaxIconBytes = 1048576;
// Icons and avatars decoded from PNG: a wider or taller picture fails before
// it is allocated or inflated.
inline constexpr std::uint32_t kMaxIconSide = 1024;

// Read-only views for tests, and the release at exit (after the context).
const CacheEntry* avatarEntry(const std::string& key);
const CacheEntry* iconEntry(const std::string& ref);
void releaseImageCaches();
// Test seam: called at the start of every picture decode, on the decoding thread.
void watchPictureDecodesForTesting(void (*watch)());

}  // namespace qm::app
