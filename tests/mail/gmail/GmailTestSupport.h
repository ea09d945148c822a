#pragma once

// What the Gmail tests share: the fake Gmail with a fresh session over it, a
// clock for the session's waits, a stand-in doorbell and a transport that
// counts the requests under way.

#include "FakeGmail.h"
#include "mail/database/RemoteIDStore.h"
#include "mail/gmail/GmailAddresses.h"
#include "mail/gmail/GmailSession.h"
#include "mail/service/ServiceTestSupport.h"
#include "platform/base/Wakeup.h"
#include "support/TestSupport.h"

#include <QJsonValue>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace qb::test {

// Busy waits pass at once and are recorded; while `held`, every wait parks
// until the test lets that much time pass.
class FakeClock {
public:
    bool held = false;
    QList<std::chrono::milliseconds> waits;

    GmailSleep sleeper();
    // Ends the parked waits of `duration`; returns how many there were.
    int pass(std::chrono::milliseconds duration);
    int parked(std::chrono::milliseconds duration);

private:
    QCoro::Task<void> sleep(std::chrono::milliseconds duration, CancellationToken token);
    struct Parked {
        std::chrono::milliseconds duration;
        std::shared_ptr<Wakeup> wakeup;
    };
    std::vector<Parked> m_parked;
};

// A watch that rings when `bell` does; stopping it counts into `stops` and
// ends the bell.
FolderWatch ringingWatch(AsyncChannel<FolderWatch::Signal> bell, int &stops);

// IMAP IDLE as the Gmail session sees it.
class FakeGmailDoorbell : public GmailDoorbell {
public:
    bool refuses = false;
    QStringList watched;
    int stops = 0;
    int closes = 0;
    int resets = 0;
    AsyncChannel<FolderWatch::Signal> bell;

    QCoro::Task<FolderWatch> watch(QString folder) override;
    QCoro::Task<void> close() override;
    QCoro::Task<void> reset() override;
};

// Passes requests on and keeps the most that were under way at once.
class CountingTransport : public HTTPClient {
public:
    std::shared_ptr<HTTPClient> inner = std::make_shared<URLSessionHTTPClient>();
    int underWay = 0;
    int most = 0;
    QCoro::Task<HTTPResponse> send(HTTPRequest request) override;
};

class GmailTest : public TempPathsTest {
protected:
    void SetUp() override;
    void TearDown() override;

    std::shared_ptr<GmailSession> makeSession(std::shared_ptr<GmailDoorbell> doorbell = nullptr);
    // A session that has listed its folders.
    std::shared_ptr<GmailSession> listed(std::shared_ptr<GmailDoorbell> doorbell = nullptr);
    // The local number of a Gmail message under a label key.
    quint32 uidOf(const QString &id, const QString &key = QStringLiteral("INBOX"));

    QCoro::Task<QString> token();

    FakeGmail gmail;
    FakeClock clock;
    std::shared_ptr<RemoteIDStore> ids;
    std::shared_ptr<CountingTransport> transport;
    QString currentToken = QStringLiteral("T1");
    int tokenAsks = 0;
    QStringList refusedTokens;

private:
    GmailAddresses m_saved;
};

// The strings of a JSON array (a request's label IDs).
QStringList strings(const QJsonValue &array);

} // namespace qb::test
