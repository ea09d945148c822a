#pragma once

#include <QString>

namespace qb {

// A user-facing text from the application's string table. `key` is the
// lookup key, `english` the text shown when no translation is loaded.
QString localized(const char *key, const char *english, const char *comment = nullptr);
// For texts keyed by their English form.
inline QString localized(const char *english) { return localized(english, english); }

} // namespace qb
