#pragma once

#include "platform/imap/ImapConnection.h"
#include "platform/imap/ImapIdle.h"

#include <QHash>

namespace qb::imap {

// The server object of one account: the settings, identification and
// sign-in its connections share, and the connections themselves: the main
// one (`main()`, made with the object, opened by its user), the named ones
// opened with openConnection(), and those of IDLE watches. Each connection
// is closed on its own with its disconnectFromServer(); disconnectAll()
// closes every one of them.
class ImapServer : public std::enable_shared_from_this<ImapServer> {
public:
    static std::shared_ptr<ImapServer> create(ImapServerSettings settings);
    explicit ImapServer(ImapServerSettings settings);
    ~ImapServer();
    ImapServer(const ImapServer &) = delete;
    ImapServer &operator=(const ImapServer &) = delete;

    const ImapServerSettings &settings() const { return m_settings; }

    // The main connection. Connect and sign in on it; a sign-in there is
    // kept (`authentication()`) for the other connections to sign in again.
    const std::shared_ptr<ImapConnection> &main() const { return m_main; }

    // Identification (RFC 2971) every connection sends before signing in.
    void setIdentification(std::optional<ImapIdentification> id);
    const std::optional<ImapIdentification> &identification() const { return m_identification; }

    // XOAUTH2 user and token source kept for signing in (again).
    void setXOAuth2(QString user, std::function<QCoro::Task<QString>()> tokenSource);
    std::shared_ptr<ImapAuthentication> authentication() const { return m_sharedAuth; }

    // Opens (or opens again) the connection `name`, connected and signed in.
    QCoro::Task<std::shared_ptr<ImapConnection>> openConnection(QString name, CancellationToken token = {});
    std::shared_ptr<ImapConnection> connection(const QString &name) const;

    // Hears what the server reports on its own on the main connection and
    // the named ones (ImapConnection::setListener), not on IDLE's.
    void setHearing(std::function<void(const ImapEvent &)> hearing);

    // IDLE on a connection of its own.
    QCoro::Task<std::shared_ptr<ImapIdle>> startIdle(QString mailbox, ImapIdleSettings settings,
                                                     CancellationToken token = {});

    // Closes the main connection, every named connection and every IDLE
    // connection; named connections are forgotten. The main connection can
    // be connected again.
    void disconnectAll();
    // How many of its connections (main, named, IDLE) hold a socket now.
    int openConnections() const;

private:
    std::shared_ptr<ImapConnection> makeConnection(const QString &name) const;

    ImapServerSettings m_settings;
    std::shared_ptr<ImapAuthentication> m_sharedAuth;
    std::optional<ImapIdentification> m_identification;
    std::function<void(const ImapEvent &)> m_hearing;
    std::shared_ptr<ImapConnection> m_main;
    QHash<QString, std::shared_ptr<ImapConnection>> m_named;
    std::vector<std::weak_ptr<ImapConnection>> m_idleConnections;
    quint64 m_idleCounter = 0;
};

} // namespace qb::imap
