#pragma once

#include "mail/model/MailAccount.h"

#include <QDialog>
#include <QPointer>

class QListWidget;
class QPushButton;

namespace qb {

class MailStore;
class PreferencesStore;

// Chooses which folders of one account Move To lists directly; the others
// stay under its "More Folders". Every change is kept at once.
class MoveFoldersSheet : public QDialog {
    Q_OBJECT
public:
    MoveFoldersSheet(MailStore *store, PreferencesStore *preferences, const MailAccount &account,
                     QWidget *parent = nullptr);

    QListWidget *list() const { return m_list; }
    QPushButton *button(const QString &title) const;

private:
    void refresh();
    void setShown(const QStringList &ids, bool shown);

    QPointer<MailStore> m_store;
    QPointer<PreferencesStore> m_preferences;
    MailAccount m_account;
    QListWidget *m_list;
    bool m_filling = false;
};

} // namespace qb
