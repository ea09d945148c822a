#pragma once

// Reads a mail-client autoconfiguration document ("config-v1.1": root
// "clientConfig" with "incomingServer" and "outgoingServer" elements) into a
// detection: the first IMAP server and the first SMTP server with an
// encrypted socket type, and the provider's display name.

#include "mail/service/AccountDetection.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace qb {

class SettingsFileReader {
public:
    // The raw, trimmed texts of one server element ("" when missing).
    struct Found {
        QString hostname;
        QString port;
        QString socketType;
        QString username;
    };

    // Nothing when the bytes are no well-formed document, have no
    // "clientConfig" or no usable IMAP server.
    static std::optional<AccountDetection> read(const QByteArray &document, const QString &address,
                                                const QString &domain, AccountDetection::Source source);
    // A server from what was read: a port from 1 to 65535 and a host after
    // the %EMAILADDRESS%, %EMAILLOCALPART% and %EMAILDOMAIN% placeholders.
    static std::optional<AccountDetection::Server> server(const std::optional<Found> &found, const QString &address,
                                                          const QString &localPart, const QString &domain);
};

} // namespace qb
