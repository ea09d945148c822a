#pragma once

#include <QLocale>
#include <QString>
#include <QStringList>
#include <optional>

namespace qb {

// A text to show, looked up in the application's translations: a key, the
// text to use when the key has placeholders ("%1"...) and no translation,
// its arguments, and optionally a table (the translation context).
struct LocalizedStringResource {
    QString key;
    QString defaultValue;
    QStringList arguments;
    std::optional<QString> table;
    QLocale locale;
};

// Keys without "%" are looked up once and cached for the process (a key with
// no translation gives the key itself); keys with placeholders are formatted
// every time. GUI thread only.
QString localized(const LocalizedStringResource &resource);
inline QString localized(const QString &key, const std::optional<QString> &table = std::nullopt)
{
    return localized(LocalizedStringResource{key, key, {}, table, QLocale()});
}

// The name of the language the application runs in, in that language,
// capitalised ("Français"); the first of `localizations` (the application's
// current ones when not given), or English.
QString appLanguageName(const std::optional<QStringList> &localizations = std::nullopt);

// The localizations the application currently runs in, best first.
QStringList appLocalizations();
void setAppLocalizations(const QStringList &localizations);

} // namespace qb
