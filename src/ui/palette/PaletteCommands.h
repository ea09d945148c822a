#pragma once

#include "ui/kit/HugeIcon.h"
#include "ui/kit/SenderBadge.h"
#include "ui/palette/PaletteMail.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace qb {

class FrameShell;
class PreferencesStore;

// What the command table reads and acts through.
struct PaletteContext {
    PaletteMail mail;
    FrameShell *shell = nullptr;
    PreferencesStore *preferences = nullptr;
    // Opens the editor of a new workspace; none: the row does nothing.
    std::function<void()> newWorkspace;
    // The contact book's picture of an address, for the rows' badges.
    SenderBadge::PictureSource contactPicture;
};

// The command palette's state: the commands matching the typed words, the
// highlighted one and the text they were filtered for; and the table of
// every command of the application as the state stands. The palette's own
// table is built at its first key and kept, with each title folded for the
// match, until the store or the settings change: a key only filters it.
class PaletteCommands : public QObject {
    Q_OBJECT
public:
    struct Command {
        QString id;
        QString title;
        HugeIcon icon = HugeIcon::command;
        std::optional<QString> keys;    // the shortcut as the key caps show it
        std::optional<QString> place;   // navigation: the mailbox's name
        std::function<void()> run;
    };

    explicit PaletteCommands(QObject *parent = nullptr) : QObject(parent) {}

    // The table; `includesFolders` adds one row per folder of the active accounts.
    static QList<Command> build(const PaletteContext &context, bool includesFolders);
    // The ids of at most three navigation commands whose mailbox name holds the words.
    static QStringList places(const QString &text, const PaletteContext &context);
    static QList<Command> lookup(const QStringList &ids, const PaletteContext &context);
    static void runPlace(const QString &id, const PaletteContext &context);
    // Whether every one of `words` occurs in `title`, case and accents aside.
    static bool matchesWords(const QStringList &words, const QString &title);
    static QStringList words(const QString &text);

    const QList<Command> &shown() const { return m_shown; }
    int index() const { return m_index; }
    const std::optional<QString> &lastQuery() const { return m_lastQuery; }

    // Filters the table for the palette text (which starts with ">").
    void update(const QString &query, const PaletteContext &context);
    void move(int step);
    // Closes the palette with `close`, then runs the command (the highlighted
    // one when none is given) on the next turn of the event loop.
    void run(const std::optional<Command> &command, const std::function<void()> &close);
    // How many times the kept table was built.
    int tableBuilds() const { return m_tableBuilds; }

signals:
    void shownChanged();
    void indexChanged();

private:
    struct Table {
        QList<Command> commands;   // with a row per folder
        QStringList folded;        // each title as the match reads it
    };
    const Table &table(const PaletteContext &context);
    void forgetTable() { m_table.reset(); }

    QList<Command> m_shown;
    int m_index = 0;
    std::optional<QString> m_lastQuery;
    std::optional<Table> m_table;
    // What the kept table was built over; a change of either forgets it.
    QPointer<StoreSignals> m_tableStore;
    QPointer<PreferencesStore> m_tablePreferences;
    QList<QMetaObject::Connection> m_tableWatch;
    int m_tableBuilds = 0;
};

} // namespace qb
