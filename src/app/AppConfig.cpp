#include "app/AppConfig.h"

namespace qb {

AppConfig AppConfig::fromBuild()
{
    AppConfig c;
    c.version = QStringLiteral(QUILLBOX_VERSION);
    c.build = QStringLiteral(QUILLBOX_BUILD);
    c.siteHost = QStringLiteral(QUILLBOX_SITE_HOST).trimmed();
    c.supportEmail = QStringLiteral(QUILLBOX_SUPPORT_EMAIL).trimmed();
    c.googleClientID = QStringLiteral(QUILLBOX_GOOGLE_CLIENT_ID);
    c.microsoftClientID = QStringLiteral(QUILLBOX_MICROSOFT_CLIENT_ID);
    return c;
}

std::optional<QUrl> AppConfig::siteURL(const QString &path) const
{
    if (siteHost.isEmpty())
        return std::nullopt;
    QString rest = path;
    if (rest.startsWith(QLatin1Char('/')))
        rest.remove(0, 1);
    return QUrl(QStringLiteral("https://") + siteHost + QLatin1Char('/') + rest);
}

} // namespace qb
