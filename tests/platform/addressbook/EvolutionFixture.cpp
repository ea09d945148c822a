// GLib names a struct member "signals", which Qt makes a keyword.
#undef signals
#include <libebook/libebook.h>
#define signals Q_SIGNALS

#include "EvolutionFixture.h"

#include "support/PrivateBus.h"
#include "support/TestSupport.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <thread>

namespace qb::test {

namespace {

QTemporaryDir *home = nullptr;
PrivateBus *bus = nullptr;
QList<QProcess *> daemons;
QString address;

QProcessEnvironment environment()
{
    auto env = QProcessEnvironment::systemEnvironment();
    const QString root = home->path();
    env.insert("HOME", root);
    env.insert("XDG_CONFIG_HOME", root + "/config");
    env.insert("XDG_DATA_HOME", root + "/data");
    env.insert("XDG_CACHE_HOME", root + "/cache");
    env.insert("XDG_RUNTIME_DIR", root + "/runtime");
    env.insert("GSETTINGS_BACKEND", "memory");
    env.insert("GIO_USE_NETWORK_MONITOR", "base");
    if (!address.isEmpty())
        env.insert("DBUS_SESSION_BUS_ADDRESS", address);
    return env;
}

bool nameOnBus(const QString &name)
{
    QDBusConnection c = QDBusConnection::connectToBus(address, QStringLiteral("qb-eds-check"));
    const bool up = c.isConnected() && c.interface()->isServiceRegistered(name).value();
    return up;
}

} // namespace

const char *EvolutionServer::start()
{
    for (const char *program : {"/usr/libexec/evolution-source-registry", "/usr/libexec/evolution-addressbook-factory"})
        if (!QFileInfo::exists(QString::fromLatin1(program)))
            return "evolution-data-server is not installed (scripts/setup --tests)";
    home = new QTemporaryDir;
    for (const char *sub : {"config", "data", "cache", "runtime"})
        QDir(home->path()).mkpath(QString::fromLatin1(sub));
    QFile::setPermissions(home->path() + "/runtime", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // A bus of the fixture's own, on which only its two daemons run.
    bus = new PrivateBus;
    if (!bus->start())
        return "dbus-daemon could not be started";
    address = bus->address();
    for (const char *program : {"/usr/libexec/evolution-source-registry", "/usr/libexec/evolution-addressbook-factory"}) {
        auto *p = new QProcess;
        p->setProcessEnvironment(environment());
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->start(QString::fromLatin1(program), {});
        daemons.append(p);
        if (!p->waitForStarted())
            return "an Evolution Data Server daemon could not be started";
    }
    if (!waitUntil([] { return nameOnBus(QStringLiteral("org.gnome.evolution.dataserver.Sources5")); }, 30s))
        return "the source registry did not appear on the bus";
    if (!waitUntil([] { return nameOnBus(QStringLiteral("org.gnome.evolution.dataserver.AddressBook10")); }, 30s))
        return "the address-book factory did not appear on the bus";
    // This process talks to that bus from now on (GLib connects on first use).
    const QProcessEnvironment env = environment();
    for (const char *name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR",
                             "DBUS_SESSION_BUS_ADDRESS", "GSETTINGS_BACKEND", "GIO_USE_NETWORK_MONITOR"})
        qputenv(name, env.value(QString::fromLatin1(name)).toUtf8());
    return nullptr;
}

void EvolutionServer::stop()
{
    for (QProcess *p : daemons) {
        p->terminate();
        if (!p->waitForFinished(5000))
            p->kill();
        delete p;
    }
    daemons.clear();
    delete bus;
    bus = nullptr;
    delete home;
    home = nullptr;
}

namespace {

enum class Added { yes, no, bookNotReady };

// On a thread of its own with a context of its own, as the address book's
// own reads run: the sync calls wait on the caller's context.
Added addCardHere(const QByteArray &vcard)
{
    GMainContext *context = g_main_context_new();
    g_main_context_push_thread_default(context);
    GError *error = nullptr;
    ESourceRegistry *registry = e_source_registry_new_sync(nullptr, &error);
    if (!registry) {
        g_clear_error(&error);
        g_main_context_pop_thread_default(context);
        g_main_context_unref(context);
        return Added::bookNotReady;
    }
    // Not waiting for the book to call itself online (guint32(-1)): a local book answers at once.
    ESource *source = e_source_registry_ref_builtin_address_book(registry);
    EClient *client = source ? e_book_client_connect_sync(source, guint32(-1), nullptr, &error) : nullptr;
    Added added = client ? Added::no : Added::bookNotReady;
    if (!client && error)
        qWarning("the address book is not open yet: %s", error->message);
    if (client) {
        EContact *contact = e_contact_new_from_vcard(vcard.constData());
        gchar *uid = nullptr;
        if (e_book_client_add_contact_sync(E_BOOK_CLIENT(client), contact, E_BOOK_OPERATION_FLAG_NONE, &uid, nullptr, &error))
            added = Added::yes;
        else if (error)
            qWarning("the card was not added: %s", error->message);
        g_free(uid);
        g_object_unref(contact);
        g_object_unref(client);
    }
    g_clear_error(&error);
    if (source)
        g_object_unref(source);
    g_object_unref(registry);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
    return added;
}

} // namespace

bool EvolutionServer::addCard(const QByteArray &vcard)
{
    // The registry is on the bus before its built-in book opens: a loaded
    // machine asks again until the book answers, a refused card fails at once.
    Added added = Added::bookNotReady;
    QElapsedTimer waited;
    waited.start();
    while (added == Added::bookNotReady && waited.elapsed() < 30'000) {
        std::thread worker([&] { added = addCardHere(vcard); });
        worker.join();
        if (added == Added::bookNotReady)
            QThread::msleep(50);
    }
    return added == Added::yes;
}

} // namespace qb::test
