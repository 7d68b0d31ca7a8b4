/*
 * Drives the Form_Edit title dialog on a live Qt application. It checks captions in two languages,
 * each field's Tag and length limit, the filtering of typed characters by field and language, the
 * comment's byte limit, Enter moving focus in Tag order, and OK or Escape ending the modal loop.
 * open() rebuilds the TextTable and the form on each call, so one test can switch language or
 * start from empty fields. typeText sends raw key events so that non-ASCII text reaches the
 * field's filter as a keyboard would deliver it.
 */
#include "gui/form_edit.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTimer>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "qt_test_app.h"
#include "support/scripted_messages.h"

namespace dv::gui {
namespace {

using catalogue::TitleTexts;

TitleTexts texts(const char* t1, const char* t2, const char* t3, const char* comment) {
  TitleTexts t;
  // Fills the four texts in order: title 1, title 2, title 3, comment.
  t.text = {t1, t2, t3, comment};
  return t;
}

// Types each character as a key press carrying that text, as a keyboard or an input method
// delivers it (QTest's own key clicks know only ASCII).
void typeText(QWidget* widget, const QString& text) {
  // toUcs4 yields whole code points, so a character outside the basic plane is sent as one key
  // event rather than two surrogate halves.
  for (char32_t c : text.toUcs4()) {
    const QString one = QString::fromUcs4(&c, 1);
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, one);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, one);
    QApplication::sendEvent(widget, &press);
    QApplication::sendEvent(widget, &release);
  }
}

class FormEditTest : public ::testing::Test {
 protected:
  // A shown, active editor in `language`, filled with `filled`.
  Form_Edit& open(app::Language language, const TitleTexts& filled = {}) {
    // The Qt application must exist before any widget is created.
    dv::test::ensureQtApp();
    table = std::make_unique<app::TextTable>(messages, language);
    form = std::make_unique<Form_Edit>(*table);
    form->setTexts(filled);
    form->show();
    // The window is activated and the test waits for it, so the checks on focusWidget see the
    // editor in focus.
    form->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(form.get()));
    return *form;
  }

  test::ScriptedMessages messages;
  std::unique_ptr<app::TextTable> table;
  std::unique_ptr<Form_Edit> form;
};

TEST_F(FormEditTest, ControlsCaptionsTagsAndLimits) {
  Form_Edit& f = open(app::kEnglish);
  EXPECT_EQ(f.windowTitle(), "Image Information");
  EXPECT_EQ(f.Label_Title1->text(), "TITLE");
  EXPECT_EQ(f.Label_Comment->text(), "Comment");
  EXPECT_EQ(f.BTN_OK->text(), "&OK");
  EXPECT_EQ(f.BTN_Cancel->text(), "&Cancel");
  EXPECT_TRUE(f.Memo_DiscInfo->isReadOnly());
  EXPECT_EQ(f.Memo_DiscInfo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  QLineEdit* edits[] = {f.Edit_Title1, f.Edit_Title2, f.Edit_Title3, f.Edit_Comment};
  // Index i matches Tag i. Title 1 takes 13 characters, titles 2 and 3 take 16, and the comment
  // takes 128.
  const int limits[] = {13, 16, 16, 128};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(edits[i]->property("Tag").toInt(), i);
    EXPECT_EQ(edits[i]->maxLength(), limits[i]);
  }
  EXPECT_EQ(QApplication::focusWidget(), f.Edit_Title1);

  f.setDiscInfo("CD\n[Track Information]");
  EXPECT_EQ(f.Memo_DiscInfo->toPlainText(), "CD\n[Track Information]");

  // A second open() replaces both the table and the form, so form now refers to a new dialog in
  // the other language.
  open(app::kTraditionalChinese);
  EXPECT_EQ(form->windowTitle(), QString::fromUtf8("映像檔資訊"));
  EXPECT_EQ(form->Label_Title1->text(), QString::fromUtf8("標題１"));
}

TEST_F(FormEditTest, TypingIsFilteredByField) {
  struct Case {
    const char* name;
    app::Language language;
    int field;  // Tag
    const char* typed;
    const char* kept;
  };
  const Case cases[] = {
      {"accent dropped from a title", app::kEnglish, 0,
       "ca\xC3\xA9"
       "b",
       "cab"},
      {"Chinese dropped from a title", app::kTraditionalChinese, 2,
       "A\xE4\xB8\xAD"
       "B",
       "AB"},
      {"accent and euro kept in an English comment", app::kEnglish, 3, "ca\xC3\xA9 \xE2\x82\xAC",
       "ca\xC3\xA9 \xE2\x82\xAC"},
      {"Chinese kept, hiragana dropped in a Chinese comment", app::kTraditionalChinese, 3,
       "\xE4\xB8\xAD\xE3\x81\x82\xE6\x96\x87", "\xE4\xB8\xAD\xE6\x96\x87"},
      {"kana kept, euro dropped in a Japanese comment", app::kJapanese, 3,
       "\xE3\x81\x82\xE2\x82\xAC\xE4\xB8\xAD", "\xE3\x81\x82\xE4\xB8\xAD"},
      {"Chinese dropped from an English comment", app::kEnglish, 3,
       "a\xE4\xB8\xAD"
       "b",
       "ab"},
      {"title 1 stops at 13", app::kEnglish, 0, "ABCDEFGHIJKLMNOP", "ABCDEFGHIJKLM"},
  };
  for (const Case& c : cases) {
    // Each case opens a fresh form, so text typed in an earlier case is never in the field.
    Form_Edit& f = open(c.language);
    QLineEdit* edits[] = {f.Edit_Title1, f.Edit_Title2, f.Edit_Title3, f.Edit_Comment};
    typeText(edits[c.field], QString::fromUtf8(c.typed));
    EXPECT_EQ(edits[c.field]->text(), QString::fromUtf8(c.kept)) << c.name;
  }
}

TEST_F(FormEditTest, CommentLimitCountsBytesOnTheDisk) {
  Form_Edit& f = open(app::kTraditionalChinese);
  QString sixtyFour;
  for (int i = 0; i < 64; ++i) sixtyFour += QString::fromUtf8("\xE4\xB8\xAD");
  typeText(f.Edit_Comment, sixtyFour + "x" + QString::fromUtf8("\xE6\x96\x87"));
  // 64 double-byte characters are the comment's 128 bytes; nothing more goes in.
  EXPECT_EQ(f.Edit_Comment->text(), sixtyFour);
}

TEST_F(FormEditTest, TextFromTheDiskStaysEditable) {
  // A title another tool wrote with an accent: the accent stays, only new ones are refused.
  Form_Edit& f = open(app::kEnglish, texts("Caf\xC3\xA9", "", "", ""));
  // end(false) moves the cursor to the end without selecting, so the typed text is appended after
  // the existing title.
  f.Edit_Title1->end(false);
  typeText(f.Edit_Title1, QString::fromUtf8("s\xC3\xBC"));
  EXPECT_EQ(f.Edit_Title1->text(), QString::fromUtf8("Caf\xC3\xA9s"));
}

TEST_F(FormEditTest, EnterMovesByTagAndNeverCloses) {
  Form_Edit& f = open(app::kEnglish);
  // From title 1, each Enter moves one step in Tag order: title 2, title 3, comment, then the OK
  // button.
  QWidget* expected[] = {f.Edit_Title2, f.Edit_Title3, f.Edit_Comment, f.BTN_OK};
  for (QWidget* next : expected) {
    QWidget* focused = QApplication::focusWidget();
    ASSERT_NE(focused, nullptr) << "the dialog lost the focus (closed?)";
    QTest::keyClick(focused, Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget(), next) << next->objectName().toStdString();
    EXPECT_TRUE(f.isVisible());
  }
  // A result of 0 means Enter neither accepted nor rejected the dialog.
  EXPECT_EQ(f.result(), 0);
}

TEST_F(FormEditTest, OkHandsBackTheTextsAndEscapeCancels) {
  dv::test::ensureQtApp();
  table = std::make_unique<app::TextTable>(messages, app::kEnglish);
  Form_Edit f(*table);
  f.setTexts(texts("OLD", "S1", "S2", "note"));

  // A zero-delay timer runs only once showModal's event loop is running, so the clicks reach the
  // dialog while it is modal.
  QTimer::singleShot(0, [&] {
    // selectAll makes the typed "NEW" replace "OLD" rather than extend it.
    f.Edit_Title1->selectAll();
    QTest::keyClicks(f.Edit_Title1, "NEW");
    QTest::mouseClick(f.BTN_OK, Qt::LeftButton);
  });
  ASSERT_TRUE(f.showModal());
  // Only title 1 changed. The other three texts come back exactly as set.
  EXPECT_EQ(f.texts(), texts("NEW", "S1", "S2", "note"));

  // The second showModal keeps the texts from the first. Escape then ends it with false, even
  // though "X" was typed.
  QTimer::singleShot(0, [&] {
    QTest::keyClicks(f.Edit_Title1, "X");
    QTest::keyClick(&f, Qt::Key_Escape);
  });
  EXPECT_FALSE(f.showModal());
}

}  // namespace
}  // namespace dv::gui
