// The crash report's masking (app/anonymise.h) of texts of 100 000 and
// 1 000 000 bytes, in the shapes that once took it time growing with the
// square of the text, and an ordinary log:
//   placeholders  "<ann>" over and over, the user being "ann": each name
//                 stands beside placeholder characters
//   glued_names   a name outside ASCII glued to itself ("\u00d8sen\u00d8sen..."):
//                 each stands whole only once the one before is replaced
//   log           lines of a log with the home folder, other paths, an
//                 address and the names
// No library does this masking; beside it runs the floor of the same work,
// one pass over the text that copies it and finds every occurrence of the
// user's name in it. The growth of each row per ten times the bytes is
// printed after the table: a row linear in the text grows 10x.
//
// Warm rows run once before timing; cold rows give freed memory back to the
// system before each iteration (cold_start.h).
#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <utility>

#include "app/anonymise.h"
#include "cold_start.h"
#include "growth_report.h"

namespace {

using qm::app::AnonymizeNames;

struct Shape {
  const char* name;
  std::string piece;  // repeated to the text's size
  AnonymizeNames names;
};

const Shape kShapes[] = {
    {"placeholders", "<ann>", {"/home/ann", "ann", "ann-pc"}},
    {"glued_names", "\u00d8sen", {"/home/x", "\u00d8sen", "desktop-1"}},
    {"log",
     "12:00:01 Opened /home/ann/Budgets/taxes 2026.json for ann@example.com on ann-pc\n"
     "12:00:02 Button: Save (C:\\Users\\Ann\\Documents\\budget.json), ANN on ANN-PC\n"
     "12:00:03 could not read /srv/shared/Zo\u00eb \u00d8stergaard/report.pdf: Permission denied\n",
     {"/home/ann", "ann", "ann-pc"}},
};

const std::string& textOf(const Shape& shape, std::size_t bytes) {
  static std::map<std::pair<const Shape*, std::size_t>, std::string> made;
  std::string& text = made[{&shape, bytes}];
  if (text.empty())
    while (text.size() + shape.piece.size() <= bytes) text += shape.piece;
  return text;
}

template <typename F>
void run(benchmark::State& state, const std::string& text, bool cold, F work) {
  if (!cold) work();
  const long faults = qm::bench::minorFaults();
  for (auto _ : state) {
    qm::bench::coldStart(state, cold);
    work();
  }
  qm::bench::countFreshPages(state, qm::bench::minorFaults() - faults);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void maskOurs(benchmark::State& state, const Shape* shape, std::size_t bytes, bool cold) {
  const std::string& text = textOf(*shape, bytes);
  run(state, text, cold, [&] { benchmark::DoNotOptimize(qm::app::anonymize(text, shape->names)); });
}

void maskFloor(benchmark::State& state, const Shape* shape, std::size_t bytes, bool cold) {
  const std::string& text = textOf(*shape, bytes);
  const std::string& name = shape->names.user;
  run(state, text, cold, [&] {
    std::string copy = text;
    std::size_t found = 0;
    for (std::size_t at = copy.find(name); at != std::string::npos; at = copy.find(name, at + 1)) ++found;
    benchmark::DoNotOptimize(copy);
    benchmark::DoNotOptimize(found);
  });
}

const bool registered = [] {
  for (std::size_t bytes : {std::size_t(100000), std::size_t(1000000)})
    for (bool cold : {false, true})
      for (const Shape& shape : kShapes) {
        const std::string name = std::string(shape.name) + "_" + std::to_string(bytes) + (cold ? "_cold" : "_warm");
        benchmark::RegisterBenchmark((name + "/floor").c_str(), maskFloor, &shape, bytes, cold)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((name + "/ours").c_str(), maskOurs, &shape, bytes, cold)
            ->Unit(benchmark::kMillisecond);
      }
  return true;
}();

}  // namespace

int main(int argc, char** argv) { return qm::bench::runWithGrowth(argc, argv); }
