#include "core/LocalizedText.h"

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
    const QByteArray context = table.toUtf8();
    const QByteArray source = key.toUtf8();
    return QCoreApplication::translate(context.constData(), source.constData());
}

// Fills "%1".."%99" in one pass, so that an argument holding "%2" (a
// subject, a name) is shown as it is and never taken for a placeholder.
QString fill(const QString &format, const QStringList &arguments)
{
    QString out;
    out.reserve(format.size());
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format.at(i);
        if (c == u'%' && i + 1 < format.size() && format.at(i + 1).isDigit() && format.at(i + 1) != u'0') {
            qsizetype end = i + 2;
            if (end < format.size() && format.at(end).isDigit())
                ++end;
            const int n = QStringView(format).mid(i + 1, end - i - 1).toInt();
            if (n <= arguments.size()) {
                out += arguments.at(n - 1);
                i = end - 1;
                continue;
            }
        }
        out += c;
    }
    return out;
}

} // namespace

QString localized(const LocalizedStringResource &resource)
{
    const QString table = resource.table.value_or(QString::fromLatin1(defaultTable));
    if (resource.key.contains(QLatin1Char('%'))) {
        QString format = translate(table, resource.key);
        if (format == resource.key)
            format = resource.defaultValue;
        return fill(format, resource.arguments);
    }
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
    if (name.isEmpty() || locale.language() == QLocale::C)
        return id;
    return locale.toUpper(name.left(1)) + name.mid(1);
}

} // namespace qb
