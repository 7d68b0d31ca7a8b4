// One QApplication for the whole Qt test program (gtest_main owns main()). Tests call
// ensureQtApp() before touching widgets; it runs on the offscreen platform under ctest.
#pragma once

#include <QApplication>

namespace dv::test {

inline QApplication& ensureQtApp() {
  if (QApplication::instance() == nullptr) {
    static int argc = 1;
    static char name[] = "dv_gui_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    (void)app;
  }
  return *static_cast<QApplication*>(QApplication::instance());
}

}  // namespace dv::test
