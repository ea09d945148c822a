#pragma once

#include <QString>
#include <QStringView>
#include <array>

namespace qb {

// Whether a text asks its reader something: a question mark (also the
// full-width and the Arabic one), or a request phrase in one of many
// languages ("can you", "bitte", "por favor", "お願い"...).
bool asksSomething(QStringView text);

// The request phrases, in the order they are tried.
const std::array<QStringView, 44> &requestPhrases();

} // namespace qb
