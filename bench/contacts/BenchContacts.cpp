// Prints what the contacts and the command palette cost a user who types:
// each keystroke's completions and search on the GUI thread (a frame is
// 16.7 ms), and what keeping the book up to date costs off it.

#include "app/mail/LibraryMail.h"
#include "contacts/ContactBook.h"
#include "contacts/ContactEngine.h"
#include "contacts/ContactIndex.h"
#include "contacts/ImportedContact.h"
#include "mail/settings/MailPreferences.h"
#include "mail/store/ListState.h"
#include "mail/store/MailStore.h"
#include "mail/store/StoreDirectory.h"
#include "mail/store/DirectoryChanges.h"
#include "mail/store/TellPacer.h"
#include "mail/store/StoredMessages.h"
#include "platform/base/StallProbe.h"
#include "platform/userdefaults/UserDefaults.h"
#include "common/BenchFigures.h"
#include "ui/palette/PaletteCommands.h"
#include "ui/window/FrameShell.h"
#include "ui/kit/KitLook.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>
#include <QEventLoop>
#include <algorithm>
#include <cstdio>

using namespace qb;

namespace {

// Reads the timer without restarting it, so callers restart it themselves before the next
// measurement.
double ms(QElapsedTimer &t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

const char *firstNames[] = {"Anna", "Bo", "Carla", "Dmitri", "Elif", "Farah", "Gustav", "Hana", "Ivan", "Jana",
                            "Kofi", "Lena", "Mateo", "Nadia", "Oskar", "Priya", "Quinn", "Rosa", "Sami", "Tomás"};
const char *lastNames[] = {"Berg", "Chen", "Dubois", "Eriksson", "Fischer", "García", "Hansen", "Ivanova", "Jensen",
                           "Kowalski", "Lindqvist", "Müller", "Nakamura", "Olsen", "Petrov", "Rossi", "Schmidt",
                           "Tanaka", "Weber", "Yilmaz"};

// Sums up the times of a run of keystrokes as they come in, without keeping the single values. The
// first key is also kept apart, as it may pay for building what later keys reuse.
struct Typing {
    double worst = 0;
    double total = 0;
    double first = 0; // the first key, which may find nothing made yet
    int keys = 0;
    QString worstText; // what the field held after the worst key
    int worstKey = 0;  // which key it was, from 1
    void add(double t, const QString &text = {})
    {
        if (++keys == 1)
            first = t;
        // The first key is taken whatever its time, so the worst text and key number are set once
        // anything was added. On a tie the earlier key stays.
        if (keys == 1 || t > worst) {
            worst = t;
            worstText = text;
            worstKey = keys;
        }
        total += t;
    }
    double mean() const { return keys ? total / keys : 0; }
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QCommandLineParser args;
    args.addOption({QStringLiteral("contacts"), QStringLiteral("correspondents"), QStringLiteral("N"), QStringLiteral("10000")});
    args.addOption({QStringLiteral("messages"), QStringLiteral("messages"), QStringLiteral("M"), QStringLiteral("100000")});
    args.addOption({QStringLiteral("folders"), QStringLiteral("folders"), QStringLiteral("F"), QStringLiteral("2000")});
    args.process(app);
    const int people = args.value(QStringLiteral("contacts")).toInt();
    const int count = args.value(QStringLiteral("messages")).toInt();
    const int folderCount = args.value(QStringLiteral("folders")).toInt();

    QTemporaryDir dir;
    UserDefaults defaults(dir.path() + QStringLiteral("/defaults.json"));
    // The kit's look, as the program's root installs it.
    qb::KitLook look(&defaults);
    MailPreferences prefs(defaults);
    QList<MailAccount> accounts;
    for (const QString &id : {QStringLiteral("a"), QStringLiteral("b")}) {
        MailAccount a;
        a.id = id;
        a.name = QStringLiteral("Account ") + id;
        a.address = QStringLiteral("me@") + id + QStringLiteral(".example");
        accounts << a;
    }
    // The accounts go both into the preferences and, below, into the store's directory, because
    // the contact book is handed the two of them.
    prefs.setMailAccounts(accounts);
    // Made without a database, so the figures here hold no disk work for mail.
    MailStore store(nullptr, &prefs, nullptr, nullptr);
    store.tells().setQuietWindow(0);
    store.directoryChanges().setAccounts(accounts);
    QList<MailFolder> folders;
    for (const MailAccount &a : accounts) {
        using R = MailFolder::Role;
        folders << MailFolder(a.id + "/INBOX", a.id, "INBOX", R::inbox, "INBOX")
                << MailFolder(a.id + "/Sent", a.id, "Sent", R::sent, "Sent")
                << MailFolder(a.id + "/Archive", a.id, "Archive", R::archive, "Archive")
                << MailFolder(a.id + "/Trash", a.id, "Trash", R::trash, "Trash");
        // Half the asked number for each account, on top of its four standard folders: 2000 makes
        // 1000 each, 2008 in all, with clients numbered 0 to 999 in both accounts.
        for (int i = 0; i < folderCount / 2; ++i)
            folders << MailFolder(a.id + QStringLiteral("/Projects/%1").arg(i), a.id, QStringLiteral("%1").arg(i),
                                  R::custom, QStringLiteral("Projects/Client %1").arg(i), QStringLiteral("/"));
    }
    store.directoryChanges().setFolders(folders);

    // People with names and addresses; some write a lot, most a little.
    QRandomGenerator random(7);
    QList<MailAddress> everyone;
    for (int i = 0; i < people; ++i) {
        const QString first = QString::fromUtf8(firstNames[i % 20]), last = QString::fromUtf8(lastNames[(i / 20) % 20]);
        everyone << MailAddress(first + QLatin1Char(' ') + last,
                                QStringLiteral("%1.%2%3@%4.example").arg(first.toLower(), last.toLower()).arg(i).arg(i % 37));
    }
    store.changeMessages({}, [&](StoredMessages &table) {
        for (int i = 0; i < count; ++i) {
            const MailAccount &account = accounts[i % 2];
            // Multiplying two random picks and dividing by the number of people favours low
            // positions, which makes a few correspondents frequent: with 10000 people, picks of
            // 5000 and 5000 give person 2500. The product is taken in 64 bits because it could
            // overflow an int for larger counts, and the minimum keeps the position inside the
            // list.
            const int who = int(std::min<quint64>(quint64(people - 1), quint64(random.bounded(people)) * random.bounded(people) / people));
            MailMessageFields f(QStringLiteral("m%1").arg(i), account.id);
            // Accounts alternate and every fifth message is one we sent; of the rest, those
            // divisible by 3 are archived. Message 10 lands in a/Sent, 9 in b/Archive and 7 in
            // b/INBOX. Sent mail has the correspondent as its recipient, other mail as its sender.
            const bool sent = i % 5 == 0;
            f.folderID = account.id + (sent ? "/Sent" : i % 3 ? "/INBOX" : "/Archive");
            f.from = sent ? MailAddress("Me", account.address) : everyone[who];
            f.to = {sent ? everyone[who] : MailAddress({}, account.address)};
            if (i % 7 == 0)
                f.cc = {everyone[(who + 13) % people]};
            f.subject = QStringLiteral("Subject %1").arg(i);
            // Messages lie ten minutes apart, the oldest first, and the last one is ten minutes
            // before a fixed moment. Counting from a fixed moment and not from now gives each run
            // the same dates.
            f.date = Date::fromSecondsSince1970(1700000000 - double(count - i) * 600);
            f.messageID = QStringLiteral("<m%1@example.com>").arg(i);
            table.append(MailMessage(std::move(f)));
        }
    });
    QStringList recent;
    // Steps through the people seven at a time and wraps round at the end, so with fewer than 1394
    // people the positions start over.
    for (int i = 0; i < 200; ++i)
        recent << everyone[i * 7 % people].email;
    prefs.setRecentRecipients(recent);

    // What the store itself does on the GUI thread after the messages came,
    // before the book is made: its own follow-up work, apart from the book's.
    StallProbe before(std::chrono::milliseconds(1000));
    before.start();
    {
        // Follow-up work that the store put off can run only while events are handled, so the loop
        // turns for a second and a half before the stall is read.
        QEventLoop settle;
        QTimer::singleShot(1500, &settle, &QEventLoop::quit);
        settle.exec();
    }
    const StallProbe::Stall storeStall = before.longest();
    before.stop();

    // The first build, off the GUI thread, and the GUI thread's share of it.
    QElapsedTimer t;
    // Started before the book is constructed, so whatever the constructor does on this thread is
    // part of the first build's time.
    t.start();
    ContactBook book(store, prefs, defaults, std::nullopt, std::nullopt, nullptr, &store);
    // With no delay, the pass measured further down shows the work itself and not a wait for more
    // changes.
    book.setRebuildDelay(std::chrono::milliseconds(0));
    // The GUI thread's longest stall meanwhile, and the event that held it.
    StallProbe probe(std::chrono::milliseconds(1000));
    probe.start();
    {
        // Waits for the book's indexing state to change. The state is checked before entering the
        // loop, since with the build already over no signal would come to end it.
        QEventLoop loop;
        QObject::connect(&book, &ContactBook::isIndexingChanged, &loop, &QEventLoop::quit);
        if (book.isIndexing())
            loop.exec();
    }
    const double firstBuild = ms(t);
    const StallProbe::Stall stall = probe.longest();
    probe.stop();

    // One new message: the pass that keeps the book up to date.
    const qint64 passes = book.passApplied();
    t.restart();
    store.changeMessages({}, [&](StoredMessages &table) {
        MailMessageFields f(QStringLiteral("new"), "a");
        f.folderID = "a/INBOX";
        f.from = MailAddress("Zoë New", "zoe.new@fresh.example");
        f.to = {MailAddress({}, "me@a.example")};
        f.date = Date::now();
        table.append(MailMessage(std::move(f)));
    });
    // The time for the call alone, until control came back to this thread. The timer then starts
    // again, so the pass is counted from that moment.
    const double changeOnGui = ms(t);
    t.restart();
    while (book.passApplied() == passes)
        app.processEvents(QEventLoop::WaitForMoreEvents, 5);
    const double changePass = ms(t);

    // The same change as one pure build, for comparison.
    ContactIndex::Inputs inputs;
    // All inputs are gathered before the timer restarts, so the copying of messages and folder
    // roles stays out of the figure. The build then runs straight through on this thread.
    inputs.messages = store.storedMessages().all();
    for (const MailFolder &f : store.directory().folders())
        inputs.folderRoles.insert(f.id(), f.role);
    inputs.ownAddresses = store.directory().ownAddresses();
    inputs.recentRecipients = recent;
    t.restart();
    const QList<Contact> built = ContactIndex::build(inputs);
    const double wholeBuild = ms(t);

    // Typing recipients: each prefix of a few names, as a field asks.
    Typing completions, screen;
    for (const char *name : {"anna berg", "tomás", "priya nak", "lindqvist", "m", "zo", "carla.dubois4", "xyz"}) {
        // Converted to characters first, so an accented letter counts as one key and is never cut
        // in half, as its UTF-8 bytes would be.
        const QString text = QString::fromUtf8(name);
        for (int n = 1; n <= text.size(); ++n) {
            // Both searches get the same prefix but are timed apart: the timer restarts between
            // them, and adding a time to the totals falls outside both.
            t.restart();
            const QStringList got = book.suggestions(text.left(n));
            completions.add(ms(t));
            t.restart();
            const QList<Contact> shown = book.shownContacts(text.left(n));
            screen.add(ms(t));
        }
    }

    // The command palette typed into: the table built per state, filtered per key.
    store.listState().setSelection(SelectionSet{QStringLiteral("m5"), QStringLiteral("m6")});
    PaletteContext context;
    context.mail = LibraryMail(&store).palette;
    context.preferences = &prefs;
    // Stands in for the main window, so the palette can be asked for its commands without one. It
    // reports the mail screen with the search palette showing and no composer or update; its
    // actions do nothing, and those that are coroutines finish at once.
    struct QuietShell final : FrameShell {
        QString appName() const override { return {}; }
        Screen screen() const override { return Screen::mail; }
        void setScreen(Screen) override {}
        void presentMainWindow() override {}
        void goToAllInboxes() override {}
        bool showsSearchPalette() const override { return true; }
        void setShowsSearchPalette(bool) override {}
        std::optional<QStringList> movePaletteMessages() const override { return std::nullopt; }
        std::optional<QStringList> labelPaletteMessages() const override { return std::nullopt; }
        void toggleSearchPalette() override {}
        void openCommandPalette() override {}
        void openMovePalette(const QStringList &) override {}
        void closeMovePalette() override {}
        void openLabelPalette() override {}
        QCoro::Task<void> composeFor(ComposeKind, std::optional<QString>) override { co_return; }
        QCoro::Task<void> sendAgain(QString) override { co_return; }
        QCoro::Task<void> forwardAsOriginal(QString) override { co_return; }
        bool isComposingInline() const override { return false; }
        bool opensSelectedDraft() const override { return false; }
        void closeInlineComposer(bool) override {}
        void openSelectedDraft() override {}
        void addToCalendar(const QString &) override {}
        void showRawSource(const QString &) override {}
        void keepAsReminder(const QString &) override {}
        void addToDesktop(const QString &) override {}
        void openScreenshot(const QString &) override {}
        QCoro::Task<void> printMessages(QStringList) override { co_return; }
        bool hasCalendarFromMessage() const override { return false; }
        void clearCalendarFromMessage() override {}
        QCoro::Task<void> composeInvitation(QVariant) override { co_return; }
        QCoro::Task<void> composeWithFiles(QStringList) override { co_return; }
        bool editsSidebar() const override { return false; }
        void setEditsSidebar(bool) override {}
        void openSettings(const QString &) override {}
        void openFeedback() override {}
        void openPhoneTransfer() override {}
        QCoro::Task<void> showWhatsNew() override { co_return; }
        QString updateMenuTitle() const override { return {}; }
        bool updateAvailable() const override { return false; }
        bool updateReadyToInstall() const override { return false; }
        void checkForUpdates() override {}
        void quit() override {}
    } shell;
    context.shell = &shell;
    // One object serves all the keystrokes, so what it built for an earlier key can be used for
    // later ones. That is why the first key is printed on its own.
    PaletteCommands commands;
    Typing palette, places;
    for (const char *typed : {"> ", "> go to client 1999", "> archive", "> mark as read", "> projects 42"}) {
        const QString text = QString::fromUtf8(typed);
        // Types each text from its first character, so the one before the space is a key as well.
        for (int n = 1; n <= text.size(); ++n) {
            t.restart();
            commands.update(text.left(n), context);
            // The typed text goes along here, unlike in the other measurements, because the report
            // names the key that took longest.
            palette.add(ms(t), text.left(n));
        }
    }
    for (const char *typed : {"client 77", "inbox", "archive"}) {
        const QString text = QString::fromUtf8(typed);
        for (int n = 1; n <= text.size(); ++n) {
            t.restart();
            // Called without the commands object and only for its time; the places found are
            // dropped.
            PaletteCommands::places(text.left(n), context);
            places.add(ms(t));
        }
    }

    std::printf("contact book: %lld contacts from %lld messages (%d correspondents asked)\n", qlonglong(book.contacts().size()),
                qlonglong(store.storedMessages().size()), people);
    // The stall comes with the event that held the thread and that event's own time, which helps
    // tell the book's work from something else that ran meanwhile.
    std::printf("  first build, off the GUI thread: %.0f ms; the GUI thread's longest stall meanwhile: %lld ms (%s, %lld ms)\n",
                firstBuild, qlonglong(stall.milliseconds), qPrintable(stall.what), qlonglong(stall.whatMilliseconds));
    std::printf("  (the store's own follow-up on the GUI thread before the book: %lld ms, %s)\n",
                qlonglong(storeStall.milliseconds), qPrintable(storeStall.what));
    // Printed beside the figures because other programs competing for the cores make wall times
    // longer.
    std::printf("  machine load: %s\n", qPrintable(bench::loadAverage()));
    std::printf("  one new message: %.2f ms on the GUI thread, its pass applied %.0f ms later (a whole build takes %.0f ms, %lld contacts)\n",
                changeOnGui, changePass, wholeBuild, qlonglong(built.size()));
    std::printf("  recipient completions per keystroke: mean %.2f ms, worst %.2f ms over %d keys\n", completions.mean(),
                completions.worst, completions.keys);
    std::printf("  contacts screen search per keystroke: mean %.2f ms, worst %.2f ms\n", screen.mean(), screen.worst);
    std::printf("command palette with %lld folders: per keystroke mean %.2f ms, worst %.2f ms over %d keys "
                "(key %d, \"%s\"; the first %.2f ms)\n",
                qlonglong(store.directory().folders().size()), palette.mean(), palette.worst, palette.keys, palette.worstKey,
                qPrintable(palette.worstText), palette.first);
    std::printf("  places of a search text: mean %.2f ms, worst %.2f ms\n", places.mean(), places.worst);
    std::printf("  (a frame is 16.7 ms)\n");

    // An address-book card with a huge phone list, merged off the GUI thread.
    ContactRecord crowded{QStringLiteral("crowded"), QStringLiteral("Crowded Card"), {}, {QStringLiteral("crowd@x.example")}, {}, {}};
    // Numbers are padded to seven digits, so entry 42 is "+48 22 0000042" and all 50,000 differ.
    // With no duplicates in the list, the merge has to compare or look up each as a new number.
    for (int i = 0; i < 50'000; ++i)
        crowded.phones.append(QStringLiteral("+48 22 %1").arg(i, 7, 10, QLatin1Char('0')));
    // Restarted after the card is filled, so only the merge is timed.
    t.restart();
    const ContactImport::Outcome merged = ContactImport::merge({crowded}, {}, {}, {}, Date::now());
    // Asking with value(0) gives an empty contact when the merge returned none, so the line then
    // shows 0 phones kept where plain indexing would read past the list.
    std::printf("address-book import: one card with %lld phones merged in %.0f ms (%lld kept)\n",
                qlonglong(crowded.phones.size()), ms(t), qlonglong(merged.contacts.value(0).phones.size()));
    return 0;
}
