// One QApplication for the whole Qt test program (gtest_main owns main()). Tests call
// ensureQtApp() before touching widgets; it runs on the offscreen platform under ctest.
// The application is deleted when the tests end: Qt frees fontconfig's font-fallback data only
// then, and LeakSanitizer would otherwise report it.
#pragma once

#include <QApplication>

#include <gtest/gtest.h>

namespace dv::test {

class QtAppEnvironment : public testing::Environment {
 public:
  explicit QtAppEnvironment(QApplication* app) : app_(app) {}
  void TearDown() override {
    delete app_;
    app_ = nullptr;
  }

 private:
  QApplication* app_;
};

inline QApplication& ensureQtApp() {
  if (QApplication::instance() == nullptr) {
    static int argc = 1;
    static char name[] = "dv_gui_tests";
    static char* argv[] = {name, nullptr};
    // GoogleTest owns the environment and tears it down after the last test.
    testing::AddGlobalTestEnvironment(new QtAppEnvironment(new QApplication(argc, argv)));
  }
  return *static_cast<QApplication*>(QApplication::instance());
}

}  // namespace dv::test
