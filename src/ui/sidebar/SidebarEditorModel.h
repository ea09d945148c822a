#pragma once

#include "mail/model/MailAccount.h"
#include "mail/smart/SidebarItem.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <optional>

namespace qb {

class MailStore;
class PreferencesStore;

// What the Edit Sidebar sheet lists and does: every kind of sidebar entry
// with a tick box that shows or hides it, in the order the user drags them
// into. Every tick and every move is written to the settings (or the store)
// at once; there is nothing to apply or cancel.
class SidebarEditorModel : public QObject {
    Q_OBJECT
public:
    enum class Part { sections, smartInbox, mailboxes, folders, labels, accounts, accountFolders };

    struct Row {
        QString id;                        // the item's key, a pinned folder's id, a line's id
        std::optional<SidebarItem> item;   // none: a pinned folder, a line without a folder
        QString title;
        QString subtitle;                  // an account's address
        QString icon;
        QColor tint;                       // a label's colour; invalid for the text colour
        bool isBox = true;                 // false: a line that only groups the folders below it
        bool ticked = true;
        bool enabled = true;               // false under a hidden folder
        int depth = 0;
    };
    struct Group {
        MailAccount account;
        QList<Row> rows;
    };
    struct Section {
        Part part;
        QString header;
        QString footer;
        bool movable = true;
        QList<Row> rows;
        QList<Group> groups;               // Account Folders
    };

    SidebarEditorModel(MailStore *store, PreferencesStore *preferences, QObject *parent = nullptr);

    QList<Section> sections() const;
    // The rows of one part as they are shown now (Account Folders: every group's rows).
    QList<Row> rows(Part part) const;

    void setTicked(Part part, const QString &rowID, bool ticked);
    // Moves the shown row at `from` to the place before the row at `to`
    // (the count of rows for the end), as a list's drag reports it.
    void move(Part part, int from, int to);

    bool canShowAll() const;
    void showAll();

    // Account Folders groups start folded each time the sheet opens.
    bool isUnfolded(const QString &accountID) const { return m_unfolded.contains(accountID); }
    void setUnfolded(const QString &accountID, bool unfolded);

signals:
    void changed();

private:
    bool showsSmartInbox() const;
    QList<Row> sectionRows() const;
    QList<Row> smartInboxRows() const;
    QList<Row> mailboxRows() const;
    QList<Row> folderRows() const;
    QList<Row> labelRows() const;
    QList<Row> accountRows() const;
    QList<Row> accountFolderRows(const QString &accountID) const;

    QPointer<MailStore> m_store;
    PreferencesStore *m_preferences;
    QSet<QString> m_unfolded;
};

} // namespace qb
