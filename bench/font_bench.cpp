// The font reader beside FreeType: opening the six built-in faces from bytes
// in memory, and uncached glyph outlines of the Latin-1 characters
// (FT_Load_Glyph without hinting or scaling; our glyphOutline on a cleared
// outline cache, or on a face opened afresh in the cold rows), for the
// TrueType sans face and, when installed, a CFF face.
// The program opens its faces from the bytes built into it, read in place as
// FreeType reads a memory face; the rows that copy or share a buffer show the
// other ways in. Neither side expands the character map when it opens a face
// (ours keeps a format-4 subtable in order where it lies), so a row that also
// maps the ASCII characters shows the lookups' share. Warm runs keep the
// memory the last run freed; cold runs run each round on a new thread after
// the allocator gave its free memory back to the system (FreeType's faces
// allocate too, so both sides pay for fresh pages; see roundOnFreshThread).
// The cold rows count the fresh pages a round wrote, and a third side of the
// outline rows, FreeType keeping a copy of each outline as our face's cache
// does, shows the same work on both sides.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/resources.h"
#include "base/files.h"
#include "codecs/ttf.h"
#include "cold_start.h"
#include "ratio_report.h"

namespace {

std::string sourceDir() {
  if (const char* env = std::getenv("QM_SOURCE_DIR"); env && *env) return env;
  return QM_SOURCE_DIR;
}

const std::vector<qm::base::Bytes>& builtinFaces() {
  static const std::vector<qm::base::Bytes> faces = [] {
    std::vector<qm::base::Bytes> out;
    for (const char* f : {"IBMPlexSans-Regular.ttf", "IBMPlexSans-Medium.ttf", "IBMPlexSans-SemiBold.ttf",
                          "IBMPlexSans-Bold.ttf", "IBMPlexMono-Regular.ttf", "IBMPlexMono-SemiBold.ttf"})
      out.push_back(qm::base::readFileBytes(sourceDir() + "/resources/fonts/" + f));
    return out;
  }();
  return faces;
}

const char* kCffFace = "/usr/share/fonts/opentype/cantarell/Cantarell-Regular.otf";

struct FreeType {
  FT_Library lib = nullptr;
  FreeType() { FT_Init_FreeType(&lib); }
  ~FreeType() { FT_Done_FreeType(lib); }
};

// Fresh pages the rounds wrote: the rounds' threads' when cold, the
// process's when warm.
struct FreshPages {
  long cold = 0;
  long before = qm::bench::minorFaults();
  void count(benchmark::State& state, bool isCold) const {
    qm::bench::countFreshPages(state, isCold ? cold : qm::bench::minorFaults() - before);
  }
};

// Cold rounds run on a new thread each (see roundOnFreshThread).
template <class Round>
void timeRound(benchmark::State& state, bool cold, FreshPages& fresh, Round&& round) {
  if (!cold) return round();
  const auto r = qm::bench::roundOnFreshThread(round);
  state.SetIterationTime(r.seconds);
  fresh.cold += r.freshPages;
}

// The six faces as the program opens them, from the bytes built into it;
// with mapAscii, then the glyphs of the printable ASCII characters in each
// face: both sides read the character map where it lies, so the first
// lookups pay for what opening left undone.
void openBuiltInOurs(benchmark::State& state, bool cold, bool mapAscii) {
  std::int64_t sum = 0;
  FreshPages fresh;
  for (auto _ : state) {
    timeRound(state, cold, fresh, [&] {
      for (int slot = 0; slot < 6; ++slot) {
        const auto font = qm::codecs::parseBuiltInTrueType(qm::app::embeddedFontBytes(slot));
        if (mapAscii)
          for (std::uint32_t c = 0x20; c < 0x7F; ++c) sum += qm::codecs::glyphIndex(*font, c);
        benchmark::DoNotOptimize(font);
      }
    });
  }
  fresh.count(state, cold);
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations() * 6);
}

void openBuiltInFreeType(benchmark::State& state, bool cold, bool mapAscii) {
  FreeType ft;
  std::int64_t sum = 0;
  FreshPages fresh;
  for (auto _ : state) {
    timeRound(state, cold, fresh, [&] {
      for (int slot = 0; slot < 6; ++slot) {
        const auto bytes = qm::app::embeddedFontBytes(slot);
        FT_Face face;
        FT_New_Memory_Face(ft.lib, bytes.data(), static_cast<FT_Long>(bytes.size()), 0, &face);
        if (mapAscii)
          for (std::uint32_t c = 0x20; c < 0x7F; ++c) sum += FT_Get_Char_Index(face, c);
        benchmark::DoNotOptimize(face);
        FT_Done_Face(face);
      }
    });
  }
  fresh.count(state, cold);
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations() * 6);
}

void parseSixFacesOurs(benchmark::State& state) {
  const auto& faces = builtinFaces();
  for (auto _ : state)
    for (const auto& bytes : faces) benchmark::DoNotOptimize(qm::codecs::parseTrueType(bytes));
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(faces.size()));
}

// The bytes shared with the font rather than copied, as FreeType reads a
// memory face in place.
void parseSixFacesSharedOurs(benchmark::State& state) {
  std::vector<std::shared_ptr<const qm::base::Bytes>> faces;
  for (const auto& bytes : builtinFaces()) faces.push_back(std::make_shared<const qm::base::Bytes>(bytes));
  for (auto _ : state)
    for (const auto& bytes : faces) benchmark::DoNotOptimize(qm::codecs::parseTrueType(bytes));
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(faces.size()));
}

// What the copying parse spends on the copy alone: the faces' bytes copied
// into buffers of their own (FreeType reads a memory face in place).
void copySixFaces(benchmark::State& state) {
  const auto& faces = builtinFaces();
  for (auto _ : state)
    for (const auto& bytes : faces) {
      auto copy = std::make_shared<const qm::base::Bytes>(bytes);
      benchmark::DoNotOptimize(copy->data());
    }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(faces.size()));
}

void parseSixFacesFreeType(benchmark::State& state) {
  const auto& faces = builtinFaces();
  FreeType ft;
  for (auto _ : state)
    for (const auto& bytes : faces) {
      FT_Face face;
      FT_New_Memory_Face(ft.lib, bytes.data(), static_cast<FT_Long>(bytes.size()), 0, &face);
      benchmark::DoNotOptimize(face);
      FT_Done_Face(face);
    }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(faces.size()));
}

std::vector<std::uint32_t> latin1() {
  std::vector<std::uint32_t> cps;
  for (std::uint32_t c = 0x20; c < 0x7F; ++c) cps.push_back(c);
  for (std::uint32_t c = 0xA0; c <= 0xFF; ++c) cps.push_back(c);
  return cps;
}

qm::base::Bytes faceBytes(bool cff) {
  if (cff) return qm::base::fileExists(kCffFace) ? qm::base::readFileBytes(kCffFace) : qm::base::Bytes{};
  return builtinFaces()[0];
}

// Warm rounds read the outlines on a cleared cache, the font's outline work
// reset with it, so every round reads each glyph for the first time; cold
// rounds open a fresh face, read the outlines and close it on a new thread
// after the allocator gave its kept memory back, as starting the program
// does (FreeType the same), and read each outline where the cache keeps it,
// as the program's glyph atlas does. A round whose points differ from the
// first's stops the run. copyOut copies each outline out of the cache, as
// the interface hands it over; otherwise it is read in place, as FreeType's
// numbers count no copy of the glyph slot either. Both sides read the face's
// bytes in place and report the points of one round and the fresh pages a
// round wrote. FreeType keeps no outline (each load overwrites its glyph
// slot), where ours keeps one copy of each in the face; `keep` makes FreeType
// keep a copy of each outline until the face closes as well, the same work
// as ours.
void outlinesOurs(benchmark::State& state, bool cff, bool copyOut, bool cold) {
  const auto bytes = std::make_shared<const qm::base::Bytes>(faceBytes(cff));
  if (bytes->empty()) return state.SkipWithError("font not installed");
  auto font = qm::codecs::parseTrueType(bytes);
  std::vector<std::int64_t> glyphs;
  for (auto cp : latin1()) glyphs.push_back(qm::codecs::glyphIndex(*font, cp));
  std::size_t firstRound = 0;
  for (auto g : glyphs) firstRound += qm::codecs::glyphOutline(*font, g).contours.pointCount();
  if (cold) font.reset();
  const auto readAll = [&] {
    std::size_t points = 0;
    for (auto g : glyphs) {
      if (copyOut) {
        const qm::codecs::Outline o = qm::codecs::glyphOutline(*font, g);
        points += o.contours.pointCount();
      } else {
        points += qm::codecs::glyphOutline(*font, g).contours.pointCount();
      }
    }
    return points;
  };
  FreshPages fresh;
  for (auto _ : state) {
    std::size_t points = 0;
    if (!cold) {
      font->outlineCache.clear();
      font->outlineWork = 0;
      font->outlineCharges.clear();
    }
    timeRound(state, cold, fresh, [&] {
      if (cold) font = qm::codecs::parseTrueType(bytes);
      points = readAll();
      if (cold) font.reset();
    });
    if (points != firstRound) {
      state.SkipWithError("a round's outlines differ from the first round's");
      break;
    }
  }
  fresh.count(state, cold);
  state.counters["points"] = static_cast<double>(firstRound);
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(glyphs.size()));
}

void outlinesFreeType(benchmark::State& state, bool cff, bool cold, bool keep = false) {
  const qm::base::Bytes bytes = faceBytes(cff);
  if (bytes.empty()) return state.SkipWithError("font not installed");
  FreeType ft;
  const auto open = [&] {
    FT_Face face;
    FT_New_Memory_Face(ft.lib, bytes.data(), static_cast<FT_Long>(bytes.size()), 0, &face);
    return face;
  };
  FT_Face face = open();
  std::vector<FT_UInt> glyphs;
  for (auto cp : latin1()) glyphs.push_back(FT_Get_Char_Index(face, cp));
  if (cold) FT_Done_Face(face);
  std::vector<FT_Outline> kept;
  const auto readAll = [&] {
    std::size_t points = 0;
    if (keep) kept.reserve(glyphs.size());
    for (auto g : glyphs) {
      FT_Load_Glyph(face, g, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING);
      const FT_Outline& loaded = face->glyph->outline;
      points += static_cast<std::size_t>(loaded.n_points);
      if (keep) {
        FT_Outline copy;
        FT_Outline_New(ft.lib, static_cast<FT_UInt>(loaded.n_points), loaded.n_contours, &copy);
        FT_Outline_Copy(&loaded, &copy);
        kept.push_back(copy);
      }
    }
    for (FT_Outline& o : kept) FT_Outline_Done(ft.lib, &o);
    kept = {};
    return points;
  };
  std::size_t points = 0;
  FreshPages fresh;
  for (auto _ : state) {
    timeRound(state, cold, fresh, [&] {
      if (cold) face = open();
      points = readAll();
      if (cold) FT_Done_Face(face);
    });
  }
  fresh.count(state, cold);
  state.counters["points"] = static_cast<double>(points);
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(glyphs.size()));
  if (!cold) FT_Done_Face(face);
}

BENCHMARK_CAPTURE(openBuiltInOurs, warm, false, false)->Name("open six built-in faces as the program does, warm/ours");
BENCHMARK_CAPTURE(openBuiltInFreeType, warm, false, false)
    ->Name("open six built-in faces as the program does, warm/freetype");
BENCHMARK_CAPTURE(openBuiltInOurs, cold, true, false)
    ->Name("open six built-in faces as the program does, cold/ours")
    ->UseManualTime();
BENCHMARK_CAPTURE(openBuiltInFreeType, cold, true, false)
    ->Name("open six built-in faces as the program does, cold/freetype")
    ->UseManualTime();
BENCHMARK_CAPTURE(openBuiltInOurs, map_warm, false, true)->Name("open six built-in faces and map ASCII, warm/ours");
BENCHMARK_CAPTURE(openBuiltInFreeType, map_warm, false, true)
    ->Name("open six built-in faces and map ASCII, warm/freetype");
BENCHMARK_CAPTURE(openBuiltInOurs, map_cold, true, true)
    ->Name("open six built-in faces and map ASCII, cold/ours")
    ->UseManualTime();
BENCHMARK_CAPTURE(openBuiltInFreeType, map_cold, true, true)
    ->Name("open six built-in faces and map ASCII, cold/freetype")
    ->UseManualTime();
BENCHMARK(parseSixFacesOurs)->Name("parse six faces, bytes copied by ours/ours");
BENCHMARK(parseSixFacesFreeType)->Name("parse six faces, bytes copied by ours/freetype");
BENCHMARK(copySixFaces)->Name("copy of the six faces' bytes alone/memcpy");
BENCHMARK(parseSixFacesSharedOurs)->Name("parse six faces, bytes shared/ours");
BENCHMARK(parseSixFacesFreeType)->Name("parse six faces, bytes shared/freetype");
BENCHMARK_CAPTURE(outlinesOurs, tt, false, true, false)->Name("Latin-1 outlines, TrueType, warm/ours");
BENCHMARK_CAPTURE(outlinesFreeType, tt, false, false)->Name("Latin-1 outlines, TrueType, warm/freetype");
BENCHMARK_CAPTURE(outlinesOurs, tt_cold, false, false, true)
    ->Name("Latin-1 outlines, TrueType, cold/ours")
    ->UseManualTime();
BENCHMARK_CAPTURE(outlinesFreeType, tt_cold, false, true)
    ->Name("Latin-1 outlines, TrueType, cold/freetype")
    ->UseManualTime();
BENCHMARK_CAPTURE(outlinesFreeType, tt_cold_kept, false, true, true)
    ->Name("Latin-1 outlines, TrueType, cold/freetype_keeping_each")
    ->UseManualTime();
BENCHMARK_CAPTURE(outlinesOurs, tt_in_place, false, false, false)
    ->Name("Latin-1 outlines, TrueType, not copied/ours");
BENCHMARK_CAPTURE(outlinesFreeType, tt, false, false)->Name("Latin-1 outlines, TrueType, not copied/freetype");
BENCHMARK_CAPTURE(outlinesOurs, cff, true, true, false)->Name("Latin-1 outlines, CFF, warm/ours");
BENCHMARK_CAPTURE(outlinesFreeType, cff, true, false)->Name("Latin-1 outlines, CFF, warm/freetype");
BENCHMARK_CAPTURE(outlinesOurs, cff_cold, true, false, true)->Name("Latin-1 outlines, CFF, cold/ours")->UseManualTime();
BENCHMARK_CAPTURE(outlinesFreeType, cff_cold, true, true)->Name("Latin-1 outlines, CFF, cold/freetype")->UseManualTime();
BENCHMARK_CAPTURE(outlinesFreeType, cff_cold_kept, true, true, true)
    ->Name("Latin-1 outlines, CFF, cold/freetype_keeping_each")
    ->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
  qm::bench::setCaseNote("parse six faces, bytes copied by ours",
                         "different work: ours first copies the faces' 1.1 MB into buffers of its own (the copy row "
                         "times that alone), FreeType reads them in place as ours does in the shared row");
  return qm::bench::runWithRatios(argc, argv);
}
