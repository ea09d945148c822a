// The sync loop's check on the GUI thread: what it costs while nothing
// changed (the common case, every 4 s) and on the first check after one
// note or one pin changed, over many notes, labels and pins, a few accounts
// and the synced settings. Items read no stored message: only pins, label
// assignments of keywordless accounts and snoozes name messages.
#include "mail/settings/MailPreferences.h"
#include "mail/store/MailStore.h"
#include "mail/store/DirectoryChanges.h"
#include "mail/store/MessageMarks.h"
#include "organizer/Organizer.h"
#include "platform/keychain/InMemorySecretStore.h"
#include "platform/userdefaults/UserDefaults.h"
#include "sync/AppSyncSource.h"
#include "sync/SyncEngine.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdio>

using namespace qb;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int notes = 10000;
    const auto args = app.arguments();
    if (const auto i = args.indexOf("--notes"); i > 0 && i + 1 < args.size())
        notes = args[i + 1].toInt();

    QTemporaryDir home;
    UserDefaults defaults(home.filePath("defaults.json"));
    MailPreferences preferences(defaults);
    Organizer organizer(Organizer::Options{home.filePath("organizer"), true, {}});
    QList<Note> list;
    for (int i = 0; i < notes; ++i)
        list.append(Note::make(QStringLiteral("Note %1\nwith a second line of text to carry").arg(i)));
    organizer.notes().setItems(list);
    auto secrets = std::make_shared<InMemorySecretStore>();
    MailStore mail(secrets, &preferences, nullptr, nullptr);
    QList<MailAccount> accounts;
    QStringList pins;
    for (int i = 0; i < 5; ++i) {
        MailAccount a;
        a.id = QStringLiteral("account-%1").arg(i);
        a.name = a.id;
        a.address = QStringLiteral("person%1@example.com").arg(i);
        a.server = {QStringLiteral("imap.example.com"), 993, MailAccount::Security::tls, a.address};
        accounts.append(a);
        auto writing = secrets->write(QStringLiteral("password-%1").arg(i), SecretStore::accountPasswordName(a.id));
        while (!writing.isReady())
            app.processEvents();
        for (int p = 0; p < 40; ++p)
            pins.append(a.id + QStringLiteral("|<pin-%1@example.com>").arg(p));
    }
    mail.directoryChanges().setAccounts(accounts);
    for (int i = 0; i < 500; ++i)
        mail.labels().addLabel(QStringLiteral("Label %1").arg(i), MailLabel::Tint::blue);
    mail.marks().savePins(pins);
    QString instructions;
    AppSyncSource::Options so{&preferences, &organizer, [&instructions] { return instructions; }, {}};
    so.mail = &mail;
    so.secrets = secrets.get();
    AppSyncSource source(so);
    auto reading = source.readSecrets();
    while (!reading.isReady())
        app.processEvents();
    InMemorySecretStore &engineSecrets = *secrets;
    SyncEngine::Options o;
    o.source = &source;
    o.secrets = &engineSecrets;
    o.defaults = &defaults;
    o.endpoint = QUrl("https://127.0.0.1:9/api/sync");
    o.stateFolder = home.filePath("state");
    o.runsByItself = false;
    SyncEngine engine(o);
    auto adopting = engine.adopt(SyncKey::random(), false);
    while (!adopting.isReady())
        app.processEvents();

    // One round against a closed port: it fails as passing trouble, and the
    // loop then counts from its start as after any round.
    auto round = engine.syncNow();
    while (!round.isReady())
        app.processEvents();
    source.items();

    const int runs = 10000;
    QElapsedTimer t;
    t.start();
    int due = 0;
    for (int i = 0; i < runs; ++i)
        due += engine.roundIsDue() ? 1 : 0;
    const double idleUs = double(t.nsecsElapsed()) / runs / 1000.0;

    // One changed note: the check itself still answers from the counter;
    // the items are coded again only for the kind that changed.
    Note changed = organizer.notes().items().first();
    changed.text += QStringLiteral(" edited");
    organizer.notes().put(changed);
    t.restart();
    const bool dueAfterChange = engine.roundIsDue();
    const double changedCheckUs = double(t.nsecsElapsed()) / 1000.0;
    t.restart();
    const auto items = source.items();
    const double itemsMs = double(t.nsecsElapsed()) / 1e6;
    t.restart();
    const auto again = source.items();
    const double itemsAgainMs = double(t.nsecsElapsed()) / 1e6;

    // One more pin: the mail kinds are coded again, the others are not.
    pins.append(accounts.first().id + QStringLiteral("|<one-more@example.com>"));
    mail.marks().savePins(pins);
    t.restart();
    const auto withPin = source.items();
    const double itemsAfterPinMs = double(t.nsecsElapsed()) / 1e6;

    // Only the instructions changed: no kind is coded again, the map is
    // only put together.
    instructions = QStringLiteral("Be brief.");
    t.restart();
    source.items();
    const double joinMs = double(t.nsecsElapsed()) / 1e6;

    std::printf("notes: %d, labels: 500, pins: %lld, accounts: 5, items: %lld\n", notes, qint64(pins.size()),
                qint64(withPin.size()));
    std::printf("idle check: %.3f us (due %d of %d)\n", idleUs, due, runs);
    std::printf("check after one change: %.3f us (due: %s)\n", changedCheckUs, dueAfterChange ? "yes" : "no");
    std::printf("items after one change: %.2f ms; items again unchanged: %.2f ms\n", itemsMs, itemsAgainMs);
    std::printf("items after one more pin: %.2f ms; putting the map together alone: %.2f ms\n", itemsAfterPinMs, joinMs);
    return again.size() == items.size() ? 0 : 1;
}
