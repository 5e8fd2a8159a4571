// What the operator does to a typed entry (a line edit or a text box), one step
// at a time, on the real widget; shared by the tests of typed entries.
#pragma once

#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextCursor>

#include "qt_fixture.h"

namespace qttest {

enum class Act {
    Type,  // ASCII as keys, other characters as an input method commits them
    Key,   // one character as a keyboard of its script sends it
    Left,
    ShiftLeft,
    End,
    Backspace,
    Delete,
    Cut,
    Paste,
    Drop,  // at the end of the text, as from another program
    SelectAll,
    Undo,
    Redo,
    // The program's steps, which the test does itself: it replaces the text,
    // adds to it, and the view applies its queue.
    Set,
    Append,
    Drain,
};

struct Step {
    Act act;
    const char* utf8 = "";  // typed, pasted, dropped or set
};

// Does the operator's `step` on `entry`; false for a drop the entry refused.
inline bool DoOnEntry(QWidget* entry, const Step& step) {
    const QString text = QString::fromUtf8(step.utf8);
    switch (step.act) {
        case Act::Type:
            for (QChar character : text) {
                if (character.unicode() < 0x80) {
                    QTest::keyClicks(entry, QString(character));
                } else {
                    QInputMethodEvent commit;
                    commit.setCommitString(QString(character));
                    QApplication::sendEvent(entry, &commit);
                }
            }
            break;
        case Act::Key:
            QTest::sendKeyEvent(QTest::Click, entry, Qt::Key_unknown, text, Qt::NoModifier);
            break;
        case Act::Left:
            QTest::keyClick(entry, Qt::Key_Left);
            break;
        case Act::ShiftLeft:
            QTest::keyClick(entry, Qt::Key_Left, Qt::ShiftModifier);
            break;
        case Act::End:
            QTest::keyClick(entry, Qt::Key_End);
            break;
        case Act::Backspace:
            QTest::keyClick(entry, Qt::Key_Backspace);
            break;
        case Act::Delete:
            QTest::keyClick(entry, Qt::Key_Delete);
            break;
        case Act::Cut:
            QTest::keySequence(entry, QKeySequence::Cut);
            break;
        case Act::Paste:
            QGuiApplication::clipboard()->setText(text);
            QTest::keySequence(entry, QKeySequence::Paste);
            break;
        case Act::Drop:
            return DropAtEnd(entry, text);
        case Act::SelectAll:
            QTest::keySequence(entry, QKeySequence::SelectAll);
            break;
        case Act::Undo:
            QTest::keySequence(entry, QKeySequence::Undo);
            break;
        case Act::Redo:
            QTest::keySequence(entry, QKeySequence::Redo);
            break;
        case Act::Set:
        case Act::Append:
        case Act::Drain:
            break;
    }
    return true;
}

// Puts the cursor at `position`, with no selection.
inline void Place(QWidget* entry, int position) {
    if (auto* edit = qobject_cast<QLineEdit*>(entry)) {
        edit->setCursorPosition(position);
        return;
    }
    auto* box = qobject_cast<QPlainTextEdit*>(entry);
    QTextCursor cursor = box->textCursor();
    cursor.setPosition(position);
    box->setTextCursor(cursor);
}

inline QString EntryText(QWidget* entry) {
    if (auto* edit = qobject_cast<QLineEdit*>(entry)) return edit->text();
    return qobject_cast<QPlainTextEdit*>(entry)->toPlainText();
}

}  // namespace qttest
