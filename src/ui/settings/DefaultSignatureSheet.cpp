/*
 * A dialog that gives one written signature to several addresses at once. The constructor gathers
 * the signatures and the addresses of all accounts and builds the controls. The user's picks live
 * in m_picked as address ids; the switches and buttons are just a view of it that refresh() brings
 * up to date after each change. Nothing is written to the accounts until apply(), so Cancel has
 * nothing to undo.
 */
#include "ui/settings/DefaultSignatureSheet.h"

#include "ui/kit/FormChoice.h"
#include "mail/store/StoreDirectory.h"
#include "ui/kit/Buttons.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/Palette.h"
#include "ui/settings/SettingsBlocks.h"
#include "ui/settings/SettingsChoices.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace qb {

DefaultSignatureSheet::DefaultSignatureSheet(const SettingsMail &mail, const QString &initial, QWidget *parent)
    : QDialog(parent), m_mail(mail)
{
    setObjectName(QStringLiteral("defaultSignatureSheet"));
    setWindowTitle(settingsText("Set Default Signature"));
    setFixedSize(460, 480);
    // Without mail both lists stay empty and the dialog shows the hint below.
    const QList<MailAccount> accounts = m_mail ? m_mail.directory->accounts() : QList<MailAccount>();
    for (const auto &account : accounts)
        m_sources.append(Signatures::signatureSources(account));
    m_addresses = Signatures::signingAddresses(accounts);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(10);
    // In this case no source menu and no switches are made, so source() and setSource() have to
    // test for the menu. The row of buttons is built either way, because refresh() uses it without
    // a test.
    if (m_sources.isEmpty()) {
        auto *none = new QLabel(settingsText("Write a signature first, then choose the addresses that sign with it."));
        none->setTextFormat(Qt::PlainText);
        none->setObjectName(QStringLiteral("noSources"));
        none->setWordWrap(true);
        setInk(none, Palette::secondaryText);
        column->addWidget(none);
        column->addStretch(1);
    } else {
        auto *pickRow = new QHBoxLayout;
        auto *pickLabel = new QLabel(settingsText("Signature"));
        pickLabel->setTextFormat(Qt::PlainText);
        pickRow->addWidget(pickLabel);
        m_source = new FormChoice;
        m_source->setObjectName(QStringLiteral("signatureSource"));
        for (const auto &s : m_sources)
            m_source->addItem(s.label, s.id);
        // An initial id that is not among the signatures gives -1, and the first one is chosen
        // instead.
        const int at = m_source->findData(initial);
        m_source->setCurrentIndex(at >= 0 ? at : 0);
        // Connected only after the menu is filled and set. Those steps change the index too, and
        // refresh() would then run before the two buttons it uses exist.
        connect(m_source, &QComboBox::currentIndexChanged, this, [this] { refresh(); });
        pickRow->addWidget(m_source, 1);
        column->addLayout(pickRow);
        auto *header = new QLabel(settingsText("Use it for"));
        header->setTextFormat(Qt::PlainText);
        header->setFont(kitFont(12, QFont::DemiBold));
        column->addWidget(header);
        auto *scroll = new QScrollArea;
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        auto *list = new QWidget;
        auto *v = new QVBoxLayout(list);
        v->setContentsMargins(0, 0, 0, 0);
        for (const auto &address : m_addresses) {
            auto *s = new SettingsSwitch(signingAddressLabel(address, accounts));
            // refresh() finds out which address a switch stands for by this name, so it must stay
            // the address's id.
            s->setObjectName(address.id());
            const QString key = address.id();
            connect(s, &QAbstractButton::toggled, this, [this, key](bool on) { setPicked(key, on); });
            auto *r = new QHBoxLayout;
            auto *l = new QLabel(signingAddressLabel(address, accounts));
            l->setTextFormat(Qt::PlainText);
            l->setFont(kitFont(13));
            r->addWidget(l, 1);
            r->addWidget(s);
            v->addLayout(r);
            m_toggles.append(s);
        }
        v->addStretch(1);
        scroll->setWidget(list);
        column->addWidget(scroll, 1);
        column->addWidget(new SettingsFooter(settingsText("Each address chosen starts new messages, replies and forwards "
                                                          "with this signature. Their own signature is replaced.")));
    }
    auto *buttons = new QHBoxLayout;
    m_chooseAll = new PillButton(settingsText("Choose All"));
    m_chooseAll->setObjectName(QStringLiteral("chooseAll"));
    // Comparing the counts is enough because the picks are ids from m_addresses. With 3 addresses
    // and 2 picked, a click picks all 3, and the next one clears them. The set is changed
    // directly, so there is one refresh and not one for each address.
    connect(m_chooseAll, &QPushButton::clicked, this, [this] {
        if (m_picked.size() == m_addresses.size()) {
            m_picked.clear();
        } else {
            for (const auto &a : m_addresses)
                m_picked.insert(a.id());
        }
        refresh();
    });
    auto *cancel = new PillButton(settingsText("Cancel"));
    cancel->setObjectName(QStringLiteral("cancel"));
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    m_apply = new PillButton(settingsText("Set as Default"), nullptr, true);
    m_apply->setObjectName(QStringLiteral("setAsDefault"));
    m_apply->setDefault(true);
    connect(m_apply, &QPushButton::clicked, this, &DefaultSignatureSheet::apply);
    buttons->addWidget(m_chooseAll);
    buttons->addStretch(1);
    buttons->addWidget(cancel);
    buttons->addWidget(m_apply);
    column->addLayout(buttons);
    // Sets the first state of the buttons, now that all controls exist.
    refresh();
}

QString DefaultSignatureSheet::source() const
{
    return m_source ? m_source->currentData().toString() : QString();
}

// An id the menu does not hold gives -1, which leaves nothing selected. A change of selection
// reaches refresh() through the menu's signal.
void DefaultSignatureSheet::setSource(const QString &id)
{
    if (m_source)
        m_source->setCurrentIndex(m_source->findData(id));
}

void DefaultSignatureSheet::setPicked(const QString &addressKey, bool picked)
{
    if (picked)
        m_picked.insert(addressKey);
    else
        m_picked.remove(addressKey);
    refresh();
}

// Brings the controls in line with m_picked and the selected signature. The blocker is needed
// because a switch set here would report a toggle, which calls setPicked() and so this method
// again.
void DefaultSignatureSheet::refresh()
{
    for (auto *t : m_toggles) {
        const QSignalBlocker b(t);
        t->setChecked(m_picked.contains(t->objectName()));
    }
    m_chooseAll->setText(m_picked.size() == m_addresses.size() ? settingsText("Choose None") : settingsText("Choose All"));
    m_chooseAll->setEnabled(!m_sources.isEmpty());
    // Setting the default needs at least one address and a selected signature that is in the list.
    bool known = false;
    for (const auto &s : m_sources)
        known = known || s.id == source();
    m_apply->setEnabled(!m_picked.isEmpty() && known);
}

// Looks the signature up again by id and, if it is gone or there is no mail, returns with the
// dialog still open.
void DefaultSignatureSheet::apply()
{
    const QString id = source();
    const auto it = std::find_if(m_sources.begin(), m_sources.end(), [&](const SignatureSource &s) { return s.id == id; });
    if (it == m_sources.end() || !m_mail)
        return;
    // Going through m_addresses gives the addresses in their listed order, however they were
    // picked.
    QList<SigningAddress> chosen;
    for (const auto &a : m_addresses)
        if (m_picked.contains(a.id()))
            chosen.append(a);
    Signatures::applySignature(*m_mail.directory, *m_mail.accountChanges, it->html, chosen);
    accept();
}

} // namespace qb
