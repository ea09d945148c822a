#pragma once

#include <QString>
#include <memory>

namespace qb {

class AccountSettings;
class HTTPClient;
class HostConfirmations;
class ImapMailService;
class RemoteIDStore;

// What both processes hand the mail service: the OAuth clients, the
// transport, the remote-id store and the settings whose Gmail and Graph
// switches are read as each session opens (alive as long as the service).
struct MailBackends {
    QString googleClientID;
    QString googleClientSecret;
    QString microsoftClientID;
    std::shared_ptr<HTTPClient> http;
    std::shared_ptr<RemoteIDStore> remoteIDs;
    const AccountSettings *switches = nullptr;
    // The servers waiting for the user's confirmation, which the account
    // sheets' detection records; none: the service keeps a record of its own.
    std::shared_ptr<HostConfirmations> confirmations;

    // The service over the IMAP, Gmail and Graph back-ends. The caller adds
    // its own hooks (a rotated sign-in, Graph's missing consent).
    std::shared_ptr<ImapMailService> makeService() const;
};

} // namespace qb
