// Prints what the detail pane costs on a large mailbox: selecting N messages
// (the summary's facts worked out and drawn once), changing one flag under
// that selection, and opening a message whose body is in the local cache
// until its page is painted, with the longest stall of the GUI thread while
// it opens. Goals: the summary under 50 ms at 10,000; a cached message
// painted under 300 ms with no stall over 50 ms. Run with
// QT_QPA_PLATFORM=offscreen and QTWEBENGINE_DISABLE_SANDBOX=1 (as root).

#include "mail/settings/MailPreferences.h"
#include "mail/store/MailStore.h"
#include "mail/store/DirectoryChanges.h"
#include "mail/store/TellPacer.h"
#include "mail/store/ListState.h"
#include "platform/userdefaults/UserDefaults.h"
#include "ui/reading/DetailPane.h"
#include "ui/reading/MeasuredMessagePage.h"
#include "ui/reading/SelectionSummary.h"
#include "ui/reading/SingleMessageView.h"
#include "ui/web/MessageWebViewHost.h"
#include "ui/web/MessageWebViewPool.h"
#include "mail/text/ReadingChoices.h"
#include "ui/window/ViewMakers.h"
#include "ui/kit/KitLook.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

using namespace qb;

namespace {

// The ID joins account and path, so "a" and "INBOX" give "a/INBOX". main writes that same string
// by hand for the messages and the selected mailbox, so a change to the format here must be made
// there too.
MailFolder folder(const QString &account, const QString &path, MailFolder::Role role)
{
    return MailFolder(account + QLatin1Char('/') + path, account, path, role, path, QStringLiteral("/"));
}

// Thirty table rows with a link each. The first arg fills %1 with the message number and the
// second fills both %2 marks with the row, so letter(4) runs from "Item 4.0" to "Item 4.29".
QString letter(int n)
{
    QString rows;
    for (int i = 0; i < 30; ++i)
        rows += QStringLiteral("<tr><td style=\"padding:8px;font:14px sans-serif\"><b>Item %1.%2</b><br>The committee "
                               "met on Tuesday and agreed the new timetable. <a href=\"https://example.com/%2\">More</a>"
                               "</td></tr>")
                    .arg(n)
                    .arg(i);
    return QStringLiteral("<html><body><table width=640>%1</table></body></html>").arg(rows);
}

// Everything but the date follows from the arguments, so each run gets the same mix of senders,
// subjects and flags.
MailMessage message(const QString &folderID, quint32 uid, const QString &account, double secondsAgo)
{
    MailMessageFields f(folderID + QLatin1Char('|') + QString::number(uid), account);
    f.folderID = folderID;
    f.uid = uid;
    // The remainders make values repeat: 10,000 messages share 97 subjects and 211 senders.
    f.subject = QStringLiteral("Quarterly numbers, part %1").arg(uid % 97);
    f.from = MailAddress(QStringLiteral("Sender %1").arg(uid % 211), QStringLiteral("s%1@example.com").arg(uid % 211));
    f.to = {MailAddress(QStringLiteral("Ann"), QStringLiteral("a@example.com"))};
    f.date = Date::fromSecondsSince1970(Date::now().secondsSince1970() - secondsAgo);
    f.messageID = QStringLiteral("<%1.%2@example.com>").arg(folderID).arg(uid);
    f.isUnread = uid % 3 == 0;
    f.isFlagged = uid % 17 == 0;
    // Only UIDs 1 to 40 carry a body. The messages opened at the end of main must stay in this
    // range, or they would not count as cached.
    if (uid <= 40) {
        f.html = letter(int(uid));
        f.body = QStringLiteral("The committee met on Tuesday.");
        f.isBodyLoaded = true;
    }
    return MailMessage(std::move(f));
}

double ms(const QElapsedTimer &t) { return double(t.nsecsElapsed()) / 1e6; }

// Measures the longest time between two turns of the event loop.
class StallWatch : public QObject {
public:
    // Needs the application object to exist already, since the event dispatcher is fetched here.
    // Both signals end one interval and begin the next.
    StallWatch()
    {
        connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::awake, this, [this] { tick(); });
        connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, this, [this] { tick(); });
    }
    // Call it just before the work to be measured: anything done before the next tick, such as a
    // direct call into the store, then counts towards the first interval.
    void start()
    {
        longest = 0;
        clock.start();
    }
    double longest = 0;

private:
    void tick()
    {
        // The clock is invalid until the first start(), so turns of the loop before that are
        // ignored.
        if (!clock.isValid())
            return;
        longest = std::max(longest, ms(clock));
        clock.restart();
    }
    QElapsedTimer clock;
};

// Runs the event loop until done() holds or the limit passes. The caller isn't told which it was,
// so a page that never paints shows up as a time of about 20,000 ms.
void spinUntil(const std::function<bool()> &done, int limitMs)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < limitMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QCommandLineParser args;
    args.addOption({QStringLiteral("count"), QStringLiteral("selected messages"), QStringLiteral("N"), QStringLiteral("10000")});
    args.process(app);
    // Text that is not a number gives 0, which selects nothing.
    const int count = args.value(QStringLiteral("count")).toInt();

    // Declared before the settings that live in it, so the directory is removed only after they
    // are destroyed.
    QTemporaryDir dir;
    UserDefaults defaults(dir.path() + QStringLiteral("/defaults.json"));
    // The kit's look, as the program's root installs it.
    qb::KitLook look(&defaults);
    MailPreferences prefs(defaults);
    MailAccount a;
    a.id = QStringLiteral("a");
    a.name = QStringLiteral("Account a");
    a.address = QStringLiteral("a@example.com");
    prefs.setMailAccounts({a});
    prefs.setUsesAI(false);
    MailStore store(nullptr, &prefs, nullptr, nullptr);
    store.tells().setQuietWindow(0);
    store.directoryChanges().setAccounts({a});
    store.directoryChanges().setFolders({folder(QStringLiteral("a"), QStringLiteral("INBOX"), MailFolder::Role::inbox),
                      folder(QStringLiteral("a"), QStringLiteral("Archive"), MailFolder::Role::archive),
                      folder(QStringLiteral("a"), QStringLiteral("Trash"), MailFolder::Role::trash)});
    store.listState().setGroupsConversations(false);
    QStringList ids;
    store.changeMessages({}, [&](StoredMessages &table) {
        // At least 40 messages are stored even for a small count, because later steps index up to
        // ids[21] whatever was selected. Each message is a minute older than the one before.
        for (int i = 0; i < std::max(count, 40); ++i) {
            MailMessage m = message(QStringLiteral("a/INBOX"), quint32(i + 1), QStringLiteral("a"), 60.0 * i);
            // The ID has to be read before the message is moved into the table.
            ids.append(m.id());
            table.append(std::move(m));
        }
    });
    store.listState().selectMailbox(Mailbox::folder(QStringLiteral("a/INBOX")));

    MessageWebViewPool::shared().replenish();
    ReadingChoices reading(defaults);
    auto makers = std::make_shared<ViewMakers>();
    makers->reading = reading.services();
    MessageDetail pane(&store, {}, makers);
    pane.resize(900, 800);
    pane.show();
    QImage screen(pane.size(), QImage::Format_ARGB32_Premultiplied);
    StallWatch stalls;

    // Selecting them all: the summary's facts and its drawing.
    QElapsedTimer t;
    t.start();
    store.listState().setSelection(QSet<QString>(ids.begin(), ids.begin() + count));
    // Taken before any events run, so it covers only the direct call, including building the set.
    // The clock keeps going, so the full figure below contains this one.
    const double storeSelect = ms(t);
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    {
        // The inner block ends the painter before the time is read and before another painter
        // opens on the same image.
        QPainter p(&screen);
        pane.render(&p);
    }
    const double select = ms(t);
    auto *summary = qobject_cast<SelectionSummary *>(pane.page());
    // Read before the flag changes, so it counts the work of the selection alone. A printed -1
    // means the pane was showing some other page than the summary.
    const int evaluations = summary ? summary->evaluations() : -1;

    // One flag changes under the selection: the facts again, once.
    t.restart();
    store.changeMessages({}, [&](StoredMessages &table) {
        // ids[5] is UID 6, which starts unflagged because 6 is not a multiple of 17, so this sets
        // the flag. It lies under the selection when count is 6 or more.
        table.update(*table.slotOf(ids[5]), [](MailMessageFields &f) { f.isFlagged = !f.isFlagged; });
    });
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    {
        QPainter p(&screen);
        pane.render(&p);
    }
    const double flag = ms(t);

    // Painting the summary again costs no facts.
    t.restart();
    // No events are processed between the rounds, so the average holds drawing alone.
    for (int i = 0; i < 20; ++i) {
        QPainter p(&screen);
        pane.render(&p);
    }
    const double repaint = ms(t) / 20;

    // Opening cached messages one after another.
    QList<double> painted, stalled;
    // Opens ids 0, 3, up to 21, which are UIDs 1 to 22, all with a body.
    for (int n = 0; n < 8; ++n) {
        store.listState().setSelection({});
        // The condition is never true, so this runs the loop for the full 150 ms and lets work
        // left from the previous message finish outside the timing.
        spinUntil([] { return false; }, 150);
        const QString id = ids[n * 3];
        stalls.start();
        t.restart();
        store.listState().setSelection({id});
        bool shown = false;
        QPointer<MessageWebViewHost> watched;
        spinUntil(
            [&] {
                auto *card = qobject_cast<SingleMessageView *>(pane.page());
                // The card, its page and the host may not exist yet right after the selection, so
                // they are looked for on every turn and the signal is connected once, when the
                // host first appears.
                if (!watched && card && card->page() && card->page()->host()) {
                    watched = card->page()->host();
                    QObject::connect(watched, &MessageWebViewHost::paintedPage, &app, [&] { shown = true; });
                }
                return shown;
            },
            20000);
        painted.append(ms(t));
        stalled.append(stalls.longest);
    }
    // The two lists are sorted separately, so the printed median or worst stall need not come from
    // the same run as the paint time above it. With 8 runs the median is index 4, the upper of the
    // two middle values.
    std::sort(painted.begin(), painted.end());
    std::sort(stalled.begin(), stalled.end());

    std::printf("detail pane, %d selected messages\n", count);
    std::printf("  select all (summary facts + draw): %8.2f ms  (facts worked out %d time%s)\n", select, evaluations,
                evaluations == 1 ? "" : "s");
    std::printf("    of which the store's selection:  %8.2f ms\n", storeSelect);
    std::printf("  one flag changed under it:         %8.2f ms\n", flag);
    std::printf("  repaint of the summary:            %8.2f ms\n", repaint);
    std::printf("open a message with its body cached (%lld runs)\n", qlonglong(painted.size()));
    std::printf("  to page painted: median %8.2f ms, worst %8.2f ms\n", painted[painted.size() / 2], painted.last());
    std::printf("  longest GUI stall: median %6.2f ms, worst %8.2f ms\n", stalled[stalled.size() / 2], stalled.last());
    return 0;
}
