#pragma once

#include "organizer/MailTemplate.h"
#include "organizer/Note.h"
#include "organizer/TodoItem.h"
#include "sync/SyncSource.h"

#include "mail/model/MailAccount.h"
#include "platform/base/Clocks.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <chrono>
#include <functional>
#include <optional>

namespace qb {

class MailStore;
class MailTracker;
class Organizer;
class MailPreferences;
class SecretStore;

// The application's items for sync: accounts with their passwords, labels,
// label assignments of keywordless accounts, pins, snoozes and tracked
// messages (named by the account's lower-cased address, never a local id),
// the synced settings ("pref:"), the assistant's instructions, and the
// organiser's notes, templates and to-dos. Coded records are kept per kind
// and coded again only for the kinds that changed. Passwords are read from
// the keyring in the background (at most once a minute per account); until
// every account's has been read, "secret:" items count as not loaded. GUI
// thread.
class AppSyncSource : public QObject, public SyncSource {
    Q_OBJECT
public:
    struct Options {
        MailPreferences *preferences = nullptr;
        Organizer *organizer = nullptr;
        std::function<QString()> instructions;
        std::function<void(const QString &)> setInstructions;
        // None: no account, label, pin or snooze items.
        MailStore *mail = nullptr;
        // Where the accounts' passwords are read; none: no "secret:" items.
        SecretStore *secrets = nullptr;
        // None: no "tracked:" items.
        MailTracker *tracker = nullptr;
        // Seconds since 1970 (tests move it).
        std::function<double()> now;
        // How long a password read from the keyring is taken as current.
        std::chrono::milliseconds secretLife{60000};
    };

    explicit AppSyncSource(Options options, QObject *parent = nullptr);

    SyncSnapshot items() override;
    QCoro::Task<void> apply(QSet<QString> keys, SyncItems state) override;
    QStringList unavailablePrefixes() const override;
    QStringList lostPrefixes() const override;
    void lostCameBack(const QStringList &prefixes) override;
    quint64 revision() const override { return m_revision; }

    // The synced settings as items (without the prefix).
    static SyncSnapshot preferenceValues(const MailPreferences &preferences);
    // Writes what differs, through each setting's setter; values of the
    // wrong kind or outside the allowed ones are passed over.
    static void applyPreferences(const QMap<QString, JSONValue> &values, MailPreferences &preferences);
    // The names of the synced settings that this device codes.
    static const QStringList &syncedPreferenceNames();

    // Tells the source that the instructions text changed.
    void instructionsChanged() { ++m_revision; }

    bool isWorthSending(const QString &key, const JSONValue &value) const override;
    // Reads the passwords not read in the last minute; items() starts it by
    // itself, the application and tests may await it.
    QCoro::Task<void> readSecrets();

private:
    struct SecretRead {
        std::optional<QString> value;
        ContinuousClock::time_point at;
    };
    // Starts what time alone makes due: a new read of old passwords, and
    // coding tracked mail again once one falls out of the 30 days.
    void noteTime();
    SyncSnapshot mailItems();
    QCoro::Task<void> applyMail(const QSet<QString> &keys, const SyncItems &state);
    // Everything after the accounts and their passwords: no waiting.
    void applyMailKinds(const QSet<QString> &keys, const SyncItems &state, bool accountsAdded);
    bool secretsPending() const;
    // Whether the stored account list holds entries this version cannot
    // read: the store then lacks accounts that are not deleted.
    bool accountsUnreadable() const;
    // Whether accounts may be missing through damage: the list does not read
    // whole, or did not at an earlier start (a mark kept with the list says
    // so) and no round has taken the group's copies back since.
    bool accountsLost() const;
    // Keeps the mark before anything writes the damaged list over.
    void markAccountsLost();
    QStringList lostMailPrefixes() const;
    void mailCameBack(const QStringList &prefixes);
    void mailChanged();
    double now() const;
    struct Part {
        quint64 codedAt = 0; // the kind's counter when `items` was made
        SyncSnapshot items;
    };
    // The coded value of each record, kept while the record stays equal.
    template<typename T>
    using Memo = QHash<QString, std::pair<T, JSONValue>>;
    template<typename T>
    void codeCollection(const QString &prefix, const QList<T> &records, quint64 counter, Part &part, Memo<T> &memo);

    Options m_options;
    quint64 m_revision = 1;
    quint64 m_prefsCounter = 1;
    quint64 m_notesCounter = 1;
    quint64 m_templatesCounter = 1;
    quint64 m_todosCounter = 1;
    Part m_prefs;
    Part m_notes;
    Part m_templates;
    Part m_todos;
    Memo<Note> m_noteMemo;
    Memo<MailTemplate> m_templateMemo;
    Memo<TodoItem> m_todoMemo;

    quint64 m_mailCounter = 1;
    // The whole map as last made, while no kind changed.
    quint64 m_allAt = 0;
    QString m_allInstructions;
    SyncSnapshot m_all;
    SyncSnapshot m_mailPart;
    Part m_mail;
    // The earliest sending time among the coded tracked messages: once it
    // falls out of the 30 days the kind is coded again.
    std::optional<double> m_oldestTracked;
    QHash<QString, std::pair<MailAccount, JSONValue>> m_accountValues;
    QHash<QString, SecretRead> m_secretsRead;
    mutable quint64 m_accountsCheckedAt = 0;
    mutable bool m_accountsUnreadable = false;
    bool m_readingSecrets = false;
    bool m_readAgain = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace qb
