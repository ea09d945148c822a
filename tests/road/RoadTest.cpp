// The whole road through the real application, as a person takes it: the
// first start through the first-run steps (an account added in the account
// sheet on the way), reading,
// replying in the quick reply, archiving with Undo, mail arriving from
// another client, and a second start that finds everything where it was.

#include "RoadFixture.h"

#include "SessionTestSupport.h"

#include "mail/settings/MailPreferences.h"
#include "mail/store/MailStore.h"
#include "mail/store/StoreDirectory.h"
#include "mail/store/Notices.h"
#include "ui/accounts/AccountSheet.h"
#include "ui/kit/GrowingTextView.h"
#include "ui/kit/ErrorBanner.h"
#include "ui/list/TroubleLine.h"
#include "ui/list/MessageListRows.h"
#include "ui/list/MessageTable.h"
#include "ui/list/MessageTableModel.h"

#include <QAction>
#include <QComboBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QElapsedTimer>
#include <QTest>
#include <QTextEdit>
#include <iostream>

using namespace qb;
using namespace qb::test;

namespace {

QString noteSubject(int n)
{
    return QStringLiteral("Road note %1: plans for the week").arg(n, 2, 10, QLatin1Char('0'));
}

QByteArray noteBody(int n)
{
    return "Body of road note " + QByteArray::number(n) + ".\r\n\r\n" +
           QByteArray("We walk the whole road once more, step by step, and note what we find.\r\n").repeated(12);
}

QList<QByteArray> notes(int count, const QString &to)
{
    QList<QByteArray> out;
    for (int n = 1; n <= count; ++n)
        out.append(RoadMessages::message(n, noteSubject(n), noteBody(n), to));
    return out;
}

// The list and the server hold each of the first `count` notes once, and
// no error line stands.
void expectEachNoteOnce(const QStringList &listed, const QStringList &onServer, const std::optional<QString> &error,
                        int count)
{
    EXPECT_EQ(listed.size(), count);
    for (int n = 1; n <= count; ++n)
        EXPECT_EQ(listed.count(noteSubject(n)), 1) << n;
    EXPECT_EQ(onServer.size(), count);
    EXPECT_FALSE(error) << error->toStdString();
}

// Runs `check` at most every `every` until it holds or `limit` runs out.
bool pollUntil(const std::function<bool()> &check, std::chrono::milliseconds limit,
               std::chrono::milliseconds every = std::chrono::milliseconds(400))
{
    QElapsedTimer since;
    since.start();
    QElapsedTimer last;
    bool holds = false;
    return waitUntil([&] {
        if (last.isValid() && last.elapsed() < every.count())
            return false;
        last.start();
        holds = check();
        return holds;
    }, limit);
}

} // namespace

void RoadTest::addAccountInTheSheet()
{
    // First start: the first-run window, step by step, to the first account.
    ASSERT_TRUE(waitUntil([this] { return shownTexts().contains(QStringLiteral("Welcome to Quillbox")); }, 10s))
        << "no welcome: " << shownTexts().join(" | ").toStdString();
    picture(QStringLiteral("01-welcome"));
    click(shown<QAbstractButton>(QStringLiteral("onboardingContinue")));
    ASSERT_TRUE(waitUntil([this] { return shownTexts().contains(QStringLiteral("Notifications")); }, 5s))
        << shownTexts().join(" | ").toStdString();
    click(shown<QAbstractButton>(QStringLiteral("onboardingContinue")));
    ASSERT_TRUE(waitUntil([] { return buttonSaying(QStringLiteral("Add Account…")); }, 10s))
        << shownTexts().join(" | ").toStdString();
    EXPECT_TRUE(buttonSaying(QStringLiteral("I'll do this later")));
    picture(QStringLiteral("02-no-account"));
    click(buttonSaying(QStringLiteral("Add Account…")));
    ASSERT_TRUE(waitUntil([] { return shownSheet(); }, 10s));
    AccountSheet *sheet = shownSheet();

    // Other (IMAP): the address, then the servers by hand (the domain names none).
    click(shown<QAbstractButton>(QStringLiteral("provider-other")));
    ASSERT_TRUE(waitUntil([] { return shown<QLineEdit>(QStringLiteral("address")); }, 5s));
    typeInto(shown<QLineEdit>(QStringLiteral("address")), address);
    QTest::keyClick(shown<QLineEdit>(QStringLiteral("address")), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return !sheet->isDetecting(); }, 30s));
    if (!shown<QLineEdit>(QStringLiteral("host")))
        click(shown<QAbstractButton>(QStringLiteral("showServers")));
    ASSERT_TRUE(waitUntil([] { return shown<QLineEdit>(QStringLiteral("host")); }, 5s));
    typeInto(shown<QLineEdit>(QStringLiteral("host")), QStringLiteral("127.0.0.1"));
    typeInto(shown<QLineEdit>(QStringLiteral("port")), QString::number(proxy->port()));
    typeInto(shown<QLineEdit>(QStringLiteral("username")), user);
    typeInto(shown<QLineEdit>(QStringLiteral("outgoingHost")), QStringLiteral("127.0.0.1"));
    typeInto(shown<QLineEdit>(QStringLiteral("outgoingPort")), QString::number(smtp->port()));
    // Both servers speak TLS from the start.
    for (const char *name : {"portSecurity", "outgoingPortSecurity"}) {
        auto *security = shown<QComboBox>(QString::fromLatin1(name));
        ASSERT_TRUE(security) << name;
        if (security->currentIndex() != 0) {
            security->setFocus();
            QTest::keyClick(security, Qt::Key_Up);
        }
    }
    typeInto(shown<QLineEdit>(QStringLiteral("password")), password);
    typeInto(shown<QLineEdit>(QStringLiteral("name")), QStringLiteral("Robin Road"));
    ASSERT_EQ(sheet->draft().security, MailAccount::Security::tls);
    ASSERT_EQ(sheet->draft().outgoingSecurity, MailAccount::Security::tls);
    picture(QStringLiteral("03-account-sheet"));

    click(sheet->mainButton());
    ASSERT_TRUE(waitUntil([&] { return !sheet->isConnecting(); }, 60s));
    ASSERT_FALSE(sheet->error()) << sheet->error()->toStdString();
    ASSERT_EQ(sheet->step(), AccountSheet::Step::signatureOffer);
    picture(QStringLiteral("04-account-added"));
    click(shown<QAbstractButton>(QStringLiteral("cancel")));
    ASSERT_TRUE(waitUntil([] { return !shownSheet(); }, 5s));
    ASSERT_EQ(store().directory().accounts().size(), 1);
    EXPECT_EQ(store().directory().accounts().first().address, address);

    // The first run goes on: the account shows, the survey, the usage-data choice, Finish.
    const QString line = QStringLiteral("Robin Road \u00B7 ") + address;
    ASSERT_TRUE(waitUntil([&] { return shownTexts().contains(line); }, 5s)) << shownTexts().join(" | ").toStdString();
    click(buttonSaying(QStringLiteral("Continue")));
    for (int question = 0; question < 5; ++question) {
        ASSERT_TRUE(waitUntil([] { return shown<QAbstractButton>(QStringLiteral("surveySkip")); }, 5s));
        click(shown<QAbstractButton>(QStringLiteral("surveySkip")));
    }
    ASSERT_TRUE(waitUntil([] { return shown<QAbstractButton>(QStringLiteral("dontShareUsageData")); }, 5s))
        << shownTexts().join(" | ").toStdString();
    click(shown<QAbstractButton>(QStringLiteral("dontShareUsageData")));
    ASSERT_TRUE(waitUntil([] { return buttonSaying(QStringLiteral("Finish")); }, 5s)) << shownTexts().join(" | ").toStdString();
    click(buttonSaying(QStringLiteral("Finish")));
    ASSERT_TRUE(waitUntil([] { return !shown<QWidget>(QStringLiteral("onboarding")); }, 10s));
    EXPECT_TRUE(state().preferences().hasCompletedOnboarding());
    EXPECT_EQ(state().preferences().sharesUsageData(), false);
}

TEST_F(RoadTest, FromNoAccountToASentReplyArchivedMailAndASecondStart)
{
    appendAll(*secondClient(), QStringLiteral("INBOX"), notes(seeded, address));
    startApp();
    ASSERT_NO_FATAL_FAILURE(addAccountInTheSheet());

    // The inbox lists the server's mail.
    ASSERT_TRUE(waitUntil([&] { return listedSubjects().size() >= seeded; }, 60s))
        << listedSubjects().size() << " listed: " << shownTexts().join(" | ").toStdString();
    const qint64 firstSyncBytes = proxy->bytesDown();
    EXPECT_EQ(listedSubjects().first(), noteSubject(seeded)) << "newest first";

    // Opening a message shows its body and reads it.
    const QString opened = noteSubject(seeded);
    clickRow(opened);
    QString page;
    ASSERT_TRUE(waitUntil([&] { return (page = shownPageText()).contains(u"Body of road note 60."); }, 30s))
        << "the reading pane shows: " << page.toStdString();
    const QString openedID = *listedID(opened);
    ASSERT_TRUE(waitUntil([&] { return !(*store().message(openedID))->isUnread; }, 10s));
    // The list's row takes the read state a moment after the store: both
    // pictures wait for it, or the light one showed the row still bold.
    const auto rowShowsRead = [&] {
        MessageTable *table = shownTable();
        for (int row = 0; table && row < table->model()->rowCount(); ++row) {
            const QModelIndex at = table->model()->index(row, 0);
            if (at.data(MessageTableModel::IDRole).toString() == openedID)
                return !at.data(Qt::AccessibleTextRole).toString().startsWith(QStringLiteral("Unread"));
        }
        return false;
    };
    ASSERT_TRUE(waitUntil(rowShowsRead, 10s));
    picture(QStringLiteral("05-message-open"), [&] { return waitUntil(rowShowsRead, 10s); });

    // A reply in the quick reply goes out once.
    auto *field = shown<GrowingTextView>(QStringLiteral("replyField"));
    ASSERT_TRUE(field) << "no quick reply under the message";
    QTest::mouseClick(field->textView()->viewport(), Qt::LeftButton);
    field->textView()->setFocus();
    QTest::keyClicks(field->textView(), QStringLiteral("Thanks, the plans work for me."));
    // The quick reply stands under the message: scrolled to the end, the
    // field the person types in is in sight.
    // Looked up each time: switching the appearance for the pictures builds
    // the message's view, and the quick reply under it, anew.
    const auto fieldInSight = [&] {
        return waitUntil([&] {
            field = shown<GrowingTextView>(QStringLiteral("replyField"));
            QScrollArea *area = nullptr;
            for (QWidget *w = field ? field->parentWidget() : nullptr; w && !area; w = w->parentWidget())
                area = qobject_cast<QScrollArea *>(w);
            if (!area)
                return false;
            area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
            // Whatever of the field no parent clips.
            return field->visibleRegion().boundingRect() == field->rect();
        }, 3s);
    };
    EXPECT_TRUE(fieldInSight()) << "the reply field can't be scrolled into sight";
    picture(QStringLiteral("06-quick-reply"), fieldInSight);
    click(shown<QAbstractButton>(QStringLiteral("sendButton")));
    ASSERT_TRUE(smtp->waitForMessages(1, 30s)) << shownTexts().join(" | ").toStdString();
    ASSERT_TRUE(waitUntil([&] { return !state().quitSends()->hasPendingOrGoingSends(); }, 30s));
    ASSERT_EQ(smtp->messages().size(), 1);
    const SmtpTestServer::Message reply = smtp->messages().first();
    EXPECT_EQ(reply.from, address);
    EXPECT_EQ(reply.to, QStringList{QStringLiteral("alice@example.org")});
    EXPECT_TRUE(reply.data.contains("Subject: Re: Road note 60")) << reply.data.left(600).toStdString();
    EXPECT_TRUE(reply.data.contains("Thanks, the plans work for me.")) << reply.data.toStdString();
    EXPECT_TRUE(reply.data.contains("In-Reply-To: <road-60@road.test>")) << reply.data.left(600).toStdString();

    // Archive, Undo, archive again: the server has it in Archive.
    const QString archived = noteSubject(seeded - 1);
    QWidget *window = mainWindow();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    // The command's key, as the menus and the user's shortcut scheme set it.
    const auto press = [&](const QString &command) {
        QAction *action = nullptr;
        for (QAction *a : window->findChildren<QAction *>())
            if (a->text() == command && a->isEnabled() && !a->shortcut().isEmpty())
                action = a;
        ASSERT_TRUE(action) << "no enabled " << command.toStdString() << " with a key";
        QTest::keySequence(window, action->shortcut());
        QCoreApplication::processEvents();
    };
    clickRow(archived);
    ASSERT_NO_FATAL_FAILURE(press(QStringLiteral("Archive")));
    ASSERT_TRUE(waitUntil([&] { return !listedSubjects().contains(archived); }, 10s));
    picture(QStringLiteral("07-archived"));
    QTest::keySequence(window, QKeySequence::Undo);
    ASSERT_TRUE(waitUntil([&] { return listedSubjects().contains(archived); }, 10s));
    // At once, as a person does, while the move back may still be on its way.
    clickRow(archived);
    ASSERT_NO_FATAL_FAILURE(press(QStringLiteral("Archive")));
    ASSERT_TRUE(waitUntil([&] { return !listedSubjects().contains(archived); }, 10s));
    EXPECT_TRUE(pollUntil([&] {
        return serverSubjects(QStringLiteral("Archive")).contains(archived) &&
               !serverSubjects(QStringLiteral("INBOX")).contains(archived);
    }, 30s)) << "Archive on the server: " << serverSubjects(QStringLiteral("Archive")).join(", ").toStdString()
             << "; INBOX holds " << serverSubjects(QStringLiteral("INBOX")).size() << "; the window says "
             << shownTexts().join(" | ").toStdString();
    EXPECT_EQ(serverSubjects(QStringLiteral("Archive")).count(archived), 1);

    // Mail another client adds shows up by itself.
    const QString arrived = QStringLiteral("Road news: the bridge is open");
    appendAll(*secondClient(), QStringLiteral("INBOX"), {RoadMessages::message(seeded + 1, arrived, "The bridge is open.\r\n", address)});
    ASSERT_TRUE(waitUntil([&] { return listedSubjects().contains(arrived); }, 60s));
    EXPECT_EQ(listedSubjects().first(), arrived);
    picture(QStringLiteral("08-new-mail"));
    const QStringList before = listedSubjects();
    ASSERT_NO_FATAL_FAILURE(quitApp());

    // While it was closed, another client flagged a message.
    const QString flagged = noteSubject(5);
    {
        auto other = secondClient();
        runTask(other->main()->select(QStringLiteral("INBOX")));
        runTask(other->main()->store(imap::MessageIdentifierSet::sequenceRange(5, 5), imap::ImapStoreMode::Add,
                                     {imap::ImapFlag::flagged()}));
    }

    // Second start, with the server held away: the account, the list and what
    // was read come from this computer.
    proxy->resetCounts();
    proxy->hold(true);
    startApp();
    ASSERT_TRUE(waitUntil([&] { return listedSubjects() == before; }, 20s))
        << listedSubjects().size() << " listed: " << shownTexts().join(" | ").toStdString();
    EXPECT_FALSE(buttonSaying(QStringLiteral("Add Account…")));
    EXPECT_FALSE(shown<QWidget>(QStringLiteral("onboarding"))) << "a second start skips the first run";
    ASSERT_EQ(store().directory().accounts().size(), 1);
    EXPECT_FALSE((*store().message(*listedID(opened)))->isUnread);
    picture(QStringLiteral("09-second-start"));

    // Let the server answer: the change comes in without the old mail again.
    proxy->hold(false);
    ASSERT_TRUE(waitUntil([&] {
        const auto id = listedID(flagged);
        return id && (*store().message(*id))->isFlagged;
    }, 60s));
    std::cout << "  first sync took " << firstSyncBytes << " bytes from the server, the second start "
              << proxy->bytesDown() << " over " << proxy->connections() << " connections\n";
    EXPECT_LT(proxy->bytesDown() * 3, firstSyncBytes) << "the second start fetched the old mail again";
    EXPECT_EQ(listedSubjects(), before);
    EXPECT_EQ(smtp->messages().size(), 1) << "the reply went out again";
}

TEST_F(RoadTest, AConnectionDroppedDuringTheFirstSyncRecoversByItselfAndLosesNothing)
{
    appendAll(*secondClient(), QStringLiteral("INBOX"), notes(seeded, address));
    // The sign-in check carries a few kilobytes; the first listing of the
    // inbox far more, and it is cut on the way.
    proxy->cutOnceAfter(dropAfter);
    takesPictures = false;
    startApp();
    ASSERT_NO_FATAL_FAILURE(addAccountInTheSheet());
    ASSERT_TRUE(waitUntil([&] { return proxy->hasCut(); }, 60s)) << "no connection carried " << dropAfter << " bytes";

    // The list fills by itself; what the window said on the way is printed
    // (a single drop that passes at once is not told, by the store's rule).
    QStringList sawTrouble;
    bool sawLine = false;
    ASSERT_TRUE(waitUntil([&] {
        if (const auto &error = store().notices().lastError(); error && !sawTrouble.contains(*error))
            sawTrouble.append(*error);
        sawLine = sawLine || shown<TroubleLine>(QStringLiteral("connectionTrouble"));
        return listedSubjects().size() >= seeded;
    }, 90s)) << listedSubjects().size() << " listed: " << shownTexts().join(" | ").toStdString();
    // The next try mended it at once: no line came and went.
    EXPECT_FALSE(sawLine);
    std::cout << "  connections: " << proxy->connections() << ", bytes each:";
    for (qint64 b : proxy->bytesPerConnection())
        std::cout << " " << b;
    std::cout << "\n  shown while it lasted: " << sawTrouble.join(" / ").toStdString() << "\n";

    // Nothing lost, nothing twice.
    expectEachNoteOnce(listedSubjects(), serverSubjects(QStringLiteral("INBOX")), store().notices().lastError(), seeded);
}

TEST_F(RoadTest, AServerAwayForAWhileDuringTheFirstSyncIsToldQuietlyAndTheWindowRecoversByItself)
{
    appendAll(*secondClient(), QStringLiteral("INBOX"), notes(seeded, address));
    // The first listing is cut on the way and the server stays away: every
    // connection is dropped until the test lets it back.
    proxy->cutOnceAfter(dropAfter, true);
    takesPictures = false;
    startApp();
    ASSERT_NO_FATAL_FAILURE(addAccountInTheSheet());
    ASSERT_TRUE(waitUntil([&] { return proxy->hasCut(); }, 60s)) << "no connection carried " << dropAfter << " bytes";

    // The window says so quietly, over the list, and not as an error.
    TroubleLine *line = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (line = shown<TroubleLine>(QStringLiteral("connectionTrouble"))); }, 60s))
        << shownTexts().join(" | ").toStdString();
    EXPECT_EQ(line->message(), QStringLiteral("Can't reach 127.0.0.1 right now; trying again…"));
    EXPECT_FALSE(store().notices().lastError()) << store().notices().lastError()->toStdString();
    takesPictures = true;
    picture(QStringLiteral("10-server-away"));
    takesPictures = false;

    // The server is back: the line goes and the list fills by itself, each message once.
    proxy->setAway(false);
    ASSERT_TRUE(waitUntil([&] {
        return listedSubjects().size() >= seeded && !shown<TroubleLine>(QStringLiteral("connectionTrouble"));
    }, 120s)) << listedSubjects().size() << " listed: " << shownTexts().join(" | ").toStdString();
    expectEachNoteOnce(listedSubjects(), serverSubjects(QStringLiteral("INBOX")), store().notices().lastError(), seeded);
}
