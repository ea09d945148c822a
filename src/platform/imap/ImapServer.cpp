/*
 * Gives one account's connections the same settings and sign-in record and keeps track of them, so
 * that they can be counted and closed together. Connections come out of makeConnection(); main and
 * named ones are owned here, while those of IDLE watches are held weakly and live only as long as
 * something else keeps them. The object must be owned by a shared_ptr, because the coroutines call
 * shared_from_this().
 */
#include "platform/imap/ImapServer.h"

namespace qb::imap {

std::shared_ptr<ImapServer> ImapServer::create(ImapServerSettings settings)
{
    return std::make_shared<ImapServer>(std::move(settings));
}

// makeConnection() reads m_settings, m_sharedAuth and m_identification, so these must stay
// declared before m_main in the class.
ImapServer::ImapServer(ImapServerSettings settings)
    : m_settings(std::move(settings)), m_sharedAuth(std::make_shared<ImapAuthentication>()),
      m_main(makeConnection(QStringLiteral("main")))
{
}

ImapServer::~ImapServer() = default;

void ImapServer::setIdentification(std::optional<ImapIdentification> id)
{
    m_identification = std::move(id);
    m_main->setIdentification(m_identification);
}

void ImapServer::setXOAuth2(QString user, std::function<QCoro::Task<QString>()> tokenSource)
{
    // Changed in place, not replaced: existing connections were given a pointer to this same
    // object.
    m_sharedAuth->method = ImapAuthentication::Method::XOAuth2;
    m_sharedAuth->user = std::move(user);
    m_sharedAuth->tokenSource = std::move(tokenSource);
}

std::shared_ptr<ImapConnection> ImapServer::makeConnection(const QString &name) const
{
    auto c = std::make_shared<ImapConnection>(m_settings, m_sharedAuth, name);
    c->setIdentification(m_identification);
    return c;
}

void ImapServer::setHearing(std::function<void(const ImapEvent &)> hearing)
{
    m_hearing = std::move(hearing);
    m_main->setListener(m_hearing);
    for (const auto &c : std::as_const(m_named))
        c->setListener(m_hearing);
}

QCoro::Task<std::shared_ptr<ImapConnection>> ImapServer::openConnection(QString name, CancellationToken token)
{
    auto self = shared_from_this();
    if (auto old = m_named.take(name))
        old->disconnectFromServer();
    auto c = makeConnection(name);
    c->setListener(m_hearing);
    // Listed before connecting, so that disconnectAll() reaches it while the sign-in is still
    // under way.
    m_named.insert(name, c);
    try {
        co_await c->connectToServer(token);
        co_await c->signIn(token);
    } catch (...) {
        c->disconnectFromServer();
        // During the awaits another call may have put its own connection under this name; that one
        // must stay.
        if (m_named.value(name) == c)
            m_named.remove(name);
        throw;
    }
    co_return c;
}

std::shared_ptr<ImapConnection> ImapServer::connection(const QString &name) const { return m_named.value(name); }

QCoro::Task<std::shared_ptr<ImapIdle>> ImapServer::startIdle(QString mailbox, ImapIdleSettings settings,
                                                             CancellationToken token)
{
    auto self = shared_from_this();
    auto c = makeConnection(QStringLiteral("idle-%1").arg(++m_idleCounter));
    m_idleConnections.push_back(c);
    // The new entry survives this sweep because `c` still holds its connection.
    std::erase_if(m_idleConnections, [](const auto &w) { return w.expired(); });
    co_return co_await ImapIdle::start(c, mailbox, settings, token);
}

int ImapServer::openConnections() const
{
    int n = m_main->holdsSocket() ? 1 : 0;
    for (const auto &c : m_named)
        n += c->holdsSocket() ? 1 : 0;
    for (const auto &w : m_idleConnections)
        if (const auto c = w.lock())
            n += c->holdsSocket() ? 1 : 0;
    return n;
}

void ImapServer::disconnectAll()
{
    for (auto &c : m_named)
        c->disconnectFromServer();
    m_named.clear();
    for (auto &w : m_idleConnections)
        if (auto c = w.lock())
            c->disconnectFromServer();
    m_main->disconnectFromServer();
}

} // namespace qb::imap
