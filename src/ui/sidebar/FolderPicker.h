#pragma once

#include "mail/model/MailAccount.h"
#include "mail/smart/FolderLines.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

namespace qb {

class MailStore;
class PreferencesStore;

// What the folder picker sheet shows and does: every account's folders as
// indented lines, each a box that pins the folder in the sidebar's Folders
// section the moment it is ticked. A pinned folder brings the folders below
// it, which show ticked and locked. Nothing waits for a confirmation.
class FolderPicker : public QObject {
    Q_OBJECT
public:
    struct Group {
        MailAccount account;
        QList<FolderPickerLine> lines;
    };

    FolderPicker(MailStore *store, PreferencesStore *preferences, QObject *parent = nullptr);

    QString query() const { return m_query; }
    void setQuery(const QString &query);
    // Whether the search narrows the lines (spaces and tabs alone don't).
    bool isSearching() const;

    // One group per account that has lines, in the accounts' order.
    QList<Group> groups() const;
    bool isExpanded(const QString &accountID) const;
    // Folding lives only as long as the sheet; while searching every group
    // shows open, and the fold shows once the search is cleared.
    void setExpanded(const QString &accountID, bool expanded);

    static bool isChecked(const FolderPickerLine &line, const QSet<QString> &chosen);
    QSet<QString> chosen() const;
    // Pins a folder that isn't pinned, unpins one that is.
    void toggle(const QString &folderID);
    // The icon of a folder's line: its role's, a tag for a Gmail label.
    QString icon(const MailFolder &folder) const;

    bool canCreate() const;
    // After a folder was made from the sheet: its account opens, and it is
    // pinned unless it is already or a pinned folder above brings it.
    void pinMadeFolder(const QString &folderID, const QString &accountID);
    // The pin alone, for a folder whose creation outlived the sheet.
    static void pinMade(MailStore &store, PreferencesStore &preferences, const QString &folderID, const QString &accountID);

signals:
    // The accounts, their folders or the pinned list changed.
    void changed();

private:
    QPointer<MailStore> m_store;
    PreferencesStore *m_preferences;
    QString m_query;
    QSet<QString> m_folded;
};

} // namespace qb
