#pragma once

#include <QString>
#include <QStringView>
#include <vector>

namespace qb {

// The user-perceived characters (grapheme clusters) of a text, as views into it.
std::vector<QStringView> graphemes(QStringView text);

} // namespace qb
