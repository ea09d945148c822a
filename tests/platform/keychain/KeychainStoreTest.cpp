#include "platform/keychain/InMemorySecretStore.h"
#include "platform/keychain/KeychainStore.h"
#include "support/TestSupport.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QProcess>
#include <QTemporaryDir>
#include <QUuid>

using namespace qb;
using qb::test::runTask;
using namespace std::chrono_literals;

namespace {

// Starts an unlocked gnome-keyring-daemon (Secret Service) on the session bus
// for the suite, with its keyrings in a temporary folder.
class KeychainStoreTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS") || !QDBusConnection::sessionBus().isConnected()) {
            s_skip = "no D-Bus session bus (run under dbus-run-session)";
            return;
        }
        auto *bus = QDBusConnection::sessionBus().interface();
        if (!bus->isServiceRegistered(QStringLiteral("org.freedesktop.secrets"))) {
            s_home = new QTemporaryDir;
            s_daemon = new QProcess;
            auto env = QProcessEnvironment::systemEnvironment();
            env.insert("HOME", s_home->path());
            env.insert("XDG_DATA_HOME", s_home->path() + "/data");
            env.insert("XDG_RUNTIME_DIR", s_home->path());
            s_daemon->setProcessEnvironment(env);
            s_daemon->start("gnome-keyring-daemon", {"--foreground", "--unlock", "--components=secrets"});
            if (!s_daemon->waitForStarted()) {
                s_skip = "gnome-keyring-daemon could not be started";
                return;
            }
            // The password on standard input creates and unlocks a fresh login keyring.
            s_daemon->write("quillbox-test");
            s_daemon->closeWriteChannel();
            const bool up = qb::test::waitUntil(
                [&] { return bus->isServiceRegistered(QStringLiteral("org.freedesktop.secrets")).value(); }, 10s);
            if (!up) {
                s_skip = "the Secret Service did not appear on the bus";
                return;
            }
        }
    }
    static void TearDownTestSuite()
    {
        if (s_daemon) {
            s_daemon->terminate();
            s_daemon->waitForFinished(5000);
            delete s_daemon;
            s_daemon = nullptr;
        }
        delete s_home;
        s_home = nullptr;
    }
    void SetUp() override
    {
        if (s_skip)
            GTEST_SKIP() << s_skip;
    }

    KeychainStore store{KeychainStore::serviceFor(QStringLiteral("test.quillbox.") + QUuid::createUuid().toString(QUuid::WithoutBraces))};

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
    EXPECT_EQ(runTask(store.read(QStringLiteral("aiAPIKey"))), QString());
    runTask(store.remove(QStringLiteral("aiAPIKey")));
}

TEST_F(KeychainStoreTest, ServicesAreSeparate)
{
    KeychainStore other(KeychainStore::serviceFor(QStringLiteral("test.other.") + QUuid::createUuid().toString()));
    runTask(store.write(QStringLiteral("mine"), QStringLiteral("sync.key")));
    EXPECT_EQ(runTask(other.read(QStringLiteral("sync.key"))), std::nullopt);
    runTask(store.remove(QStringLiteral("sync.key")));
}

TEST(SecretStoreNames, AliasNamesUseLowerCaseAddresses)
{
    EXPECT_EQ(SecretStore::aliasSMTPPasswordName("a1", "Me@Example.COM"), QStringLiteral("alias-smtp-password.a1.me@example.com"));
    EXPECT_EQ(SecretStore::accountPasswordName("x"), QStringLiteral("imap-password.x"));
    EXPECT_EQ(KeychainStore::serviceFor("com.example.quillbox"), QStringLiteral("com.example.quillbox.secrets"));
}

TEST(InMemorySecretStore, ReportsFailedWrites)
{
    InMemorySecretStore s;
    s.failWritesOf("imap-password.a");
    EXPECT_THROW(runTask(s.write("pw", "imap-password.a")), SecretStoreError);
    EXPECT_EQ(runTask(s.read("imap-password.a")), std::nullopt);
    runTask(s.write("pw", "imap-password.b"));
    EXPECT_EQ(runTask(s.read("imap-password.b")), QStringLiteral("pw"));
}

} // namespace
