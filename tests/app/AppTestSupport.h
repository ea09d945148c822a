#pragma once

// Fakes of what the shell is wired to, and a fixture that builds the
// application's state over them in a temporary folder, its real mail store
// over scripted sessions.

#include "app/AppDelegate.h"
#include "app/AppState.h"
#include "app/Composer.h"
#include "app/StoreLifeLinks.h"
#include "app/SendHandover.h"
#include "app/SystemEvents.h"
#include "StoreFixture.h"
#include "mail/store/InboxWatches.h"
#include "mail/store/ListState.h"
#include "mail/store/MailStore.h"
#include "mail/store/AccountSessions.h"
#include "mail/store/DirectoryChanges.h"
#include "mail/store/Notices.h"
#include "mail/store/StoredMessages.h"
#include "platform/appearance/DesktopAppearance.h"
#include "platform/applock/OwnerAuthenticator.h"
#include "platform/base/Async.h"
#include "platform/calendarstore/ReminderStore.h"
#include "platform/keychain/InMemorySecretStore.h"
#include "platform/network/NetworkPathSource.h"
#include "platform/updater/Updater.h"
#include "platform/userdefaults/UserDefaults.h"
#include "support/TestSupport.h"
#include "ui/window/FrameViews.h"

#include <QDir>
#include <QStringList>
#include <memory>

namespace qb::test {

// Work the test lets finish when it says so.
class Gate {
public:
    QCoro::Task<void> wait()
    {
        if (m_open)
            co_return;
        auto waker = Wakeup::create();
        m_waiting.append(waker);
        co_await waker->wait();
    }
    void open()
    {
        m_open = true;
        for (auto &w : std::exchange(m_waiting, {}))
            w->wake();
    }

private:
    bool m_open = false;
    QList<std::shared_ptr<Wakeup>> m_waiting;
};

class FakeComposer : public Composer {
public:
    explicit FakeComposer(Draft draft, QStringList *log = nullptr) : m_draft(std::move(draft)), m_saved(m_draft), m_log(log) {}

    Draft draft() const override { return m_draft; }
    Draft lastSaved() const override { return m_saved; }
    bool startsUnsaved() const override { return m_startsUnsaved; }
    bool isSending() const override { return sending; }
    bool isSent() const override { return sent; }
    void setDraftAccount(const QString &id) override { m_draft.accountID = id; }
    bool keepOnDevice() override
    {
        note(QStringLiteral("keep ") + m_draft.subject);
        keptOnDevice = m_draft;
        if (keptAs)
            m_draft.savedAs = SavedDraft{QStringLiteral("kept:") + keptAs->toString(QUuid::WithoutBraces), std::nullopt};
        return true;
    }
    QCoro::Task<bool> save() override
    {
        note(QStringLiteral("save ") + m_draft.subject);
        if (serverGate)
            co_await serverGate->wait();
        if (numberFromServer)
            m_draft.savedAs = SavedDraft{QStringLiteral("drafts"), numberFromServer};
        m_saved = m_draft;
        m_startsUnsaved = false;
        co_return true;
    }

    void type(const QString &text) { m_draft.body += text; }
    void setStartsUnsaved(bool on) { m_startsUnsaved = on; }

    bool sending = false;
    bool sent = false;
    std::optional<quint32> numberFromServer;
    std::optional<Draft> keptOnDevice;
    // Set: keeping it on the device names that copy in its draft, as the store's kept drafts do.
    std::optional<QUuid> keptAs;
    Gate *serverGate = nullptr;

private:
    void note(const QString &s)
    {
        if (m_log)
            m_log->append(s);
    }
    Draft m_draft;
    Draft m_saved;
    bool m_startsUnsaved = false;
    QStringList *m_log;
};

// The store's start, sleep and wake, noted as they are asked, and a queue of
// waiting sends that it flushes one at a time, keeping to the one-owner rule
// of SendHandover.
class FakeStoreLinks : public StoreWaking, public QuitSends {
public:
    QStringList calls;
    // Whether the state's store is away, as a resume finds it.
    std::function<bool()> storeIsAway;

    // Sends: each waits on its gate before it goes out.
    struct Send {
        QUuid ticket;
        Gate *gate = nullptr;
    };
    QList<Send> pending;
    SendHandover handover;
    QList<QUuid> sentOut;
    QList<QUuid> scheduled;

    QCoro::Task<void> start() override
    {
        calls << QStringLiteral("start");
        co_return;
    }
    Gate *resetGate = nullptr;
    QCoro::Task<void> resetSessionsForSleep() override
    {
        calls << QStringLiteral("resetSessionsForSleep");
        if (resetGate)
            co_await resetGate->wait();
        calls << QStringLiteral("sessionsReset");
    }
    QCoro::Task<void> resume() override
    {
        calls << (storeIsAway && storeIsAway() ? QStringLiteral("resume while away") : QStringLiteral("resume"));
        co_return;
    }
    QCoro::Task<void> checkIfStale(std::chrono::seconds age) override
    {
        calls << QStringLiteral("checkIfStale %1").arg(age.count());
        co_return;
    }

    bool hasPendingOrGoingSends() const override { return !pending.isEmpty() || going > 0; }
    QCoro::Task<void> flushPendingSends() override
    {
        calls << QStringLiteral("flush");
        const auto sends = std::exchange(pending, {});
        for (const auto &s : sends)
            handover.add(s.ticket);
        for (const auto &s : sends) {
            // Handed to the account in one step with taking it out of the flush.
            if (!handover.claimForSending(s.ticket))
                continue;
            ++going;
            if (s.gate)
                co_await s.gate->wait();
            --going;
            sentOut.append(s.ticket);
        }
        ++flushesEnded;
    }
    void keepUnflushedSends() override
    {
        calls << QStringLiteral("keepUnflushedSends");
        scheduled += handover.takeUnclaimed();
    }
    void saveToCache() override { calls << QStringLiteral("saveToCache"); }

    int going = 0;
    // Flushes that went through every send they took.
    int flushesEnded = 0;
};

class FakeOwnerCheck : public OwnerAuthenticator {
public:
    bool can = true;
    bool answer = true;
    int asked = 0;
    bool canCheck() const override { return can; }
    QCoro::Task<bool> check(QString) override
    {
        ++asked;
        co_return answer;
    }
};

inline MailAccount account(const QString &id, const QString &name = QStringLiteral("Work"))
{
    MailAccount a;
    a.id = id;
    a.name = name;
    a.address = id + QStringLiteral("@example.com");
    return a;
}

// An account whose new messages end in its signature, "-- \nsig".
inline MailAccount signedAccount(const QString &id)
{
    MailAccount a = account(id);
    a.signature = QStringLiteral("-- \nsig");
    a.signatureHTML = QStringLiteral("<p>sig</p>");
    return a;
}

inline Draft draftNamed(const QString &subject)
{
    Draft d;
    d.subject = subject;
    d.accountID = QStringLiteral("a1");
    return d;
}

// Screens and palettes that count as built (they show nothing here).
class BuiltViews : public FrameViews {
public:
    QWidget *make(Slot, Screen, FrameContext &, QWidget *) override { return nullptr; }
    void presentSheet(const FrameSheet &, FrameContext &, QWidget *, std::function<void(const SheetResult &)>) override {}
    void fillLabelMenu(QMenu *, const QStringList &, FrameContext &) override {}
};

// The application's state (or delegate) over fakes, in a temporary folder.
class ShellTest : public TempPathsTest {
protected:
    void SetUp() override
    {
        TempPathsTest::SetUp();
        defaults = std::make_unique<UserDefaults>(QDir(root()).filePath(QStringLiteral("defaults.json")));
        secrets = std::make_shared<InMemorySecretStore>();
        ownerCheck = std::make_shared<FakeOwnerCheck>();
    }
    void TearDown() override
    {
        delegate.reset();
        state.reset();
        defaults.reset();
        TempPathsTest::TearDown();
    }

    AppState::Environment environment()
    {
        AppState::Environment env;
        env.defaults = defaults.get();
        env.secrets = secrets;
        env.ownerCheck = ownerCheck;
        env.desktopAppearance = &desktop;
        env.views = views;
        env.makeReminderStore = reminderStore;
        env.isInFront = isInFront;
        return env;
    }
    AppState &makeState()
    {
        state = std::make_unique<AppState>(environment());
        watch(*state);
        return *state;
    }
    // Records the notices of the state's store, and hands it the fake's start, sleep and quit.
    void watch(AppState &s)
    {
        s.setStoreLinks(&mail, &mail);
        mail.storeIsAway = [store = &s.mailStore()] { return store->inboxWatches().isAway(); };
        QObject::connect(&s.mailStore().storeSignals(), &StoreSignals::changed, &s.mailStore(), [this, store = &s.mailStore()](MailStore::Property p) {
            if (p == MailStore::Property::notice && store->notices().notice())
                notices.append(store->notices().notice()->text);
        });
    }
    // The state's mail store (the delegate's when the test made one).
    MailStore &store() const { return state ? state->mailStore() : delegate->appState().mailStore(); }
    // The store once restored from the (empty) mail database, which would
    // otherwise take the place of what the test puts in.
    MailStore &restoredStore()
    {
        EXPECT_TRUE(waitUntil([&] { return store().isRestored(); }));
        return store();
    }
    // The accounts, each over a scripted session, with folders of these
    // roles ("<account>/<role>": "a1/drafts").
    void useAccounts(const QList<MailAccount> &accounts,
                     const QList<MailFolder::Role> &roles = {MailFolder::Role::inbox, MailFolder::Role::drafts})
    {
        MailStore &s = restoredStore();
        s.directoryChanges().setAccounts(accounts);
        QList<MailFolder> folders;
        for (const MailAccount &a : accounts) {
            for (const MailFolder::Role role : roles)
                folders << makeFolder(a.id + QLatin1Char('/') + roleName(role), a.id, role);
            auto session = std::make_shared<FakeSession>();
            sessions.insert(a.id, session);
            s.sessions().put(a.id, session);
        }
        s.directoryChanges().setFolders(folders);
    }
    static QString roleName(MailFolder::Role role)
    {
        switch (role) {
        case MailFolder::Role::inbox: return QStringLiteral("inbox");
        case MailFolder::Role::drafts: return QStringLiteral("drafts");
        case MailFolder::Role::sent: return QStringLiteral("sent");
        case MailFolder::Role::archive: return QStringLiteral("archive");
        case MailFolder::Role::trash: return QStringLiteral("trash");
        case MailFolder::Role::spam: return QStringLiteral("spam");
        default: return QStringLiteral("other");
        }
    }
    void putMessages(const QList<MailMessage> &messages)
    {
        restoredStore().changeMessages({}, [&](StoredMessages &t) {
            for (const MailMessage &m : messages)
                t.append(m);
        });
    }
    void select(const QSet<QString> &ids) { store().listState().setSelection(SelectionSet(ids)); }
    QSet<QString> selection() const { return store().listState().selection(); }
    AppDelegate &makeDelegate()
    {
        auto events = std::make_unique<ManualSystemEvents>();
        systemEvents = events.get();
        auto network = std::make_unique<ManualNetworkPathSource>();
        networkSource = network.get();
        auto env = environment();
        env.isInFront = [this] { return active; };
        delegate = std::make_unique<AppDelegate>(std::move(env), std::move(events), std::move(network));
        watch(delegate->appState());
        delegate->setExit([this] { ++exits; });
        return *delegate;
    }

    FixedDesktopAppearance desktop;
    // The window's views: the frame's stand-ins unless a test points this
    // at `builtViews` (or others that outlive the state).
    FrameViews *views = nullptr;
    BuiltViews builtViews;
    std::unique_ptr<UserDefaults> defaults;
    std::shared_ptr<InMemorySecretStore> secrets;
    std::shared_ptr<FakeOwnerCheck> ownerCheck;
    FakeStoreLinks mail;
    // The texts of the store's notices, in the order they showed.
    QStringList notices;
    // The desktop's task lists the state opens; none: the desktop's own.
    std::function<std::unique_ptr<ReminderStore>()> reminderStore;
    // Whether the program is in front; none: the desktop's answer (a
    // delegate the fixture makes answers `active`).
    std::function<bool()> isInFront;
    // The scripted session of each account useAccounts set up.
    QHash<QString, std::shared_ptr<FakeSession>> sessions;
    std::unique_ptr<AppState> state;
    std::unique_ptr<AppDelegate> delegate;
    ManualSystemEvents *systemEvents = nullptr;
    ManualNetworkPathSource *networkSource = nullptr;
    int exits = 0;
    bool active = true;
};

// An updater that never reaches a feed: it counts the checks a person asks
// for and shows which interface it would lead them through.
class QuietUpdater : public Updater {
public:
    bool automaticallyDownloads() const override { return false; }
    void setAutomaticallyDownloads(bool) override {}
    void setAutomaticallyChecks(bool) override {}
    bool isBusy() const override { return false; }
    void checkInBackground() override {}
    void checkForInformation() override {}
    void checkByUser() override { ++userChecks; }
    UpdaterInterface *shown() const { return m_interface; }
    int userChecks = 0;
};

} // namespace qb::test
