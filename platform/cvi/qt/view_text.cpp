/*
 * Turns GBK bytes into Qt text via UTF-8, and appends text at a plain-text box's end.
 */
#include "view_text.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextCursor>

#include "gbk.h"

namespace cvi {

QString FromGbk(std::string_view gbkText) { return QString::fromStdString(gbk::ToUtf8(gbkText)); }

void AppendToBox(QPlainTextEdit* box, const QString& text) {
    QScrollBar* bar = box->verticalScrollBar();
    // Checked before inserting, since the insert raises the maximum; only a box already at its end
    // is scrolled to the new end.
    const bool following = bar->value() == bar->maximum();
    QTextCursor end(box->document());
    end.movePosition(QTextCursor::End);
    end.insertText(text);
    if (following) bar->setValue(bar->maximum());
}

}  // namespace cvi
