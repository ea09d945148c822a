#pragma once

// Gives one send-as address an outgoing SMTP server of its own (for an
// address of another provider). The server is checked for real, signing in
// as the mail service does before sending, before anything is kept; the
// password goes to the keychain only after that.

#include "mail/model/MailAccount.h"
#include "ui/accounts/AccountMail.h"

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QPointer>
#include <QString>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;

namespace qb {

class PillButton;
class Spinner;

class OwnServerSheet : public QDialog {
    Q_OBJECT
public:
    OwnServerSheet(AccountMail mail, QString accountID, QString address, QWidget *parent = nullptr);

    // The alias's own server as stored, if any.
    std::optional<MailAccount::Server> storedServer() const;
    bool canSave() const;
    bool isChecking() const { return m_checking; }
    QString errorText() const;
    void save();
    void remove();

signals:
    void settled();

private:
    QCoro::Task<void> runSave();
    QCoro::Task<void> runRemove();
    void refresh();

    AccountMail m_mail;
    QString m_accountID;
    QString m_address;
    bool m_hasOwn = false;
    bool m_checking = false;
    QLineEdit *m_host = nullptr;
    QLineEdit *m_port = nullptr;
    QComboBox *m_security = nullptr;
    QLineEdit *m_username = nullptr;
    QLineEdit *m_password = nullptr;
    QWidget *m_form = nullptr;
    QLabel *m_error = nullptr;
    Spinner *m_spinner = nullptr;
    PillButton *m_save = nullptr;
    PillButton *m_remove = nullptr;
};

} // namespace qb
