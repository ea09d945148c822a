#pragma once

#include "platform/imap/ImapConnection.h"
#include "platform/imap/ImapIdle.h"

#include <QHash>

namespace qb::imap {

// The server object of one account: its main connection (this object) and
// the named connections opened on it, which sign in with the same
// authentication and end when it is disconnected.
class ImapServer : public ImapConnection {
    Q_OBJECT
public:
    static std::shared_ptr<ImapServer> create(ImapServerSettings settings);
    explicit ImapServer(ImapServerSettings settings);

    // XOAUTH2 user and token source kept for signing in again.
    void setXOAuth2(QString user, std::function<QCoro::Task<QString>()> tokenSource);
    std::shared_ptr<ImapAuthentication> authentication() const { return m_sharedAuth; }

    // Opens (or opens again) the connection `name`, connected and signed in.
    QCoro::Task<std::shared_ptr<ImapConnection>> openConnection(QString name, CancellationToken token = {});
    std::shared_ptr<ImapConnection> connection(const QString &name) const;

    // IDLE on a connection of its own.
    QCoro::Task<std::shared_ptr<ImapIdle>> startIdle(QString mailbox, ImapIdleSettings settings,
                                                     CancellationToken token = {});

    // Closes the main connection, every named connection and every IDLE.
    void disconnectAll();

private:
    std::shared_ptr<ImapConnection> makeConnection(const QString &name) const;

    std::shared_ptr<ImapAuthentication> m_sharedAuth;
    QHash<QString, std::shared_ptr<ImapConnection>> m_named;
    std::vector<std::weak_ptr<ImapConnection>> m_idleConnections;
    quint64 m_idleCounter = 0;
};

} // namespace qb::imap
