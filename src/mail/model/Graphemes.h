#pragma once

#include <QString>
#include <QStringView>
#include <vector>

namespace qb {

// The user-perceived characters (grapheme clusters) of a text, as views into it.
std::vector<QStringView> graphemes(QStringView text);

// The first `count` user-perceived characters of `text` (all of it when it
// has no more).
QString firstGraphemes(const QString &text, qsizetype count);

} // namespace qb
