// The three windows over image files, as the program entry builds them, with boxes answered
// by a script instead of shown. Copier disks for the window tests are made here too.
#pragma once

#include <QApplication>
#include <QtTest/QTest>

#include <memory>
#include <string>
#include <vector>

#include "app/text_table.h"
#include "gui/app_session.h"
#include "gui/form_edit.h"
#include "gui/form_main.h"
#include "gui/form_manager.h"
#include "qt_test_app.h"
#include "support/copier_tables.h"
#include "support/disk_stack.h"
#include "support/scripted_messages.h"
#include "support/temp_dir.h"

namespace dv::test {

struct Windows {
  explicit Windows(const std::vector<std::string>& images, app::Language language = app::kEnglish)
      : stack(images),
        texts(messages, language),
        session(stack.transport(), stack.commands(), texts, messages),
        main(session),
        editor(texts, &main),
        manager(session, &main, &editor) {
    main.setManager(&manager);
  }

  // Shows the main window and lets its first showing find the disks.
  void start() {
    main.show();
    QApplication::processEvents();
  }

  // Clicks the row as a user would; the selection handler runs from the list's signal.
  void clickRow(int row) {
    QTreeWidget* list = manager.ListView_Partitions;
    QTreeWidgetItem* item = list->topLevelItem(row);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(item).center());
  }

  DiskStack stack;
  ScriptedMessages messages;
  app::TextTable texts;
  gui::AppSession session;
  gui::Form_Main main;
  gui::Form_Edit editor;
  gui::Form_Manager manager;
};

// A DVD copier whose partitions 1 to 5 hold a CD, DVD, ISO, LSI and Blu-ray image and
// whose partition 6 is empty.
inline constexpr uint32_t kKindsPartition = 4500000;
inline std::string makeKindsDisk(const TempDir& dir, const std::string& name) {
  using catalogue::ImageKind;
  const uint32_t size = kKindsPartition;
  ImageFile file(dir.file(name), evenPartitionFirst(7, size));
  auto first = [&](uint32_t i) { return evenPartitionFirst(i, size); };
  auto last = [&](uint32_t i) { return first(i) + size - 1; };
  bool ok = writeTable(file, diskHeader(catalogue::kDvdCopierSignature, 7, size),
                       evenPartitions(7, size)) &&
            putImage(file, first(1), cdImageHeader(ImageKind::Cd, 300000), last(1), "DEMO CD") &&
            putImage(file, first(2), dvdImageHeader(2000000), last(2), "DEMO DVD") &&
            putImage(file, first(3), cdImageHeader(ImageKind::Iso, 200000), last(3), "DEMO ISO") &&
            file.write(first(4), lsiTableOneFile(first(4))) &&
            putImage(file, first(5), dvdImageHeader(2000000, 0xD0), last(5), "DEMO BD");
  EXPECT_TRUE(ok);
  return file.path();
}

}  // namespace dv::test
