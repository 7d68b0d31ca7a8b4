// A CPM load in the manager window on the offscreen platform: the file dialog answered as a
// user would, the transfer layout seen while the copy runs, the Abort question, and the
// idle layout back at the end.
#include <QFileDialog>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "support/cpm_files.h"
#include "support/disc_files.h"
#include "support/small_copier_disks.h"
#include "window_fixture.h"

namespace dv::gui {
namespace {

// The disk image and the CPM input are written before the windows are constructed. Each test calls
// start() itself.
class FormManagerTransferTest : public testing::Test {
 protected:
  void SetUp() override {
    test::ensureQtApp();
    // disk.ok() is checked first, so nothing is written to an image that failed to open.
    ASSERT_TRUE(disk.ok() && test::writeSmallCdCopier(disk));
    ASSERT_TRUE(test::writeCpmFile(cpm, test::cpmRecord({{1, 200}})));
    windows = std::make_unique<test::Windows>(std::vector<std::string>{disk.path()});
  }

  // Answers the next file dialog with `path`, then runs `onCopy` once the transfer layout is up.
  void answerDialogAndWatch(const std::string& path, std::function<void()> onCopy) {
    // Unlike answerDialogOnce, this timer keeps running after the dialog is answered, so it can
    // also see the copy once its progress panel appears.
    auto* poll = new QTimer(&windows->manager);
    QObject::connect(poll, &QTimer::timeout, [=, this] {
      if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
        dialog->selectFile(QString::fromStdString(path));
        static_cast<QDialog*>(dialog)->accept();
        // Returning here means the layout check waits for a later tick, after the dialog has
        // closed.
        return;
      }
      // watched limits onCopy to one run, even though the timer keeps firing until the manager is
      // destroyed.
      if (windows->manager.Panel_Progress->isVisible() && !watched) {
        watched = true;
        onCopy();
      }
    });
    poll->start(0);
  }

  // Answers the next file dialog with `path`, once.
  void answerDialogOnce(const std::string& path) {
    // The timer is stopped and freed after one dialog, so a later dialog in the same test is
    // answered only by its own timer.
    auto* poll = new QTimer(&windows->manager);
    QObject::connect(poll, &QTimer::timeout, [=] {
      if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
        dialog->selectFile(QString::fromStdString(path));
        static_cast<QDialog*>(dialog)->accept();
        poll->stop();
        poll->deleteLater();
      }
    });
    poll->start(0);
  }

  // A map of named flags makes a failed comparison name the widget. Abort counts as enabled only
  // when it is also visible.
  std::map<std::string, bool> visibility() {
    Form_Manager& m = windows->manager;
    return {{"Panel_BTN", m.Panel_BTN->isVisible()},
            {"BTN_Close", m.BTN_Close->isVisible()},
            {"Panel_Progress", m.Panel_Progress->isVisible()},
            {"StatusBar_File", m.StatusBar_File->isVisible()},
            {"Animate_Copy", m.Animate_Copy->isVisible()},
            {"CheckBox_Verify", m.CheckBox_Verify->isVisible()},
            {"PercentBar_Track", m.PercentBar_Track->isVisible()},
            {"Label_PartSize", m.Label_PartSize->isVisible()},
            {"ListView_Partitions enabled", m.ListView_Partitions->isEnabled()},
            {"BTN_Refresh enabled", m.BTN_Refresh->isEnabled()},
            {"BTN_Abort enabled", m.BTN_Abort->isEnabled() && m.BTN_Abort->isVisible()}};
  }

  // dir comes before disk and cpm, whose initializers call dir.file.
  test::TempDir dir;
  test::ImageFile disk{dir.file("cd.img"), test::kSmallCdCopierSectors};
  std::string cpm = dir.file("in.cpm");
  std::unique_ptr<test::Windows> windows;
  bool watched = false;
};

TEST_F(FormManagerTransferTest, LoadShowsTheTransferLayoutAndAbortEndsIt) {
  test::Windows& w = *windows;
  w.start();
  QTest::mouseClick(w.main.BTN_ImageManager, Qt::LeftButton);
  ASSERT_TRUE(w.manager.isVisible());
  // Row 1 is the partition the CPM file is loaded into.
  w.clickRow(1);

  // These are filled inside the callback while the copy runs, and checked only after the Load
  // click returns.
  std::map<std::string, bool> during;
  QString file, tracks;
  answerDialogAndWatch(cpm, [&] {
    during = visibility();
    file = w.manager.StatusBar_File->currentMessage();
    tracks = w.manager.Label_Tracks->text();
    w.messages.answers = {kResultYes};  // "Do you really want to abort this job ?"
    // Abort is clicked from inside the timer, during the copy. The Yes queued just before answers
    // the question this click raises.
    QTest::mouseClick(w.manager.BTN_Abort, Qt::LeftButton);
  });
  w.messages.answers = {kResultOk};  // the image information of the file
  // The click returns only after the dialog, the copy and the abort have all run.
  QTest::mouseClick(w.manager.BTN_Load_CPM, Qt::LeftButton);

  const std::map<std::string, bool> busy = {{"Panel_BTN", false},
                                            {"BTN_Close", false},
                                            {"Panel_Progress", true},
                                            {"StatusBar_File", true},
                                            {"Animate_Copy", true},
                                            {"CheckBox_Verify", true},
                                            {"PercentBar_Track", true},
                                            {"Label_PartSize", false},
                                            {"ListView_Partitions enabled", false},
                                            {"BTN_Refresh enabled", false},
                                            {"BTN_Abort enabled", true}};
  EXPECT_EQ(during, busy);
  EXPECT_EQ(file.toStdString(), cpm);
  // The label read 0 of 1 tracks when the transfer layout first showed.
  EXPECT_EQ(tracks, "0/1 Tracks");

  // At least three boxes appeared: the image information, then the abort question and the abort
  // notice, which are the last two.
  ASSERT_GE(w.messages.shown.size(), 3u);
  const size_t n = w.messages.shown.size();
  EXPECT_EQ(w.messages.shown[n - 2].text, "Do you really want to abort this job ?");
  EXPECT_EQ(w.messages.shown[n - 2].kind, kBoxYesNo);
  EXPECT_EQ(w.messages.shown[n - 1].text, "Process has been aborted !");

  const std::map<std::string, bool> idle = {{"Panel_BTN", true},
                                            {"BTN_Close", true},
                                            {"Panel_Progress", false},
                                            {"StatusBar_File", false},
                                            {"Animate_Copy", false},
                                            {"CheckBox_Verify", false},
                                            {"PercentBar_Track", false},
                                            {"Label_PartSize", true},
                                            {"ListView_Partitions enabled", true},
                                            {"BTN_Refresh enabled", true},
                                            {"BTN_Abort enabled", false}};
  EXPECT_EQ(visibility(), idle);
  EXPECT_FALSE(w.manager.Timer_Remain->isActive());
  // After the abort, row 1's status stays empty, so the partition is not shown as used.
  EXPECT_EQ(w.manager.ListView_Partitions->topLevelItem(1)->text(1), "");
}

TEST_F(FormManagerTransferTest, AbortAnsweredNoLetsTheCopyFinish) {
  test::Windows& w = *windows;
  w.start();
  QTest::mouseClick(w.main.BTN_ImageManager, Qt::LeftButton);
  w.clickRow(1);
  answerDialogAndWatch(cpm, [&] {
    w.messages.answers = {kResultNo};
    QTest::mouseClick(w.manager.BTN_Abort, Qt::LeftButton);
  });
  w.messages.answers = {kResultOk};
  QTest::mouseClick(w.manager.BTN_Load_CPM, Qt::LeftButton);
  // watched proves that Abort was clicked during the copy, so the No answer was really given, not
  // skipped.
  ASSERT_TRUE(watched);
  EXPECT_EQ(w.messages.shown.back().text, "Import file successfully !");
  EXPECT_EQ(w.manager.ListView_Partitions->topLevelItem(1)->text(1), "Used (CD)");
}

// The ISO and DVM buttons run their loads and exports through the window's file dialogs.
TEST_F(FormManagerTransferTest, IsoAndDvmButtonsLoadAndExport) {
  const std::string iso = dir.file("in.iso");
  ASSERT_TRUE(test::writeBytes(iso, test::isoImage(false, 40)));
  std::vector<uint8_t> dvmBytes = test::dvmRecordBytes(test::dvmRecord(40, {{0, 39}}));
  const std::vector<uint8_t> data = test::dvmData(40);
  // The DVM input is the record bytes followed directly by the data.
  dvmBytes.insert(dvmBytes.end(), data.begin(), data.end());
  const std::string dvm = dir.file("in.dvm");
  ASSERT_TRUE(test::writeBytes(dvm, dvmBytes));

  test::Windows& w = *windows;
  w.start();
  QTest::mouseClick(w.main.BTN_ImageManager, Qt::LeftButton);
  struct Case {
    const char* name;
    int row;
    QPushButton* load;
    QPushButton* exportButton;
    std::string in;
    std::string out;
  };
  // Each case pairs a row with the load and export buttons of its kind: row 0 for ISO, row 2 for
  // DVM.
  const Case cases[] = {
      {"ISO", 0, w.manager.BTN_Load_ISO, w.manager.BTN_Export_ISO, iso, dir.file("out.iso")},
      {"DVM", 2, w.manager.BTN_Load_DVM, w.manager.BTN_Export_DVM, dvm, dir.file("out.dvm")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    w.clickRow(c.row);
    // Every dialog gets its own one-shot timer, armed just before the click that opens it.
    answerDialogOnce(c.in);
    // The queued OK answers the information box the load shows; the export below has no answer
    // queued.
    w.messages.answers = {kResultOk};
    QTest::mouseClick(c.load, Qt::LeftButton);
    EXPECT_EQ(w.messages.shown.back().text, "Import file successfully !");
    EXPECT_EQ(w.manager.ListView_Partitions->topLevelItem(c.row)->text(1).left(4), "Used");

    // The row is clicked again after the load, before its export button is pressed.
    w.clickRow(c.row);
    answerDialogOnce(c.out);
    QTest::mouseClick(c.exportButton, Qt::LeftButton);
    EXPECT_EQ(w.messages.shown.back().text, "Export file successfully !");
    // The exported image must match the loaded input byte for byte.
    EXPECT_EQ(test::readWholeFile(c.out), test::readWholeFile(c.in));
  }
}

}  // namespace
}  // namespace dv::gui
