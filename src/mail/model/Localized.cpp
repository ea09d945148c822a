#include "mail/model/Localized.h"

#include <QCoreApplication>
#include <cstring>

namespace qb {

QString localized(const char *key, const char *english, const char *comment)
{
    const QString translated = QCoreApplication::translate("Localizable", key, comment);
    // With no translation loaded, Qt hands the key back.
    if (std::strcmp(key, english) != 0 && translated == QLatin1String(key))
        return QString::fromUtf8(english);
    return translated;
}

} // namespace qb
