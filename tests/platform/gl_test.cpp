/*
 * Checks the table of OpenGL entry points, the parsing of version strings and the message about
 * unmet requirements, with no window opened here. The table tests look at the names and their
 * order, then feed loadGl a fake lookup and compare the global function pointers with what it
 * answered. Because those pointers are shared by the whole program, the test that overwrites them
 * first takes a snapshot, which is put back when its scope ends. The version and requirement tests
 * only pass in strings and lists.
 */
#include "platform/gl.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace qm::platform {
namespace {

// Two functions give two addresses to compare, so a pointer stored under the wrong name can be
// noticed; the tests here never call them.
void fakeA() {}
void fakeB() {}

// The entry points are the program's: a test that fills them with stand-ins
// puts back what they held, or a later suite in the same program that opened
// its window before would draw through the stand-ins.
class SavedGlTable {
 public:
  SavedGlTable() {
// Expands once per table entry, keyed by the entry's own name, so a pointer that is still null is
// saved as null too.
#define QM_GL_SAVE(ret, name, params) held_[#name] = reinterpret_cast<GlFunction>(name);
    QM_GL_PROCS(QM_GL_SAVE)
#undef QM_GL_SAVE
  }
  ~SavedGlTable() {
    // Restoring goes through loadGl itself, which asks for each name again. Every name it asks for
    // must come from QM_GL_PROCS, since at() throws on an unknown key.
    loadGl([this](const char* name) { return held_.at(name); });
  }
  SavedGlTable(const SavedGlTable&) = delete;
  SavedGlTable& operator=(const SavedGlTable&) = delete;

 private:
  std::map<std::string, GlFunction> held_;
};

TEST(GlTable, HoldsEveryEntryPointOnceInLoadingOrder) {
  initPlatform();
  initPlatform();  // a second start-up adds nothing
  const auto& procs = glProcs();
  ASSERT_EQ(procs.size(), 129u);
  EXPECT_EQ(procs.front().name, "glGetString");
  EXPECT_EQ(procs[12].name, "glClear");
  EXPECT_EQ(procs.back().name, "glBlitFramebuffer");
  std::set<std::string> names;
  for (const auto& p : procs) names.insert(p.name);
  // The set drops duplicates, so a size equal to the vector's proves that no name occurs twice.
  EXPECT_EQ(names.size(), 129u);
  for (auto required : requiredGlProcs()) {
    EXPECT_TRUE(names.count(std::string(required))) << required;
  }
}

TEST(GlTable, LoadStoresAnswersAndListsTheMissingOnce) {
  // Declared first, so it is destroyed last and undoes both loads below, even when an ASSERT
  // leaves the test early.
  const SavedGlTable saved;
  std::vector<std::string> asked;
  auto missing = loadGl([&](const char* name) -> GlFunction {
    asked.push_back(name);
    std::string_view n = name;
    if (n == "glClear" || n == "glBlitFramebuffer") return nullptr;
    return n == "glViewport" ? &fakeB : &fakeA;
  });
  EXPECT_EQ(missing, (std::vector<std::string>{"glClear", "glBlitFramebuffer"}));
  // glClear sits at index 12, so 129 questions show that a null answer does not end the load.
  ASSERT_EQ(asked.size(), 129u);
  EXPECT_EQ(asked[0], "glGetString");
  EXPECT_EQ(glClear, nullptr);
  EXPECT_EQ(glBlitFramebuffer, nullptr);
  EXPECT_EQ(reinterpret_cast<GlFunction>(glViewport), &fakeB);
  EXPECT_EQ(reinterpret_cast<GlFunction>(glGetString), &fakeA);
  EXPECT_EQ(reinterpret_cast<GlFunction>(glDrawArrays), &fakeA);

  // A later load overwrites every variable, also with empty answers.
  missing = loadGl([](const char*) -> GlFunction { return nullptr; });
  EXPECT_EQ(missing.size(), 129u);
  EXPECT_EQ(glViewport, nullptr);
  EXPECT_EQ(glGetString, nullptr);
}

TEST(GlVersionText, ReadsTheLeadingNumbers) {
  struct Case {
    const char* text;
    int major, minor;
    bool es;
  };
  // Both numbers and the dot are needed: "4" and "4." give 0.0, as does a major number too large
  // to hold. The minor is read whole, so "4.60" gives 60, not 6.
  const Case cases[] = {
      {"4.5 (Core Profile) Mesa 22.3.6", 4, 5, false},
      {"3.3.0 NVIDIA 535.54.03", 3, 3, false},
      {"3.3", 3, 3, false},
      {"2.1 Mesa 22.3.6", 2, 1, false},
      {"4.60 - Build 31.0.101.4502", 4, 60, false},
      {"OpenGL ES 3.2 Mesa 22.3.6", 3, 2, true},
      {"", 0, 0, false},
      {"Mesa", 0, 0, false},
      {"4", 0, 0, false},
      {"4.", 0, 0, false},
      {"99999999999.1", 0, 0, false},
  };
  for (const Case& c : cases) {
    GlVersion v = parseGlVersion(c.text);
    EXPECT_EQ(v.major, c.major) << c.text;
    EXPECT_EQ(v.minor, c.minor) << c.text;
    EXPECT_EQ(v.es, c.es) << c.text;
  }
}

TEST(GlRequirements, NamesTheVersionAndOnlyTheNeededMissingFunctions) {
  EXPECT_EQ(glRequirementProblems("4.5 (Core Profile) Mesa", {}), "");
  // 3.3 is the lowest version accepted, and these two missing functions are not among the needed
  // ones.
  EXPECT_EQ(glRequirementProblems("3.3.0 NVIDIA", {"glClearDepthf", "glDepthRangef"}), "");

  std::string old = glRequirementProblems("2.1 Mesa 22.3.6", {});
  EXPECT_NE(old.find("OpenGL 3.3"), std::string::npos) << old;
  EXPECT_NE(old.find("\"2.1 Mesa 22.3.6\""), std::string::npos) << old;
  EXPECT_NE(glRequirementProblems("3.2", {}), "");
  EXPECT_NE(glRequirementProblems("OpenGL ES 3.2 Mesa", {}), "");
  EXPECT_NE(glRequirementProblems("", {}), "");

  // Of the four missing names only the two needed ones may appear, in the order given.
  std::string lacking =
      glRequirementProblems("4.6", {"glFlush", "glClear", "glBlitFramebuffer", "glReadPixels"});
  EXPECT_NE(lacking.find("glClear, glReadPixels."), std::string::npos) << lacking;
  EXPECT_EQ(lacking.find("glFlush"), std::string::npos) << lacking;
  EXPECT_EQ(lacking.find("glBlitFramebuffer"), std::string::npos) << lacking;
}

}  // namespace
}  // namespace qm::platform
