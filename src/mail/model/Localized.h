#pragma once

#include <QString>
#include <QStringList>

namespace qb {

// A user-facing text from the application's string table. `key` is the
// lookup key, `english` the text shown when no translation is loaded.
QString localized(const char *key, const char *english, const char *comment = nullptr);
// For texts keyed by their English form.
inline QString localized(const char *english) { return localized(english, english); }

// The same with its placeholders ("%@" in order) filled in one pass
// (text::fillPlaceholders): a value that holds "%@" is shown as it is.
QString localized(const char *key, const char *english, const char *comment, const QStringList &values);
inline QString localized(const char *english, const QStringList &values)
{
    return localized(english, english, nullptr, values);
}

// The phrase for the user's own computer that sentences put in ("Check that
// this computer is online").
QString thisComputer();

} // namespace qb
