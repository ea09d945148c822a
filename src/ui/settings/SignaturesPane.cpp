/*
 * Builds the settings pane that edits one signature at a time. m_chosen holds the id of the
 * sending address and m_named the id of a named signature, or nothing for the address's own; when
 * either changes, load() reads the stored text and puts a new editor in place. Edits in the editor
 * or the name field go to save(), which reads the account again, changes that one signature and
 * hands the account to updateAccount(). m_editing and m_editingNamed record what the editor was
 * loaded for, so save() refuses to write once the choice has moved on.
 */
#include "mail/settings/MailPreferences.h"
#include "ui/kit/FormChoice.h"
#include "mail/store/AccountChanges.h"
#include "mail/store/StoreDirectory.h"
#include "mail/text/ComposeHTML.h"
#include "platform/base/HTMLToText.h"
#include "ui/accounts/SignatureEditor.h"
#include "ui/kit/Buttons.h"
#include "ui/settings/DefaultSignatureSheet.h"
#include "ui/settings/SettingsChoices.h"
#include "ui/settings/SettingsLabels.h"
#include "ui/settings/SettingsPane.h"
#include "ui/settings/SettingsPanes.h"
#include "ui/settings/SigningAddresses.h"

#include <QLineEdit>
#include <QPointer>
#include <QUuid>
#include <QVBoxLayout>

namespace qb {

namespace {

// Every address's own signature, the accounts' named signatures, the two
// composer switches and the default-signature sheet. Edits are written as
// they happen.
class SignaturesPane : public SettingsPane {
public:
    // With no address to sign for, the constructor stops after a single line of text. The widget
    // pointers then stay null, which holds because load() and the refresh callback that use them
    // are set up further down.
    explicit SignaturesPane(SettingsContext &c) : SettingsPane(SettingsTab::signatures, c)
    {
        if (addresses().isEmpty()) {
            section();
            auto *none = text([] {
                return settingsText("Add an account first: each address it sends from can have a signature here.");
            }, true, 13);
            none->setObjectName(QStringLiteral("noAddresses"));
            row(none);
            return;
        }
        section();
        auto *forAddress = picker(
            settingsLabel(SettingsLabel::signatureFor),
            [this] {
                // Built from the directory when the picker asks, so the list follows accounts
                // added or renamed later.
                QList<Choice> list;
                const auto accounts = context().mail.directory->accounts();
                for (const auto &a : addresses())
                    list.append({signingAddressLabel(a, accounts), a.id()});
                return list;
            },
            [this] { return m_chosen; },
            [this](const QVariant &v) {
                // Picking the address already shown must not rebuild the editor or drop the named
                // signature being edited.
                if (v.toString() == m_chosen)
                    return;
                m_chosen = v.toString();
                // Back to Standard: the named signature may belong to another account, and its id
                // would then not be found in the new one.
                m_named.reset();
                load();
            });
        forAddress->setObjectName(QStringLiteral("signatureFor"));
        m_which = new FormChoice;
        m_which->setObjectName(QStringLiteral("whichSignature"));
        // activated comes from the user's choice and not from setCurrentIndex(), so refilling the
        // list in showChoices() does not load again.
        connect(m_which, &QComboBox::activated, this, [this](int index) {
            const QString id = m_which->itemData(index).toString();
            // The Standard entry carries an empty string as its data, which becomes "no named
            // signature" here.
            m_named = id.isEmpty() ? std::nullopt : std::optional<QString>(id);
            load();
        });
        auto *add = button(settingsText("New Signature"), [this] { addSignature(); });
        add->setObjectName(QStringLiteral("newSignature"));
        m_delete = button(settingsText("Delete"), [this] { deleteSignature(); });
        m_delete->setObjectName(QStringLiteral("deleteSignature"));
        // The cast is unchecked: it holds as long as button() makes a PillButton.
        static_cast<PillButton *>(m_delete)->setDestructive(true);
        row(line({m_which, add, m_delete, nullptr}, 8));
        m_name = new QLineEdit;
        m_name->setObjectName(QStringLiteral("signatureName"));
        // textEdited is sent for typing but not for setText(), so load() can fill in the name
        // without starting a save.
        connect(m_name, &QLineEdit::textEdited, this, [this] { save(); });
        m_nameRow = row(settingsLabel(SettingsLabel::signatureName), m_name);
        m_editorHolder = new QWidget;
        // The layout belongs to the holder and outlives the editors that load() puts in it one
        // after another.
        new QVBoxLayout(m_editorHolder);
        m_editorHolder->layout()->setContentsMargins(0, 0, 0, 0);
        m_editorHolder->setMinimumHeight(150);
        row(m_editorHolder);
        auto *setDefault = button(settingsLabel(SettingsLabel::setDefaultSignature), [this] { openDefaultSheet(); });
        row(line({nullptr, setDefault}));
        footer([this] { return footerText(); });
        onRefresh([this] { showChoices(); });

        section();
        toggle(settingsLabel(SettingsLabel::addsSignature), "addsSignature");
        toggle(settingsLabel(SettingsLabel::signsSentWith), "addsAppSignature");
        footer(settingsText("Off, none is added; the composer's Signature button still puts it in."));

        // The address shown first: the one chosen before, else the first.
        m_chosen = addresses().first().id();
        // Has to come last: load() adds the editor to the holder's layout, sets the name field and
        // ends in refresh(), which needs the callbacks registered above.
        load();
    }

    // For tests and the sheet: what the pane edits.
    QString chosen() const { return m_chosen; }

private:
    // Worked out again at each call and empty without mail. A found address therefore also tells
    // the callers that context().mail is set.
    QList<SigningAddress> addresses() const
    {
        return context().mail ? Signatures::signingAddresses(context().mail.directory->accounts()) : QList<SigningAddress>();
    }

    // Nothing when the chosen address is no longer among those the accounts send from.
    std::optional<SigningAddress> chosenAddress() const
    {
        for (const auto &a : addresses())
            if (a.id() == m_chosen)
                return a;
        return std::nullopt;
    }

    // Looks in the directory after an address was found, so it doesn't touch the directory when
    // there is no mail.
    std::optional<MailAccount> chosenAccount() const
    {
        const auto address = chosenAddress();
        return address ? context().mail.directory->account(address->accountID) : std::nullopt;
    }

    // Refills the list from the stored account at each refresh, so a signature renamed in the
    // field beside it appears here under its new name.
    void showChoices()
    {
        // Keeps the signals of clearing, filling and selecting from reaching listeners while the
        // list is half built.
        const QSignalBlocker b(m_which);
        m_which->clear();
        m_which->addItem(settingsText("Standard", "The address's own signature, the one new mail starts with."), QString());
        if (const auto account = chosenAccount())
            for (const auto &n : account->moreSignatures.value_or(QList<NamedSignature>()))
                m_which->addItem(n.name, n.id);
        // findData() gives -1 for an id that is gone, and max() turns that into 0, the Standard
        // entry. With Standard, Work and Home in the list, Home's id gives 2 and an unknown id
        // gives 0.
        m_which->setCurrentIndex(std::max(0, m_which->findData(m_named.value_or(QString()))));
        m_delete->setVisible(m_named.has_value());
        m_nameRow->setVisible(m_named.has_value());
    }

    // Three texts, tried in order: a named signature is chosen, the loaded address is an alias, or
    // neither. The alias text reads m_editing, so load() has to set that before it calls
    // refresh().
    QString footerText() const
    {
        const auto account = chosenAccount();
        if (m_named && account)
            return settingsText("New mail starts with the standard signature; this one is in the composer's Signature "
                                "menu, for every address of %1.")
                .arg(account->displayName());
        if (m_editing && m_editing->isAlias)
            if (const auto owner = context().mail.directory->account(m_editing->accountID))
                return settingsText("Left empty, mail from %1 signs with the signature of %2.")
                    .arg(m_editing->address.email, owner->displayName());
        return settingsText("Mail from this address signs with it: new messages, replies and forwards. Addresses an "
                            "account also sends from (Edit Account → Also send as) can each have their own. New Signature "
                            "adds more to choose from in the composer.");
    }

    // Puts the chosen signature into the editor; nothing is written while loading.
    void load()
    {
        // Closes the way to save() first: with m_editing empty it returns at once, so signals sent
        // while the fields are being filled can't write half-loaded text.
        m_editing.reset();
        const auto address = chosenAddress();
        const auto account = chosenAccount();
        // The address or its account has gone. m_editing stays empty, so nothing is written until
        // a later load succeeds.
        if (!address || !account) {
            refresh();
            return;
        }
        QString text, html;
        if (m_named) {
            // Kept in a local because value_or() returns a temporary, and the iterator has to stay
            // valid until the text is read.
            const auto list = account->moreSignatures.value_or(QList<NamedSignature>());
            const auto it = std::find_if(list.begin(), list.end(), [&](const NamedSignature &n) { return n.id == *m_named; });
            // The named signature was removed in the meantime. Loading again shows Standard, and
            // this can't go round twice because m_named is now empty.
            if (it == list.end()) {
                m_named.reset();
                load();
                return;
            }
            m_name->setText(it->name);
            html = it->html;
            // A named signature is stored as HTML alone, so the editor's plain text is derived
            // from it.
            text = flatTextFromHTML(html);
        } else {
            std::tie(text, html) = Signatures::storedSignature(*account, *address);
        }
        // Deleting null does nothing, which covers the first load. Afterwards the QPointer has
        // cleared itself until the next line sets it.
        delete m_editor;
        m_editor = new SignatureEditor(text, html, SignatureEditor::Kind::signature);
        m_editor->setObjectName(QStringLiteral("signatureEditor"));
        m_editorHolder->layout()->addWidget(m_editor);
        connect(m_editor, &SignatureEditor::changed, this, [this] { save(); });
        // These two are set after the editor is filled and connected; from here on save() accepts
        // edits.
        m_editingNamed = m_named;
        m_editing = address;
        refresh();
    }

    // Runs at each change of the editor or the name, so it has to be cheap when nothing differs
    // and must write to the signature the editor was loaded with.
    void save()
    {
        // Without the last test, an edit arriving after m_named changed but before load() ran
        // would put the old editor's text into the newly chosen signature.
        if (!m_editing || !m_editor || m_editingNamed != m_named)
            return;
        // Read anew instead of kept from load(), so that other changes to the account since then
        // are not overwritten by an old copy.
        auto account = context().mail.directory->account(m_editing->accountID);
        if (!account)
            return;
        const QString text = m_editor->signature(), html = m_editor->signatureHTML();
        if (m_named) {
            auto list = account->moreSignatures.value_or(QList<NamedSignature>());
            const auto it = std::find_if(list.begin(), list.end(), [&](const NamedSignature &n) { return n.id == *m_named; });
            if (it == list.end())
                return;
            // The editor may give plain text without HTML. A named signature has a field for HTML
            // alone, so the text is converted rather than lost.
            const QString newHTML = html.isEmpty() ? ComposeHTML::htmlFromPlainText(text) : html;
            const QString trimmed = m_name->text().trimmed();
            // A blank name is not stored. Clearing the field of "Work" to type "Office" keeps
            // "Work" until the first letter arrives.
            const QString newName = trimmed.isEmpty() ? it->name : trimmed;
            // Compared after the fallbacks above, so an edit that changes nothing, such as a space
            // after the name, causes no account update.
            if (it->html == newHTML && it->name == newName)
                return;
            it->html = newHTML;
            it->name = newName;
            account->moreSignatures = list;
        } else {
            // The address's own signature is a pair of text and HTML, and both have to match for
            // the write to be skipped.
            const auto [oldText, oldHTML] = Signatures::storedSignature(*account, *m_editing);
            if (oldText == text && oldHTML == html)
                return;
            Signatures::setSignature(*account, text, html, *m_editing);
        }
        context().mail.accountChanges->updateAccount(*account);
    }

    // Stores the new signature before choosing it: load() looks the id up in the stored account
    // and would fall back to Standard if it were not there.
    void addSignature()
    {
        auto account = chosenAccount();
        if (!account)
            return;
        NamedSignature n;
        n.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        // The name is picked with the existing signatures at hand, before the new one joins the
        // list.
        n.name = Signatures::nextName(account->moreSignatures.value_or(QList<NamedSignature>()));
        auto list = account->moreSignatures.value_or(QList<NamedSignature>());
        list.append(n);
        account->moreSignatures = list;
        context().mail.accountChanges->updateAccount(*account);
        m_named = n.id;
        load();
    }

    // Asks first: a named signature deleted has no way back.
    void deleteSignature()
    {
        if (!m_named || !m_editing)
            return;
        auto account = context().mail.directory->account(m_editing->accountID);
        if (!account)
            return;
        const auto list = account->moreSignatures.value_or(QList<NamedSignature>());
        // The lookup serves the question's text; the removal below goes by id.
        const auto it = std::find_if(list.begin(), list.end(), [&](const NamedSignature &n) { return n.id == *m_named; });
        const QString name = it == list.end() ? QString() : it->name;
        if (!confirm(settingsText("Delete the signature “%1”?").arg(name),
                     settingsText("It goes from the composer's Signature menu for every address of %1. This can't be "
                                  "undone.")
                         .arg(account->displayName()),
                     settingsText("Delete"), true))
            return;
        QList<NamedSignature> kept;
        for (const auto &n : list)
            if (n.id != *m_named)
                kept.append(n);
        // An emptied list is stored as no value at all. Readers use value_or() with an empty list,
        // so both forms mean the same to them.
        account->moreSignatures = kept.isEmpty() ? std::nullopt : std::optional(kept);
        context().mail.accountChanges->updateAccount(*account);
        // The deleted id is dropped first, so load() goes straight to the address's own signature.
        m_named.reset();
        load();
    }

    void openDefaultSheet()
    {
        // Tells the sheet what to preselect: "own|" and the address id, or "named|", the account
        // id, "|" and the signature id. With account A and signature S that is "named|A|S".
        QString initial;
        if (!m_named)
            initial = QStringLiteral("own|") + m_chosen;
        else
            initial = QStringLiteral("named|") + (chosenAccount() ? chosenAccount()->id : QString()) + QLatin1Char('|')
                      + *m_named;
        auto *sheet = new DefaultSignatureSheet(context().mail, initial, window());
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        // The sheet is a child of the window, not of the pane, so the pane may be gone when it
        // finishes; the QPointer is null then. Otherwise load() shows what is stored by now.
        connect(sheet, &QDialog::finished, this, [self = QPointer<SignaturesPane>(this)] {
            if (self)
                self->load();
        });
        // Returns at once, so the work that follows the sheet sits in the finished handler.
        sheet->open();
    }

    // The id of the address in the picker; empty when there are no addresses.
    QString m_chosen;
    std::optional<QString> m_named;       // none: the address's own ("Standard")
    // The m_named that the editor was loaded with; save() compares the two.
    std::optional<QString> m_editingNamed;
    // The address whose signature is in the editor. Empty means that save() must not write.
    std::optional<SigningAddress> m_editing;
    QComboBox *m_which = nullptr;
    QPushButton *m_delete = nullptr;
    QLineEdit *m_name = nullptr;
    QWidget *m_nameRow = nullptr;
    QWidget *m_editorHolder = nullptr;
    // A QPointer, as load() deletes and replaces the editor while save() tests it for null.
    QPointer<SignatureEditor> m_editor;
};

} // namespace

// The class is local to its source file, so this function is how other code gets the pane.
SettingsPane *makeSignaturesPane(SettingsContext &context)
{
    return new SignaturesPane(context);
}

} // namespace qb
