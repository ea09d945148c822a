#pragma once

#include "organizer/MailTemplate.h"
#include "organizer/Note.h"
#include "organizer/TodoItem.h"
#include "sync/SyncSource.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <functional>

namespace qb {

class Organizer;
class PreferencesStore;

// The application's items for sync: the synced settings ("pref:"), the
// assistant's instructions, and the organiser's notes, templates and
// to-dos ("note:", "template:", "todo:"). Coded records are kept per kind
// and coded again only for the kinds that changed. GUI thread.
class AppSyncSource : public QObject, public SyncSource {
    Q_OBJECT
public:
    struct Options {
        PreferencesStore *preferences = nullptr;
        Organizer *organizer = nullptr;
        std::function<QString()> instructions;
        std::function<void(const QString &)> setInstructions;
    };

    explicit AppSyncSource(Options options, QObject *parent = nullptr);

    SyncSnapshot items() override;
    QCoro::Task<void> apply(QSet<QString> keys, SyncItems state) override;
    QStringList unavailablePrefixes() const override;
    quint64 revision() const override { return m_revision; }

    // The synced settings as items (without the prefix).
    static SyncSnapshot preferenceValues(const PreferencesStore &preferences);
    // Writes what differs, through each setting's setter; values of the
    // wrong kind or outside the allowed ones are passed over.
    static void applyPreferences(const QMap<QString, JSONValue> &values, PreferencesStore &preferences);
    // The names of the synced settings that this device codes.
    static const QStringList &syncedPreferenceNames();

    // Tells the source that the instructions text changed.
    void instructionsChanged() { ++m_revision; }

private:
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
};

} // namespace qb
