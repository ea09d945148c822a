#pragma once

// What the mail service needs of the three back-ends, and the makers through
// which the application hands them to it. The IMAP, Gmail and Graph sessions
// live in libraries above this one; the service only makes, proves and hands
// out the sessions these makers return.

#include "mail/model/MailAccount.h"
#include "mail/model/MailSession.h"
#include "mail/model/MailUsage.h"
#include "mail/service/MailSignIn.h"
#include "platform/imap/ImapSettings.h"
#include "platform/network/HTTPClient.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace qb {

class RemoteIDStore;

// An IMAP session as the service makes and opens it.
class ImapSessionOpening : public MailSession {
public:
    // Connects the live connection and signs in (identification first, then
    // XOAUTH2 or the password). Throws MailServiceError::throttled while the
    // account is held back.
    virtual QCoro::Task<void> open() = 0;
    // Whether the server sent its greeting on the live connection.
    virtual bool greeted() const = 0;
    // After a failed opening: marks the session closed, asks the live
    // connection to log out and disconnects it. Never fails.
    virtual QCoro::Task<void> closeAfterFailedOpening() = 0;
};

// What an IMAP session is made with.
struct ImapSessionParts {
    MailAccount account;                  // id, address and the incoming server
    QString username;                     // account.server.username
    QString host;                         // account.server.host
    MailSignIn signIn;                    // an xoauth2 token source already runs one request at a time
    bool hasSignedIn = false;             // false for the companions of Gmail and Graph sessions
    imap::ImapServerSettings settings;    // for the live connection and every new one
    std::shared_ptr<MailUsage> usage;     // new for every session
};

// The Gmail session as the service proves it: one request under the
// interface's user base, decoded answer dropped.
class GmailSessionOpening : public MailSession {
public:
    virtual QCoro::Task<void> request(QString path, QList<std::pair<QString, QString>> query) = 0;
};

struct GmailSessionParts {
    QString accountID;
    std::shared_ptr<RemoteIDStore> ids;
    TokenSource accessToken;
    std::shared_ptr<HTTPClient> transport;
    std::chrono::milliseconds pollInterval{15000};
    std::shared_ptr<ImapSessionOpening> doorbell; // a companion for push watching; not opened
};

// The Graph session as the service proves it: one request relative to the
// Graph base, answer dropped.
class GraphSessionOpening : public MailSession {
public:
    virtual QCoro::Task<void> request(QByteArray method, QString path, std::optional<QByteArray> body) = 0;
};

struct GraphSessionParts {
    QString accountID;
    std::shared_ptr<RemoteIDStore> ids;
    TokenSource accessToken;
    std::shared_ptr<HTTPClient> transport;
    std::chrono::milliseconds pollInterval{15000};
    std::shared_ptr<ImapSessionOpening> doorbell; // signs in with the IMAP/SMTP token
    bool selectsHeaders = true;
    // Told the access token Graph refused (401), so that the next one asked
    // is a fresh one rather than the cached token again.
    std::function<void(const QString &refusedToken)> tokenRefused;
};

// Sends complete MIME bytes through Graph with the account's token source; a
// token Graph refuses is told to the last argument before a fresh one is asked.
using GraphSendMIME = std::function<QCoro::Task<void>(QByteArray mime, TokenSource accessToken,
                                                      std::function<void(const QString &refusedToken)> tokenRefused,
                                                      int tries)>;

// The back-ends, as the application wires them. A missing Gmail or Graph
// maker (or send) leaves that road closed: such accounts go over IMAP/SMTP.
struct SessionMakers {
    std::function<std::shared_ptr<ImapSessionOpening>(ImapSessionParts)> imap;
    std::function<std::shared_ptr<GmailSessionOpening>(GmailSessionParts)> gmail;
    std::function<std::shared_ptr<GraphSessionOpening>(GraphSessionParts)> graph;
    // Sends complete MIME bytes through Graph's "me/sendMail" with the
    // account's tokens, trying busy answers again up to `tries` times in all.
    GraphSendMIME graphSendMIME;
};

} // namespace qb
