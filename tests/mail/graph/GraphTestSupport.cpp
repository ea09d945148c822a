/*
 * Runs Graph session tests against a fake server, with the waits, the access token and the
 * companion IMAP session replaced by objects a test can set and inspect. SetUp points the Graph
 * address at the fake server and opens the id store; makeSession then joins these with the sleeper
 * and the token callbacks in a new session. Those callbacks point back into the fixture, so
 * TearDown lets go of the session before the rest. A wait returns at once unless the sleeper is
 * manual, when the test ends it by naming its length.
 */
#include "GraphTestSupport.h"

#include "platform/network/HTTPClient.h"


namespace qb::test {

QCoro::Task<void> Sleeper::sleep(Sleeper *self, std::chrono::milliseconds d, CancellationToken token)
{
    // Recorded before the cancellation check, so a wait that was cancelled beforehand still shows
    // in `waits`.
    self->waits.append(d);
    token.throwIfCancelled();
    if (!self->manual)
        co_return;
    auto wakeup = Wakeup::create();
    wakeup->armCancellation(token);
    self->m_pending.push_back(Pending{d, wakeup});
    const auto reason = co_await wakeup->wait();
    if (reason == Wakeup::Reason::Cancelled)
        throw CancelledError();
}

bool Sleeper::wake(std::chrono::milliseconds d)
{
    for (auto it = m_pending.begin(); it != m_pending.end(); ++it) {
        if (it->duration != d || it->wakeup->isWoken())
            continue;
        // The copy keeps the wakeup alive past the erase. Erasing comes first because a coroutine
        // that resumes inside wake() may sleep again and push onto the same deque.
        auto wakeup = it->wakeup;
        m_pending.erase(it);
        wakeup->wake();
        return true;
    }
    return false;
}

int Sleeper::pending(std::chrono::milliseconds d) const
{
    int n = 0;
    for (const auto &p : m_pending)
        if (p.duration == d && !p.wakeup->isWoken())
            ++n;
    return n;
}

QCoro::Task<QList<RemoteFolder>> FakeGraphDoorbell::folders()
{
    ++folderCalls;
    co_return QList<RemoteFolder>(imapFolders);
}

QCoro::Task<void> FakeGraphDoorbell::appendRaw(QByteArray source, QString path, bool seen, bool flagged, std::optional<Date>)
{
    appended.append(Appended{source, path, seen, flagged});
    co_return;
}

QCoro::Task<FolderWatch> FakeGraphDoorbell::watchInbox()
{
    if (!idleWorks)
        throw Error(QStringLiteral("IDLE is not offered"));
    // Set anew on each call; the watch handed out writes to this object, which must therefore
    // outlive it.
    idle.stop = [this]() -> QCoro::Task<void> {
        idleStopped = true;
        co_return;
    };
    co_return FolderWatch(idle);
}

QCoro::Task<void> FakeGraphDoorbell::close()
{
    ++closes;
    co_return;
}

QCoro::Task<void> FakeGraphDoorbell::reset()
{
    ++resets;
    co_return;
}

void GraphTest::SetUp()
{
    TempPathsTest::SetUp();
    graph = std::make_unique<FakeGraph>();
    m_savedBase = GraphAddress::base();
    GraphAddress::setBase(QUrl(graph->base()));
    ids = std::make_shared<RemoteIDStore>(root() + QStringLiteral("/remote-ids.sqlite"));
    ASSERT_TRUE(ids->isOpen());
}

void GraphTest::TearDown()
{
    session.reset();
    graph.reset();
    ids.reset();
    GraphAddress::setBase(m_savedBase);
    // Comes last: the id store's file lies under root(), which belongs to the base fixture.
    TempPathsTest::TearDown();
}

QCoro::Task<QString> GraphTest::tokenTask(GraphTest *self)
{
    ++self->tokenCalls;
    co_return QString(self->token);
}

std::shared_ptr<GraphSession> GraphTest::makeSession(std::shared_ptr<GraphDoorbell> doorbell)
{
    GraphSession::Setup setup;
    setup.accountID = accountID;
    setup.ids = ids;
    setup.accessToken = [this]() { return tokenTask(this); };
    setup.tokenRefused = [this](const QString &refused) {
        refusedTokens.append(refused);
        // With `nextToken` empty the token stays as it is, and the session is handed the refused
        // one again.
        if (!nextToken.isEmpty())
            token = nextToken;
    };
    setup.transport = std::make_shared<URLSessionHTTPClient>();
    setup.doorbell = std::move(doorbell);
    setup.selectsHeaders = !headersOff;
    setup.sleep = sleeper.function();
    session = GraphSession::create(std::move(setup));
    return session;
}

std::shared_ptr<GraphSession> GraphTest::listedSession(std::shared_ptr<GraphDoorbell> doorbell)
{
    auto s = makeSession(std::move(doorbell));
    runTask(s->folders());
    return s;
}

QString GraphTest::addMessage(const QString &folderID, const QString &subject, const QString &received, bool isRead)
{
    FakeGraph::Message m;
    m.folderID = folderID;
    m.subject = subject;
    m.received = received;
    m.isRead = isRead;
    m.fromName = QStringLiteral("Ann");
    m.fromAddress = QStringLiteral("ann@example.com");
    m.to = QStringList{QStringLiteral("me@example.com")};
    m.preview = QStringLiteral("Preview of ") + subject;
    // Spaces become dots, so the subject "Quarterly report" gives the local part Quarterly.report.
    m.internetMessageID = QStringLiteral("<%1@example.com>").arg(QString(subject).replace(QLatin1Char(' '), QLatin1Char('.')));
    return graph->addMessage(m);
}

quint32 GraphTest::uidOf(const QString &folderID, const QString &messageID)
{
    // Works before a listing too: ListHeadersInBatchesOfFour takes its numbers this way before it
    // has a session.
    return ids->localID(accountID, folderID, messageID);
}

} // namespace qb::test
