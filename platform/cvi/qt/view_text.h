// Texts at the view's edge: the model's GBK bytes shown as Qt text, and text
// added at a box's end.
#pragma once

#include <QString>
#include <string_view>

class QPlainTextEdit;

namespace cvi {

// A byte where no GBK character starts shows as its kept code point (gbk.h).
QString FromGbk(std::string_view gbkText);

// Adds at the end without touching the text already there, so a line costs the
// same on a log of 100 000 lines as on an empty one; a box scrolled to its end
// follows.
void AppendToBox(QPlainTextEdit* box, const QString& text);

}  // namespace cvi
