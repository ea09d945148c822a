#pragma once

#include <QString>
#include <QUrl>
#include <QVariantMap>
#include <optional>

namespace qb {

// The application's fixed facts, read once at start: its name and version,
// its identifier, its link scheme and the addresses of the maker's services.
// They come from the build (CMake cache values) as the other platform's
// information keys would; an empty address turns its feature off.
struct AppConfig {
    QString name = QStringLiteral("Quillbox");
    QString version;
    QString build;
    QString bundleID = QStringLiteral("app.quillbox.Quillbox");
    QString urlScheme = QStringLiteral("quillbox");
    QString siteHost;
    QString supportEmail;
    // The public key (Ed25519, base64) that signs the update feed.
    QString updatePublicKey;
    QString googleClientID;
    // What Google gives a "Desktop app" client besides its id and asks for
    // at its token endpoint; a setting of the build like the id, never
    // shown or logged. Empty: none is sent.
    QString googleClientSecret;
    QString microsoftClientID;
    // The usage-analytics service's base address and its project key.
    QString analyticsAddress;
    QString analyticsKey;

    bool operator==(const AppConfig &) const = default;

    // From information keys: "CFBundleName" (blank: "App"), "CFBundleIdentifier",
    // "CFBundleShortVersionString", "CFBundleVersion", "QuillboxURLScheme",
    // "QuillboxSiteHost", "QuillboxSupportEmail", "QuillboxUpdatePublicKey",
    // "QuillboxGoogleClientID", "QuillboxGoogleClientSecret", "QuillboxMicrosoftClientID",
    // "QuillboxAnalyticsAddress", "QuillboxAnalyticsKey". Values are taken
    // as they are, only trimmed; anything but text counts as empty.
    static AppConfig fromInfo(const QVariantMap &info);
    // The text under `key`, trimmed; empty when absent or not text.
    static QString string(const QString &key, const QVariantMap &info);
    // The build's information keys.
    static QVariantMap buildInfo();
    static AppConfig fromBuild() { return fromInfo(buildInfo()); }

    // True when the process runs under a test runner: an environment
    // variable whose name begins with "XCTest". Worked out once.
    static bool isRunningTests();

    // "https://<site host>/<path without one leading slash>"; none without a site host.
    std::optional<QUrl> siteURL(const QString &path) const;
};

} // namespace qb
