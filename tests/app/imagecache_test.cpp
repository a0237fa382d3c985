// The avatar and custom-icon caches through their operations, as the sync tick
// and the web-service worker drive them, on a headless context with the clock
// in the test's hand: what is wanted and when it is asked for again, what the
// folders keep, the circle cut of avatars, SVG and PNG icons, the bounds on
// what comes from outside, and that the frame's side never decodes.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <atomic>
#include <filesystem>

#include "app/imagecache.h"
#include "app/support/app_fixture.h"
#include "base/clock.h"
#include "base/files.h"
#include "codecs/png.h"

namespace qm::app {
namespace {

using testing::TempFolder;

std::string png(int w, int h, std::uint8_t alpha = 200) {
  auto image = codecs::newImage(w, h, 4);
  for (std::size_t i = 0; i < image->pixels.size(); i += 4) {
    image->pixels[i] = 10;
    image->pixels[i + 1] = 20;
    image->pixels[i + 2] = 30;
    image->pixels[i + 3] = alpha;
  }
  const base::Bytes b = codecs::encodePng(*image, true);
  return std::string(b.begin(), b.end());
}

// A PNG whose header declares w x h; its data does not matter, the size is
// refused before it is read.
std::string declaredPng(std::uint32_t w, std::uint32_t h) {
  std::string s = png(1, 1);
  for (int i = 0; i < 4; ++i) {
    s[16 + i] = char(w >> (24 - 8 * i));
    s[20 + i] = char(h >> (24 - 8 * i));
  }
  return s;
}

const std::string kSvg =
    "  \n<?xml version=\"1.0\"?>\n<!-- an icon -->\n<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 10 10\">"
    "<rect x=\"2\" y=\"2\" width=\"6\" height=\"6\"/></svg>\n";

class ImageCache : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::clearSwitches();
    base::setClock([this] { return now; });
    c = testing::headlessContext(folder.path);
    c->settings.server = "https://api.example.test";
    releaseImageCaches();
  }
  void TearDown() override {
    releaseImageCaches();
    c.reset();
    base::setClock({});
  }
  // What the worker makes of a fetch answer, then the tick's store.
  void storeFetchedAvatar(const std::string& key, bool ok, const std::string& body) {
    storeAvatar(*c, key, fetchedAvatar(avatarFolder(*c), key, ok, body));
  }
  void storeFetchedIcon(const std::string& ref, bool ok, const std::string& body) {
    storeCustomIcon(*c, ref, fetchedIcon(iconFolder(*c), ref, ok, body));
  }
  void signIn(const std::string& avatar, const std::string& hash = {}) {
    c->session.token = "token";
    c->store->data->user.avatar = avatar;
    c->store->data->user.gravatar_hash = hash;
  }
  std::vector<std::string> pngFiles(const std::string& sub) {
    std::vector<std::string> out;
    for (const auto& e : base::listFolder(folder.file(sub)))
      if (e.kind == base::EntryKind::file && e.name.ends_with(".png")) out.push_back(e.name);
    return out;
  }

  double now = 1773676800;
  TempFolder folder;
  AppContextPtr c;
};

TEST_F(ImageCache, AvatarKeyAndSignedOut) {
  EXPECT_EQ(avatarKey(*c), "");
  signIn("");
  EXPECT_EQ(avatarKey(*c), "");
  EXPECT_EQ(avatarTexture(*c), nullptr);
  EXPECT_EQ(pendingAvatarFetches(*c), (std::pair<std::string, std::string>{}));
  EXPECT_EQ(avatarEntry(""), nullptr);  // nothing looked up
  signIn("", "abc");
  EXPECT_EQ(avatarKey(*c), "g:abc");
  signIn("avatars/7.png", "abc");
  EXPECT_EQ(avatarKey(*c), "avatars/7.png");

  // A wanted entry is not fetched once signed out.
  EXPECT_EQ(avatarTexture(*c), nullptr);
  ASSERT_NE(avatarEntry("avatars/7.png"), nullptr);
  c->session.token.clear();
  EXPECT_EQ(avatarTexture(*c), nullptr);
  EXPECT_EQ(pendingAvatarFetches(*c).first, "");
  c->session.token = "token";
  EXPECT_EQ(pendingAvatarFetches(*c),
            (std::pair<std::string, std::string>{"avatars/7.png", "https://api.example.test/api/v1/me/avatar"}));
  EXPECT_EQ(pendingAvatarFetches(*c).first, "");  // asked once
}

// The file of an earlier run is read by the worker when the key is first
// asked for; it loads without a fetch.
TEST_F(ImageCache, AvatarOnDiskShowsWithoutAFetch) {
  signIn("k1");
  base::makeDirs(folder.file("avatars"));
  base::writeFile(avatarFilePath(*c, "k1"), png(8, 8));
  EXPECT_EQ(std::filesystem::path(avatarFilePath(*c, "k1")).filename().string().size(), 24u + 4u);
  EXPECT_EQ(avatarTexture(*c), nullptr);
  ASSERT_EQ(pendingAvatarFetches(*c).first, "k1");
  const PreparedPicture kept = cachedAvatar(avatarFolder(*c), "k1");
  ASSERT_EQ(kept.state, cacheLoaded);
  storeAvatar(*c, "k1", kept);
  const platform::TexturePtr t = avatarTexture(*c);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->width, 8);
  EXPECT_EQ(pendingAvatarFetches(*c).first, "");
  EXPECT_EQ(avatarTexture(*c), t);  // one texture for the run
  EXPECT_EQ(cachedAvatar(avatarFolder(*c), "other").state, cacheWanted);  // no file: fetched
}

std::atomic<int> gDecodes{0};

// A 1024 px avatar takes tens of milliseconds to decode: more than a frame.
// The frame's side (the getters, the pending lists and the stores) only
// uploads what the worker prepared, and reads no file.
TEST_F(ImageCache, TheFramesSideNeverDecodes) {
  signIn("k");
  base::makeDirs(folder.file("avatars"));
  base::makeDirs(folder.file("icons"));
  base::writeFile(avatarFilePath(*c, "k"), png(8, 8));
  base::writeFile(iconFilePath(*c, "/i.svg"), kSvg);
  gDecodes = 0;
  watchPictureDecodesForTesting([] { ++gDecodes; });
  EXPECT_EQ(avatarTexture(*c), nullptr);
  EXPECT_EQ(categoryIconTexture(*c, "/i.svg").texture, nullptr);
  EXPECT_EQ(pendingAvatarFetches(*c).first, "k");
  EXPECT_EQ(pendingIconFetches(*c).size(), 1u);
  EXPECT_EQ(gDecodes, 0);
  // The worker's part.
  const PreparedPicture avatar = cachedAvatar(avatarFolder(*c), "k");
  const PreparedPicture icon = cachedIcon(iconFolder(*c), "/i.svg");
  EXPECT_EQ(gDecodes, 2);
  storeAvatar(*c, "k", avatar);
  storeCustomIcon(*c, "/i.svg", icon);
  EXPECT_NE(avatarTexture(*c), nullptr);
  EXPECT_EQ(categoryIconTexture(*c, "/i.svg").width, 64);
  EXPECT_EQ(gDecodes, 2);
  watchPictureDecodesForTesting(nullptr);
}

TEST_F(ImageCache, AvatarIsCutToACircle) {
  const codecs::ImagePtr image = avatarImage(base::asBytes(png(30, 20)));
  ASSERT_NE(image, nullptr);
  ASSERT_EQ(image->width, 30);
  ASSERT_EQ(image->height, 20);
  for (int y = 0; y < 20; ++y) {
    for (int x = 0; x < 30; ++x) {
      const double d = std::hypot(x + 0.5 - 15, y + 0.5 - 10);
      const int alpha = image->pixels[std::size_t(4 * (y * 30 + x) + 3)];
      if (d > 10.5) {
        EXPECT_EQ(alpha, 0) << x << "," << y;
      } else if (d < 9.5) {
        EXPECT_EQ(alpha, 200) << x << "," << y;
      } else {
        EXPECT_EQ(alpha, int(200 * (10.5 - d))) << x << "," << y;
      }
      EXPECT_EQ(image->pixels[std::size_t(4 * (y * 30 + x))], 10);  // colour untouched
    }
  }
}

TEST_F(ImageCache, FailedAndEmptyAvatarsAreAskedForAgainLater) {
  struct Case {
    bool ok;
    std::string body;
    std::uint8_t state;
    double wait;
  };
  const Case cases[] = {{false, png(4, 4), cacheFailed, 120},
                        {true, "not a picture", cacheFailed, 120},
                        {true, "", cacheNoPicture, 3600}};
  int n = 0;
  for (const Case& k : cases) {
    const std::string key = "key" + std::to_string(n++);
    SCOPED_TRACE(key);
    signIn(key);
    avatarTexture(*c);
    ASSERT_EQ(pendingAvatarFetches(*c).first, key);
    const double t0 = now;
    storeFetchedAvatar(key, k.ok, k.body);
    EXPECT_EQ(avatarEntry(key)->state, k.state);
    now = t0 + k.wait;
    EXPECT_EQ(avatarTexture(*c), nullptr);
    EXPECT_EQ(pendingAvatarFetches(*c).first, "");
    now = t0 + k.wait + 1;
    EXPECT_EQ(pendingAvatarFetches(*c).first, "");  // only a getter makes it wanted again
    avatarTexture(*c);
    EXPECT_EQ(pendingAvatarFetches(*c).first, key);
  }
}

TEST_F(ImageCache, StoringAnAvatarKeepsOnlyTheNewestPicture) {
  const std::string dir = folder.file("avatars");
  base::makeDirs(dir + "/sub.png");
  base::writeFile(dir + "/old.png", "x");
  base::writeFile(dir + "/notes.txt", "x");
  base::writeFile(dir + "/OLD.PNG", "x");
  base::writeFile(folder.file("elsewhere.png"), "x");
  std::filesystem::create_symlink(folder.file("elsewhere.png"), dir + "/link.png");
  signIn("first");
  storeFetchedAvatar("first", true, png(6, 6));
  signIn("second");
  storeFetchedAvatar("second", true, png(6, 6));
  EXPECT_EQ(avatarEntry("second")->state, cacheLoaded);
  EXPECT_EQ(pngFiles("avatars"),
            std::vector<std::string>{std::filesystem::path(avatarFilePath(*c, "second")).filename().string()});
  for (const char* kept : {"/sub.png", "/notes.txt", "/OLD.PNG", "/link.png"})
    EXPECT_TRUE(std::filesystem::symlink_status(dir + kept).type() != std::filesystem::file_type::not_found) << kept;
  EXPECT_TRUE(base::fileExists(folder.file("elsewhere.png")));
  EXPECT_EQ(base::readFile(avatarFilePath(*c, "second")), png(6, 6));
}

TEST_F(ImageCache, IconContentSvgOrPng) {
  struct Case {
    const char* what;
    std::string body;
    std::int64_t size;  // 0: no texture
  };
  std::string svgFarOn = "<data>" + std::string(600, ' ') + "<svg xmlns=\"http://www.w3.org/2000/svg\" "
                         "viewBox=\"0 0 4 4\"><circle cx=\"2\" cy=\"2\" r=\"2\"/></svg></data>";
  const Case cases[] = {{"svg after blanks and a declaration", kSvg, 64},
                        {"svg past the first 512 bytes", svgFarOn, 0},  // renders nothing: root is not svg
                        {"'<' without svg is tried as PNG", "<html><body>nothing</body></html>", 0},
                        {"png", png(12, 9), 12},
                        {"svg that fills nothing", "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 4 4\"/>", 0},
                        {"png of 1024 a side", png(1024, 1), 1024},
                        {"png of 1025 a side", declaredPng(1025, 1), 0},
                        {"png declaring 512 MiB", declaredPng(16384, 8192), 0}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const codecs::ImagePtr image = iconImage(base::asBytes(k.body));
    if (k.size == 0) {
      EXPECT_EQ(image, nullptr);
      continue;
    }
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->width, k.size);
    bool white = true, someInk = false;
    for (std::size_t i = 0; i < image->pixels.size(); i += 4) {
      white = white && image->pixels[i] == 255 && image->pixels[i + 1] == 255 && image->pixels[i + 2] == 255;
      someInk = someInk || image->pixels[i + 3] > 0;
    }
    EXPECT_TRUE(white);
    EXPECT_TRUE(someInk);
  }
  categoryIconTexture(*c, "/svg");
  storeFetchedIcon("/svg", true, kSvg);
  const SizedTexture t = categoryIconTexture(*c, "/svg");
  ASSERT_NE(t.texture, nullptr);
  EXPECT_EQ(t.width, 64);
  EXPECT_EQ(t.height, 64);
}

TEST_F(ImageCache, IconReferencesAndAddresses) {
  for (const char* ref : {"", "builtin:home", "builtin:"}) {
    EXPECT_FALSE(isCustomIconRef(ref));
    EXPECT_EQ(categoryIconTexture(*c, ref).texture, nullptr);
    EXPECT_EQ(iconEntry(ref), nullptr) << ref;
  }
  const std::pair<std::string, std::string> addresses[] = {
      {"/icons/7.svg", "https://api.example.test/icons/7.svg"},
      {"icons/7.svg", "https://api.example.test/icons/7.svg"},
      {"https://cdn.example.test/a.svg", "https://cdn.example.test/a.svg"},
      {"http://cdn.example.test/b.svg", "http://cdn.example.test/b.svg"}};
  for (const auto& [ref, address] : addresses) {
    EXPECT_EQ(iconFetchUrl(*c, ref), address);
    categoryIconTexture(*c, ref);
  }
  // Two categories with one reference: one entry, one fetch. The plain-http
  // address goes too: its file of an earlier run may show it, though the
  // client refuses the address itself.
  categoryIconTexture(*c, "/icons/7.svg");
  const auto fetches = pendingIconFetches(*c);
  EXPECT_EQ(fetches, (std::vector<std::pair<std::string, std::string>>{
                         {"/icons/7.svg", "https://api.example.test/icons/7.svg"},
                         {"http://cdn.example.test/b.svg", "http://cdn.example.test/b.svg"},
                         {"https://cdn.example.test/a.svg", "https://cdn.example.test/a.svg"},
                         {"icons/7.svg", "https://api.example.test/icons/7.svg"}}));
  EXPECT_TRUE(pendingIconFetches(*c).empty());
}

TEST_F(ImageCache, StoredIconsAreKeptAndRefusedOnesAreNot) {
  categoryIconTexture(*c, "/i/ok.svg");
  categoryIconTexture(*c, "/i/big.svg");
  categoryIconTexture(*c, "/i/broken.png");
  ASSERT_EQ(pendingIconFetches(*c).size(), 3u);
  std::string big = kSvg;
  big.resize(kMaxIconBytes + 1, ' ');
  storeFetchedIcon("/i/ok.svg", true, kSvg);
  storeFetchedIcon("/i/big.svg", true, big);
  storeFetchedIcon("/i/broken.png", true, "\x89PNG broken");
  EXPECT_EQ(iconEntry("/i/ok.svg")->state, cacheLoaded);
  EXPECT_EQ(iconEntry("/i/big.svg")->state, cacheFailed);
  EXPECT_EQ(iconEntry("/i/broken.png")->state, cacheFailed);
  EXPECT_EQ(pngFiles("icons").size(), 1u);
  EXPECT_EQ(base::readFile(iconFilePath(*c, "/i/ok.svg")), kSvg);
  EXPECT_EQ(categoryIconTexture(*c, "/i/ok.svg").width, 64);

  // A failed icon comes back no sooner than 120 s later.
  now += 120;
  categoryIconTexture(*c, "/i/broken.png");
  EXPECT_TRUE(pendingIconFetches(*c).empty());
  now += 1;
  categoryIconTexture(*c, "/i/broken.png");
  EXPECT_EQ(pendingIconFetches(*c).size(), 1u);
}

#ifndef _WIN32
// A link planted at a picture's temporary name (a data folder on shared or
// synced storage) leading to a file of the user's: storing the picture makes
// its own file, and the linked file keeps its bytes and bits.
TEST_F(ImageCache, StoringAPictureNeverWritesThroughALinkAtItsTemporaryName) {
  const std::string victim = folder.file("victim");
  base::writeFile(victim, "the user's own file");
  ::chmod(victim.c_str(), 0644);
  base::makeDirs(folder.file("avatars"));
  base::makeDirs(folder.file("icons"));
  ASSERT_EQ(::symlink(victim.c_str(), (avatarFilePath(*c, "k") + ".tmp").c_str()), 0);
  ASSERT_EQ(::symlink(victim.c_str(), (iconFilePath(*c, "/i.svg") + ".tmp").c_str()), 0);
  storeFetchedAvatar("k", true, png(8, 8));
  storeFetchedIcon("/i.svg", true, kSvg);
  EXPECT_EQ(base::readFile(victim), "the user's own file");
  struct stat st {};
  ASSERT_EQ(::stat(victim.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  EXPECT_EQ(base::readFile(avatarFilePath(*c, "k")), png(8, 8));
  EXPECT_EQ(base::readFile(iconFilePath(*c, "/i.svg")), kSvg);
}
#endif

TEST_F(ImageCache, IconFilesFromAnEarlierRun) {
  base::makeDirs(folder.file("icons"));
  std::string big = kSvg;
  big.resize(kMaxIconBytes + 1, ' ');
  const std::pair<std::string, std::string> files[] = {
      {"/on-disk.svg", kSvg}, {"/too-big.svg", big}, {"/too-wide.png", declaredPng(2048, 1)}, {"/damaged", "<svg"}};
  for (const auto& [ref, body] : files) base::writeFile(iconFilePath(*c, ref), body);
  const PreparedPicture kept = cachedIcon(iconFolder(*c), "/on-disk.svg");
  ASSERT_EQ(kept.state, cacheLoaded);
  EXPECT_EQ(kept.image->width, 64);
  for (const char* ref : {"/too-big.svg", "/too-wide.png", "/damaged"}) {
    const PreparedPicture p = cachedIcon(iconFolder(*c), ref);
    EXPECT_EQ(p.state, cacheWanted) << ref;
    EXPECT_EQ(p.image, nullptr) << ref;
  }
}

TEST_F(ImageCache, AvatarBeyondTheTextureLimitIsRefused) {
  const auto side = std::uint32_t(platform::maxTextureSide());
  signIn("huge");
  avatarTexture(*c);
  pendingAvatarFetches(*c);
  storeFetchedAvatar("huge", true, declaredPng(side + 1, 1));
  EXPECT_EQ(avatarEntry("huge")->state, cacheFailed);
  EXPECT_TRUE(pngFiles("avatars").empty());
}

// A 66-byte PNG declaring 16384 x 8192 once cost seconds and half a GB on the
// UI thread, at every start while it sat in the cache: avatars now have the
// icons' bound, refused before anything is inflated.
TEST_F(ImageCache, AvatarsHaveTheIconsBound) {
  EXPECT_NE(avatarImage(base::asBytes(png(int(kMaxIconSide), 2))), nullptr);
  EXPECT_EQ(avatarImage(base::asBytes(png(int(kMaxIconSide) + 1, 2))), nullptr);
  EXPECT_EQ(avatarImage(base::asBytes(png(2, int(kMaxIconSide) + 1))), nullptr);
  EXPECT_EQ(avatarImage(base::asBytes(declaredPng(16384, 8192))), nullptr);

  signIn("wide");
  avatarTexture(*c);
  pendingAvatarFetches(*c);
  storeFetchedAvatar("wide", true, png(int(kMaxIconSide) + 1, 2));
  EXPECT_EQ(avatarEntry("wide")->state, cacheFailed);
  EXPECT_TRUE(pngFiles("avatars").empty());
}

// A cache file whose bytes give no picture shows the fallback, goes, and the
// key is fetched afresh; a good file beside it stays.
TEST_F(ImageCache, DamagedCacheFilesGoAndShowTheFallback) {
  std::string cut = png(8, 8);
  cut.resize(cut.size() / 2);
  base::makeDirs(folder.file("icons"));
  base::makeDirs(folder.file("avatars"));
  const std::pair<std::string, std::string> icons[] = {
      {"/cut.png", cut}, {"/not-svg", "<svg"}, {"/noise", "\x89PNG noise"}, {"/wide.png", png(2048, 1)}};
  for (const auto& [ref, body] : icons) base::writeFile(iconFilePath(*c, ref), body);
  base::writeFile(iconFilePath(*c, "/good.svg"), kSvg);
  for (const auto& [ref, body] : icons) {
    EXPECT_EQ(categoryIconTexture(*c, ref).texture, nullptr) << ref;
    EXPECT_EQ(cachedIcon(iconFolder(*c), ref).state, cacheWanted) << ref;
    EXPECT_FALSE(base::fileExists(iconFilePath(*c, ref))) << ref;
  }
  EXPECT_EQ(cachedIcon(iconFolder(*c), "/good.svg").state, cacheLoaded);
  EXPECT_TRUE(base::fileExists(iconFilePath(*c, "/good.svg")));
  // The fetch that follows goes on as for a new key.
  EXPECT_EQ(pendingIconFetches(*c).size(), std::size(icons));

  for (const std::string& body : {cut, std::string("GIF89a"), png(int(kMaxIconSide) + 1, 1)}) {
    releaseImageCaches();
    signIn("k");
    base::writeFile(avatarFilePath(*c, "k"), body);
    EXPECT_EQ(avatarTexture(*c), nullptr);
    EXPECT_EQ(pendingAvatarFetches(*c).first, "k");
    EXPECT_EQ(cachedAvatar(avatarFolder(*c), "k").state, cacheWanted);
    EXPECT_FALSE(base::fileExists(avatarFilePath(*c, "k")));
    EXPECT_EQ(avatarEntry("k")->state, cacheRequested);
  }
}

}  // namespace
}  // namespace qm::app
