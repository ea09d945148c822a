/*
 * Turns the build's settings into one plain structure of trimmed texts. The build's macros are
 * laid out as a key-to-value map, which is then read back field by field, so a map from elsewhere
 * takes the same path as the real one. Apart from the name, a missing value ends up empty, and
 * siteURL treats an empty host as no site at all.
 */
#include "app/AppConfig.h"

#include <QProcessEnvironment>

namespace qb {

QString AppConfig::string(const QString &key, const QVariantMap &info)
{
    const QVariant value = info.value(key);
    // Tested before converting, because QVariant would turn a number into text: a version stored
    // as the number 12 gives empty here, not "12".
    if (value.typeId() != QMetaType::QString)
        return {};
    return value.toString().trimmed();
}

AppConfig AppConfig::fromInfo(const QVariantMap &info)
{
    AppConfig c;
    c.name = string(QStringLiteral("CFBundleName"), info);
    // The name alone has a fallback. Every other key that is absent overwrites the default in the
    // header with empty text, the link scheme and the identifier included.
    if (c.name.isEmpty())
        c.name = QStringLiteral("App");
    c.bundleID = string(QStringLiteral("CFBundleIdentifier"), info);
    c.version = string(QStringLiteral("CFBundleShortVersionString"), info);
    c.build = string(QStringLiteral("CFBundleVersion"), info);
    c.urlScheme = string(QStringLiteral("QuillboxURLScheme"), info);
    c.siteHost = string(QStringLiteral("QuillboxSiteHost"), info);
    c.supportEmail = string(QStringLiteral("QuillboxSupportEmail"), info);
    c.updatePublicKey = string(QStringLiteral("QuillboxUpdatePublicKey"), info);
    c.googleClientID = string(QStringLiteral("QuillboxGoogleClientID"), info);
    c.googleClientSecret = string(QStringLiteral("QuillboxGoogleClientSecret"), info);
    c.microsoftClientID = string(QStringLiteral("QuillboxMicrosoftClientID"), info);
    c.analyticsAddress = string(QStringLiteral("QuillboxAnalyticsAddress"), info);
    c.analyticsKey = string(QStringLiteral("QuillboxAnalyticsKey"), info);
    return c;
}

QVariantMap AppConfig::buildInfo()
{
    // QStringLiteral needs a literal, so each QUILLBOX_ macro must expand to a quoted string, ""
    // included; an undefined one stops the build.
    return {
        {QStringLiteral("CFBundleName"), QStringLiteral("Quillbox")},
        {QStringLiteral("CFBundleIdentifier"), QStringLiteral("app.quillbox.Quillbox")},
        {QStringLiteral("CFBundleShortVersionString"), QStringLiteral(QUILLBOX_VERSION)},
        {QStringLiteral("CFBundleVersion"), QStringLiteral(QUILLBOX_BUILD)},
        {QStringLiteral("QuillboxURLScheme"), QStringLiteral("quillbox")},
        {QStringLiteral("QuillboxSiteHost"), QStringLiteral(QUILLBOX_SITE_HOST)},
        {QStringLiteral("QuillboxSupportEmail"), QStringLiteral(QUILLBOX_SUPPORT_EMAIL)},
        {QStringLiteral("QuillboxUpdatePublicKey"), QStringLiteral(QUILLBOX_UPDATE_PUBLIC_KEY)},
        {QStringLiteral("QuillboxGoogleClientID"), QStringLiteral(QUILLBOX_GOOGLE_CLIENT_ID)},
        {QStringLiteral("QuillboxGoogleClientSecret"), QStringLiteral(QUILLBOX_GOOGLE_CLIENT_SECRET)},
        {QStringLiteral("QuillboxMicrosoftClientID"), QStringLiteral(QUILLBOX_MICROSOFT_CLIENT_ID)},
        {QStringLiteral("QuillboxAnalyticsAddress"), QStringLiteral(QUILLBOX_ANALYTICS_ADDRESS)},
        {QStringLiteral("QuillboxAnalyticsKey"), QStringLiteral(QUILLBOX_ANALYTICS_KEY)},
    };
}

bool AppConfig::isRunningTests()
{
    // A static local is initialised once, even with several threads calling, so later changes to
    // the environment are not seen.
    static const bool running = [] {
        for (const QString &key : QProcessEnvironment::systemEnvironment().keys())
            if (key.startsWith(QLatin1String("XCTest")))
                return true;
        return false;
    }();
    return running;
}

std::optional<QUrl> AppConfig::siteURL(const QString &path) const
{
    if (siteHost.isEmpty())
        return std::nullopt;
    // One leading slash is dropped because the join adds its own: "/help" and "help" both end in
    // "<host>/help". An empty path gives the host with a closing slash.
    QString rest = path;
    if (rest.startsWith(QLatin1Char('/')))
        rest.remove(0, 1);
    const QUrl url(QStringLiteral("https://") + siteHost + QLatin1Char('/') + rest);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

} // namespace qb
