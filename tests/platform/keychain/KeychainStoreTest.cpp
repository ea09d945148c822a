/*
 * Checks one secret store against a real Secret Service over D-Bus and an in-memory one without
 * any bus. Suite setup uses a service already on the session bus or starts a gnome-keyring-daemon
 * with its files in a temporary folder; if neither works, the reason text is kept and SetUp skips
 * the fixture's tests. The static daemon pointer also records ownership: the test that locks the
 * keyring runs only when it is set, because it must be able to unlock it again. Each fixture test
 * works under a random service name, so entries left in a shared keyring can't disturb it.
 */
#include "platform/keychain/InMemorySecretStore.h"
#include "platform/keychain/KeychainStore.h"
#include "support/TestSupport.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QProcess>
#include <QTemporaryDir>
#include <QUuid>

using namespace qb;
using qb::test::runTask;
using namespace std::chrono_literals;

// A Secret Service secret, (oayays) on the bus.
struct PlainSecret {
    QDBusObjectPath session;
    QByteArray parameters;
    QByteArray value;
    QString contentType;
};
// Lets a QVariant carry the struct as a call argument. Sending it also needs the two operators
// below, registered with qDBusRegisterMetaType before the call.
Q_DECLARE_METATYPE(PlainSecret)

QDBusArgument &operator<<(QDBusArgument &a, const PlainSecret &s)
{
    // The begin and end calls make the four values one D-Bus structure instead of four separate
    // values. Their order gives the signature, so it must stay the same here and in the reading
    // operator.
    a.beginStructure();
    a << s.session << s.parameters << s.value << s.contentType;
    a.endStructure();
    return a;
}
const QDBusArgument &operator>>(const QDBusArgument &a, PlainSecret &s)
{
    a.beginStructure();
    a >> s.session >> s.parameters >> s.value >> s.contentType;
    a.endStructure();
    return a;
}

namespace {

// Starts an unlocked gnome-keyring-daemon (Secret Service) on the session bus
// for the suite, with its keyrings in a temporary folder.
class KeychainStoreTest : public ::testing::Test {
protected:
    // Runs once before the first test of the suite. When a service is already on the bus, s_daemon
    // and s_home stay null and the tests run against that service.
    static void SetUpTestSuite()
    {
        // The variable is tested first, so with no address set the short circuit keeps
        // sessionBus() from being called at all.
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS") || !QDBusConnection::sessionBus().isConnected()) {
            s_skip = "no session bus of its own (install dbus)";
            return;
        }
        if (!secretServiceUp()) {
            s_home = new QTemporaryDir;
            s_skip = startDaemon();
        }
    }
    static void TearDownTestSuite()
    {
        // The daemon has to end before its folder goes, since deleting the QTemporaryDir removes
        // the files it works on. Both steps do nothing when no daemon was started.
        stopDaemon();
        delete s_home;
        s_home = nullptr;
    }
    static bool secretServiceUp()
    {
        return QDBusConnection::sessionBus().interface()->isServiceRegistered(QStringLiteral("org.freedesktop.secrets")).value();
    }
    // Starts our daemon over the keyrings in s_home; an error text, or null.
    static const char *startDaemon()
    {
        // Stored before anything can fail, so that after an early return with an error text
        // stopDaemon still finds the process and frees it.
        s_daemon = new QProcess;
        auto env = QProcessEnvironment::systemEnvironment();
        // These three send the daemon's keyrings and its control socket to the temporary folder,
        // away from the user's own. The rest of the environment is inherited, including the bus
        // address, which puts the daemon on the same bus as the test.
        env.insert("HOME", s_home->path());
        env.insert("XDG_DATA_HOME", s_home->path() + "/data");
        env.insert("XDG_RUNTIME_DIR", s_home->path());
        s_daemon->setProcessEnvironment(env);
        // In the foreground the daemon stays our child process, so terminate() in stopDaemon
        // reaches it.
        s_daemon->start("gnome-keyring-daemon", {"--foreground", "--unlock", "--components=secrets"});
        if (!s_daemon->waitForStarted())
            return "gnome-keyring-daemon could not be started";
        // The password on standard input creates, or unlocks, the login keyring.
        s_daemon->write("quillbox-test");
        // The end of input tells the daemon that the password is complete.
        s_daemon->closeWriteChannel();
        if (!qb::test::waitUntil(secretServiceUp, 10s))
            return "the Secret Service did not appear on the bus";
        // The service is on the bus before the password has made its login
        // keyring; a write before then finds no collection.
        if (!qb::test::waitUntil(loginKeyringOpen, 10s))
            return "the login keyring was not made";
        return nullptr;
    }
    static bool loginKeyringOpen()
    {
        QDBusInterface properties(QStringLiteral("org.freedesktop.secrets"),
                                  QStringLiteral("/org/freedesktop/secrets/collection/login"),
                                  QStringLiteral("org.freedesktop.DBus.Properties"));
        const QDBusReply<QDBusVariant> locked = properties.call(QStringLiteral("Get"), QStringLiteral("org.freedesktop.Secret.Collection"),
                                                                QStringLiteral("Locked"));
        // While the collection doesn't exist yet the call returns an error; that counts as not
        // open, so waitUntil keeps asking. The property arrives wrapped in a variant, hence the
        // second unwrapping.
        return locked.isValid() && !locked.value().variant().toBool();
    }
    static void stopDaemon()
    {
        if (!s_daemon)
            return;
        s_daemon->terminate();
        // Waits at most five seconds; deleting a QProcess that is still running kills it.
        s_daemon->waitForFinished(5000);
        delete s_daemon;
        s_daemon = nullptr;
    }
    void SetUp() override
    {
        // A skip in SetUp keeps the test body from running. The store member has been constructed
        // by then, also for skipped tests.
        if (s_skip)
            GTEST_SKIP() << s_skip;
    }

    // A new fixture object, and so a new UUID, is made for each test. Fixed names such as
    // "sync.key" can therefore be used without meeting entries of another test or an earlier run.
    KeychainStore store{KeychainStore::serviceFor(QStringLiteral("test.quillbox.") + QUuid::createUuid().toString(QUuid::WithoutBraces))};

    // Null means the tests can run. The reasons are string literals, so keeping the bare pointer
    // is fine.
    static inline const char *s_skip = nullptr;
    static inline QProcess *s_daemon = nullptr;
    static inline QTemporaryDir *s_home = nullptr;
};

TEST_F(KeychainStoreTest, WriteReadReplaceAndDelete)
{
    const QString name = SecretStore::accountPasswordName("acct-1");
    EXPECT_EQ(runTask(store.read(name)), std::nullopt);
    runTask(store.write(QStringLiteral("first"), name));
    EXPECT_EQ(runTask(store.read(name)), QStringLiteral("first"));
    // The second write under the same name must replace the first value, and its non-ASCII
    // characters must come back unchanged.
    runTask(store.write(QStringLiteral("sécond ✓"), name));
    EXPECT_EQ(runTask(store.read(name)), QStringLiteral("sécond ✓"));
    runTask(store.remove(name));
    EXPECT_EQ(runTask(store.read(name)), std::nullopt);
    // Deleting again is harmless.
    runTask(store.remove(name));
}

TEST_F(KeychainStoreTest, EmptySecretIsStoredNotAbsent)
{
    runTask(store.write(QString(), QStringLiteral("aiAPIKey")));
    // An absent secret would read as nullopt, which is not equal to an optional holding an empty
    // string, so this tells the two apart.
    EXPECT_EQ(runTask(store.read(QStringLiteral("aiAPIKey"))), QString());
    runTask(store.remove(QStringLiteral("aiAPIKey")));
}

TEST_F(KeychainStoreTest, ServicesAreSeparate)
{
    // Only the service name differs; the secret name is the same in both stores. The other store
    // is only read, so it leaves nothing to remove.
    KeychainStore other(KeychainStore::serviceFor(QStringLiteral("test.other.") + QUuid::createUuid().toString()));
    runTask(store.write(QStringLiteral("mine"), QStringLiteral("sync.key")));
    EXPECT_EQ(runTask(other.read(QStringLiteral("sync.key"))), std::nullopt);
    runTask(store.remove(QStringLiteral("sync.key")));
}

TEST_F(KeychainStoreTest, AWriteTheKeyringRefusesFailsLoudly)
{
    // Locks the keyring, as the desktop does after a time or at a screen
    // lock; unlocking needs a prompt, which a stand-in prompter on the bus
    // refuses, so the write can only fail. Only on a keyring of our own.
    if (!s_daemon)
        GTEST_SKIP() << "the Secret Service on this bus is not the test's own";
    auto bus = QDBusConnection::sessionBus();
    const QString prompter = QStringLiteral("org.gnome.keyring.SystemPrompter");
    // Registering fails if another process owns the name. The assertion then ends the test before
    // the keyring is locked, so no person sees a prompt.
    ASSERT_TRUE(bus.registerService(prompter)) << "a prompter that would ask a person is on the bus";
    const QString name = SecretStore::accountPasswordName("locked");
    runTask(store.write(QStringLiteral("before"), name));

    QDBusInterface service(QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
                           QStringLiteral("org.freedesktop.Secret.Service"), bus);
    // Resolves the alias to the collection's real path, which the lock and the unlock below both
    // use.
    const QDBusMessage alias = service.call(QStringLiteral("ReadAlias"), QStringLiteral("default"));
    ASSERT_EQ(alias.type(), QDBusMessage::ReplyMessage) << alias.errorMessage().toStdString();
    const auto collection = qdbus_cast<QDBusObjectPath>(alias.arguments().value(0));
    const QDBusMessage locked = service.call(QStringLiteral("Lock"), QVariant::fromValue(QList<QDBusObjectPath>{collection}));
    ASSERT_EQ(locked.type(), QDBusMessage::ReplyMessage) << locked.errorMessage().toStdString();

    // A locked keyring is not "no secret stored".
    const SecretLookup whileLocked = runTask(store.lookUp(name));
    EXPECT_TRUE(whileLocked.keyringError);
    EXPECT_EQ(whileLocked.value, std::nullopt);

    // Only a SecretStoreError counts as the expected refusal; an exception of another type escapes
    // the handler and fails the test.
    try {
        runTask(store.write(QStringLiteral("after"), name));
        ADD_FAILURE() << "a write into a locked keyring reported success";
    } catch (const SecretStoreError &e) {
        EXPECT_FALSE(e.detail().contains(QStringLiteral("after"))) << "the secret is not in the error";
    }

    // Back to an unlocked keyring for the other tests, with its password and
    // no prompt, through gnome-keyring's own interface.
    bus.unregisterService(prompter);
    const QDBusMessage session = service.call(QStringLiteral("OpenSession"), QStringLiteral("plain"),
                                              QVariant::fromValue(QDBusVariant(QString())));
    ASSERT_EQ(session.type(), QDBusMessage::ReplyMessage) << session.errorMessage().toStdString();
    // Must come before the call that sends the password, or Qt can't marshal the struct.
    qDBusRegisterMetaType<PlainSecret>();
    // This is the password startDaemon wrote to the daemon's standard input, so the two must be
    // changed together. The session path is the second output of OpenSession, hence argument 1.
    const PlainSecret password{qdbus_cast<QDBusObjectPath>(session.arguments().value(1)), {}, "quillbox-test",
                               QStringLiteral("text/plain")};
    QDBusInterface internal(QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
                            QStringLiteral("org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface"), bus);
    const QDBusMessage unlocked = internal.call(QStringLiteral("UnlockWithMasterPassword"), QVariant::fromValue(collection),
                                                QVariant::fromValue(password));
    ASSERT_EQ(unlocked.type(), QDBusMessage::ReplyMessage) << unlocked.errorMessage().toStdString();
    // Still the old value, which shows that the refused write changed nothing.
    EXPECT_EQ(runTask(store.read(name)), QStringLiteral("before"));
    const SecretLookup unlocked1 = runTask(store.lookUp(name));
    EXPECT_FALSE(unlocked1.keyringError);
    EXPECT_EQ(unlocked1.value, QStringLiteral("before"));
    runTask(store.remove(name));
    // No value and no error together mean that the secret is really absent, unlike the locked case
    // above, where the error was set.
    const SecretLookup gone = runTask(store.lookUp(name));
    EXPECT_FALSE(gone.keyringError);
    EXPECT_EQ(gone.value, std::nullopt);
}

TEST(SecretStoreNames, AliasNamesUseLowerCaseAddresses)
{
    EXPECT_EQ(SecretStore::aliasSMTPPasswordName("a1", "Me@Example.COM"), QStringLiteral("alias-smtp-password.a1.me@example.com"));
    EXPECT_EQ(SecretStore::accountPasswordName("x"), QStringLiteral("imap-password.x"));
    EXPECT_EQ(KeychainStore::serviceFor("com.example.quillbox"), QStringLiteral("com.example.quillbox.secrets"));
}

TEST(InMemorySecretStore, ALockedStoreSaysSo)
{
    InMemorySecretStore s;
    runTask(s.write("pw", "imap-password.a"));
    s.setUnavailable(true);
    EXPECT_TRUE(runTask(s.lookUp("imap-password.a")).keyringError);
    // read() gives nullopt for a locked store as it does for a missing secret; a caller that must
    // tell them apart needs lookUp().
    EXPECT_EQ(runTask(s.read("imap-password.a")), std::nullopt);
    EXPECT_THROW(runTask(s.write("pw2", "imap-password.a")), SecretStoreError);
    s.setUnavailable(false);
    // The value is still "pw": making the store unavailable keeps its content, and the refused
    // "pw2" left no trace.
    EXPECT_EQ(runTask(s.lookUp("imap-password.a")).value, QStringLiteral("pw"));
    EXPECT_FALSE(runTask(s.lookUp("imap-password.b")).keyringError);
}

TEST(InMemorySecretStore, ReportsFailedWrites)
{
    InMemorySecretStore s;
    // The failure is tied to one name, so the write to "imap-password.b" below still succeeds.
    s.failWritesOf("imap-password.a");
    EXPECT_THROW(runTask(s.write("pw", "imap-password.a")), SecretStoreError);
    EXPECT_EQ(runTask(s.read("imap-password.a")), std::nullopt);
    runTask(s.write("pw", "imap-password.b"));
    EXPECT_EQ(runTask(s.read("imap-password.b")), QStringLiteral("pw"));
}

} // namespace
