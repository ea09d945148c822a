#pragma once

#include <QString>

class QMessageBox;

namespace qb {

// Text from mail, cards, feeds, agents or models shown letter for letter.
// Qt takes a tooltip or a message box's text that looks like HTML for
// HTML: a sender's name, a subject or a server's words such as
// "<img src=file:///...>" would render as markup and read this computer's
// files.

// `text` as a tooltip shows it: escaped inside a paragraph of its own when
// Qt would read it as markup, else as it is.
QString plainToolTip(const QString &text);
// `text` as a tooltip that wraps its long lines: always escaped inside a
// paragraph of its own (Qt wraps only a tooltip of markup).
QString plainWrappedToolTip(const QString &text);

// Every label of `box` shows plain text. Qt 6.4 leaves the informative text
// to guess at its format whatever the box's own: call this once its texts
// are set.
void plainMessageBox(QMessageBox *box);

} // namespace qb
