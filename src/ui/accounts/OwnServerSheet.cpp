/*
 * Lets the user enter, check and store an outgoing server for one address of an account, or remove
 * the stored one. The constructor builds the form and fills it from storedServer(); edits to host
 * and password run refresh(), which derives the state of the buttons, spinner and form from
 * m_checking, m_hasOwn and the fields. save() sets m_checking and starts runSave(), which signs in
 * with the typed settings first and stores them only if that succeeds. Both tasks can outlive the
 * dialog, so they look at a QPointer after waiting and before touching it again.
 */
#include "ui/accounts/OwnServerSheet.h"

#include "platform/base/StartTask.h"
#include "mail/model/MailErrors.h"
#include "mail/service/ImapMailService.h"
#include "mail/store/StoreDirectory.h"
#include "platform/base/Text.h"
#include "mail/store/AccountChanges.h"
#include "ui/accounts/FormParts.h"
#include "ui/kit/Buttons.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/Palette.h"
#include "ui/kit/Spinner.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace qb {

OwnServerSheet::OwnServerSheet(AccountMail mail, QString accountID, QString address, QWidget *parent)
    : QDialog(parent), m_mail(std::move(mail)), m_accountID(std::move(accountID)), m_address(std::move(address))
{
    setWindowTitle(tr("Outgoing Server"));
    setFixedWidth(440);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *head = new QVBoxLayout;
    head->setContentsMargins(20, 20, 20, 8);
    head->setSpacing(4);
    auto *title = new QLabel(tr("Outgoing Server for %1").arg(m_address), this);
    title->setTextFormat(Qt::PlainText);
    title->setFont(kitFont(15, QFont::DemiBold));
    title->setWordWrap(true);
    head->addWidget(title);
    head->addWidget(footnote(tr("Mail from this address goes out through this server and is kept in this account's "
                                "Sent. For an address of another provider, such as a Gmail “Send mail as” address with "
                                "its own SMTP server."),
                             this, 12));
    column->addLayout(head);

    // The fields share one parent widget, so refresh() can lock them all during a check while
    // Cancel, outside it, stays usable.
    m_form = new QWidget(this);
    auto *formColumn = new QVBoxLayout(m_form);
    formColumn->setContentsMargins(20, 4, 20, 4);
    FormCard *card = addSection(formColumn);
    m_host = new QLineEdit(card);
    m_host->setObjectName(QStringLiteral("host"));
    m_host->setPlaceholderText(QStringLiteral("smtp.example.com"));
    card->rows()->addRow(tr("Server"), m_host);
    m_port = new QLineEdit(QStringLiteral("587"), card);
    m_port->setObjectName(QStringLiteral("port"));
    m_port->setValidator(new QIntValidator(1, 65535, m_port));
    card->rows()->addRow(tr("Port"), m_port);
    m_security = new FormChoice(card);
    m_security->setObjectName(QStringLiteral("security"));
    // The order of the items matters: index 0 is read and written as TLS and index 1 as STARTTLS
    // throughout this class.
    m_security->addItem(tr("SSL/TLS"));
    m_security->addItem(tr("STARTTLS"));
    m_security->setCurrentIndex(1);
    card->rows()->addRow(tr("Security"), m_security);
    m_username = new QLineEdit(card);
    m_username->setObjectName(QStringLiteral("username"));
    // The placeholder shows what an empty field means: runSave() then uses the address as the
    // username.
    m_username->setPlaceholderText(m_address);
    card->rows()->addRow(tr("Username"), m_username);
    m_password = new QLineEdit(card);
    m_password->setObjectName(QStringLiteral("password"));
    m_password->setEchoMode(QLineEdit::Password);
    card->rows()->addRow(tr("Password"), m_password);
    column->addWidget(m_form);

    m_error = new QLabel(this);
    m_error->setTextFormat(Qt::PlainText);
    m_error->setObjectName(QStringLiteral("error"));
    m_error->setWordWrap(true);
    m_error->setFont(kitFont(12));
    m_error->setContentsMargins(20, 4, 20, 0);
    QPalette red = m_error->palette();
    red.setColor(QPalette::WindowText, Palette::danger());
    m_error->setPalette(red);
    m_error->hide();
    column->addWidget(m_error);

    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(20, 20, 20, 20);
    m_remove = new PillButton(tr("Remove"), this);
    m_remove->setObjectName(QStringLiteral("remove"));
    buttons->addWidget(m_remove);
    buttons->addStretch(1);
    m_spinner = new Spinner(this, ControlSize::small);
    buttons->addWidget(m_spinner);
    auto *cancel = new PillButton(tr("Cancel"), this);
    buttons->addWidget(cancel);
    m_save = new PillButton(tr("Save"), this, true);
    m_save->setObjectName(QStringLiteral("save"));
    m_save->setDefault(true);
    buttons->addWidget(m_save);
    column->addLayout(buttons);

    connect(cancel, &QAbstractButton::clicked, this, &QDialog::reject);
    connect(m_save, &QAbstractButton::clicked, this, &OwnServerSheet::save);
    connect(m_remove, &QAbstractButton::clicked, this, &OwnServerSheet::remove);
    connect(m_host, &QLineEdit::textChanged, this, &OwnServerSheet::refresh);
    connect(m_password, &QLineEdit::textChanged, this, &OwnServerSheet::refresh);
    // The two well-known ports pick their usual security: typing 465 selects SSL/TLS and 587
    // STARTTLS. Another port, such as 2525, leaves the choice alone.
    connect(m_port, &QLineEdit::textChanged, this, [this](const QString &t) {
        if (t == u"465")
            m_security->setCurrentIndex(0);
        else if (t == u"587")
            m_security->setCurrentIndex(1);
    });

    if (const auto own = storedServer()) {
        m_hasOwn = true;
        m_host->setText(own->host);
        m_security->setCurrentIndex(own->security == MailAccount::Security::tls ? 0 : 1);
        m_port->setText(QString::number(own->port));
        m_username->setText(own->username);
        // With a stored server the password field starts empty, and empty means keeping the stored
        // password, which runSave() fetches.
        m_password->setPlaceholderText(tr("Unchanged"));
    }
    // With nothing stored no field has changed yet, so this call is what gives the buttons and
    // spinner their first state.
    refresh();
}

std::optional<MailAccount::Server> OwnServerSheet::storedServer() const
{
    if (!m_mail)
        return std::nullopt;
    const auto account = m_mail.directory->account(m_accountID);
    if (!account || !account->aliasOutgoing)
        return std::nullopt;
    // The map is keyed by lower-case address; runSave() builds its key the same way, so lookups
    // don't depend on the case of m_address.
    const auto it = account->aliasOutgoing->find(m_address.toLower());
    if (it == account->aliasOutgoing->end())
        return std::nullopt;
    return it->second;
}

// A host of only spaces counts as empty. A password is required only while no own server is
// stored, and a running check blocks a second save.
bool OwnServerSheet::canSave() const
{
    return !text::trimmedAsciiSpacesAndTabs(m_host->text()).isEmpty() && !m_checking && (m_hasOwn || !m_password->text().isEmpty());
}

// isHidden() tells whether the label itself was hidden, so the text is also reported while the
// dialog isn't on screen, where isVisible() would be false.
QString OwnServerSheet::errorText() const { return m_error->isHidden() ? QString() : m_error->text(); }

// Must be called after each change of m_checking, since nothing else updates the widgets that
// depend on it.
void OwnServerSheet::refresh()
{
    m_save->setEnabled(canSave());
    m_remove->setVisible(m_hasOwn);
    m_spinner->setVisible(m_checking);
    m_form->setEnabled(!m_checking);
}

void OwnServerSheet::save()
{
    if (!canSave())
        return;
    // Set before the task starts, so another click on Save is turned away by canSave().
    m_checking = true;
    m_error->hide();
    refresh();
    startTask(runSave());
}

QCoro::Task<void> OwnServerSheet::runSave()
{
    // The dialog may be deleted while the task waits. Everything needed after the first wait is
    // therefore copied into locals here, and the members are used again only once self is known to
    // be alive.
    QPointer<OwnServerSheet> self(this);
    const AccountMail mail = m_mail;
    MailAccount::Server server;
    server.host = text::trimmedAsciiSpacesAndTabs(m_host->text());
    server.port = m_port->text().toLongLong();
    server.security = m_security->currentIndex() == 0 ? MailAccount::Security::tls : MailAccount::Security::startTLS;
    server.username = text::trimmedAsciiSpacesAndTabs(m_username->text());
    if (server.username.isEmpty())
        server.username = m_address;
    const QString address = m_address;
    const QString accountID = m_accountID;
    QString password = m_password->text();
    std::optional<QString> failure;
    try {
        // An empty field stands for the stored password; if there is none, the sign-in is tried
        // with an empty one.
        if (password.isEmpty() && mail)
            password = (co_await mail.accountChanges->aliasPassword(address, accountID)).value_or(QString());
        const auto account = mail ? mail.directory->account(accountID) : std::nullopt;
        const auto service = mail ? mail.directory->service() : nullptr;
        // Nothing is kept unchecked: without a service or the account there is no check to pass.
        if (!account || !service)
            throw MailServiceError::notSignedIn();
        // The check runs on a copy of the account whose alias map holds just the typed server, so
        // it tests the new settings rather than stored ones and leaves the directory's account
        // unchanged.
        MailAccount sending = *account;
        sending.aliasOutgoing = std::map<QString, MailAccount::Server>{{address.toLower(), server}};
        const auto through = sending.withAliasServer(address);
        if (!through)
            throw MailServiceError::noOutgoingServer();
        co_await service->checkSignIn(*through, password);
    } catch (const std::exception &e) {
        // The failure is kept as text instead of being shown here, because the dialog must first
        // be found alive. tr() is static and needs no living dialog.
        failure = tr("The server didn't accept these settings: %1").arg(describeMailError(e));
    }
    if (!self)
        co_return;
    // A failed check unlocks the form and leaves the dialog open with the typed values, so they
    // can be corrected and saved again.
    if (failure) {
        m_checking = false;
        m_error->setText(*failure);
        m_error->show();
        refresh();
        emit settled();
        co_return;
    }
    // Reached only after a successful sign-in. m_checking is still true, so the form stays locked
    // while the settings are being stored.
    if (mail)
        co_await mail.accountChanges->saveAliasOutgoing(server, password, address, accountID);
    if (!self)
        co_return;
    m_checking = false;
    refresh();
    // settled is emitted after a failed check and after a completed save, here before the dialog
    // closes. If the dialog is gone by then, it isn't emitted.
    emit settled();
    accept();
}

void OwnServerSheet::remove()
{
    if (!m_hasOwn)
        return;
    startTask(runRemove());
}

QCoro::Task<void> OwnServerSheet::runRemove()
{
    QPointer<OwnServerSheet> self(this);
    const AccountMail mail = m_mail;
    // Passes neither server nor password for the address, where runSave() passes both. No sign-in
    // check is needed first.
    if (mail)
        co_await mail.accountChanges->saveAliasOutgoing(std::nullopt, std::nullopt, m_address, m_accountID);
    if (!self)
        co_return;
    emit settled();
    accept();
}

} // namespace qb
