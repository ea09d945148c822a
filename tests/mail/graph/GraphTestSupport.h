#pragma once

// The fixture of the Graph session tests: a fake Graph with a mailbox, the
// session pointed at it, a remote-id store in a temporary folder, a token
// source the test controls and waits that are counted instead of slept.

#include "FakeGraph.h"

#include "mail/service/ServiceTestSupport.h"

#include "mail/database/RemoteIDStore.h"
#include "mail/graph/GraphSession.h"
#include "platform/base/Wakeup.h"
#include "support/TestSupport.h"

#include <QLoggingCategory>
#include <deque>
#include <memory>

namespace qb::test {

// Waits that are recorded; with `manual` they last until woken.
class Sleeper {
public:
    bool manual = false;
    QList<std::chrono::milliseconds> waits;

    GraphSession::Sleep function()
    {
        return [this](std::chrono::milliseconds d, CancellationToken token) { return sleep(this, d, token); };
    }
    // Ends the oldest pending wait of that length; false when there is none.
    bool wake(std::chrono::milliseconds d);
    int pending(std::chrono::milliseconds d) const;

private:
    struct Pending {
        std::chrono::milliseconds duration;
        std::shared_ptr<Wakeup> wakeup;
    };
    static QCoro::Task<void> sleep(Sleeper *self, std::chrono::milliseconds d, CancellationToken token);
    std::deque<Pending> m_pending;
};

// The companion IMAP session as the Graph session sees it.
class FakeGraphDoorbell : public GraphDoorbell {
public:
    QList<RemoteFolder> imapFolders;
    int folderCalls = 0;
    bool idleWorks = true;
    FolderWatch idle;
    bool idleStopped = false;
    int closes = 0;
    int resets = 0;
    struct Appended {
        QByteArray source;
        QString path;
        bool seen;
        bool flagged;
    };
    QList<Appended> appended;

    QCoro::Task<QList<RemoteFolder>> folders() override;
    QCoro::Task<void> appendRaw(QByteArray source, QString path, bool seen, bool flagged, std::optional<Date>) override;
    QCoro::Task<FolderWatch> watchInbox() override;
    QCoro::Task<void> close() override;
    QCoro::Task<void> reset() override;
};

// A task left running while the test goes on; its result is taken later.
template<typename T>
class Started {
public:
    explicit Started(QCoro::Task<T> &&task) : m_state(std::make_shared<State>())
    {
        [](QCoro::Task<T> t, std::shared_ptr<State> s) -> QCoro::Task<void> {
            try {
                s->value.emplace(co_await std::move(t));
            } catch (...) {
                s->error = std::current_exception();
            }
            s->done = true;
        }(std::move(task), m_state);
    }
    bool done() const { return m_state->done; }
    T take()
    {
        if (!waitUntil([this] { return m_state->done; }, 20s))
            throw std::runtime_error("the started task did not finish");
        if (m_state->error)
            std::rethrow_exception(m_state->error);
        return std::move(*m_state->value);
    }

private:
    struct State {
        bool done = false;
        std::exception_ptr error;
        std::optional<T> value;
    };
    std::shared_ptr<State> m_state;
};

class GraphTest : public TempPathsTest {
protected:
    void SetUp() override;
    void TearDown() override;

    std::shared_ptr<GraphSession> makeSession(std::shared_ptr<GraphDoorbell> doorbell = nullptr);
    // A session whose folders are listed.
    std::shared_ptr<GraphSession> listedSession(std::shared_ptr<GraphDoorbell> doorbell = nullptr);

    // A message in a folder of the fake server, received at that time.
    QString addMessage(const QString &folderID, const QString &subject, const QString &received,
                       bool isRead = false);
    quint32 uidOf(const QString &folderID, const QString &messageID);

    std::unique_ptr<FakeGraph> graph;
    std::shared_ptr<RemoteIDStore> ids;
    std::shared_ptr<GraphSession> session;
    Sleeper sleeper;
    QString accountID = QStringLiteral("account-1");
    // The token source: the current token; a refusal hands out `nextToken`.
    QString token = QStringLiteral("token-1");
    QString nextToken;
    int tokenCalls = 0;
    QStringList refusedTokens;
    bool headersOff = false;

private:
    static QCoro::Task<QString> tokenTask(GraphTest *self);
    QUrl m_savedBase;
};

} // namespace qb::test
