// Drafts kept on this device on their own, over real notices and relists
// and a scripted store side: a kept draft goes up once its account is back and is then forgotten, one
// upload runs at a time, keeping a kept draft again replaces it, and one
// that changed while it went up stays kept, naming the copy it left.

#include "SmallOwners.h"
#include "StoreFixture.h"

#include "mail/compose/OutgoingDrafts.h"
#include "mail/database/MailCache.h"
#include "mail/store/DraftCopies.h"
#include "mail/store/KeptDrafts.h"
#include "mail/store/StoreDirectory.h"
#include "mail/store/StoreHelpers.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sqlite3.h>

namespace qb::test {
namespace {

using namespace std::chrono_literals;

class AppendingSession : public FakeSession {
public:
    QStringList appended;   // subjects, as they went up
    QStringList appendedIDs; // their Message-IDs
    QHash<QString, QStringList> held; // Message-IDs by folder path
    quint32 nextUID = 40;
    std::chrono::milliseconds takes{0};
    QCoro::Task<std::optional<UID>> append(OutgoingMessage message, QString, bool) override
    {
        appended.append(message.subject);
        appendedIDs.append(message.messageID);
        if (takes.count() > 0)
            co_await sleepFor(takes);
        co_return nextUID++;
    }
    QCoro::Task<QList<RemoteMessage>> plainSearch(QString query, QString folder, int) override
    {
        QList<RemoteMessage> found;
        for (const QString &id : held.value(folder))
            if (id.contains(query)) {
                RemoteMessage m;
                m.messageID = id;
                found.append(m);
            }
        co_return found;
    }
};

// The Drafts folder a kept draft goes up to, and the saved copies let go of.
struct DraftsScene : DraftCopies {
    MailAccount account = makeAccount("a", "ann@example.com");
    std::shared_ptr<AppendingSession> session = std::make_shared<AppendingSession>();
    bool signedIn = false;
    QList<Draft> discarded;
    Relisted relisted;     // the Drafts folder listed again, whole
    QStringList notices;   // the toasts put up
    int told = 0;
    HeardTells tells;
    StoreDirectory directory;
    ShownNotices shown{directory, [this](const std::optional<store::Notice> &n) {
                           if (n)
                               notices.append(n->text);
                       }};
    std::unique_ptr<KeptDrafts> drafts;

    void signIn(bool in)
    {
        signedIn = in;
        if (in)
            directory.putSession("a", session);
        else
            directory.takeSession("a");
    }

    explicit DraftsScene(MailCache *cache = nullptr)
    {
        directory.setAccounts({account});
        tells.heard = [this] { ++told; };
        drafts = std::make_unique<KeptDrafts>(tells.storeSignals, directory, shown.owner, cache, relisted.owner);
        drafts->setCopies(this);
    }
    QCoro::Task<MailFolder> draftsFolder(MailAccount, std::shared_ptr<MailSession>) override
    {
        co_return makeFolder("a/Drafts", "a", MailFolder::Role::drafts, QStringLiteral("Drafts"));
    }
    QCoro::Task<void> discardSavedDraft(Draft saved) override
    {
        discarded.append(saved);
        co_return;
    }
    QCoro::Task<Draft> saveDraft(Draft draft) override { co_return draft; }
    static Draft draft(const QString &subject) { return plainDraft(QStringLiteral("a"), subject); }
};

TEST(KeptDraftsTest, AKeptDraftGoesUpOnceItsAccountIsBackAndIsThenForgotten)
{
    DraftsScene scene;
    const Draft kept = scene.drafts->keep(DraftsScene::draft("Plans"));
    ASSERT_EQ(scene.drafts->drafts().size(), 1);
    ASSERT_TRUE(kept.savedAs);
    EXPECT_EQ(scene.notices.size(), 1);

    // Kept again, as the composer holds it: the same entry, changed.
    Draft changed = kept;
    changed.body = QStringLiteral("Hello again");
    scene.drafts->keep(changed);
    ASSERT_EQ(scene.drafts->drafts().size(), 1);
    EXPECT_EQ(scene.drafts->drafts().first().draft.body, QStringLiteral("Hello again"));
    const QUuid id = scene.drafts->drafts().first().id;
    // Reopened (after a restart), the composer holds it as keeping left it.
    const auto reopened = scene.drafts->composerDraft(id);
    ASSERT_TRUE(reopened);
    EXPECT_EQ(reopened->body, QStringLiteral("Hello again"));
    EXPECT_EQ(reopened->savedAs, kept.savedAs);
    EXPECT_FALSE(scene.drafts->composerDraft(QUuid::createUuid()));

    // Without a session nothing goes up.
    runTask(scene.drafts->upload());
    EXPECT_TRUE(scene.session->appended.isEmpty());
    EXPECT_EQ(scene.drafts->drafts().size(), 1);

    // Back: one upload at a time, and the draft is forgotten once it is in Drafts.
    scene.signIn(true);
    scene.relisted.state.markLoaded("a/Drafts");
    scene.session->takes = 20ms;
    auto first = TaskHandle::spawn([&](CancellationToken) { return scene.drafts->upload(); });
    runTask(scene.drafts->upload());
    ASSERT_TRUE(waitUntil([&] { return first.isFinished(); }));
    EXPECT_EQ(scene.session->appended, QStringList{"Plans"});
    EXPECT_TRUE(scene.drafts->drafts().isEmpty());
    EXPECT_EQ(scene.relisted.listing.asked, QStringList{"a/Drafts quietly retrying"});
    EXPECT_FALSE(scene.relisted.state.loadedFolders().contains("a/Drafts"));
    ASSERT_TRUE(scene.drafts->uploaded().contains(id));
    EXPECT_EQ(scene.drafts->uploaded().value(id).folderID, QStringLiteral("a/Drafts"));
    EXPECT_EQ(scene.drafts->uploaded().value(id).uid, 40u);
    runTask(scene.drafts->upload());
    EXPECT_EQ(scene.session->appended.size(), 1);
}

TEST(KeptDraftsTest, ADraftChangedWhileItWentUpStaysKeptNamingTheCopyItLeft)
{
    DraftsScene scene;
    const Draft kept = scene.drafts->keep(DraftsScene::draft("Plans"));
    scene.signIn(true);
    scene.session->takes = 30ms;
    auto uploading = TaskHandle::spawn([&](CancellationToken) { return scene.drafts->upload(); });
    ASSERT_TRUE(waitUntil([&] { return !scene.session->appended.isEmpty(); }));
    Draft changed = kept;
    changed.body = QStringLiteral("Typed meanwhile");
    scene.drafts->keep(changed);
    ASSERT_TRUE(waitUntil([&] { return uploading.isFinished(); }));

    ASSERT_EQ(scene.drafts->drafts().size(), 1);
    const KeptDraft left = scene.drafts->drafts().first();
    EXPECT_EQ(left.draft.body, QStringLiteral("Typed meanwhile"));
    ASSERT_TRUE(left.draft.savedAs);
    EXPECT_EQ(left.draft.savedAs->folderID, QStringLiteral("a/Drafts"));
    EXPECT_EQ(left.draft.savedAs->uid, 40u);
    EXPECT_FALSE(scene.drafts->uploaded().contains(left.id));

    // The next upload replaces that copy.
    scene.session->takes = 0ms;
    runTask(scene.drafts->upload());
    EXPECT_TRUE(scene.drafts->drafts().isEmpty());
    ASSERT_FALSE(scene.discarded.isEmpty());
    EXPECT_EQ(scene.discarded.last().savedAs->uid, 40u);
}

// The kept drafts' rows in a real cache, whose deletes of them can be made
// to fail as a full disk fails them.
struct KeptRows {
    QTemporaryDir dir;
    std::unique_ptr<MailCache> cache = std::make_unique<MailCache>(dir.path() + QStringLiteral("/Mail"), false);

    void failDeletes(bool fail)
    {
        sqlite3 *db = nullptr;
        ASSERT_EQ(sqlite3_open((dir.path() + QStringLiteral("/Mail/") + MailCache::fileName).toUtf8().constData(), &db), SQLITE_OK);
        sqlite3_busy_timeout(db, 60000);   // the store's connection may be writing
        const char *sql = fail ? "CREATE TRIGGER full_disk BEFORE DELETE ON later "
                                 "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END;"
                               : "DROP TRIGGER full_disk;";
        EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }
    qsizetype rows() const { return cache->loadKeptDrafts().size(); }
};

TEST(KeptDraftsTest, AKeptDraftWhoseRowCouldNotBeForgottenIsForgottenLater)
{
    KeptRows rows;
    DraftsScene scene(rows.cache.get());
    const Draft kept = scene.drafts->keep(DraftsScene::draft("Plans"));
    ASSERT_EQ(rows.rows(), 1);
    rows.failDeletes(true);
    // Sent: the send lets go of its kept draft, and the disk is full.
    scene.drafts->forget(scene.drafts->drafts().first().id);
    EXPECT_TRUE(scene.drafts->drafts().isEmpty());
    EXPECT_EQ(rows.rows(), 1);
    runTask(scene.drafts->upload());
    EXPECT_EQ(rows.rows(), 1);
    rows.failDeletes(false);
    runTask(scene.drafts->upload());
    EXPECT_EQ(rows.rows(), 0);
    EXPECT_TRUE(scene.session->appended.isEmpty());
}

// After a restart the row is back; the message it held was sent under the
// kept draft's own Message-ID, which the Sent folder now holds.
TEST(KeptDraftsTest, AKeptDraftWhoseMessageWasSentNeverGoesUpToDrafts)
{
    KeptRows rows;
    QUuid sentID, unsentID;
    {
        DraftsScene before(rows.cache.get());
        const Draft sent = before.drafts->keep(DraftsScene::draft("Sent already"));
        before.drafts->keep(DraftsScene::draft("Still a draft"));
        sentID = keptReference(sent.savedAs).value();
        for (const KeptDraft &k : before.drafts->drafts())
            if (k.id != sentID)
                unsentID = k.id;
        // The send goes under the kept draft's own Message-ID.
        EXPECT_EQ(KeptDrafts::messageIDOf(sent, before.account), outgoing::messageIDFor(before.account, sentID));
        EXPECT_NE(KeptDrafts::messageIDOf(DraftsScene::draft("New"), before.account),
                  KeptDrafts::messageIDOf(DraftsScene::draft("New"), before.account));
    }
    DraftsScene scene(rows.cache.get());
    scene.directory.setFolders({makeFolder("a/Sent", "a", MailFolder::Role::sent, QStringLiteral("Sent"))});
    scene.session->held.insert(QStringLiteral("Sent"), {outgoing::messageIDFor(scene.account, sentID)});
    scene.drafts->setDrafts(rows.cache->loadKeptDrafts());
    ASSERT_EQ(scene.drafts->drafts().size(), 2);
    scene.signIn(true);
    runTask(scene.drafts->upload());
    EXPECT_EQ(scene.session->appended, QStringList{"Still a draft"});
    EXPECT_EQ(scene.session->appendedIDs, QStringList{outgoing::messageIDFor(scene.account, unsentID)});
    EXPECT_TRUE(scene.drafts->drafts().isEmpty());
    EXPECT_EQ(rows.rows(), 0);
}

// The app ended under a composer typing on from a kept draft that had gone
// up meanwhile: the typed draft is kept again under that draft's id (its
// upload then replaces that copy), unless the composer sent or let go of it.
TEST(KeptDraftsTest, ATypedDraftComesBackUnderTheIdOfTheKeptDraftItNamesUnlessThatWasLetGo)
{
    KeptRows rows;
    DraftsScene scene(rows.cache.get());
    const QUuid wentUp = QUuid::createUuid();
    const QUuid letGo = QUuid::createUuid();
    const auto typedFrom = [](const QUuid &kept, const QString &subject) {
        Draft d = DraftsScene::draft(subject);
        d.savedAs = SavedDraft{QStringLiteral("kept:") + kept.toString(QUuid::WithoutBraces), std::nullopt};
        return KeptDraft(QUuid::createUuid(), d, Date::now());
    };
    const QList<KeptDraft> typed = {typedFrom(wentUp, "Typed on"), typedFrom(letGo, "Sent meanwhile")};
    for (const KeptDraft &t : typed)
        ASSERT_TRUE(rows.cache->saveLaterBlocking(t, MailCache::LaterKind::typed, t.rowID()));
    scene.drafts->setLeft({LeftDraft{"a", outgoing::messageIDFor(scene.account, letGo), letGo}});
    scene.drafts->takeTyped(typed);

    ASSERT_EQ(scene.drafts->drafts().size(), 1);
    const KeptDraft back = scene.drafts->drafts().first();
    EXPECT_EQ(back.id, wentUp);
    EXPECT_EQ(back.draft.subject, QStringLiteral("Typed on"));
    EXPECT_FALSE(back.draft.savedAs);
    EXPECT_EQ(scene.drafts->interrupted(), QList<QUuid>{wentUp});
    EXPECT_TRUE(rows.cache->loadLater<KeptDraft>(MailCache::LaterKind::typed).isEmpty());
    EXPECT_EQ(rows.rows(), 1);

    // It goes up under its own Message-ID, as the copy it replaces did.
    scene.signIn(true);
    runTask(scene.drafts->upload());
    EXPECT_EQ(scene.session->appendedIDs, QStringList{outgoing::messageIDFor(scene.account, wentUp)});
}

} // namespace
} // namespace qb::test
