#include "ui/window/WebLinks.h"

#include "platform/base/Logging.h"

#include <QDesktopServices>

namespace qb {

std::optional<QUrl> webLink(const QUrl &url)
{
    if (!url.isValid())
        return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if ((scheme != QLatin1String("http") && scheme != QLatin1String("https")) || url.host().isEmpty())
        return std::nullopt;
    return url;
}

std::optional<QUrl> webLink(const QString &text)
{
    return webLink(QUrl(text.trimmed(), QUrl::StrictMode));
}

QString linkHost(const QUrl &url)
{
    // Qt shows an international name in Unicode only where that cannot pass
    // for another name; elsewhere it keeps the xn-- form.
    return url.host();
}

bool openWebLink(const QUrl &url, const LinkOpener &opener)
{
    const auto link = webLink(url);
    if (!link) {
        qCInfo(lcApp) << "links: not opened, not a web link:" << url.scheme();
        return false;
    }
    if (opener)
        return opener(*link);
    return QDesktopServices::openUrl(*link);
}

} // namespace qb
