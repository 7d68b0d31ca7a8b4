#include "gui/window_font.h"

#include <QFont>
#include <QGlyphRun>
#include <QString>
#include <QTextLayout>

#include <gtest/gtest.h>

#include "app/text_rows.h"
#include "qt_test_app.h"

namespace dv::gui {
namespace {

// The characters of `text` that no font (the window font or a fallback) can draw. Each
// character is laid out alone so a glyph 0 (".notdef") names the character that lacks one.
QString missingGlyphs(const QString& text, const QFont& font) {
  QString missing;
  for (char32_t c : text.toUcs4()) {
    const QString one = QString::fromUcs4(&c, 1);
    QTextLayout layout(one, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    for (const QGlyphRun& run : layout.glyphRuns()) {
      if (run.glyphIndexes().contains(0u)) missing += one;
    }
  }
  return missing;
}

TEST(WindowFontTest, NameComesFromTheDesktopAndIsKept) {
  dv::test::ensureQtApp();
  const QString name = windowFontName();
  EXPECT_FALSE(name.isEmpty());
  EXPECT_EQ(windowFontName(), name);
}

TEST(WindowFontTest, EveryTextOfEveryLanguageHasItsGlyphs) {
  dv::test::ensureQtApp();
  const QFont font(windowFontName());
  for (int language : {app::kEnglish, app::kTraditionalChinese, app::kJapanese}) {
    SCOPED_TRACE(language);
    for (const app::TextRow& row : app::textRows()) {
      // Line breaks have no glyph of their own; the layout would map them to none.
      QString text = QString::fromUtf8(row.text[language]).replace('\n', ' ');
      EXPECT_EQ(missingGlyphs(text, font), QString()) << "id " << row.id;
    }
    for (const app::DeviceTypeRow& row : app::deviceTypeRows(app::Language(language))) {
      QString text = QString::fromUtf8(row.name);
      EXPECT_EQ(missingGlyphs(text, font), QString()) << row.name;
    }
  }
}

// The check above must be able to fail: a private-use character has no glyph anywhere.
TEST(WindowFontTest, GlyphCheckSeesAMissingGlyph) {
  dv::test::ensureQtApp();
  const QString text = QString("A") + QChar(0xE000) + "B";
  EXPECT_EQ(missingGlyphs(text, QFont(windowFontName())), QString(QChar(0xE000)));
}

}  // namespace
}  // namespace dv::gui
