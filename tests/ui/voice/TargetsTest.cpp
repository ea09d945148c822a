/*
 * Runs dictation targets over real Qt text widgets: a target is asked for by widget, takes back
 * one typed space, then writes the dictated words at the caret. Removal comes before insertion,
 * because the insertion looks at the text then left to decide whether a space is needed in front.
 * Widgets that can't take dictated text give no target, and a target whose widget is deleted must
 * stay harmless to call. The scripts that do the same work in JavaScript are checked as text.
 */
#include "ui/voice/DictationTargets.h"

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <gtest/gtest.h>

using namespace qb;

namespace {

TEST(DictationTargets, LineEdit)
{
    struct Case {
        const char *name;
        QString text;
        int cursor;
        std::pair<int, int> selection;   // start, length; length 0: none
        QString afterRemoval;            // after taking the typed space back
        QString afterInsert;             // then "words" written
    };
    // "Hello " loses its space and gets one back with the words, giving "Hello words". From "a  "
    // one space of two is taken, and the one left already separates, so no other is added.
    const std::vector<Case> cases{
        {"after a word", QStringLiteral("Hello "), 6, {0, 0}, QStringLiteral("Hello"), QStringLiteral("Hello words")},
        {"at the start", QStringLiteral(" "), 1, {0, 0}, QString(), QStringLiteral("words")},
        {"after two spaces", QStringLiteral("a  "), 3, {0, 0}, QStringLiteral("a "), QStringLiteral("a words")},
        {"no space before the caret", QStringLiteral("ab"), 2, {0, 0}, QStringLiteral("ab"), QStringLiteral("ab words")},
        {"a selection is replaced", QStringLiteral("one two three"), 0, {4, 3}, QStringLiteral("one two three"),
         QStringLiteral("one words three")},
    };
    for (const Case &c : cases) {
        QLineEdit edit(c.text);
        edit.setCursorPosition(c.cursor);
        // Set after the caret, since moving the caret drops a selection.
        if (c.selection.second > 0)
            edit.setSelection(c.selection.first, c.selection.second);
        auto target = DictationTargets::forWidget(&edit);
        ASSERT_TRUE(target) << c.name;
        EXPECT_EQ(target->kind(), DictationTarget::Kind::text);
        target->removeTypedSpace();
        EXPECT_EQ(edit.text(), c.afterRemoval) << c.name;
        target->insert(QStringLiteral("words"));
        EXPECT_EQ(edit.text(), c.afterInsert) << c.name;
    }
    QLineEdit password;
    password.setEchoMode(QLineEdit::Password);
    EXPECT_FALSE(DictationTargets::forWidget(&password));
    QLineEdit readOnly;
    readOnly.setReadOnly(true);
    EXPECT_FALSE(DictationTargets::forWidget(&readOnly));
    QWidget plain;
    EXPECT_FALSE(DictationTargets::forWidget(&plain));
}

template<typename Edit>
void checkTextEdit()
{
    Edit edit;
    edit.setPlainText(QStringLiteral("Dear Ann,\n "));
    QTextCursor c = edit.textCursor();
    c.movePosition(QTextCursor::End);
    edit.setTextCursor(c);
    auto target = DictationTargets::forWidget(&edit);
    ASSERT_TRUE(target);
    target->removeTypedSpace();
    EXPECT_EQ(edit.toPlainText(), QStringLiteral("Dear Ann,\n"));
    // After a line break, no space in front.
    target->insert(QStringLiteral("thank you"));
    EXPECT_EQ(edit.toPlainText(), QStringLiteral("Dear Ann,\nthank you"));
    // The caret now follows a word instead of a line break, so this second insertion brings its
    // own space.
    target->insert(QStringLiteral("again"));
    EXPECT_EQ(edit.toPlainText(), QStringLiteral("Dear Ann,\nthank you again"));
    edit.setReadOnly(true);
    EXPECT_FALSE(DictationTargets::forWidget(&edit));
}

TEST(DictationTargets, TextEdits)
{
    checkTextEdit<QTextEdit>();
    checkTextEdit<QPlainTextEdit>();
}

TEST(DictationTargets, AFieldGoneIsNotAlive)
{
    // On the heap, so that it can be deleted while the target still refers to it.
    auto *edit = new QLineEdit;
    auto target = DictationTargets::forWidget(edit);
    ASSERT_TRUE(target);
    delete edit;
    EXPECT_FALSE(target->isAlive());
    target->insert(QStringLiteral("nothing happens"));
    target->removeTypedSpace();
    EXPECT_EQ(target->window(), nullptr);
}

TEST(DictationTargets, EditorScripts)
{
    EXPECT_EQ(DictationTargets::javaScriptLiteral(QStringLiteral("say \"hi\"\n")), QStringLiteral("\"say \\\"hi\\\"\\n\""));
    // The script is a function called at once with the text as its quoted argument, hence the
    // ending.
    EXPECT_TRUE(DictationTargets::insertScript(QStringLiteral("x")).endsWith(QStringLiteral("})(\"x\")")));
    EXPECT_TRUE(QString(DictationTargets::kRemoveTypedSpace).contains(QStringLiteral("execCommand('delete')")));
}

} // namespace
