#include "gui/window_font.h"

#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>

namespace dv::gui {

QString windowFontName() {
  // A read-only cache of a desktop setting, filled on the user-interface thread only.
  static QString name;
  if (name.isEmpty() && QGuiApplication::instance() != nullptr) {
    name = QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
  }
  return name;
}

}  // namespace dv::gui
