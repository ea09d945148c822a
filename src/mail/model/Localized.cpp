/*
 * Looks up user-facing texts through Qt's translator and falls back on the English text when the
 * key itself comes back.
 */
#include "mail/model/Localized.h"

#include "platform/base/Text.h"

#include <QCoreApplication>
#include <cstring>

namespace qb {

QString localized(const char *key, const char *english, const char *comment)
{
    // Qt uses the comment as part of the look-up, so changing it can lose an existing translation.
    const QString translated = QCoreApplication::translate("Localizable", key, comment);
    // With no translation loaded, Qt hands the key back.
    if (std::strcmp(key, english) != 0 && translated == QLatin1String(key))
        return QString::fromUtf8(english);
    return translated;
}

QString localized(const char *key, const char *english, const char *comment, const QStringList &values)
{
    // Values go in after the look-up, so one translation serves them all.
    return text::fillPlaceholders(localized(key, english, comment), values);
}

QString thisComputer()
{
    return localized("this computer", "this computer",
                     "Used inside sentences, such as “Check that this computer is online, then try again.”");
}

} // namespace qb
