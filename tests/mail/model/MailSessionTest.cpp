/*
 * Tests the behaviour a mail back-end inherits from MailSession when it overrides nothing
 * optional. DefaultsSession answers searches, attachments and resets from its own fields and
 * records what it was asked, and test::runTask runs each coroutine to its end. The tests compare
 * what a default returns with what it passed down, which shows its filtering, its early exits and
 * how failures travel.
 */
#include "mail/model/MailServiceError.h"
#include "mail/model/MailSession.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace qb;

namespace {

// Sets just the two values that the message ID tests look at; passing nullopt stands for a message
// without an ID.
RemoteMessage hit(quint32 uid, std::optional<QString> messageID)
{
    RemoteMessage m;
    m.uid = uid;
    m.messageID = std::move(messageID);
    return m;
}

// A back-end that takes every default and answers searches from a list.
class DefaultsSession : public MailSession {
public:
    QList<RemoteMessage> searchResults;
    // When set, plainSearch throws it, which lets a test see whether a default passes the failure
    // on.
    std::optional<MailServiceError> searchFailure;
    int searches = 0;
    QString lastQuery;
    int lastLimit = 0;
    int resets = 0;
    QByteArray attachmentBytes = QByteArrayLiteral("bytes");

    QCoro::Task<QList<RemoteMessage>> plainSearch(QString query, QString, int limit) override
    {
        // The call is recorded before the possible throw, so count, query and limit are right for
        // failing searches too.
        ++searches;
        lastQuery = query;
        lastLimit = limit;
        if (searchFailure)
            throw *searchFailure;
        // A copy: QCoro 0.8 moves from an lvalue given to co_return.
        co_return QList<RemoteMessage>(searchResults);
    }
    // Copied for the same reason as the search results, so that a second call still finds the
    // bytes. This override also hides the base overloads of the same name; the using line below
    // brings back the one that takes a download.
    QCoro::Task<QByteArray> attachment(MailAttachment, UID, QString) override { co_return QByteArray(attachmentBytes); }
    using MailSession::attachment;
    QCoro::Task<void> reset() override
    {
        ++resets;
        co_return;
    }

    // The rest is not under test.
    QCoro::Task<QList<RemoteFolder>> folders() override { co_return {}; }
    QCoro::Task<FolderPage> recentMessages(QString, int) override { co_return {}; }
    QCoro::Task<std::optional<FolderChanges>> changes(QString, UID, UIDs, quint32, std::optional<quint64>, int) override
    {
        co_return std::nullopt;
    }
    QCoro::Task<QList<RemoteMessage>> olderMessages(QString, UID, int) override { co_return {}; }
    QCoro::Task<QList<RemoteMessage>> flaggedMessages(QString, int) override { co_return {}; }
    QCoro::Task<void> markAllSeen(QString) override { co_return; }
    QCoro::Task<void> deleteAll(QString) override { co_return; }
    QCoro::Task<std::map<UID, RemotePreview>> previews(UIDs, QString) override { co_return {}; }
    QCoro::Task<RemoteBody> body(UID, QString) override { co_return {}; }
    QCoro::Task<std::map<UID, RemoteBody>> bodies(UIDs, QString) override { co_return {}; }
    QCoro::Task<std::map<UID, RemoteBody>> prefetchBodies(UIDs, QString, qint64) override { co_return {}; }
    QCoro::Task<std::map<UID, ListHeaders>> listHeaders(UIDs, QString) override { co_return {}; }
    QCoro::Task<void> move(UIDs, QString, QString) override { co_return; }
    QCoro::Task<void> setSeen(bool, UIDs, QString) override { co_return; }
    QCoro::Task<void> setFlagged(bool, UIDs, QString) override { co_return; }
    QCoro::Task<void> setKeywords(std::set<QString>, bool, UIDs, QString) override { co_return; }
    QCoro::Task<void> deletePermanently(UIDs, QString) override { co_return; }
    QCoro::Task<std::map<QString, FolderCounts>> counts(QStringList) override { co_return {}; }
    QCoro::Task<void> createFolder(QString) override { co_return; }
    QCoro::Task<void> renameFolder(QString, QString) override { co_return; }
    QCoro::Task<void> deleteFolder(QString) override { co_return; }
    QCoro::Task<std::optional<UID>> append(OutgoingMessage, QString, bool) override { co_return std::nullopt; }
    QCoro::Task<QByteArray> rawMessage(UID, QString) override { co_return {}; }
    bool canAppendRaw() const override { return false; }
    bool isIMAP() const override { return false; }
    bool searchesPerFolder() const override { return false; }
    std::shared_ptr<MailUsage> usage() const override { return nullptr; }
    QCoro::Task<std::optional<UID>> appendRaw(QByteArray, QString, bool, bool, std::optional<Date>) override
    {
        co_return std::nullopt;
    }
    QCoro::Task<FolderWatch> watch(QString) override { co_return FolderWatch{}; }
    QCoro::Task<void> close() override { co_return; }
};

// The wanted ID is stripped of white space and angle brackets, and so are the IDs of the hits. Of
// the four, 1 and 4 remain: 2 differs in letter case and 3 has no ID. The filter is needed because
// a back-end's search may return more than exact matches.
TEST(MailSessionDefaults, FoundByMessageIDTrimsAndMatchesExactly)
{
    DefaultsSession s;
    s.searchResults = {hit(1, QStringLiteral("<abc@x.org>")), hit(2, QStringLiteral("ABC@x.org")), hit(3, std::nullopt),
                       hit(4, QStringLiteral(" abc@x.org\r\n"))};
    for (const char *wanted : {"<abc@x.org>", "abc@x.org", " \t<abc@x.org>\r\n"}) {
        const auto found = test::runTask(s.foundByMessageID(QString::fromUtf8(wanted), QStringLiteral("INBOX")));
        ASSERT_EQ(found.size(), 2) << wanted;
        EXPECT_EQ(found[0].uid, 1u);
        EXPECT_EQ(found[1].uid, 4u);
        // The back-end is asked for the bare ID, whichever way it was written, with a limit of 10.
        EXPECT_EQ(s.lastQuery, QStringLiteral("abc@x.org"));
        EXPECT_EQ(s.lastLimit, 10);
    }
    // "<>" and blanks strip down to nothing. The default then returns an empty list without
    // searching, which the unchanged counter proves, so an empty query does not reach the
    // back-end.
    const int before = s.searches;
    EXPECT_TRUE(test::runTask(s.foundByMessageID(QStringLiteral("<>"), QStringLiteral("INBOX"))).isEmpty());
    EXPECT_TRUE(test::runTask(s.foundByMessageID(QStringLiteral("   "), QStringLiteral("INBOX"))).isEmpty());
    EXPECT_EQ(s.searches, before);
}

TEST(MailSessionDefaults, SearchHandsOverOnceEvenWhenEmpty)
{
    DefaultsSession s;
    int calls = 0;
    // Starts at -1 to tell "never called" from "called with an empty list".
    qsizetype size = -1;
    // The callback is a coroutine that captures by reference, so the lambda and the two counters
    // must outlive each run. They do, because runTask finishes before the test goes on.
    const auto found = [&](QList<RemoteMessage> hits) -> QCoro::Task<void> {
        ++calls;
        size = hits.size();
        co_return;
    };
    // A deadline long past is not looked at.
    test::runTask(s.search(QStringLiteral("q"), QStringLiteral("INBOX"), 7, MonotonicClock::time_point{}, found));
    // One call with an empty list tells the caller that the search is over; without it, no hits
    // would look like no answer.
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(s.lastLimit, 7);

    s.searchFailure = MailServiceError::timedOut();
    calls = 0;
    // A failed search throws to the caller and must not call the callback as well, or a failure
    // could pass for an empty result.
    EXPECT_THROW(test::runTask(s.search(QStringLiteral("q"), QStringLiteral("INBOX"), 7, MonotonicClock::time_point{}, found)),
                 MailServiceError);
    EXPECT_EQ(calls, 0);
}

TEST(MailSessionDefaults, OtherDefaults)
{
    DefaultsSession s;
    EXPECT_TRUE(test::runTask(s.foundByKeyword(QStringLiteral("$Quillbox_61"), QStringLiteral("INBOX"), 100)).isEmpty());
    // nullopt is not the same as an empty list: it says that there is no answer, not that nothing
    // is unread.
    EXPECT_FALSE(test::runTask(s.unreadMessages(QStringLiteral("INBOX"), {1, 2}, 500)).has_value());
    EXPECT_TRUE(test::runTask(s.messages({1}, QStringLiteral("INBOX"))).isEmpty());
    EXPECT_TRUE(test::runTask(s.gmailLabels({1}, QStringLiteral("INBOX"))).empty());
    EXPECT_FALSE(test::runTask(s.isThrottled()));
    // Written out instead of EXPECT_THROW because the error's value is compared too. ADD_FAILURE
    // catches the case where nothing is thrown.
    try {
        test::runTask(s.setGmailLabel(QStringLiteral("L"), true, {1}, {QStringLiteral("<m@x>")}, QStringLiteral("INBOX")));
        ADD_FAILURE() << "setGmailLabel should fail";
    } catch (const MailServiceError &e) {
        EXPECT_EQ(e, MailServiceError::invalidFolderName());
    }

    auto download = std::make_shared<AttachmentDownload>(5);
    int observed = 0;
    download->observeReceived([&](qint64) { ++observed; });
    const auto bytes = test::runTask(s.attachment(MailAttachment{QStringLiteral("2"), QStringLiteral("a"), QStringLiteral("t")}, 1,
                                                  QStringLiteral("INBOX"), download));
    EXPECT_EQ(bytes, QByteArrayLiteral("bytes"));
    // The default returns the bytes of the plain attachment call and does not touch the download
    // object. Progress therefore stays at 0 and the observer stays silent, so callers must take
    // completion from the task itself.
    EXPECT_EQ(download->received(), 0);
    EXPECT_EQ(observed, 0);

    test::runTask(s.resume());
    // By default, resuming is a single reset.
    EXPECT_EQ(s.resets, 1);
}

} // namespace
