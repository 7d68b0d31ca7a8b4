// The font family every window sets on creation: the desktop's general font.
#pragma once

#include <QString>

namespace dv::gui {

// Read from the desktop on the first call that finds one (a QGuiApplication must exist) and
// kept: the windows do not follow font changes made while the program runs.
QString windowFontName();

}  // namespace dv::gui
