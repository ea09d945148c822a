// The mail kinds of the application's sync items on one device: how they
// are coded, what applying received items does with odd or partial ones,
// and the kinds that count as not loaded yet.
#include "mail/settings/MailPreferences.h"
#include "mail/database/MailCache.h"
#include "tracking/MailTracker.h"
#include "mail/store/MailStore.h"
#include "mail/store/StoreDirectory.h"
#include "mail/store/DirectoryChanges.h"
#include "mail/store/ListState.h"
#include "mail/store/KeywordLabels.h"
#include "mail/store/MessageMarks.h"
#include "mail/store/Snoozes.h"
#include "platform/keychain/InMemorySecretStore.h"
#include "platform/userdefaults/UserDefaults.h"
#include "support/TestSupport.h"
#include "sync/AppSyncSource.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

using namespace qb;
using namespace qb::test;
using namespace std::chrono_literals;

namespace {

// The name repeats the id, so a test can tell from an item's name which account it was built from.
MailAccount account(const QString &id, const QString &address)
{
    MailAccount a;
    a.id = id;
    a.name = id;
    a.address = address;
    a.server = {"imap.example.com", 993, MailAccount::Security::tls, address};
    return a;
}

// Takes an object or an array; text that is neither, broken JSON included, turns into an empty
// array rather than a failure.
JSONValue parsed(const char *text)
{
    return JSONValue::from(QJsonDocument::fromJson(text).isObject()
                               ? QJsonValue(QJsonDocument::fromJson(text).object())
                               : QJsonValue(QJsonDocument::fromJson(text).array()));
}

// Joins a real MailStore and AppSyncSource to an in-memory secret store and preferences in a
// temporary directory. The source holds plain pointers to the store, the secrets and the tracker,
// so it is declared after them and destroyed before them; `home` comes first because the files in
// it must outlast their users.
class AppSyncMailTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        defaults = std::make_unique<UserDefaults>(home.filePath("defaults.json"));
        prefs = std::make_unique<MailPreferences>(*defaults);
        make(nullptr);
    }
    void make(MailCache *cache)
    {
        // The old source points to the store that the next line replaces, so it has to go first.
        source.reset();
        store = std::make_unique<MailStore>(secrets, prefs.get(), nullptr, cache);
        AppSyncSource::Options o;
        o.mail = store.get();
        o.secrets = secrets.get();
        o.tracker = &tracker;
        // Read at each call, so the source sees the fixture's `now` and not the real time.
        o.now = [this] { return now; };
        o.secretLife = 0ms;
        source = std::make_unique<AppSyncSource>(o);
    }
    SyncSnapshot items()
    {
        // Passwords are fetched by a task of their own; items() afterwards reports what that task
        // found.
        runTask(source->readSecrets());
        return source->items();
    }
    // Applies `values` as the merged map (a missing value: a deletion).
    void apply(const QMap<QString, std::optional<JSONValue>> &values)
    {
        SyncItems state;
        QSet<QString> keys;
        // Stamps follow the key order of the QMap, not the order in the test's braces: of keys `a`
        // and `b`, `a` gets 1 and `b` gets 2. The pin check depends on this.
        qint64 t = 1;
        for (auto it = values.begin(); it != values.end(); ++it) {
            state.insert(it.key(), SyncItem{t++, "peer", it.value()});
            keys.insert(it.key());
        }
        runTask(source->apply(keys, state));
    }
    QStringList addresses() const
    {
        QStringList out;
        for (const auto &a : store->directory().accounts())
            out.append(a.address);
        return out;
    }

    QTemporaryDir home;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<MailPreferences> prefs;
    std::shared_ptr<InMemorySecretStore> secrets = std::make_shared<InMemorySecretStore>();
    MailTracker tracker{nullptr, nullptr, {}};
    std::unique_ptr<MailStore> store;
    std::unique_ptr<AppSyncSource> source;
    double now = 1.8e9;
};

} // namespace

TEST_F(AppSyncMailTest, ItemsNameAccountsByAddressAndLeaveOutWhatCannotTravel)
{
    // With nothing stored the two order items are there all the same; the account order is an
    // empty array, not absent.
    auto empty = items();
    EXPECT_EQ(empty.value("accountOrder"), JSONValue::from(QJsonArray()));
    EXPECT_TRUE(empty.contains("labelOrder"));

    runTask(secrets->write("pw-first", "imap-password.A"));
    runTask(secrets->write("", "imap-password.B"));
    runTask(secrets->write("pw-later", "imap-password.C"));
    store->directoryChanges().setAccounts({account("A", "Ann@Example.com"), account("B", "bo@example.com"), account("C", "ann@example.COM")});
    // Only the first can travel: the second has no account part, and the third names an account
    // that is not here.
    store->marks().savePins({"A|<p@x>", "no-bar", "Gone|<q@x>"});
    store->snoozing().keep(Snooze{"A", "<s@x>", Date::fromSecondsSince1970(1.9e9), "INBOX", "Later"});
    store->snoozing().keep(Snooze{"Gone", "<t@x>", Date::fromSecondsSince1970(1.9e9), "INBOX", ""});
    MailTracker::Tracked t;
    t.key = "k";
    t.accountID = "A";
    t.messageID = "<m@x>";
    // The limit is 30 days: 30 * 86400 = 2592000 seconds. A message of exactly that age is left
    // out, one a second younger still travels.
    for (const auto &[id, age] : {std::pair{"old", 2592000.0}, std::pair{"young", 2591999.0}}) {
        t.id = id;
        t.sentAt = Date::fromSecondsSince1970(now - age);
        tracker.addPrepared(t);
    }
    const auto all = items();

    // Two addresses that differ in case share their keys; the later account supplies both.
    const auto value = all.value("account:ann@example.com").json().toObject();
    EXPECT_EQ(value.value("name").toString(), "C");
    // The id belongs to this device; others know the account by its address.
    EXPECT_FALSE(value.contains("id"));
    EXPECT_EQ(all.value("secret:ann@example.com"), JSONValue::from(QString("pw-later")));
    EXPECT_TRUE(all.contains("account:bo@example.com"));
    EXPECT_FALSE(all.contains("secret:bo@example.com")) << "an empty password is no password";
    // One entry per account, so the address shared by A and C appears twice.
    EXPECT_EQ(all.value("accountOrder").strings(),
              QStringList({"ann@example.com", "bo@example.com", "ann@example.com"}));
    // Pins and snoozes of present accounts only; snooze times since 1970.
    QStringList keys;
    for (auto it = all.begin(); it != all.end(); ++it)
        if (it.key().startsWith("pin:") || it.key().startsWith("snooze:") || it.key().startsWith("tracked:"))
            keys.append(it.key());
    EXPECT_EQ(keys, QStringList({"pin:ann@example.com|<p@x>", "snooze:ann@example.com|<s@x>", "tracked:young"}));
    EXPECT_EQ(all.value("snooze:ann@example.com|<s@x>").json().toObject().value("until").toDouble(), 1.9e9);
    const auto tracked = all.value("tracked:young").json().toObject();
    EXPECT_EQ(tracked.value("address").toString(), "ann@example.com");
    EXPECT_FALSE(tracked.value("tracked").toObject().contains("accountID"));
    // Unchanged, the same map again.
    EXPECT_EQ(items(), all);
}

// One continuous story: each step works on the accounts, labels and secrets the steps before it
// left, so moving a step changes what the later ones see.
TEST_F(AppSyncMailTest, ReceivedItemsWaitForWhatTheyNeedAndSkipWhatDoesNotFit)
{
    runTask(secrets->write("pw-a", "imap-password.A"));
    store->directoryChanges().setAccounts({account("A", "ann@example.com")});
    // The address has capitals while the item's key is in lower case; the account must keep the
    // spelling given here.
    const JSONValue newAccount = parsed(R"({"name":"New","address":"New@Example.com","kind":"imap",
        "server":{"host":"imap.example.com","port":993,"security":"tls","username":"new"}})");

    // A new account waits for its password, then arrives with it under an id of this device.
    apply({{"account:new@example.com", newAccount}});
    EXPECT_EQ(addresses(), QStringList({"ann@example.com"}));
    const QMap<QString, std::optional<JSONValue>> withPassword{
        {"account:new@example.com", newAccount},
        {"secret:new@example.com", JSONValue::from(QString("pw-new"))},
        {"accountOrder", parsed(R"(["new@example.com","elsewhere@example.com"])")}};
    // A keyring that refuses the password: nothing added, nothing thrown.
    secrets->setUnavailable(true);
    apply(withPassword);
    EXPECT_EQ(addresses(), QStringList({"ann@example.com"}));
    secrets->setUnavailable(false);
    // The same items again: the refused attempt must not have left anything behind that keeps the
    // account out.
    apply(withPassword);
    // The received order puts the new account first. The account that was here before is not named
    // in it and comes after; the address unknown to this device is ignored.
    EXPECT_EQ(addresses(), QStringList({"New@Example.com", "ann@example.com"}));
    const QString id = store->directory().accounts().first().id;
    // The form of a UUID without braces: 32 hex digits and 4 hyphens make 36 characters, in upper
    // case.
    EXPECT_EQ(id.size(), 36);
    EXPECT_EQ(id, id.toUpper());
    EXPECT_EQ(secrets->items().value("imap-password." + id), "pw-new");

    // Labels: an unknown tint is skipped; "was" renames instead of adding.
    apply({{"label:bills", parsed(R"({"name":"Bills","tint":"mauve"})")}});
    EXPECT_FALSE(store->labels().labelID("Bills"));
    apply({{"label:receipts", parsed(R"({"name":"Receipts","tint":"teal"})")}});
    const auto receipts = store->labels().labelID("Receipts");
    ASSERT_TRUE(receipts);
    // Compared later instead of a fixed number, so labels a new store may hold do not matter.
    const auto count = store->labels().labels().size();
    // The rename arrives together with the deletion of the old name. The id has to stay the same
    // as well as the count, because the count alone could not tell a rename from a delete and an
    // add.
    apply({{"label:bills", parsed(R"({"name":"Bills","tint":"red","was":"Receipts"})")}, {"label:receipts", std::nullopt}});
    EXPECT_EQ(store->labels().labelID("Bills"), receipts);
    EXPECT_EQ(store->labels().labels().size(), count);

    // Snoozes: no subject gives an empty one, no return path skips it,
    // an account this device lacks skips it.
    apply({{"snooze:ann@example.com|<a@x>", parsed(R"({"until":1900000000,"returnPath":"INBOX"})")},
           {"snooze:ann@example.com|<b@x>", parsed(R"({"until":1900000000})")},
           {"snooze:nobody@example.com|<c@x>", parsed(R"({"until":1900000000,"returnPath":"INBOX"})")}});
    ASSERT_EQ(store->snoozing().records().size(), 1);
    EXPECT_EQ(store->snoozing().records().first().messageID, "<a@x>");
    EXPECT_EQ(store->snoozing().records().first().subject, "");
    EXPECT_EQ(store->snoozing().records().first().until.secondsSince1970(), 1.9e9);
    apply({{"snooze:ann@example.com|<a@x>", std::nullopt}});
    EXPECT_TRUE(store->snoozing().records().isEmpty());

    // Pins follow their stamps; a pin that is not true is no pin.
    apply({{"pin:ann@example.com|<2@x>", JSONValue::from(true)},
           {"pin:ann@example.com|<1@x>", JSONValue::from(true)},
           {"pin:ann@example.com|<3@x>", JSONValue::from(false)}});
    // apply() stamps message 1@x with 1 and 2@x with 2, so the older comes first although the
    // braces list them the other way round. The keys are back to this device's account id.
    EXPECT_EQ(store->listState().pins(), QStringList({"A|<1@x>", "A|<2@x>"}));

    // A deleted account goes with its password.
    apply({{"account:ann@example.com", std::nullopt}});
    EXPECT_EQ(addresses(), QStringList({"New@Example.com"}));
    EXPECT_FALSE(secrets->items().contains("imap-password.A"));
}

// Absence from items() can mean deleted or merely unread; unavailablePrefixes() tells the two
// apart.
TEST_F(AppSyncMailTest, KindsNotLoadedYetAreNotTakenAsDeleted)
{
    store->directoryChanges().setAccounts({account("A", "ann@example.com")});
    runTask(secrets->write("pw-a", "imap-password.A"));
    // A keyring that could not answer leaves the passwords unknown, not absent.
    secrets->setUnavailable(true);
    runTask(source->readSecrets());
    EXPECT_TRUE(source->unavailablePrefixes().contains("secret:"));
    EXPECT_FALSE(source->items().contains("secret:ann@example.com"));
    secrets->setUnavailable(false);
    runTask(source->readSecrets());
    EXPECT_FALSE(source->unavailablePrefixes().contains("secret:"));
    EXPECT_TRUE(source->items().contains("secret:ann@example.com"));

    // Snoozes come from the mail database after the stored mail.
    MailCache cache(home.filePath("Mail"), false);
    make(&cache);
    // Before restore() has run, the store knows no snoozes, which must not pass for having none.
    EXPECT_TRUE(source->unavailablePrefixes().contains("snooze:"));
    runTask(store->restore());
    EXPECT_FALSE(source->unavailablePrefixes().contains("snooze:"));
}

// Labels on the messages of an account whose server keeps no keywords
// travel by label name; elsewhere the server carries them.
TEST_F(AppSyncMailTest, LabelsOfKeywordlessAccountsTravelByName)
{
    store->directoryChanges().setAccounts({account("A", "ann@example.com"), account("B", "bo@example.com")});
    const QString receipts = store->labels().addLabel("Receipts", MailLabel::Tint::teal).id;
    store->labels().setLabelOnKeys(receipts, {"A|<m@x>", "B|<n@x>"}, true);
    // Only A is marked, so B's label, set the same way, must not show up among the items.
    store->keywords().markKeywordless("A");
    const auto all = items();
    QStringList labelled;
    for (auto it = all.begin(); it != all.end(); ++it)
        if (it.key().startsWith("labelled"))
            labelled.append(it.key() + "=" + it.value().strings().value_or(QStringList()).join(","));
    // The label travels as its name in lower case, the same form its label key uses.
    EXPECT_EQ(labelled, QStringList({"labelled:ann@example.com|<m@x>=receipts"}));

    // A missing value takes the label off, a name puts it on, and an account this device lacks is
    // skipped.
    apply({{"labelled:ann@example.com|<m@x>", std::nullopt},
           {"labelled:ann@example.com|<k@x>", parsed(R"(["receipts"])")},
           {"labelled:nobody@example.com|<z@x>", parsed(R"(["receipts"])")}});
    EXPECT_FALSE(store->labels().hasLabel(QString("A|<m@x>"), receipts));
    EXPECT_TRUE(store->labels().hasLabel(QString("A|<k@x>"), receipts));
    EXPECT_TRUE(store->labels().hasLabel(QString("B|<n@x>"), receipts));
}
