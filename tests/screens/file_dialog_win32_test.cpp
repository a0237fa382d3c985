// The Windows test program answers every system file dialog Cancel, from its
// start (support/file_dialogs.h); the screens' requests reach that dialog with
// their title, filters, extension and proposed name.
#include <gtest/gtest.h>

#include "app/file_requests.h"
#include "app/support/app_frames.h"
#include "screens/support/file_dialogs.h"

namespace qm::screens {

std::vector<platform::FileDialogAsk>& fileDialogsAsked() {
  static std::vector<platform::FileDialogAsk> asked;
  return asked;
}

void answerFileDialogsWithCancel() {
  platform::setFileDialogForTesting([](const platform::FileDialogAsk& ask) {
    fileDialogsAsked().push_back(ask);
    return std::string();
  });
}

namespace {

// Set once the program is up (before the first test), not while the
// platform's own statics may still be starting.
struct CancelEveryDialog : ::testing::Environment {
  void SetUp() override { answerFileDialogsWithCancel(); }
};
::testing::Environment* const answeredFromTheStart = ::testing::AddGlobalTestEnvironment(new CancelEveryDialog);

TEST(SystemFileDialog, ARequestAsksWithItsTitleFiltersExtensionAndName) {
  ASSERT_NE(answeredFromTheStart, nullptr);
  app::testing::AppFrames f({1280, 820});
  fileDialogsAsked().clear();
  app::chooseFile(f.app(), app::fpReportPdf, {".pdf"}, "budget-report-2025-03-15.pdf", "");
  app::chooseFile(f.app(), app::fpImportStatement, {".ofx", ".qfx"}, "", "");
  ASSERT_EQ(fileDialogsAsked().size(), 2u);
  const platform::FileDialogAsk& save = fileDialogsAsked()[0];
  EXPECT_TRUE(save.save);
  EXPECT_EQ(save.title, "Save the report as a PDF");
  ASSERT_EQ(save.filters.size(), 2u);
  EXPECT_EQ(save.filters[0].label, "PDF");
  EXPECT_EQ(save.filters[0].patterns, "*.pdf");
  EXPECT_EQ(save.filters[1].patterns, "*.*");
  EXPECT_EQ(save.defaultExtension, "pdf");
  EXPECT_EQ(save.defaultName, "budget-report-2025-03-15.pdf");
  const platform::FileDialogAsk& open = fileDialogsAsked()[1];
  EXPECT_FALSE(open.save);
  EXPECT_EQ(open.title, "Import an OFX / QFX file");
  EXPECT_EQ(open.filters[0].patterns, "*.ofx;*.qfx");
  // Cancel chooses nothing and opens no chooser of the program's own.
  EXPECT_EQ(app::drawFileChooser(f.app()), "");
  EXPECT_FALSE(f.app().fileChooserWindow && f.app().fileChooserWindow->open);
}

}  // namespace
}  // namespace qm::screens
