#pragma once

#include "mail/model/MailFolder.h"
#include "ui/sidebar/NameSheetFrame.h"

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QPointer>
#include <functional>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;

namespace qb {

class MailStore;
class PillButton;
class Spinner;

// The sheet that makes a folder on the server: the account, the folder it
// goes inside (or none, for the account's top level) and its name. "Create"
// asks the store and closes the sheet; a failure stays in the sheet, in red,
// with everything chosen and typed.
class NewFolderSheet : public QDialog {
    Q_OBJECT
public:
    // Told the new folder's id, then its account's, once it was made and
    // found again; also after the sheet was closed meanwhile.
    using Made = std::function<void(const QString &folderID, const QString &accountID)>;

    NewFolderSheet(MailStore *store, QString accountID, Made made, QWidget *parent = nullptr);

    // The folders a new one of the account can go inside: its own folders
    // (no inbox, sent, drafts, archive, spam or trash), by their shown path
    // in a file browser's order.
    static QList<MailFolder> parents(const MailStore &store, const QString &accountID);

    QString accountID() const { return m_accountID; }
    void setAccountID(const QString &accountID);
    std::optional<QString> parentID() const { return m_parentID; }
    void setParentID(const std::optional<QString> &parentID);
    bool isWorking() const { return m_working; }
    QString errorText() const { return m_errorText; }
    void create();

    QComboBox *accountPicker() const { return m_account; }
    QComboBox *insidePicker() const { return m_inside; }
    QLineEdit *nameField() const { return m_name; }
    PillButton *createButton() const { return m_create; }

private:
    static QCoro::Task<void> run(QPointer<NewFolderSheet> self, QPointer<MailStore> store, QString name,
                                 std::optional<MailFolder> parent, QString accountID, Made made);
    void refill();
    void refresh();

    QPointer<MailStore> m_store;
    QString m_accountID;
    std::optional<QString> m_parentID;
    Made m_made;
    NameSheetFrame m_frame;
    bool m_working = false;
    QString m_errorText;
    bool m_filling = false;
    QComboBox *m_account;
    QComboBox *m_inside;
    QLineEdit *m_name;
    Spinner *m_spinner;
    PillButton *m_create;
};

} // namespace qb
