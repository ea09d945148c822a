/*
 * Runs several devices in one process against a fake sync service and checks that notes, settings,
 * accounts, labels, pins, snoozes and tracked mail converge without losing or reviving anything. A
 * Device builds the app's stores over its own temporary home; tests drive it through start, sync,
 * stop and restart, and damage its files while it is stopped. A round carries changes from the
 * stores through the source and engine to the service and applies what other devices left there.
 * So a change on one device needs a round there, then one on the other.
 */
#include "mail/settings/MailPreferences.h"
#include "tracking/MailTracker.h"
#include "mail/store/MailStore.h"
#include "mail/store/StoreDirectory.h"
#include "mail/store/ListState.h"
#include "mail/store/AccountChanges.h"
#include "mail/store/MessageMarks.h"
#include "mail/store/Snoozes.h"
#include "organizer/Organizer.h"
#include "platform/base/KeptFile.h"
#include "platform/keychain/InMemorySecretStore.h"
#include "platform/userdefaults/UserDefaults.h"
#include "support/TestSupport.h"
#include "support/TextPrinting.h"
#include "support/maker/FakeMakerService.h"
#include "support/sync/FakeSyncService.h"
#include "sync/AppSyncSource.h"
#include "sync/SyncDocument.h"
#include "sync/SyncEngine.h"
#include "sync/SyncServer.h"
#include "sync/SyncSource.h"

#include <QCoroSignal>

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QFile>
#include <QTemporaryDir>
#include <QUuid>
#include <memory>
#include <unistd.h>

using namespace qb;
using namespace qb::test;
using namespace std::chrono_literals;

namespace {

// The device's network: off, every request fails as an unreachable host.
class SwitchableTransport : public HTTPClient {
public:
    QCoro::Task<HTTPResponse> send(HTTPRequest request) override
    {
        // Looked at for each request, so a test can cut the network between two rounds. The throw
        // comes before the real client is used, so nothing reaches the service.
        if (offline)
            throw HTTPTransportError(QNetworkReply::HostNotFoundError, QStringLiteral("offline"));
        HTTPResponse response = co_await m_client.send(std::move(request));
        co_return response;
    }
    bool offline = false;

private:
    TrustingHTTPClient m_client;
};

// One device: its own home (settings, organiser files, sealed state) and
// keyring, which outlive the application objects so a device can restart.
struct Device {
    // start() runs in the constructor's body, when the members below already have their initial
    // values. A device is therefore loaded once it is declared, and an option that start() copies
    // needs a restart to change.
    explicit Device(FakeSyncService &service, QString name) : service(service), name(std::move(name)) { start(); }
    ~Device() { stop(); }

    void start()
    {
        // Built from the bottom up, as the later objects hold plain pointers to the earlier ones;
        // stop() takes them down the other way round. Everything read here lies in home or
        // secrets, which is what makes a restart find the old data.
        defaults = std::make_unique<UserDefaults>(home.filePath("defaults.json"));
        preferences = std::make_unique<MailPreferences>(*defaults);
        organizer = std::make_unique<Organizer>(Organizer::Options{home.filePath("organizer"), false, {}});
        organizer->notes().setSaveDelay(0ms);
        // The keyring is a member of Device, so the shared pointer gets a deleter that does
        // nothing; the usual one would delete memory it doesn't own.
        mail = std::make_unique<MailStore>(std::shared_ptr<SecretStore>(&secrets, [](SecretStore *) {}), preferences.get(),
                                           nullptr, nullptr);
        tracker = std::make_unique<MailTracker>(nullptr, nullptr, MailTracker::Site{});
        // The instructions live in a plain string that the source reaches through these two
        // callbacks. The string can't announce a change, so a test that sets it has to call
        // instructionsChanged() itself.
        AppSyncSource::Options so{preferences.get(), organizer.get(), [this] { return instructions; },
                                  [this](const QString &t) { instructions = t; }};
        so.mail = mail.get();
        so.secrets = &secrets;
        so.tracker = tracker.get();
        so.secretLife = 0ms;
        source = std::make_unique<AppSyncSource>(so);
        SyncEngine::Options o;
        o.source = source.get();
        o.secrets = &secrets;
        o.defaults = defaults.get();
        o.endpoint = service.endpoint();
        o.deviceName = name;
        o.stateFolder = home.filePath("state");
        o.transport = transport;
        o.stateWrites = &stateDisk;
        o.runsByItself = runsByItself;
        o.checkInterval = 20ms;
        // The offset is added at each call, so a test can shift the clock of a device that already
        // runs.
        o.nowMs = [this] { return QDateTime::currentMSecsSinceEpoch() + clockOffsetMs; };
        engine = std::make_unique<SyncEngine>(o);
        // Waits until loading is done, so tests can ask for the key, device id and status right
        // after a start.
        runTask(engine->load());
    }
    void stop()
    {
        // The engine goes first because it uses the source, and the source goes before the stores
        // it reads.
        engine.reset();
        source.reset();
        tracker.reset();
        mail.reset();
        // stop() can run twice, from a test and then from the destructor; the second time the
        // organiser is already gone.
        if (organizer)
            organizer->saveAll();
        // Tests open and damage the organiser's files right after stop(). A write still under way
        // would put the good content back over the damage, so all of them must have ended here.
        LocalCollectionBase::waitForWrites();
        organizer.reset();
        preferences.reset();
        defaults.reset();
    }
    void restart()
    {
        stop();
        start();
    }
    // Passwords come from the keyring in the background; a round waits for
    // them here so that each round sees the same items.
    void sync()
    {
        runTask(source->readSecrets());
        runTask(engine->syncNow(), 30s);
    }

    MailAccount addAccount(const QString &address, const QString &password)
    {
        // The id is made afresh on each device, so one address has different ids on different
        // devices; tests compare accounts by address.
        MailAccount a;
        a.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        a.name = address.section('@', 0, 0);
        a.address = address;
        a.server = {"imap.example.com", 993, MailAccount::Security::tls, address};
        runTask(mail->accountChanges().addSyncedAccount({{a, password}}));
        return a;
    }
    // The way from an address to this device's own id, ignoring case. The answer is empty when the
    // device has no such account.
    QString accountID(const QString &address) const
    {
        for (const auto &a : mail->directory().accounts())
            if (a.address.compare(address, Qt::CaseInsensitive) == 0)
                return a.id;
        return {};
    }
    // In the directory's order and not sorted, unlike the label and snooze lists: expected values
    // also check the order of accounts.
    QStringList addresses() const
    {
        QStringList out;
        for (const auto &a : mail->directory().accounts())
            out.append(a.address.toLower());
        return out;
    }
    QStringList labelNames() const
    {
        QStringList out;
        for (const auto &l : mail->labels().labels())
            out.append(l.name + ":" + MailLabel::rawValue(l.tint));
        out.sort();
        return out;
    }
    // Pins as address|message, in pin order.
    QStringList pins() const
    {
        QStringList out;
        for (const auto &p : mail->listState().pins())
            for (const auto &a : mail->directory().accounts())
                if (p.startsWith(a.id + "|"))
                    out.append(a.address.toLower() + p.mid(a.id.size()));
        return out;
    }
    QStringList snoozes() const
    {
        QStringList out;
        // As with pins, the local id gives way to the address, and a record without its account is
        // left out. The time is written in whole seconds, 1.9e9 as 1900000000.
        for (const auto &s : mail->snoozing().records())
            for (const auto &a : mail->directory().accounts())
                if (s.accountID == a.id)
                    out.append(a.address.toLower() + "|" + s.messageID + "|" + s.subject + "|"
                               + QString::number(s.until.secondsSince1970(), 'f', 0));
        out.sort();
        return out;
    }

    Note addNote(const QString &text)
    {
        Note n = Note::make(text);
        organizer->notes().put(n);
        return n;
    }
    void editNote(const QString &id, const QString &text)
    {
        // The note must exist, as the result is dereferenced unchecked. The added second makes the
        // edit later than the text it replaces even when both are made within the same clock tick.
        auto n = *organizer->notes().item(id);
        n.text = text;
        n.updatedAt = n.updatedAt.addingSeconds(1);
        organizer->notes().put(n);
    }
    QStringList noteTexts() const
    {
        QStringList out;
        for (const auto &n : organizer->notes().items())
            out.append(n.text);
        out.sort();
        return out;
    }
    QString addTodo(const QString &title)
    {
        TodoItem i = TodoItem::make();
        i.title = title;
        organizer->todos().put(i);
        return i.id;
    }
    // Titles, a done one's marked so.
    QStringList todoTitles() const
    {
        QStringList out;
        for (const auto &i : organizer->todos().items())
            out.append(i.title + (i.isDone ? " done" : ""));
        out.sort();
        return out;
    }

    // Not owned: the service has to be declared before the devices that use it, so that it is
    // destroyed after them.
    FakeSyncService &service;
    QString name;
    QTemporaryDir home;
    InMemorySecretStore secrets;
    QString instructions;
    qint64 clockOffsetMs = 0;
    // Copied into the engine's options by start(), so setting it on a running device takes effect
    // at the next restart.
    bool runsByItself = false;
    // While set, the sync state finds no room on the disk.
    bool stateDiskFull = false;
    // Taking 0 bytes is how a disk without room shows itself here; otherwise the real write() does
    // the work. The flag is looked at for each write, so it can change while the engine runs.
    FileWrites stateDisk{[this](int fd, const char *data, std::size_t size) -> ssize_t {
        return stateDiskFull ? 0 : ::write(fd, data, size);
    }, {}};
    std::shared_ptr<SwitchableTransport> transport = std::make_shared<SwitchableTransport>();
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<MailPreferences> preferences;
    std::unique_ptr<Organizer> organizer;
    std::unique_ptr<MailStore> mail;
    std::unique_ptr<MailTracker> tracker;
    std::unique_ptr<AppSyncSource> source;
    std::unique_ptr<SyncEngine> engine;
};

class SyncEngineTest : public ::testing::Test {
protected:
    // Pairs b into a's new group.
    void pair(Device &a, Device &b)
    {
        // a needs a round before b joins, so that the group already holds its items. Joining runs
        // a round on b; after this b has what a had, while a sees b's items only after its own
        // next round.
        runTask(a.engine->adopt(SyncKey::random(), false));
        a.sync();
        runTask(b.engine->join(*a.engine->key()));
    }
    // a starts (after its files were changed while it was stopped), then
    // starts again twice, with a round on each device every time; `check`
    // after each of those two.
    static void startAndRestartTwice(Device &a, Device &b, const std::function<void(int)> &check)
    {
        // The first rounds bring back what the damage took. The two restarts then show that the
        // repaired state was also written to disk and isn't taken for a deletion when it is read
        // again, which is why `check` runs after those and not before.
        a.start();
        a.sync();
        b.sync();
        for (int start = 0; start < 2; ++start) {
            a.restart();
            a.sync();
            b.sync();
            check(start);
        }
    }

    // One collection of the organiser: its file and how to fill and read it.
    struct Kind {
        const char *file;
        std::function<void(Device &, const QString &)> add;
        std::function<QStringList(Device &)> titles;
    };
    static QList<Kind> collectionKinds()
    {
        // The functions take the device when called and look up its organiser then, so one entry
        // serves several devices and goes on working after a restart has replaced the organiser.
        return {
            {"notes.json", [](Device &d, const QString &t) { d.addNote(t); }, [](Device &d) { return d.noteTexts(); }},
            {"templates.json",
             [](Device &d, const QString &t) {
                 MailTemplate m = MailTemplate::make();
                 m.body = t;
                 d.organizer->templates().put(m);
             },
             [](Device &d) {
                 QStringList out;
                 for (const auto &m : d.organizer->templates().items())
                     out.append(m.body);
                 out.sort();
                 return out;
             }},
            {"todos.json", [](Device &d, const QString &t) { d.addTodo(t); }, [](Device &d) { return d.todoTitles(); }},
        };
    }
    // Damages a stopped device's file of two records: whole, or the first
    // record's id.
    static void damage(Device &d, const Kind &kind, bool whole)
    {
        // Needs a stopped device: a running organiser could write its own records over the damage.
        // A failed ASSERT leaves only this function, so callers wrap it in
        // ASSERT_NO_FATAL_FAILURE.
        QFile f(d.home.filePath(QStringLiteral("organizer/") + kind.file));
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        QByteArray damaged = "{ not json";
        if (!whole) {
            QJsonArray records = QJsonDocument::fromJson(f.readAll()).array();
            ASSERT_EQ(records.size(), 2);
            QJsonObject first = records[0].toObject();
            // A number where the id's text belongs spoils this one record; the file is still good
            // JSON and the second record still reads.
            first["id"] = 5;
            records[0] = first;
            damaged = QJsonDocument(records).toJson();
        }
        // Shrinking the file also moves the position, which readAll() left at the end, back to 0.
        // Otherwise the new content would start behind a gap of zero bytes.
        f.resize(0);
        f.write(damaged);
    }
    // A stopped device's account list with its record of `address` damaged.
    static void damageAccount(Device &d, const QString &address)
    {
        // A second object over the same file, possible because the stopped device has let go of
        // its own, which could otherwise write the old list back.
        UserDefaults stored(d.home.filePath("defaults.json"));
        QJsonArray list = QJsonDocument::fromJson(*stored.data("mailAccounts")).array();
        bool found = false;
        // Iterating a QJsonArray yields temporary reference objects, so `auto &` wouldn't bind;
        // assigning through `auto &&` changes the array itself.
        for (auto &&record : list)
            if (record.toObject()["address"].toString() == address) {
                record = QJsonObject{{"id", 5}};
                found = true;
            }
        // Without this a mistyped address would leave the list undamaged and the test would pass
        // for the wrong reason.
        ASSERT_TRUE(found) << address.toStdString();
        stored.set("mailAccounts", QJsonDocument(list).toJson(QJsonDocument::Compact));
    }
    // Starts of a stopped device that run no round to its end, each ending
    // in a quit; `meanwhile` runs while it is up.
    struct RoundlessStart {
        // `run` takes a stopped device, calls `meanwhile` while it is up, and leaves it stopped
        // again with its network and disk restored, so a caller can go straight on to a normal
        // start.
        const char *what;
        std::function<void(Device &, const std::function<void()> &meanwhile)> run;
    };
    // In each of these the stores meet the damaged file and may write it anew, but the engine
    // can't record a finished round: the requests fail, no round is asked for, or the state can't
    // be saved. Only the next start can then tell lost records from deleted ones.
    static QList<RoundlessStart> roundlessStarts()
    {
        return {
            {"offline",
             [](Device &d, const std::function<void()> &meanwhile) {
                 d.transport->offline = true;
                 d.start();
                 d.sync();
                 meanwhile();
                 d.stop();
                 d.transport->offline = false;
             }},
            {"quit at once",
             [](Device &d, const std::function<void()> &meanwhile) {
                 d.start();
                 meanwhile();
                 d.stop();
             }},
            // The little the organiser writes fits, the sync state doesn't.
            {"on a full disk",
             [](Device &d, const std::function<void()> &meanwhile) {
                 // Set before start(), so that a state write during loading finds no room either.
                 d.stateDiskFull = true;
                 d.start();
                 d.sync();
                 meanwhile();
                 d.stop();
                 d.stateDiskFull = false;
             }},
        };
    }

    // Each test gets an empty service. Tests that loop over cases declare their own of the same
    // name inside the loop, so that one pass leaves nothing in the group for the next.
    FakeSyncService service;
};

} // namespace

TEST_F(SyncEngineTest, TwoDevicesConvergeOnEveryKindWithoutLosingOrReviving)
{
    // Names long enough that random sealed bytes never spell them by chance.
    Device a(service, "Ann's laptop"), b(service, "Desk in the study");
    // One note to be edited and one to be deleted later, both on b by then, so the deletion has to
    // travel and not just the absence of a note.
    const Note kept = a.addNote("kept");
    const Note doomed = a.addNote("doomed");
    a.preferences->setUnsubscribedSenders({"z@x", "a@x"});
    b.addNote("from desk");
    b.preferences->setThreadStyle(ThreadStyle::chat);
    pair(a, b);
    a.sync();
    // Joining adds what the group lacks and takes the group's settings.
    EXPECT_EQ(a.noteTexts(), QStringList({"doomed", "from desk", "kept"}));
    EXPECT_EQ(b.noteTexts(), a.noteTexts());
    // a never set a thread style, yet its value replaces the one b chose before joining. What was
    // set before joining isn't an edit in the group; the same choice made again below is one, and
    // it reaches a.
    EXPECT_EQ(b.preferences->threadStyle(), ThreadStyle::thread);
    EXPECT_EQ(b.preferences->unsubscribedSenders(), QStringList({"a@x", "z@x"}));
    b.preferences->setThreadStyle(ThreadStyle::chat);
    b.instructions = "Be brief.";
    b.source->instructionsChanged();
    b.sync();
    a.sync();
    EXPECT_EQ(a.preferences->threadStyle(), ThreadStyle::chat);
    EXPECT_EQ(a.instructions, "Be brief.");
    // The list leaves out the device itself. The name comes out of b's sealed document, as the
    // service is never told it.
    ASSERT_EQ(a.engine->peers().size(), 1);
    EXPECT_EQ(a.engine->peers().first().name, "Desk in the study");

    // Edits on both, a deletion on one, and one device offline meanwhile.
    b.editNote(kept.id, "kept, edited on desk");
    b.sync();
    // Deleted after b has taken the note, while b's file and its document in the group still hold
    // it. Later rounds must not read those copies as a new note.
    a.organizer->notes().remove(doomed.id);
    a.preferences->setListDensity(ListDensity::compact);
    a.transport->offline = true;
    a.sync();
    EXPECT_EQ(a.engine->status().kind, SyncEngine::Status::Kind::synced) << "passing trouble keeps the last status";
    a.addNote("written offline");
    a.transport->offline = false;
    a.sync();
    b.sync();
    a.sync();
    EXPECT_EQ(a.noteTexts(), QStringList({"from desk", "kept, edited on desk", "written offline"}));
    EXPECT_EQ(b.noteTexts(), a.noteTexts());
    EXPECT_EQ(b.preferences->listDensity(), ListDensity::compact);

    // Nothing comes back after more rounds and a restart of either device.
    b.restart();
    a.restart();
    // Two rounds on each side, so that something revived on one device would also have the time to
    // reach the other.
    for (int i = 0; i < 2; ++i) {
        b.sync();
        a.sync();
    }
    EXPECT_EQ(a.noteTexts(), QStringList({"from desk", "kept, edited on desk", "written offline"}));
    EXPECT_EQ(b.noteTexts(), a.noteTexts());
    EXPECT_EQ(a.engine->status().kind, SyncEngine::Status::Kind::synced);

    // The service holds only sealed blobs: no text, no setting, no name.
    const QByteArray seen = service.everythingStored();
    for (const char *secret : {"kept, edited on desk", "written offline", "Be brief.", "unsubscribedSenders", "Ann's laptop", "Desk in the study"})
        EXPECT_FALSE(seen.contains(secret)) << secret;
}

// Follows the items that depend on an account. Pins, snoozes and tracked mail name it by an id
// that differs between devices, so they are right on the other side only if that id is translated
// on the way.
TEST_F(SyncEngineTest, TwoDevicesConvergeOnAccountsLabelsPinsSnoozesAndTrackedMail)
{
    Device a(service, "Laptop"), b(service, "Desk");
    const MailAccount work = a.addAccount("Ann@Work.example", "work-password-1");
    a.addAccount("ann@home.example", "home-password-1");
    const MailAccount unsaved = a.addAccount("ann@gmail.example", "token");
    // An account without a stored password stays on its device.
    runTask(a.secrets.remove(SecretStore::accountPasswordName(unsaved.id)));
    b.addAccount("ann@desk.example", "desk-password-1");
    a.mail->labels().addLabel("Receipts", MailLabel::Tint::teal);
    a.mail->marks().savePins({work.id + "|<m1@x>", work.id + "|<m2@x>"});
    a.mail->snoozing().keep(Snooze{work.id, "<s1@x>", Date::fromSecondsSince1970(1.9e9), "INBOX", "Later"});
    MailTracker::Tracked sent;
    sent.id = "0123456789abcdef0123456789abcdef";
    sent.key = "k";
    sent.accountID = work.id;
    sent.messageID = "<t1@x>";
    sent.subject = "Offer";
    sent.sentAt = Date::now().addingSeconds(-3600);
    a.tracker->addPrepared(sent);
    pair(a, b);
    a.sync();
    b.sync();

    // Accounts arrive with their passwords under ids of the receiving device.
    EXPECT_EQ(b.addresses(), QStringList({"ann@work.example", "ann@home.example", "ann@desk.example"}));
    // The shared accounts stand in the same order on both devices: work, home, desk, although the
    // desk account was the first one b had. The account without a password keeps its place on a.
    EXPECT_EQ(a.addresses(), QStringList({"ann@work.example", "ann@home.example", "ann@gmail.example", "ann@desk.example"}));
    const QString bWork = b.accountID("ann@work.example");
    EXPECT_NE(bWork, work.id);
    EXPECT_EQ(b.secrets.items().value(SecretStore::accountPasswordName(bWork)), "work-password-1");
    EXPECT_EQ(a.secrets.items().value(SecretStore::accountPasswordName(a.accountID("ann@desk.example"))), "desk-password-1");
    EXPECT_TRUE(b.labelNames().contains("Receipts:teal"));
    EXPECT_EQ(b.pins(), QStringList({"ann@work.example|<m1@x>", "ann@work.example|<m2@x>"}));
    EXPECT_EQ(b.snoozes(), QStringList({"ann@work.example|<s1@x>|Later|1900000000"}));
    ASSERT_EQ(b.tracker->tracked().size(), 1);
    // Recorded on a under work.id, it arrives under b's own id for the same address; with the
    // sender's id b couldn't find the account it belongs to.
    EXPECT_EQ(b.tracker->tracked().first().accountID, bWork);
    EXPECT_EQ(b.tracker->tracked().first().subject, "Offer");

    // Edits on both, a rename, deletions on one, and an edit made offline.
    MailAccount renamed = *b.mail->directory().account(bWork);
    renamed.name = "Work";
    b.mail->accountChanges().updateAccount(renamed);
    // The password lies in the keyring, apart from the account's other fields, so it is changed by
    // a separate call. sync() reads the keyring before the round, which is how the new one gets
    // into it.
    runTask(b.mail->accountChanges().savePassword("work-password-2", bWork));
    const auto receipts = b.mail->labels().labelID("Receipts");
    ASSERT_TRUE(receipts);
    b.mail->labels().editLabel(*receipts, "Bills", MailLabel::Tint::red);
    b.sync();
    // a hasn't yet taken b's rename, password and label change, so from here on both devices hold
    // changes the other doesn't know.
    runTask(a.mail->accountChanges().removeAccount(a.accountID("ann@home.example")));
    a.mail->marks().savePins({work.id + "|<m2@x>"});
    a.transport->offline = true;
    // This round can't reach the service, so the removed account and the dropped pin are still to
    // be sent when the snoozes change. All of it has to go out together once the network is back.
    a.sync();
    a.mail->snoozing().forget(a.mail->snoozing().records().first());
    a.mail->snoozing().keep(Snooze{work.id, "<s2@x>", Date::fromSecondsSince1970(2e9), "Archive", "Offline"});
    a.transport->offline = false;
    // The first pass takes a's offline changes to b and b's earlier ones to a; the second shows
    // that neither device answers them by sending back something old.
    for (int i = 0; i < 2; ++i) {
        a.sync();
        b.sync();
    }

    for (Device *d : {&a, &b}) {
        SCOPED_TRACE(qPrintable(d->name));
        EXPECT_FALSE(d->addresses().contains("ann@home.example"));
        EXPECT_TRUE(d->labelNames().contains("Bills:red"));
        EXPECT_FALSE(d->labelNames().contains("Receipts:teal"));
        EXPECT_EQ(d->pins(), QStringList({"ann@work.example|<m2@x>"}));
        EXPECT_EQ(d->snoozes(), QStringList({"ann@work.example|<s2@x>|Offline|2000000000"}));
        EXPECT_EQ(d->mail->directory().account(d->accountID("ann@work.example"))->name, "Work");
        EXPECT_EQ(d->secrets.items().value(SecretStore::accountPasswordName(d->accountID("ann@work.example"))),
                  "work-password-2");
        EXPECT_EQ(d->tracker->tracked().size(), 1);
    }
    EXPECT_EQ(b.addresses(), QStringList({"ann@work.example", "ann@desk.example"}));
    EXPECT_FALSE(b.secrets.items().contains(SecretStore::accountPasswordName(a.accountID("ann@home.example"))));

    // Nothing comes back in later rounds.
    b.sync();
    a.sync();
    EXPECT_FALSE(a.addresses().contains("ann@home.example"));
    EXPECT_EQ(a.pins(), QStringList({"ann@work.example|<m2@x>"}));

    // The service sees no password, address or subject.
    const QByteArray seen = service.everythingStored();
    for (const char *secret : {"work-password", "desk-password", "home-password", "ann@", "Offer", "Bills", "<m2@x>"})
        EXPECT_FALSE(seen.contains(secret)) << secret;
}

TEST(AppSyncSourceTest, UntouchedBuiltInLabelsAreNotWorthSending)
{
    AppSyncSource source({});
    auto label = [](const char *name, const char *tint) {
        return JSONValue::from(QJsonObject{{"name", name}, {"tint", tint}});
    };
    // A built-in label is held back only when its key, exact name and tint are all as delivered.
    // The lines below change one part each: the name's case, the tint, a missing tint and the kind
    // of key; every one of them makes the label worth sending.
    EXPECT_FALSE(source.isWorthSending("label:work", label("Work", "blue")));
    EXPECT_FALSE(source.isWorthSending("label:promotions", label("Promotions", "yellow")));
    EXPECT_TRUE(source.isWorthSending("label:work", label("work", "blue")));
    EXPECT_TRUE(source.isWorthSending("label:work", label("Work", "green")));
    EXPECT_TRUE(source.isWorthSending("label:work", JSONValue::from(QJsonObject{{"name", "Work"}})));
    EXPECT_TRUE(source.isWorthSending("pref:work", label("Work", "blue")));
}

TEST_F(SyncEngineTest, RequestsCarryTheGroupAndTheToken)
{
    Device a(service, "Laptop");
    runTask(a.engine->adopt(SyncKey::random(), false));
    a.sync();
    const auto &key = *a.engine->key();
    // A round asks for the group's documents and uploads its own, so the loop below has requests
    // to look at.
    ASSERT_GE(service.requests().size(), 2);
    for (const auto &r : service.requests()) {
        // Both the path's group id and the token are derived from the key; the key itself must not
        // appear in a request.
        EXPECT_EQ(r.authorization, "Bearer " + key.bearerToken().toLatin1());
        EXPECT_TRUE(r.path.startsWith("/api/sync/" + key.groupID()));
    }
    const auto put = service.requestsWith("PUT");
    ASSERT_EQ(put.size(), 1);
    EXPECT_EQ(put[0].path, "/api/sync/" + key.groupID() + "/" + a.engine->deviceID());
    EXPECT_EQ(put[0].contentType, "application/json");
    // A second round without changes uploads nothing; a new run uploads again.
    a.sync();
    EXPECT_EQ(service.requestsWith("PUT").size(), 1);
    a.restart();
    a.sync();
    EXPECT_EQ(service.requestsWith("PUT").size(), 2);
    EXPECT_TRUE(a.engine->hasJoined());
}

TEST_F(SyncEngineTest, FailuresShowInTheStatus)
{
    Device a(service, "Laptop");
    runTask(a.engine->adopt(SyncKey::random(), false));
    // An empty text means the wording isn't compared, just the kind.
    struct Case {
        std::function<void()> arrange;
        SyncEngine::Status::Kind kind;
        QString text;
    };
    // The cases run in turn on one device. Unlike an unreachable host, which leaves the last
    // status standing, an error answered by the service shows as failed. A list cut short must
    // fail too, because the devices missing from it could pass for ones that left. The last case
    // arranges nothing and shows that a good round clears the failure.
    const QList<Case> cases{
        {[&] { service.failNext(500); }, SyncEngine::Status::Kind::failed, "127.0.0.1 answered 500."},
        {[&] { service.failNext(401); }, SyncEngine::Status::Kind::failed,
         "127.0.0.1 no longer knows this device's key. Turn sync off and pair again."},
        {[&] { service.cutNextList(); }, SyncEngine::Status::Kind::failed, {}},
        {[&] { service.failNext(503); }, SyncEngine::Status::Kind::failed, "127.0.0.1 answered 503."},
        {[] {}, SyncEngine::Status::Kind::synced, {}},
    };
    for (const auto &c : cases) {
        c.arrange();
        a.sync();
        EXPECT_EQ(a.engine->status().kind, c.kind);
        if (!c.text.isEmpty()) {
            EXPECT_EQ(a.engine->status().text, c.text);
        }
    }
}

TEST_F(SyncEngineTest, TurningOffLeavesTheGroupAndForgetsTheKey)
{
    Device a(service, "Laptop"), b(service, "Desk");
    a.addNote("stays");
    pair(a, b);
    const QString group = a.engine->key()->groupID();
    ASSERT_EQ(service.groups().value(group).size(), 2);
    // Turning off removes this device's document from the group, its state file and its key, but
    // leaves the notes it received; the other device's document isn't touched.
    runTask(b.engine->turnOff());
    EXPECT_FALSE(b.engine->isOn());
    EXPECT_EQ(b.engine->status().kind, SyncEngine::Status::Kind::off);
    EXPECT_FALSE(QFile::exists(b.engine->stateFile()));
    EXPECT_FALSE(b.secrets.items().contains("sync.key"));
    EXPECT_EQ(service.groups().value(group).keys(), QStringList{a.engine->deviceID()});
    EXPECT_EQ(b.noteTexts(), QStringList{"stays"});
    // A device id survives; a stored key that is no key leaves sync off.
    const QString id = b.engine->deviceID();
    // 31 bytes are valid base64 but make no key. The restart leaves sync off and keeps the entry
    // in the keyring, where it can still be looked at, instead of deleting it.
    runTask(b.secrets.write(QString::fromLatin1(QByteArray(31, 'k').toBase64()), "sync.key"));
    b.restart();
    EXPECT_EQ(b.engine->deviceID(), id);
    EXPECT_FALSE(b.engine->isOn());
    EXPECT_TRUE(b.secrets.items().contains("sync.key"));
}

// A notes file that doesn't load must not wipe the notes of every device.
TEST_F(SyncEngineTest, AKindThatFailedToLoadStampsNoDeletions)
{
    Device a(service, "Laptop"), b(service, "Desk");
    a.addNote("one");
    a.addNote("two");
    pair(a, b);
    ASSERT_EQ(b.noteTexts(), QStringList({"one", "two"}));
    a.stop();
    const QString notesFile = a.home.filePath("organizer/notes.json");
    ASSERT_TRUE(QFile::exists(notesFile));
    {
        QFile f(notesFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("{ not json");
    }
    a.start();
    // Makes sure the damage took: the notes are loaded as empty, which looks just like a person
    // having deleted them all. The round that follows has to tell the two apart.
    ASSERT_TRUE(a.organizer->notes().items().isEmpty());
    a.sync();
    b.sync();
    EXPECT_EQ(b.noteTexts(), QStringList({"one", "two"}));
    EXPECT_EQ(a.noteTexts(), QStringList({"one", "two"}));
    // An item without a value is a deletion. Nothing was deleted in this test, so one in the map
    // would mean that the failed load had been taken for one.
    for (auto it = a.engine->state().begin(); it != a.engine->state().end(); ++it)
        EXPECT_TRUE(it->hasValue()) << qPrintable(it.key());
    // The group's copies came back with the round and stay through a restart.
    a.restart();
    a.sync();
    b.sync();
    EXPECT_EQ(b.noteTexts(), QStringList({"one", "two"}));
    EXPECT_EQ(a.noteTexts(), QStringList({"one", "two"}));
}

// Every collection, damaged whole or in one record: what this device lost
// comes back from the group and stays on every device through restarts.
TEST_F(SyncEngineTest, ARecordLostThroughDamageComesBackAfterRestarts)
{
    // Three collections, each damaged in two ways, make six passes with their own service and
    // devices.
    for (const Kind &kind : collectionKinds()) {
        for (const bool whole : {true, false}) {
            SCOPED_TRACE(std::string(kind.file) + (whole ? " damaged whole" : " with one record's id damaged"));
            FakeSyncService service;
            Device a(service, "Laptop"), b(service, "Desk");
            kind.add(a, "one");
            kind.add(a, "two");
            pair(a, b);
            ASSERT_EQ(kind.titles(b), QStringList({"one", "two"}));
            a.stop();
            ASSERT_NO_FATAL_FAILURE(damage(a, kind, whole));
            startAndRestartTwice(a, b, [&](int start) {
                EXPECT_EQ(kind.titles(b), QStringList({"one", "two"})) << "start " << start;
                EXPECT_EQ(kind.titles(a), QStringList({"one", "two"})) << "start " << start;
            });
            // b never had a damaged file, but a deletion wrongly sent by a would have reached it;
            // after its own restart both records must still read from its file.
            b.restart();
            b.sync();
            EXPECT_EQ(kind.titles(b), QStringList({"one", "two"}));
        }
    }
}

// A file holding two records of one id can't tell which is current: neither
// is this device's edit, so a peer's edit of that id made meanwhile stays on
// every device.
TEST_F(SyncEngineTest, TwoRecordsOfOneIdDoNotOverrideAPeersEdit)
{
    // Hides the fixture's type of the same name: here adding has to give back the id, and editing
    // and removing by id are needed as well.
    struct Kind {
        const char *file;
        std::function<QString(Device &, const QString &)> add;
        std::function<void(Device &, const QString &)> edit;
        std::function<void(Device &, const QString &)> remove;
        std::function<QStringList(Device &)> titles;
    };
    const QList<Kind> kinds{
        {"notes.json", [](Device &d, const QString &t) { return d.addNote(t).id; },
         [](Device &d, const QString &id) { d.editNote(id, "two edited"); },
         [](Device &d, const QString &id) { d.organizer->notes().remove(id); }, [](Device &d) { return d.noteTexts(); }},
        {"todos.json", [](Device &d, const QString &t) { return d.addTodo(t); },
         [](Device &d, const QString &id) {
             auto i = *d.organizer->todos().item(id);
             i.isDone = true;
             i.doneAt = Date::now();
             i.updatedAt = i.updatedAt.addingSeconds(1);
             d.organizer->todos().put(i);
         },
         [](Device &d, const QString &id) { d.organizer->todos().remove(id); }, [](Device &d) { return d.todoTitles(); }},
    };
    for (const Kind &kind : kinds) {
        SCOPED_TRACE(kind.file);
        FakeSyncService service;
        Device a(service, "Laptop"), b(service, "Desk");
        const QString one = kind.add(a, "one");
        const QString two = kind.add(a, "two");
        pair(a, b);
        // a stops before b deletes one record and edits the other, so it knows of neither when its
        // file is read again.
        a.stop();
        kind.remove(b, one);
        kind.edit(b, two);
        b.sync();
        const QStringList edited = kind.titles(b);
        ASSERT_EQ(edited.size(), 1);
        {
            QFile f(a.home.filePath(QStringLiteral("organizer/") + kind.file));
            ASSERT_TRUE(f.open(QIODevice::ReadWrite));
            QJsonArray records = QJsonDocument::fromJson(f.readAll()).array();
            ASSERT_EQ(records.size(), 2);
            // The order of records in the file isn't relied on: whichever holds `one` gets the id
            // of `two`. The file then has two records with one id, the first note's text and the
            // second's old text, and neither has b's edit.
            const int first = records[0].toObject()["id"].toString() == one ? 0 : 1;
            QJsonObject damaged = records[first].toObject();
            damaged["id"] = two;
            records[first] = damaged;
            f.resize(0);
            f.write(QJsonDocument(records).toJson());
        }
        startAndRestartTwice(a, b, [&](int start) {
            // `contains` and not equality: what becomes of the surplus record is left open. b's
            // version, "two edited" for the note and "two done" for the to-do, has to survive, and
            // both devices have to agree on the rest.
            EXPECT_TRUE(kind.titles(a).contains(edited.first())) << "start " << start << ": " << kind.titles(a).join(", ").toStdString();
            EXPECT_TRUE(kind.titles(b).contains(edited.first())) << "start " << start << ": " << kind.titles(b).join(", ").toStdString();
            EXPECT_EQ(kind.titles(a), kind.titles(b)) << "start " << start;
        });
    }
}

// An account list that does not read whole must not remove the accounts it
// lost from every device.
TEST_F(SyncEngineTest, AnAccountListThatDoesNotReadWholeDeletesNoAccount)
{
    Device a(service, "Laptop"), b(service, "Desk");
    a.addAccount("ann@work.example", "pw-1");
    a.addAccount("ann@home.example", "pw-2");
    // The pin hangs on the account that is about to be damaged, so it shows whether items that
    // depend on a lost account are spared as well.
    a.mail->marks().savePins({a.accountID("ann@home.example") + "|<m@x>"});
    pair(a, b);
    a.sync();
    b.sync();
    ASSERT_EQ(b.addresses(), QStringList({"ann@work.example", "ann@home.example"}));
    a.stop();
    {
        UserDefaults stored(a.home.filePath("defaults.json"));
        QJsonArray list = QJsonDocument::fromJson(*stored.data("mailAccounts")).array();
        ASSERT_EQ(list.size(), 2);
        // Accounts are stored in the order they were added, so index 1 is the home account; the
        // check after the start confirms that it is the one missing.
        list[1] = QJsonObject{{"id", 5}};
        stored.set("mailAccounts", QJsonDocument(list).toJson(QJsonDocument::Compact));
    }
    a.start();
    ASSERT_EQ(a.addresses(), QStringList({"ann@work.example"}));
    a.sync();
    b.sync();
    EXPECT_EQ(b.addresses(), QStringList({"ann@work.example", "ann@home.example"}));
    EXPECT_EQ(b.pins(), QStringList({"ann@home.example|<m@x>"}));
    for (auto it = a.engine->state().begin(); it != a.engine->state().end(); ++it)
        EXPECT_TRUE(it->hasValue()) << qPrintable(it.key());
    // The group's copy came back with the round, and one more change writes
    // the list whole: after a restart the account, its password and its pin
    // are still on this device.
    a.addAccount("ann@third.example", "pw-3");
    // Four rounds in this order: a sends the third account, b takes it, and a's last round would
    // bring in anything b had wrongly dropped or changed.
    a.restart();
    a.sync();
    b.sync();
    a.sync();
    for (const char *address : {"ann@work.example", "ann@home.example", "ann@third.example"})
        EXPECT_TRUE(b.addresses().contains(address)) << address;
    EXPECT_EQ(b.pins(), QStringList({"ann@home.example|<m@x>"}));
    EXPECT_TRUE(a.addresses().contains("ann@home.example"));
    // The id is looked up again because an account restored from the group need not have the id it
    // had before the damage.
    EXPECT_EQ(runTask(a.secrets.read(SecretStore::accountPasswordName(a.accountID("ann@home.example")))), "pw-2");
}

// A damaged file met at a start that ran no round to its end is written over
// with what did read; no later start takes the records it lacks for the
// person's deletions: they come back from the group.
TEST_F(SyncEngineTest, ADamagedFileMetWithoutARoundLosesNothingLater)
{
    // Three collections, two kinds of damage and three ways to miss a round give eighteen passes.
    for (const Kind &kind : collectionKinds()) {
        for (const bool whole : {true, false}) {
            for (const RoundlessStart &start : roundlessStarts()) {
                SCOPED_TRACE(std::string(kind.file) + (whole ? " damaged whole, " : " with one record damaged, ") + start.what);
                FakeSyncService service;
                Device a(service, "Laptop"), b(service, "Desk");
                kind.add(a, "one");
                kind.add(a, "two");
                pair(a, b);
                ASSERT_EQ(kind.titles(b), QStringList({"one", "two"}));
                a.stop();
                ASSERT_NO_FATAL_FAILURE(damage(a, kind, whole));
                // Leaves a stopped after a start in which nobody touched anything, so whatever is
                // missing from its file now is missing through damage alone.
                start.run(a, [] {});
                // The first pass has to restore the lost records, the second has to keep them: by
                // then the file and the state have been written again, and a wrong deletion would
                // show.
                for (int online = 0; online < 2; ++online) {
                    a.start();
                    a.sync();
                    b.sync();
                    EXPECT_EQ(kind.titles(a), QStringList({"one", "two"})) << "online start " << online;
                    EXPECT_EQ(kind.titles(b), QStringList({"one", "two"})) << "online start " << online;
                    a.stop();
                }
            }
        }
    }
}

// The same for one damaged record of the account list, with or without an
// account added meanwhile (which writes the list whole).
TEST_F(SyncEngineTest, ADamagedAccountMetWithoutARoundIsDeletedNowhere)
{
    for (const RoundlessStart &start : roundlessStarts()) {
        for (const bool adds : {false, true}) {
            SCOPED_TRACE(std::string(start.what) + (adds ? ", an account added" : ""));
            FakeSyncService service;
            Device a(service, "Laptop"), b(service, "Desk");
            a.addAccount("ann@work.example", "pw-1");
            a.addAccount("ann@home.example", "pw-2");
            a.mail->marks().savePins({a.accountID("ann@home.example") + "|<m@x>"});
            pair(a, b);
            a.sync();
            b.sync();
            ASSERT_EQ(b.addresses(), QStringList({"ann@work.example", "ann@home.example"}));
            a.stop();
            ASSERT_NO_FATAL_FAILURE(damageAccount(a, "ann@home.example"));
            // The added account makes the device write its list while the damaged record is
            // missing from it. After that the file looks whole, and nothing in it tells of the
            // loss any more.
            start.run(a, [&] {
                if (adds)
                    a.addAccount("ann@third.example", "pw-3");
            });
            QStringList all{"ann@work.example", "ann@home.example"};
            if (adds)
                all.append("ann@third.example");
            for (int online = 0; online < 2; ++online) {
                a.start();
                a.sync();
                b.sync();
                // One more round on a, so that a deletion or a lost pin coming back from b would
                // show on both devices.
                a.sync();
                for (const QString &address : all) {
                    EXPECT_TRUE(a.addresses().contains(address)) << "online start " << online << ": " << address.toStdString();
                    EXPECT_TRUE(b.addresses().contains(address)) << "online start " << online << ": " << address.toStdString();
                }
                EXPECT_EQ(b.pins(), QStringList({"ann@home.example|<m@x>"})) << "online start " << online;
                EXPECT_EQ(a.pins(), QStringList({"ann@home.example|<m@x>"})) << "online start " << online;
                // A missing account has already been reported above; the check keeps an empty id
                // from being used to ask for a password.
                if (const QString id = a.accountID("ann@home.example"); !id.isEmpty()) {
                    EXPECT_EQ(runTask(a.secrets.read(SecretStore::accountPasswordName(id))), "pw-2");
                }
                a.stop();
            }
        }
    }
}

// What a round applied is saved even when its upload fails, so that after a
// restart it does not count as this device's own change and override a
// peer's newer edit.
TEST_F(SyncEngineTest, AppliedValuesAreNotStampedAsLocalChangesAfterARestart)
{
    Device a(service, "Laptop"), b(service, "Desk");
    const Note n = a.addNote("first");
    pair(a, b);
    b.editNote(n.id, "second");
    b.sync();
    // Just the upload fails. The reading before it succeeds, so a has applied "second" when the
    // round ends as failed.
    service.failNext(500, 1, "PUT");
    a.sync();
    ASSERT_EQ(a.engine->status().kind, SyncEngine::Status::Kind::failed);
    ASSERT_EQ(a.noteTexts(), QStringList{"second"});
    b.editNote(n.id, "third");
    b.sync();
    // If "second" had not been saved as received, a would now find a note that differs from its
    // state, stamp it as its own change, newer than "third", and carry the old text to both
    // devices.
    a.restart();
    a.sync();
    b.sync();
    EXPECT_EQ(a.noteTexts(), QStringList{"third"});
    EXPECT_EQ(b.noteTexts(), QStringList{"third"});
}

TEST_F(SyncEngineTest, StampsFarInTheFutureAreRefused)
{
    Device a(service, "Laptop"), b(service, "Desk");
    const Note n = a.addNote("first");
    pair(a, b);
    // A hostile peer in the group uploads an item stamped INT64_MAX.
    const auto key = *a.engine->key();
    // A deletion of the note, stamped with the largest time there is. Once accepted, no later edit
    // could outrank it. It is sealed with the group's real key, so it opens like any member's
    // document and has to be refused for its stamp.
    SyncDocument hostile{1, "hostile", "Evil", "linux",
                         {{"note:" + n.id, SyncItem{std::numeric_limits<qint64>::max(), "hostile", std::nullopt}}}};
    auto transport = std::make_shared<TrustingHTTPClient>();
    SyncServer server(service.endpoint(), key, transport);
    runTask(server.upload(hostile.sealed(key), "hostile"));
    a.sync();
    EXPECT_EQ(a.noteTexts(), QStringList{"first"});
    // The device's clock must not follow the refused stamp either, or its own next stamps would
    // lie in the far future; half the range is a generous limit for that.
    EXPECT_LT(a.engine->clock().last, std::numeric_limits<qint64>::max() / 2);
    // Refused items leave the devices apart, and the status says so.
    EXPECT_EQ(a.engine->status().kind, SyncEngine::Status::Kind::failed);
    EXPECT_TRUE(a.engine->status().text.startsWith("A change from another device was left out"))
        << qPrintable(a.engine->status().text);
    // The refused item stays in the group, yet an ordinary edit still reaches b, which has to
    // refuse that item as well.
    a.editNote(n.id, "edited");
    a.sync();
    b.sync();
    EXPECT_EQ(b.noteTexts(), QStringList{"edited"});
}

// A device whose clock runs days ahead or behind still gets its edits
// across both ways, and both say so truly.
TEST_F(SyncEngineTest, EditsCrossBetweenDevicesWhoseClocksDisagree)
{
    // Two and forty days ahead, three behind: forty is still accepted, unlike the stamp at the end
    // of the range in the test before.
    for (const qint64 days : {2, 40, -3}) {
        SCOPED_TRACE(days);
        FakeSyncService service;
        Device a(service, "Laptop"), b(service, "Desk");
        // Computed in 64 bits because `days` is: forty days are 3,456,000,000 ms, more than an int
        // holds. The engine reads the offset at each call, so b needs no restart.
        b.clockOffsetMs = days * 24 * 3600 * 1000;
        const Note n = a.addNote("first");
        pair(a, b);
        // With b three days behind, this edit is made when its clock reads earlier than the stamp
        // of "first", and it must win nevertheless.
        b.editNote(n.id, "edited on the desk");
        b.sync();
        a.sync();
        EXPECT_EQ(a.noteTexts(), QStringList{"edited on the desk"});
        // The other way round: with b ahead, a's clock still reads earlier than the stamp it has
        // just received, and its edit must outrank that one too.
        a.editNote(n.id, "edited on the laptop");
        a.sync();
        b.sync();
        EXPECT_EQ(b.noteTexts(), QStringList{"edited on the laptop"});
        EXPECT_EQ(a.engine->status().kind, SyncEngine::Status::Kind::synced);
        EXPECT_EQ(b.engine->status().kind, SyncEngine::Status::Kind::synced);
    }
}

TEST_F(SyncEngineTest, RoundsDoNotOverlapAndCollapseIntoOneFollowUp)
{
    Device a(service, "Laptop");
    runTask(a.engine->adopt(SyncKey::random(), false));
    // The call itself starts the round, which then waits for the network; the three calls below
    // come while it is under way.
    auto first = a.engine->syncNow();
    for (int i = 0; i < 3; ++i)
        runTask(a.engine->syncNow()); // returns at once while one runs
    runTask(std::move(first), 30s);
    // Four calls, two rounds: the first one and a single follow-up for the three that came
    // meanwhile. The first task ends only when the follow-up is done, so nothing runs any more.
    EXPECT_EQ(a.engine->roundsRun(), 2);
    EXPECT_FALSE(a.engine->isRunning());
}

TEST_F(SyncEngineTest, TheLoopRunsAtOnceAndAfterEachLocalChange)
{
    Device a(service, "Laptop");
    a.runsByItself = true;
    // The engine gets runsByItself when start() builds it, so the device has to start once more
    // after the flag is set.
    a.restart();
    runTask(a.engine->adopt(SyncKey::random(), false));
    ASSERT_TRUE(waitUntil([&] { return a.engine->roundsRun() == 1 && !a.engine->isRunning(); }, 20s));
    a.addNote("new");
    ASSERT_TRUE(waitUntil([&] { return a.engine->roundsRun() == 2 && !a.engine->isRunning(); }, 20s));
    // A change that is undone before the check starts no round.
    a.preferences->setPlaysSounds(!a.preferences->playsSounds());
    // Both calls are made without going back to the event loop, so the 20 ms check can't fall
    // between them and finds the value it knew.
    a.preferences->setPlaysSounds(!a.preferences->playsSounds());
    const int uploads = service.requestsWith("PUT").size();
    a.addNote("another");
    ASSERT_TRUE(waitUntil([&] { return service.requestsWith("PUT").size() == uploads + 1 && !a.engine->isRunning(); }, 20s));
    // The third round belongs to the note; the setting switched there and back added none.
    EXPECT_EQ(a.engine->roundsRun(), 3);
    EXPECT_FALSE(a.engine->roundIsDue());
}

TEST_F(SyncEngineTest, JoiningLeavesTheOldGroupOnlyWhenThereIsOne)
{
    Device a(service, "Laptop"), b(service, "Desk");
    runTask(a.engine->adopt(SyncKey::random(), false));
    a.sync();
    // A copy, not a reference into the engine, as it is compared with and joined again after the
    // keys have changed.
    const auto first = *a.engine->key();
    // Joining while off removes nothing; joining the same key only syncs.
    runTask(b.engine->join(first));
    EXPECT_TRUE(service.requestsWith("DELETE").isEmpty());
    const auto stateBefore = b.engine->state();
    const int roundsBefore = b.engine->roundsRun();
    // The same key again: one more round, with no leaving and no change to the state, so repeating
    // a pairing costs nothing.
    runTask(b.engine->join(first));
    EXPECT_EQ(b.engine->roundsRun(), roundsBefore + 1);
    EXPECT_TRUE(service.requestsWith("DELETE").isEmpty());
    EXPECT_EQ(b.engine->state(), stateBefore);
    // Another key: this device's document leaves the old group first, and
    // joining goes on when that fails.
    const auto second = SyncKey::random();
    runTask(b.engine->join(second));
    auto deletes = service.requestsWith("DELETE");
    ASSERT_EQ(deletes.size(), 1);
    EXPECT_EQ(deletes[0].path, "/api/sync/" + first.groupID() + "/" + b.engine->deviceID());
    // The withdrawal has to carry the old group's token, so the old key must still be at hand when
    // the request is built, although another one is being joined.
    EXPECT_EQ(deletes[0].authorization, "Bearer " + first.bearerToken().toLatin1());
    // Just the withdrawal fails, leaving b's document in the group it left. That must neither stop
    // the joining nor show in the status.
    service.failNext(500, 1, "DELETE");
    runTask(b.engine->join(first));
    EXPECT_EQ(b.engine->key(), first);
    EXPECT_EQ(b.engine->status().kind, SyncEngine::Status::Kind::synced);
    EXPECT_EQ(b.engine->activityChannel(), first.activityChannel());
}

namespace {

// A source whose applying waits until the test lets it go on.
class HeldSource : public QObject, public SyncSource {
public:
    SyncSnapshot items() override { return values; }
    // Taken by value: the function waits before it uses them, and references could outlive what
    // the caller passed.
    QCoro::Task<void> apply(QSet<QString> keys, SyncItems state) override
    {
        // Counted before the wait, so a test can tell that a round has come as far as applying.
        ++applying;
        co_await qCoro(this, &QObject::objectNameChanged);
        // An item with a value is stored, one without is a deletion and removes the key.
        for (const auto &k : keys) {
            if (state.value(k).hasValue())
                values.insert(k, *state.value(k).v);
            else
                values.remove(k);
        }
    }
    quint64 revision() const override { return quint64(values.size()); }
    void release() { setObjectName(objectName() + "x"); }

    SyncSnapshot values;
    int applying = 0;
};

} // namespace

// Pairing again while a round applies: the old group's items never enter
// the new group's map.
TEST_F(SyncEngineTest, ARoundOutlivedByItsKeyWritesNothingMore)
{
    Device a(service, "Laptop");
    // Gives the old group something to hand over; otherwise the joining round would have nothing
    // to apply and would not be held.
    a.addNote("old group's");
    runTask(a.engine->adopt(SyncKey::random(), false));
    a.sync();
    const auto oldKey = *a.engine->key();

    HeldSource source;
    InMemorySecretStore secrets;
    QTemporaryDir home;
    UserDefaults defaults(home.filePath("defaults.json"));
    // An engine put together by hand, because Device has no place for another source. It is
    // declared after everything it points to and so is destroyed before it.
    SyncEngine::Options o;
    o.source = &source;
    o.secrets = &secrets;
    o.defaults = &defaults;
    o.endpoint = service.endpoint();
    o.stateFolder = home.filePath("state");
    o.transport = std::make_shared<TrustingHTTPClient>();
    o.runsByItself = false;
    SyncEngine engine(o);
    auto joining = engine.join(oldKey);
    ASSERT_TRUE(waitUntil([&] { return source.applying == 1; }, 20s));
    const auto newKey = SyncKey::random();
    auto rejoining = engine.join(newKey);
    // The new key has to be in place before the held round goes on; released earlier, that round
    // would end under its own key and the test would show nothing.
    ASSERT_TRUE(waitUntil([&] { return engine.key() == newKey; }, 20s));
    source.release();
    runTask(std::move(joining), 30s);
    runTask(std::move(rejoining), 30s);
    // The held round resumes with a key the engine no longer uses. An upload at its end would put
    // this device back into the group it has just left.
    EXPECT_FALSE(service.groups().value(oldKey.groupID()).contains(engine.deviceID()))
        << "the device left the old group and must not come back to it";
    // The test put nothing into the new group, so an item in the map would have come from the old
    // group's round.
    EXPECT_TRUE(engine.state().isEmpty());
}
