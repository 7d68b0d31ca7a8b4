// Back up… and Restore… in the manager window on the offscreen platform: the folder dialog
// answered as a user would, the busy layout with its image gauge while the run goes on, Abort
// between chunks, and the idle layout and the list back at the end.
#include <QFileDialog>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/backup_disks.h"
#include "transfer/backup_manifest.h"
#include "window_fixture.h"

namespace dv::gui {
namespace {

// Builds the sample DVD copier disk and a blank disk of the same description in the temporary
// folder. The GUI tests then back up from the first and restore onto the second.
class FormManagerBackupTest : public testing::Test {
 protected:
  void SetUp() override {
    test::ensureQtApp();
    std::string error;
    ASSERT_TRUE(test::buildDisk(sample.describe(), disk, built, error)) << error;
    ASSERT_TRUE(test::buildDisk(test::blankOf(sample.describe()), blank, built, error)) << error;
  }

  // Opens the manager on `image`.
  test::Windows& open(const std::string& image) {
    // Assigning a new Windows object destroys the previous one, so only one set of windows exists
    // at a time.
    windows = std::make_unique<test::Windows>(std::vector<std::string>{image});
    windows->start();
    QTest::mouseClick(windows->main.BTN_ImageManager, Qt::LeftButton);
    EXPECT_TRUE(windows->manager.isVisible());
    return *windows;
  }

  // Answers the folder dialog with `folder`, then runs `during` once, when the run's
  // label first reads `label`.
  void answerFolderAndWatch(const std::string& folder, const QString& label,
                            std::function<void()> during) {
    // The timer is parented to the manager window, so it is deleted along with it.
    auto* poll = new QTimer(&windows->manager);
    // Captures by value keep folder, label and during alive after this function returns, because
    // the timer outlives the call.
    QObject::connect(poll, &QTimer::timeout, [=, this] {
      if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
        dialog->setDirectory(QString::fromStdString(folder));
        dialog->selectFile(QString::fromStdString(folder));
        // Returning straight after accept() leaves the label check for the next tick.
        static_cast<QDialog*>(dialog)->accept();
        return;
      }
      // watched makes during run only once, on the first tick where the label matches.
      if (!watched && windows->manager.Label_Images->text() == label) {
        watched = true;
        during();
      }
    });
    // An interval of 0 fires on every pass of the event loop. That includes the folder dialog's
    // modal loop and the event processing between chunks of the run.
    poll->start(0);
  }

  const test::BackupDisk& sample = test::backupDisks()[1];  // a DVD copier, 4 images
  test::TempDir dir;
  std::string disk = dir.file("dvd.img");
  std::string blank = dir.file("blank.img");
  std::string folder = dir.file("backup");
  builder::BuiltDisk built;
  std::unique_ptr<test::Windows> windows;
  bool watched = false;
};

TEST_F(FormManagerBackupTest, BackupRunsInTheBusyLayoutWithAGaugeOfImages) {
  test::Windows& w = open(disk);
  std::filesystem::create_directories(folder);
  Form_Manager& m = w.manager;
  // These start at the opposite of the expected values, so every check fails if during never ran.
  bool progress = false, gauge = false, buttons = true, list = true, abort = false;
  int done = -1, of = -1;
  // At "Image 3/4" two images are done, so the gauge should read 2 of 4.
  answerFolderAndWatch(folder, "Image 3/4", [&] {
    progress = m.Panel_Progress->isVisible();
    gauge = m.PercentBar_Images->isVisible();
    done = m.PercentBar_Images->value();
    of = m.PercentBar_Images->maximum();
    buttons = m.BTN_Backup->isEnabled() || m.BTN_Restore->isEnabled() || m.Panel_BTN->isVisible();
    list = m.ListView_Partitions->isEnabled();
    abort = m.BTN_Abort->isVisible() && m.BTN_Abort->isEnabled();
  });
  QTest::mouseClick(m.BTN_Backup, Qt::LeftButton);

  EXPECT_TRUE(progress);
  EXPECT_TRUE(gauge);
  EXPECT_EQ(done, 2);
  EXPECT_EQ(of, 4);
  EXPECT_FALSE(buttons);
  EXPECT_FALSE(list);
  EXPECT_TRUE(abort);
  ASSERT_FALSE(w.messages.shown.empty());
  EXPECT_EQ(w.messages.shown.back().text, "Backup complete!");
  transfer::BackupManifest manifest;
  std::string error;
  ASSERT_TRUE(transfer::readManifestFile(folder, manifest, error)) << error;
  EXPECT_EQ(manifest.images.size(), 4u);
  // Idle again.
  EXPECT_FALSE(m.PercentBar_Images->isVisible());
  EXPECT_FALSE(m.Panel_Progress->isVisible());
  EXPECT_TRUE(m.Panel_BTN->isVisible());
  EXPECT_TRUE(m.BTN_Backup->isEnabled());
}

TEST_F(FormManagerBackupTest, AbortStopsTheBackupAndKeepsTheImagesBefore) {
  test::Windows& w = open(disk);
  std::filesystem::create_directories(folder);
  answerFolderAndWatch(folder, "Image 2/4", [&] {
    // The scripted Yes answers the abort confirmation that clicking Abort brings up.
    w.messages.answers = {kResultYes};  // "Do you really want to abort this job ?"
    QTest::mouseClick(w.manager.BTN_Abort, Qt::LeftButton);
  });
  QTest::mouseClick(w.manager.BTN_Backup, Qt::LeftButton);
  ASSERT_TRUE(watched);
  EXPECT_EQ(w.messages.shown.back().text, "Process has been aborted !");
  transfer::BackupManifest manifest;
  std::string error;
  ASSERT_TRUE(transfer::readManifestFile(folder, manifest, error)) << error;
  // The abort comes while the second image is running, so the manifest lists only the one finished
  // before it.
  EXPECT_EQ(manifest.images.size(), 1u);
  EXPECT_FALSE(w.manager.PercentBar_Images->isVisible());
}

TEST_F(FormManagerBackupTest, RestoreFillsABlankDiskAndListsIt) {
  {
    // The first block backs up the sample disk to the folder. The Windows object it used is
    // replaced by open(blank) below.
    test::Windows& w = open(disk);
    std::filesystem::create_directories(folder);
    answerFolderAndWatch(folder, "", [] {});
    QTest::mouseClick(w.manager.BTN_Backup, Qt::LeftButton);
    ASSERT_EQ(w.messages.shown.back().text, "Backup complete!");
  }
  test::Windows& w = open(blank);
  ASSERT_EQ(w.manager.ListView_Partitions->topLevelItem(0)->text(1), "");
  // Setting watched beforehand makes the second watcher handle only the folder dialog.
  watched = true;
  answerFolderAndWatch(folder, "", [] {});
  w.messages.answers = {kResultYes};  // restore onto this disk?
  QTest::mouseClick(w.manager.BTN_Restore, Qt::LeftButton);
  ASSERT_FALSE(w.messages.shown.empty());
  // rfind with position 0 is a prefix test: the message must start with "Restore complete!".
  EXPECT_EQ(w.messages.shown.back().text.rfind("Restore complete!", 0), 0u)
      << w.messages.shown.back().text;
  std::vector<std::string> titles;
  for (int r = 0; r < w.manager.ListView_Partitions->topLevelItemCount(); ++r) {
    titles.push_back(w.manager.ListView_Partitions->topLevelItem(r)->text(3).toStdString());
  }
  // The restored list has five rows, and the third row's title column is empty.
  EXPECT_EQ(titles,
            (std::vector<std::string>{"Home Video", "Concert", "", "BD Sample", "Data ISO"}));
}

}  // namespace
}  // namespace dv::gui
