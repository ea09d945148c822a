#pragma once

#include <QString>
#include <QUrl>
#include <optional>

namespace qb {

// The application's fixed facts, read once at start: its name and version,
// its identifier, its link scheme and the addresses of the maker's services.
// They come from the build (CMake cache values) as the other platform's
// information keys would.
struct AppConfig {
    QString name = QStringLiteral("Quillbox");
    QString version;
    QString build;
    QString bundleID = QStringLiteral("app.quillbox.Quillbox");
    QString urlScheme = QStringLiteral("quillbox");
    QString siteHost;
    QString supportEmail;
    QString googleClientID;
    QString microsoftClientID;

    static AppConfig fromBuild();

    // "https://<site host>/<path without one leading slash>"; none without a site host.
    std::optional<QUrl> siteURL(const QString &path) const;
};

} // namespace qb
