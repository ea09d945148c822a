/*
 * Looks up texts in Qt's translations and names the application's current language. localized
 * picks the table, then takes one of two paths: keys with a percent sign are translated and filled
 * in on each call, the others go through a process-wide cache. appLanguageName reads the same list
 * that setAppLocalizations replaces.
 */
#include "core/LocalizedText.h"

#include "platform/base/Text.h"

#include <QCoreApplication>
#include <QHash>

namespace qb {

namespace {

const char *defaultTable = "Localizable";

QHash<QString, QString> &cache()
{
    static QHash<QString, QString> c;
    return c;
}

QStringList &localizations()
{
    static QStringList l;
    return l;
}

QString translate(const QString &table, const QString &key)
{
    // Named byte arrays keep the UTF-8 bytes alive for the call, which takes plain char pointers.
    const QByteArray context = table.toUtf8();
    const QByteArray source = key.toUtf8();
    return QCoreApplication::translate(context.constData(), source.constData());
}

} // namespace

QString localized(const LocalizedStringResource &resource)
{
    const QString table = resource.table.value_or(QString::fromLatin1(defaultTable));
    if (resource.key.contains(QLatin1Char('%'))) {
        QString format = translate(table, resource.key);
        if (format == resource.key)
            format = resource.defaultValue;
        return text::fillPlaceholders(format, resource.arguments);
    }
    // U+0001 keeps table and key apart: without it, table "ab" with key "c" would share an entry
    // with table "a" and key "bc".
    const QString cacheKey = resource.table ? *resource.table + QChar(0x0001) + resource.key : resource.key;
    auto &c = cache();
    const auto hit = c.constFind(cacheKey);
    if (hit != c.constEnd())
        return *hit;
    const QString text = translate(table, resource.key);
    c.insert(cacheKey, text);
    return text;
}

QStringList appLocalizations() { return localizations(); }
void setAppLocalizations(const QStringList &l) { localizations() = l; }

QString appLanguageName(const std::optional<QStringList> &given)
{
    const QStringList list = given.value_or(appLocalizations());
    const QString id = list.isEmpty() ? QStringLiteral("en") : list.first();
    const QLocale locale(id);
    QString name = locale.nativeLanguageName();
    // Qt names plain "en" after its default territory ("American English").
    const bool hasTerritory = id.contains(QLatin1Char('_')) || id.contains(QLatin1Char('-'));
    if (!hasTerritory && locale.language() == QLocale::English)
        name = QLocale::languageToString(QLocale::English);
    // QLocale falls back to the C locale for an id it does not know, so the id itself is shown.
    if (name.isEmpty() || locale.language() == QLocale::C)
        return id;
    return locale.toUpper(name.left(1)) + name.mid(1);
}

} // namespace qb
