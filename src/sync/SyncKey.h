#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <optional>

namespace qb {

// The pairing key of one sync group: 32 bytes that every device of the
// group holds. It leaves a device only inside the pairing link; what the
// service sees (group id, token, channel) and the sealing key derive from it.
struct SyncKey {
    QByteArray data;

    static SyncKey random();
    // "https://<host>/s#<key in base64url>".
    QString link(const QString &siteHost) const;
    // None unless https, path "/s" and a fragment of exactly 32 bytes.
    static std::optional<SyncKey> fromLink(const QUrl &url);

    QByteArray sealingKey() const;
    QByteArray tag(const QByteArray &label) const;
    QString groupID() const;
    QString bearerToken() const;
    QString activityChannel() const;

    // AES-256-GCM under the sealing key: nonce, ciphertext, tag. Throws
    // SyncError(sealing) when no sealed form results.
    QByteArray seal(const QByteArray &plain) const;
    // Throws SyncError(sealing) when too short, another group's or changed.
    QByteArray open(const QByteArray &sealed) const;

    friend bool operator==(const SyncKey &, const SyncKey &) = default;
};

} // namespace qb
