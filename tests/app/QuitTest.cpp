// Quitting: open drafts are kept, waiting sends go out, each message once.
#include "AppTestSupport.h"
#include "app/AppCalendar.h"
#include "mail/store/DirectoryChanges.h"

#include "mail/store/AccountSessions.h"
#include "mail/store/KeptDrafts.h"
#include "mail/store/StoreHelpers.h"
#include "platform/base/Clocks.h"

#include "calendar/CalendarBook.h"
#include "ui/calendar/CalendarEditor.h"

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <csignal>

using namespace qb;
using namespace qb::test;
using namespace std::chrono_literals;

namespace {

class QuitTest : public ShellTest {
protected:
    QVariant stored() const { return defaults->object(QStringLiteral("draftsToReopen")); }
    AppDelegate &quickDelegate()
    {
        auto &d = makeDelegate();
        // Short limits: a fake that never finishes always runs out of them.
        d.setQuitLimits({50ms, 50ms});
        return d;
    }
};

} // namespace

TEST_F(QuitTest, NothingOpenAndNothingWaitingEndsAtOnceAndLeavesTheListAlone)
{
    defaults->set(QStringLiteral("draftsToReopen"), QVariantList{QVariantMap{{"folder", "f"}, {"uid", 3}}});
    auto &d = quickDelegate();
    d.appState().showMainWindow();
    EXPECT_EQ(d.shouldTerminate(), AppDelegate::TerminateReply::now);
    d.requestQuit();
    EXPECT_EQ(exits, 1);
    EXPECT_TRUE(mail.calls.contains(QStringLiteral("saveToCache")));
    EXPECT_TRUE(d.appState().surfaces().isEmpty());
    EXPECT_EQ(stored().toList().size(), 1);
}

TEST_F(QuitTest, OpenDraftsAreKeptOnTheDeviceBeforeAnyServerIsAsked)
{
    QStringList log;
    auto &d = quickDelegate();
    auto &s = d.appState();
    Gate slowServer; // never opens: the server does not answer
    FakeComposer window(draftNamed(QStringLiteral("window")), &log);
    window.type(QStringLiteral("typed text"));
    window.serverGate = &slowServer;
    FakeComposer inlineOne(draftNamed(QStringLiteral("inline")), &log);
    inlineOne.setStartsUnsaved(true);
    inlineOne.serverGate = &slowServer;
    FakeComposer unchanged(draftNamed(QStringLiteral("unchanged")), &log);
    s.addComposeWindow(&window);
    s.addComposeWindow(&unchanged);
    s.setComposing(&inlineOne);

    d.requestQuit();
    ASSERT_TRUE(waitUntil([&] { return exits == 1; }));
    // Both unsaved drafts reached the device first, then the server saves began.
    ASSERT_GE(log.size(), 3);
    EXPECT_EQ(log.mid(0, 3), (QStringList{"keep window", "keep inline", "save window"}));
    ASSERT_TRUE(window.keptOnDevice);
    EXPECT_TRUE(window.keptOnDevice->body.contains(QStringLiteral("typed text")));
    EXPECT_FALSE(unchanged.keptOnDevice);
    // No save finished in time: nothing has a numbered server copy.
    EXPECT_EQ(stored(), QVariant(QVariantList()));
}

TEST_F(QuitTest, SavedDraftsWithANumberAreListedWindowsFirst)
{
    auto &d = quickDelegate();
    auto &s = d.appState();
    FakeComposer first(draftNamed(QStringLiteral("first")));
    first.setStartsUnsaved(true);
    first.numberFromServer = 7;
    FakeComposer noNumber(draftNamed(QStringLiteral("no number")));
    noNumber.setStartsUnsaved(true);
    FakeComposer counting(draftNamed(QStringLiteral("counting")));
    counting.sending = true;
    counting.numberFromServer = 9;
    FakeComposer inlineOne(draftNamed(QStringLiteral("inline")));
    inlineOne.setStartsUnsaved(true);
    inlineOne.numberFromServer = 11;
    s.addComposeWindow(&first);
    s.addComposeWindow(&noNumber);
    s.addComposeWindow(&counting);
    s.setComposing(&inlineOne);

    d.requestQuit();
    ASSERT_TRUE(waitUntil([&] { return exits == 1; }));
    const QVariantList expected{QVariantMap{{"folder", "drafts"}, {"uid", qint64(7)}},
                                QVariantMap{{"folder", "drafts"}, {"uid", qint64(11)}}};
    EXPECT_EQ(stored(), QVariant(expected));
    // The composer counting down its send is left to the flush.
    EXPECT_FALSE(counting.keptOnDevice);
    EXPECT_FALSE(counting.lastSaved().savedAs);
}

TEST_F(QuitTest, ADraftOnlyKeptOnTheDeviceIsListedByItsKeptCopy)
{
    auto &d = quickDelegate();
    auto &s = d.appState();
    Gate slowServer; // never opens
    const QUuid keptID = QUuid::createUuid();
    FakeComposer onDevice(draftNamed(QStringLiteral("on device")));
    onDevice.type(QStringLiteral("typed"));
    onDevice.keptAs = keptID;
    onDevice.serverGate = &slowServer;
    FakeComposer saved(draftNamed(QStringLiteral("saved")));
    saved.setStartsUnsaved(true);
    saved.numberFromServer = 5;
    // Saved one after another: the one whose server never answers goes last.
    s.addComposeWindow(&saved);
    s.addComposeWindow(&onDevice);
    d.requestQuit();
    ASSERT_TRUE(waitUntil([&] { return exits == 1; }));
    const QVariantList expected{QVariantMap{{"folder", "drafts"}, {"uid", qint64(5)}},
                                QVariantMap{{"kept", keptID.toString(QUuid::WithoutBraces)}}};
    EXPECT_EQ(stored(), QVariant(expected));
}

TEST_F(QuitTest, AFlushThatRunsOutOfTimeNeverSendsWhatBecameAScheduledSend)
{
    auto &d = quickDelegate();
    Gate quick, slow;
    quick.open();
    const QUuid a = QUuid::createUuid(), b = QUuid::createUuid(), c = QUuid::createUuid();
    mail.pending = {{a, &quick}, {b, &slow}, {c, &quick}};
    EXPECT_EQ(d.shouldTerminate(), AppDelegate::TerminateReply::later);
    ASSERT_TRUE(waitUntil([&] { return exits == 1; }));
    EXPECT_EQ(mail.sentOut, QList<QUuid>{a});
    // b was with its account when time ran out; only c had not been handed over.
    EXPECT_EQ(mail.scheduled, QList<QUuid>{c});
    // The flush goes on after the quit reply: b goes out, c stays scheduled only.
    slow.open();
    ASSERT_TRUE(waitUntil([&] { return mail.sentOut.size() == 2; }));
    // The flush went through every send it took.
    ASSERT_TRUE(waitUntil([&] { return mail.flushesEnded == 1; }));
    EXPECT_EQ(mail.sentOut, (QList<QUuid>{a, b}));
    EXPECT_EQ(mail.handover.owner(c), SendHandover::Owner::scheduled);
}

TEST_F(QuitTest, AFlushThatFinishesKeepsNothingAside)
{
    auto &d = quickDelegate();
    const QUuid a = QUuid::createUuid();
    mail.pending = {{a, nullptr}};
    d.requestQuit();
    ASSERT_TRUE(waitUntil([&] { return exits == 1; }));
    EXPECT_EQ(mail.sentOut, QList<QUuid>{a});
    EXPECT_FALSE(mail.calls.contains(QStringLiteral("keepUnflushedSends")));
}

// An event being edited: Ctrl+Q in its sheet asks, Cancel first; the end of
// the session can't ask and keeps it.
TEST_F(QuitTest, AnEventBeingEditedIsAskedAboutOrKept)
{
    qputenv("QUILLBOX_CALENDAR_STORE", "local");
    struct Case {
        const char *name;
        std::optional<QMessageBox::StandardButton> answer; // none: SIGTERM
        bool quits;
        bool saved;
    };
    const Case cases[] = {
        {"Cancel", QMessageBox::Cancel, false, false},
        {"Don't Save", QMessageBox::Discard, true, false},
        {"Save", QMessageBox::Save, true, true},
        {"SIGTERM", std::nullopt, true, true},
    };
    auto visible = []<class T>(T *) -> T * {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *found = qobject_cast<T *>(w); found && found->isVisible())
                return found;
        return nullptr;
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        exits = 0;
        auto &d = quickDelegate();
        d.launch();
        auto &s = d.appState();
        MailMessageFields f(QStringLiteral("a/INBOX|7"), QStringLiteral("a1"));
        f.folderID = QStringLiteral("a/INBOX");
        f.subject = QStringLiteral("Lunch on Friday");
        putMessages({MailMessage(std::move(f))});
        s.calendar().addFromMessage(QStringLiteral("a/INBOX|7"));
        ASSERT_FALSE(s.surfaces().isEmpty());
        s.calendar().presentEventSheet(s.surfaces().first()->window(), [](const SheetResult &) {});
        CalendarEditor *editor = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (editor = visible((CalendarEditor *)nullptr)) && !editor->model()->isReading(); }));
        editor->model()->setTitle(QStringLiteral("Kept lunch"));
        const auto kept = [&] {
            int n = 0;
            for (const auto &item : s.calendar().book().itemsBetween(Date::now().addingSeconds(-86400 * 400), Date::now().addingSeconds(86400 * 400)))
                n += item.title == QStringLiteral("Kept lunch");
            return n;
        };
        const int before = kept();
        if (c.answer) {
            QTest::keyClick(editor->titleField(), Qt::Key_Q, Qt::ControlModifier);
            QMessageBox *box = nullptr;
            ASSERT_TRUE(waitUntil([&] { return (box = visible((QMessageBox *)nullptr)) != nullptr; })) << "Ctrl+Q did nothing";
            EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::Cancel));
            // The answer closes the editor and the window under the box: the
            // box must outlive its own click, or its handler runs on in freed
            // memory (a crash where that memory is soon reused, as under load).
            bool clicking = true, goneInClick = false;
            QObject::connect(box, &QObject::destroyed, [&] { goneInClick = goneInClick || clicking; });
            box->button(*c.answer)->click();
            clicking = false;
            EXPECT_FALSE(goneInClick) << "the question was deleted inside its own click";
        } else {
            std::raise(SIGTERM);
        }
        if (c.quits) {
            ASSERT_TRUE(waitUntil([&] { return exits == 1; }));
        } else {
            ASSERT_TRUE(waitUntil([&] { return !visible((QMessageBox *)nullptr); }));
            EXPECT_EQ(exits, 0);
            EXPECT_FALSE(d.isQuitting());
            EXPECT_TRUE(editor->isVisible());
        }
        EXPECT_EQ(kept() - before, c.saved ? 1 : 0);
        delegate.reset();
    }
}

// Logging out hangs up: that quits as SIGTERM does, never at once.
TEST_F(QuitTest, SigtermAndSighupTakeTheQuitPath)
{
    for (const int signal : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        exits = 0;
        mail.calls.clear();
        auto &d = quickDelegate();
        d.launch();
        mail.pending = {{QUuid::createUuid(), nullptr}};
        std::raise(signal);
        ASSERT_TRUE(waitUntil([&] { return exits == 1; }));
        EXPECT_TRUE(mail.calls.contains(QStringLiteral("flush")));
        // A second request while quitting is the same quit.
        d.requestQuit();
        ASSERT_TRUE(waitPastPostedEvents());
        EXPECT_EQ(exits, 1);
        delegate.reset();
    }
}

TEST(DraftsToReopen, OnlyArraysOfDictionariesWithBothFieldsInRange)
{
    using E = AppState::ReopenEntry;
    EXPECT_FALSE(AppState::readDraftsToReopen(QVariant()));
    EXPECT_FALSE(AppState::readDraftsToReopen(QVariant(QStringLiteral("x"))));
    EXPECT_FALSE(AppState::readDraftsToReopen(QVariant(QVariantList())));
    EXPECT_FALSE(AppState::readDraftsToReopen(QVariantList{QVariantMap{{"folder", "f"}, {"uid", qint64(1)}}, qint64(3)}));
    const auto entries = AppState::readDraftsToReopen(QVariantList{
        QVariantMap{{"folder", "f"}, {"uid", qint64(1)}},
        QVariantMap{{"folder", "f"}},
        QVariantMap{{"folder", "f"}, {"uid", QStringLiteral("2")}},
        QVariantMap{{"folder", "f"}, {"uid", qint64(-1)}},
        QVariantMap{{"folder", "f"}, {"uid", qint64(4294967296LL)}},
        QVariantMap{{"folder", "g"}, {"uid", qint64(4294967295LL)}},
    });
    ASSERT_TRUE(entries);
    EXPECT_EQ(*entries, (QList<E>{{"f", 1}, {"g", 4294967295u}}));

    // A copy kept on this device, by its id.
    const QUuid id = QUuid::createUuid();
    const auto kept = AppState::readDraftsToReopen(QVariantList{
        QVariantMap{{"kept", id.toString(QUuid::WithoutBraces)}},
        QVariantMap{{"kept", QStringLiteral("not an id")}},
        QVariantMap{{"kept", qint64(3)}},
    });
    ASSERT_TRUE(kept);
    EXPECT_EQ(*kept, (QList<E>{{QString(), 0, id}}));
}

TEST_F(QuitTest, DraftsReopenAtLaunchInTheirOrderAndTheListIsGone)
{
    auto &s = makeState();
    QStringList opened;
    s.setComposeWindowOpener([&](const Draft &d, bool startsUnsaved) {
        EXPECT_FALSE(startsUnsaved);
        opened << d.subject;
    });
    // The server lists its drafts (and its inbox) each time the folder is loaded.
    useAccounts({account(QStringLiteral("a1"))}, {});
    FakeSession &server = *sessions.value(QStringLiteral("a1"));
    const auto listing = [](QList<RemoteMessage> messages) {
        FolderPage page;
        page.uidValidity = 1;
        page.total = messages.size();
        page.messages = std::move(messages);
        return QList<FolderPage>(5, page);
    };
    server.pages[QStringLiteral("drafts")] = listing({makeRemote(1, "m1"), makeRemote(3, "m3")});
    server.pages[QStringLiteral("inbox")] = listing({makeRemote(2, "i2")});
    defaults->set(QStringLiteral("draftsToReopen"),
                  QVariantList{QVariantMap{{"folder", "a1/drafts"}, {"uid", 3}}, QVariantMap{{"folder", "gone"}, {"uid", 1}},
                               QVariantMap{{"folder", "a1/inbox"}, {"uid", 2}}, QVariantMap{{"folder", "a1/drafts"}, {"uid", 4}},
                               QVariantMap{{"folder", "a1/drafts"}, {"uid", 1}}});
    // The folder list arrives a moment after launch: the reopening has looked once and waits.
    QCoro::Task<void> reopening = s.reopenDrafts();
    EXPECT_TRUE(opened.isEmpty());
    store().directoryChanges().setFolders({makeFolder(QStringLiteral("a1/drafts"), QStringLiteral("a1"), MailFolder::Role::drafts),
                        makeFolder(QStringLiteral("a1/inbox"), QStringLiteral("a1"), MailFolder::Role::inbox)});
    runTask(std::move(reopening));
    // The inbox's message is no draft to write on, and Drafts holds no number 4.
    EXPECT_EQ(opened, (QStringList{"m3", "m1"}));
    EXPECT_EQ(server.listingsAsked.count(QStringLiteral("drafts")), 3) << "each draft from a fresh listing";
    EXPECT_FALSE(defaults->contains(QStringLiteral("draftsToReopen")));
}

// The Drafts folders that took quick replies at the last quit are listed
// once the launched app knows them and can reach their server.
TEST_F(QuitTest, TheLaunchListsTheDraftsThatTookQuickRepliesAtTheLastQuit)
{
    defaults->set(QString::fromLatin1(AppState::quickReplyDraftsKey), QVariantList{QStringLiteral("a1/drafts")});
    auto &d = quickDelegate();
    d.launch();
    useAccounts({account(QStringLiteral("a1"))});
    FakeSession &server = *sessions.value(QStringLiteral("a1"));
    EXPECT_TRUE(waitUntil([&] { return server.listingsAsked.contains(QStringLiteral("drafts")); }));
    EXPECT_TRUE(waitUntil([&] { return !defaults->contains(QString::fromLatin1(AppState::quickReplyDraftsKey)); }));
    delegate.reset();
}

// An account that signs in long after the launch (offline at login, a slow
// server) still has its Drafts listed: no clock ends the wait, the session's
// arrival does, and the reminder stays until then.
TEST_F(QuitTest, TheDraftsThatTookQuickRepliesAreListedHoweverLateTheirAccountSignsIn)
{
    const QString key = QString::fromLatin1(AppState::quickReplyDraftsKey);
    defaults->set(key, QVariantList{QStringLiteral("a1/drafts")});
    auto &s = makeState();
    useAccounts({account(QStringLiteral("a1"))});
    const std::shared_ptr<FakeSession> session = sessions.value(QStringLiteral("a1"));
    store().sessions().take(QStringLiteral("a1"));
    const std::size_t sleeps = sleepsPending();
    QCoro::Task<void> listing = s.listKeptReplyDrafts();
    EXPECT_EQ(sleepsPending(), sleeps) << "the wait holds no timer to run out";
    // The folder list again, still without a session: nothing to list yet.
    store().directoryChanges().setFolders({makeFolder(QStringLiteral("a1/inbox"), QStringLiteral("a1"), MailFolder::Role::inbox),
                                           makeFolder(QStringLiteral("a1/drafts"), QStringLiteral("a1"), MailFolder::Role::drafts),
                                           makeFolder(QStringLiteral("a1/sent"), QStringLiteral("a1"), MailFolder::Role::sent)});
    QApplication::processEvents(); // the wait wakes and looks again
    EXPECT_FALSE(listing.isReady());
    EXPECT_TRUE(defaults->contains(key));
    EXPECT_FALSE(session->listingsAsked.contains(QStringLiteral("drafts")));
    // The sign-in, whenever it comes.
    runTask(store().sessions().adopt(session, std::nullopt, QStringLiteral("a1")));
    runTask(std::move(listing));
    EXPECT_TRUE(session->listingsAsked.contains(QStringLiteral("drafts")));
    EXPECT_FALSE(defaults->contains(key));
}

TEST_F(QuitTest, DraftsKeptOnTheDeviceReopenFromThereOrFromWhereTheyWentUp)
{
    auto &s = makeState();
    QStringList opened;
    QList<std::optional<SavedDraft>> savedAs;
    const auto recordOpened = [&](AppState &state) {
        state.setComposeWindowOpener([&](const Draft &d, bool startsUnsaved) {
            EXPECT_FALSE(startsUnsaved);
            opened << d.subject;
            savedAs << d.savedAs;
        });
    };
    recordOpened(s);
    useAccounts({account(QStringLiteral("a1"))});
    FolderPage drafts;
    drafts.uidValidity = 1;
    drafts.total = 1;
    drafts.messages = {makeRemote(8, "uploaded")};
    sessions.value(QStringLiteral("a1"))->pages[QStringLiteral("drafts")] = QList<FolderPage>(3, drafts);
    const Draft kept = store().deviceDrafts().keep(draftNamed(QStringLiteral("still kept")));
    const std::optional<QUuid> still = keptReference(kept.savedAs);
    ASSERT_TRUE(still);
    const QUuid wentUp = QUuid::createUuid(), gone = QUuid::createUuid();
    store().deviceDrafts().noteUploaded(wentUp, SavedDraft{QStringLiteral("a1/drafts"), 8u});
    defaults->set(QStringLiteral("draftsToReopen"),
                  QVariantList{QVariantMap{{"kept", gone.toString(QUuid::WithoutBraces)}},
                               QVariantMap{{"kept", still->toString(QUuid::WithoutBraces)}},
                               QVariantMap{{"kept", wentUp.toString(QUuid::WithoutBraces)}}});
    runTask(s.reopenDrafts());
    EXPECT_EQ(opened, (QStringList{"still kept", "uploaded"}));
    ASSERT_EQ(savedAs.size(), 2);
    EXPECT_EQ(savedAs[0], kept.savedAs) << "the reopened draft no longer names its kept copy";
    EXPECT_FALSE(defaults->contains(QStringLiteral("draftsToReopen")));

    // At the next launch the kept drafts are read back a moment after the start: the reopening waits for them.
    state.reset();
    opened.clear();
    savedAs.clear();
    AppState &next = makeState();
    // The reopening waits for the restore's end, however slowly the machine
    // reads the database.
    recordOpened(next);
    defaults->set(QStringLiteral("draftsToReopen"), QVariantList{QVariantMap{{"kept", still->toString(QUuid::WithoutBraces)}}});
    QCoro::Task<void> reopening = next.reopenDrafts();
    EXPECT_FALSE(next.mailStore().isRestored());
    runTask(std::move(reopening));
    EXPECT_EQ(opened, QStringList{"still kept"});
    ASSERT_EQ(savedAs.size(), 1);
    EXPECT_EQ(savedAs[0], kept.savedAs);
}
