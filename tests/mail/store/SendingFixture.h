#pragma once

// A store that sends through the real mail service to the real SMTP test
// server, with a scripted session that records appends and deletions.

#include "StoreFixture.h"

#include "mail/service/ImapMailService.h"
#include "mail/compose/OutgoingDrafts.h"
#include "support/servers/SmtpTestServer.h"

#include <QJsonObject>

namespace qb::test {

class OutboxSession : public FakeSession {
public:
    struct Appended {
        OutgoingMessage message;
        QString folder;
        bool asDraft = false;
    };
    QList<Appended> appended;
    bool tellsUIDs = true;
    quint32 nextUID = 100;
    std::optional<QString> appendFailure;          // thrown as a send failure
    bool appendOffline = false;                    // thrown as network trouble
    QList<QPair<UIDs, QString>> deletedForGood;
    bool deleteOffline = false;                    // deletions and look-ups thrown as network trouble
    QHash<QString, QList<RemoteMessage>> byMessageID;   // Message-ID -> what the server finds
    QStringList lookedUp;                          // "Message-ID @ folder"

    QCoro::Task<std::optional<UID>> append(OutgoingMessage message, QString folder, bool asDraft) override;
    QCoro::Task<void> deletePermanently(UIDs uids, QString folder) override;
    QCoro::Task<QList<RemoteMessage>> foundByMessageID(QString messageID, QString folder) override;
};

class SendingTest : public StoreTest {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;

    // Account "a" sending through the test server as "ann", with inbox,
    // Sent and Drafts; the session is `session`.
    MailStore &sendingStore(bool withCache = true);
    // Another store made the same way (another copy of the app over the same
    // settings), sending through `outbox`.
    void wireSending(MailStore &s, const std::shared_ptr<OutboxSession> &outbox);
    Draft draftTo(const QString &to, const QString &subject = QStringLiteral("Hello"));
    // The messages the SMTP server received so far.
    QList<SmtpTestServer::Message> received() { return s_smtp->messages(); }
    // The same once every message the server acknowledged by now is in.
    QList<SmtpTestServer::Message> receivedBySync()
    {
        EXPECT_TRUE(s_smtp->sync());
        return s_smtp->messages();
    }

    static inline SmtpTestServer *s_smtp = nullptr;
    static inline QString s_error;
    std::shared_ptr<OutboxSession> session = std::make_shared<OutboxSession>();
    QList<Draft> reopened;
    QList<SoundEvent> sounds;
    qsizetype receivedBefore = 0;
};

} // namespace qb::test
