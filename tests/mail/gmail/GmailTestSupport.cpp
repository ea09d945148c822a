/*
 * Wires a Gmail session to a local fake server and to waits a test can steer. SetUp points the
 * Gmail addresses at the fake, and makeSession joins the fixture's ID store, token coroutine,
 * counting transport and clock into one session. Requests pass through the counter on their way
 * out, while waits are recorded and either return at once or park until pass() is called. The
 * session's callbacks hold plain pointers to the fixture and its clock, so they must not run after
 * the fixture is gone.
 */
#include "GmailTestSupport.h"

#include <QJsonArray>

namespace qb::test {

GmailSleep FakeClock::sleeper()
{
    return [this](std::chrono::milliseconds duration, CancellationToken token) { return sleep(duration, std::move(token)); };
}

QCoro::Task<void> FakeClock::sleep(std::chrono::milliseconds duration, CancellationToken token)
{
    // Recorded before the cancellation check, so a wait that starts out cancelled still shows up
    // in waits.
    waits.append(duration);
    token.throwIfCancelled();
    if (!held)
        co_return;
    auto wakeup = Wakeup::create();
    wakeup->armCancellation(token);
    // The list and this coroutine both own the wakeup, so pass() may erase the entry before the
    // wait has resumed.
    m_parked.push_back(Parked{duration, wakeup});
    if (co_await wakeup->wait() == Wakeup::Reason::Cancelled)
        throw CancelledError();
}

int FakeClock::parked(std::chrono::milliseconds duration)
{
    // A cancelled wait is woken once the event loop resumes it.
    std::erase_if(m_parked, [](const Parked &p) { return p.wakeup->isWoken(); });
    return int(std::count_if(m_parked.begin(), m_parked.end(), [&](const Parked &p) { return p.duration == duration; }));
}

int FakeClock::pass(std::chrono::milliseconds duration)
{
    int woken = 0;
    for (auto it = m_parked.begin(); it != m_parked.end();) {
        if (it->duration != duration) {
            ++it;
            continue;
        }
        // The entry is erased whatever wake() answers, but it counts only when the answer is true.
        if (it->wakeup->wake())
            ++woken;
        it = m_parked.erase(it);
    }
    return woken;
}

FolderWatch ringingWatch(AsyncChannel<FolderWatch::Signal> bell, int &stops)
{
    FolderWatch w;
    w.changes = bell;
    // The coroutine reads its captures from the lambda itself, so the watch must stay alive until
    // the task from stop has finished.
    w.stop = [&stops, bell]() -> QCoro::Task<void> {
        ++stops;
        bell.finish();
        co_return;
    };
    return w;
}

QCoro::Task<FolderWatch> FakeGmailDoorbell::watch(QString folder)
{
    watched.append(folder);
    if (refuses)
        throw Error(QStringLiteral("IDLE is not offered"), QStringLiteral("IDLE is not offered"));
    co_return ringingWatch(bell, stops);
}

QCoro::Task<void> FakeGmailDoorbell::close()
{
    ++closes;
    co_return;
}

QCoro::Task<void> FakeGmailDoorbell::reset()
{
    ++resets;
    co_return;
}

QCoro::Task<HTTPResponse> CountingTransport::send(HTTPRequest request)
{
    ++underWay;
    // Two requests started before either is answered take underWay to 2, and most keeps that 2
    // after both have ended.
    most = std::max(most, underWay);
    try {
        HTTPResponse answer = co_await inner->send(std::move(request));
        --underWay;
        co_return answer;
    } catch (...) {
        // A failed request has to be counted down too, or later peaks would come out too high.
        --underWay;
        throw;
    }
}

void GmailTest::SetUp()
{
    TempPathsTest::SetUp();
    gmail.addSystemLabels();
    // Saved before the fake's addresses go in, so that TearDown can put the earlier ones back.
    m_saved = GmailAddresses::current();
    GmailAddresses addresses;
    addresses.api = gmail.apiBase();
    addresses.authorization = gmail.base() + QStringLiteral("/o/oauth2/v2/auth");
    GmailAddresses::setCurrent(addresses);
    ids = std::make_shared<RemoteIDStore>(root() + QStringLiteral("/remote-ids.sqlite"));
    transport = std::make_shared<CountingTransport>();
}

void GmailTest::TearDown()
{
    GmailAddresses::setCurrent(m_saved);
    TempPathsTest::TearDown();
}

QCoro::Task<QString> GmailTest::token()
{
    ++tokenAsks;
    co_return QString(currentToken);
}

std::shared_ptr<GmailSession> GmailTest::makeSession(std::shared_ptr<GmailDoorbell> doorbell)
{
    GmailSessionParts parts;
    parts.accountID = QStringLiteral("acct");
    parts.ids = ids;
    parts.accessToken = [this] { return token(); };
    parts.transport = transport;
    GmailSessionOptions options;
    options.sleep = clock.sleeper();
    options.tokenRefused = [this](const QString &t) { refusedTokens.append(t); };
    options.doorbell = std::move(doorbell);
    return GmailSession::make(std::move(parts), std::move(options));
}

std::shared_ptr<GmailSession> GmailTest::listed(std::shared_ptr<GmailDoorbell> doorbell)
{
    auto session = makeSession(std::move(doorbell));
    runTask(session->folders());
    return session;
}

quint32 GmailTest::uidOf(const QString &id, const QString &key)
{
    // A message the store gives no number for comes out as 0.
    return ids->localIDs(QStringLiteral("acct"), key, {id}).value(id);
}

QStringList strings(const QJsonValue &array)
{
    QStringList out;
    for (const QJsonValue &v : array.toArray())
        out.append(v.toString());
    return out;
}

} // namespace qb::test
