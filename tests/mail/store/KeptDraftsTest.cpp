// Drafts kept on this device on their own, over real notices and relists
// and a scripted store side: a kept draft goes up once its account is back and is then forgotten, one
// upload runs at a time, keeping a kept draft again replaces it, and one
// that changed while it went up stays kept, naming the copy it left.

#include "SmallOwners.h"
#include "StoreFixture.h"

#include "mail/store/DraftCopies.h"
#include "mail/store/KeptDrafts.h"
#include "mail/store/StoreDirectory.h"

#include <gtest/gtest.h>

namespace qb::test {
namespace {

using namespace std::chrono_literals;

class AppendingSession : public FakeSession {
public:
    QStringList appended;   // subjects, as they went up
    quint32 nextUID = 40;
    std::chrono::milliseconds takes{0};
    QCoro::Task<std::optional<UID>> append(OutgoingMessage message, QString, bool) override
    {
        appended.append(message.subject);
        if (takes.count() > 0)
            co_await sleepFor(takes);
        co_return nextUID++;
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

    DraftsScene()
    {
        directory.setAccounts({account});
        tells.heard = [this] { ++told; };
        drafts = std::make_unique<KeptDrafts>(tells.storeSignals, directory, shown.owner, nullptr, relisted.owner);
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

} // namespace
} // namespace qb::test
