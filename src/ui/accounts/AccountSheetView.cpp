// The account sheet's view: its header, the content of each step (the
// provider grid, the add and edit forms, the signature offer), the error
// area and the footer.

#include "settings/PreferencesStore.h"
#include "mail/model/ZohoRegion.h"
#include "mail/service/MicrosoftOAuth.h"
#include "mail/store/StoreDirectory.h"
#include "mail/store/NewMail.h"
#include "mail/settings/MailPreferences.h"
#include "ui/accounts/AccountSheet.h"
#include "ui/accounts/AccountTintPicker.h"
#include "ui/accounts/FormParts.h"
#include "ui/accounts/OwnServerSheet.h"
#include "ui/accounts/ProviderGrid.h"
#include "ui/accounts/SignatureEditor.h"
#include "mail/smart/SendAsSuggestions.h"
#include "ui/kit/AppTextSize.h"
#include "ui/kit/Buttons.h"
#include "ui/labels/AccountFoldersSection.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/Palette.h"
#include "ui/kit/Spinner.h"
#include "ui/kit/PlainText.h"

#include <QComboBox>
#include <algorithm>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QVBoxLayout>

namespace qb {

namespace {

// Sets both roles, because labels paint their text with WindowText and text fields with Text.
void setColour(QWidget *w, const QColor &c)
{
    QPalette pal = w->palette();
    pal.setColor(QPalette::WindowText, c);
    pal.setColor(QPalette::Text, c);
    w->setPalette(pal);
}

// Plain text is set on purpose: account names and other variable texts go into these labels, and
// Qt's automatic format would render whatever looks like markup.
QLabel *label(const QString &text, qreal points, QFont::Weight weight, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setFont(kitFont(points, weight));
    l->setWordWrap(true);
    l->setTextFormat(Qt::PlainText);
    return l;
}

// Wrapped text that keeps the room of the longest text it may show: a note
// that comes later takes room already there, so nothing below it moves. The
// room is measured at the width the text has beside the note's icon.
class RoomyLabel : public QLabel {
public:
    // iconRoom is the width the note's icon takes beside the text. heightForWidth() subtracts it
    // while the icon isn't there.
    RoomyLabel(QWidget *parent, int iconRoom) : QLabel(parent), m_iconRoom(iconRoom)
    {
        setWordWrap(true);
        setTextFormat(Qt::PlainText);
    }
    // Runs at each refresh, so an unchanged text returns early and the layout is only asked to
    // measure again when the room differs. An empty text reserves nothing.
    void setRoomFor(const QString &text)
    {
        if (text == m_room)
            return;
        m_room = text;
        updateGeometry();
    }
    // Gives the larger of two heights: the one the current text needs and the one the reserved
    // text would need. If the label shows one line and the reserved text wraps to three, it takes
    // the height of three.
    int heightForWidth(int width) const override
    {
        const int own = QLabel::heightForWidth(width);
        if (m_room.isEmpty())
            return own;
        // Without the icon the text is wider than the note will be.
        const QWidget *holder = parentWidget();
        // A left margin on the holder's layout is read as the icon being shown, in which case the
        // width is already the narrow one. Without it the icon's room comes off first: at a width
        // of 300 and a room of 19 the text is measured at 281.
        const int besideIcon = holder && holder->layout() && holder->layout()->contentsMargins().left() > 0
                                   ? width
                                   : width - m_iconRoom;
        // The height only has to be larger than the wrapped text can get. The width is kept at 1
        // or more, so a label narrower than its icon room doesn't ask for a negative rectangle.
        const QRect room = fontMetrics().boundingRect(QRect(0, 0, std::max(1, besideIcon), 100000),
                                                      Qt::TextWordWrap, m_room);
        const QMargins m = contentsMargins();
        // QLabel's margin() applies on each side, so it counts twice in the height.
        return std::max(own, room.height() + m.top() + m.bottom() + 2 * margin());
    }
    // Layouts that go by the hint instead of heightForWidth() get the same room. While the label
    // has no width yet, the hint's own width is used for measuring.
    QSize sizeHint() const override
    {
        QSize size = QLabel::sizeHint();
        size.setHeight(std::max(size.height(), heightForWidth(width() > 0 ? width() : size.width())));
        return size;
    }

private:
    int m_iconRoom;
    // The text whose height is kept free; empty when there is none.
    QString m_room;
};

// Ports with a customary security: 25, 143 and 587 start unencrypted and switch over with
// STARTTLS, 465 and 993 speak TLS from the start. Another port, such as 2525, gives nothing, and
// the caller leaves the user's choice alone.
std::optional<MailAccount::Security> securityForPort(qint64 port)
{
    if (port == 25 || port == 143 || port == 587)
        return MailAccount::Security::startTLS;
    if (port == 465 || port == 993)
        return MailAccount::Security::tls;
    return std::nullopt;
}

// QLineEdit::setText() puts the cursor at the end, and refresh() runs after each typed letter.
// Writing only a text that differs lets the user type in the middle of a word.
void setTextKeepingCursor(QLineEdit *edit, const QString &text)
{
    if (edit->text() != text)
        edit->setText(text);
}

} // namespace

// ---------------------------------------------------------------- frame

void AccountSheet::buildFrame()
{
    // Builds the parts that stay for the life of the sheet and leaves a slot for the content
    // between them. rebuildContent() replaces what is in the slot, while refresh() sets the texts
    // and decides what is visible, so the strings given here are mostly empty.
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *header = new QWidget(this);
    auto *head = new QVBoxLayout(header);
    head->setContentsMargins(20, 20, 20, 0);
    head->setSpacing(6);
    m_back = new LinkButton(tr("‹ Provider"), header, 12, true);
    m_back->setObjectName(QStringLiteral("back"));
    connect(m_back, &QAbstractButton::clicked, this, &AccountSheet::backToProviders);
    head->addWidget(m_back, 0, Qt::AlignLeft);
    m_title = label(QString(), 17, QFont::DemiBold, header);
    m_title->setObjectName(QStringLiteral("title"));
    head->addWidget(m_title);
    m_subtitle = label(QString(), 13, QFont::Normal, header);
    m_subtitle->setObjectName(QStringLiteral("subtitle"));
    setColour(m_subtitle, Palette::secondaryText.resolve(this));
    head->addWidget(m_subtitle);
    column->addWidget(header);

    m_contentSlot = new QVBoxLayout;
    m_contentSlot->setContentsMargins(0, 0, 0, 0);
    // The only part with a stretch: the content takes whatever height the header, the error area
    // and the footer leave of the sheet's fixed size.
    column->addLayout(m_contentSlot, 1);

    m_errorArea = new QWidget(this);
    auto *errors = new QVBoxLayout(m_errorArea);
    errors->setContentsMargins(20, 6, 20, 0);
    errors->setSpacing(6);
    m_errorText = new QLabel(m_errorArea);
    m_errorText->setObjectName(QStringLiteral("error"));
    m_errorText->setWordWrap(true);
    // The message is shown literally, whatever it contains, and can be selected for copying.
    m_errorText->setTextFormat(Qt::PlainText);
    m_errorText->setFont(kitFont(12));
    m_errorText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    setColour(m_errorText, Palette::danger());
    errors->addWidget(new NoteRow(NoteRow::Kind::alert, m_errorText, m_errorArea, 14));
    m_helpLink = new LinkButton(QString(), m_errorArea, 12);
    m_helpLink->setObjectName(QStringLiteral("helpLink"));
    // Looks at m_help at the click, because this one link serves each failure in turn and its
    // target changes with them.
    connect(m_helpLink, &QAbstractButton::clicked, this, [this] {
        if (m_help)
            openLink(m_help->url);
    });
    errors->addWidget(m_helpLink, 0, Qt::AlignLeft);
    m_helpLink->setContentsMargins(20, 0, 0, 0);
    m_anywayLink = new LinkButton(QString(), m_errorArea, 12);
    m_anywayLink->setObjectName(QStringLiteral("anyway"));
    m_anywayLink->setToolTip(tr("Incoming mail signed in. Sending works once the outgoing server answers; its settings "
                                "stay in Edit Account."));
    // Runs the same connect with the outgoing check left out. refresh() shows the link only after
    // a failure of the outgoing server.
    connect(m_anywayLink, &QAbstractButton::clicked, this, [this] { connectAccount(false); });
    errors->addWidget(m_anywayLink, 0, Qt::AlignLeft);
    column->addWidget(m_errorArea);

    auto *footer = new QHBoxLayout;
    footer->setContentsMargins(20, 20, 20, 20);
    m_spinner = new Spinner(this, ControlSize::small);
    footer->addWidget(m_spinner);
    m_signingIn = label(tr("Signing in…"), 12, QFont::Normal, this);
    m_signingIn->setWordWrap(false);
    setColour(m_signingIn, Palette::secondaryText.resolve(this));
    footer->addWidget(m_signingIn);
    footer->addStretch(1);
    m_cancel = new PillButton(tr("Cancel"), this);
    m_cancel->setObjectName(QStringLiteral("cancel"));
    // The button stays enabled during a sign-in, so the user can always leave. reject() ends in
    // done(), which also cancels a browser sign-in that still waits.
    connect(m_cancel, &QAbstractButton::clicked, this, &QDialog::reject);
    footer->addWidget(m_cancel);
    m_main = new PillButton(tr("Connect"), this, true);
    m_main->setObjectName(QStringLiteral("main"));
    // One button does two jobs, and the step at the moment of the click decides which. The
    // connection made here needn't change when refresh() gives the button another text.
    connect(m_main, &QAbstractButton::clicked, this, [this] {
        if (step() == Step::signatureOffer)
            saveSignature();
        else
            connectAccount(true);
    });
    footer->addWidget(m_main);
    column->addLayout(footer);
}

// Names everything that decides which widgets the content consists of. The grid, with no provider
// chosen and all flags off, gives "3||0|0|0|0|0|0"; opening the server settings in a form changes
// the third part from 0 to 1. State that adds or removes widgets has to be part of this key or be
// handled by an updater, or else the form won't follow it.
QString AccountSheet::structureKey() const
{
    return QStringLiteral("%1|%2|%3|%4|%5|%6|%7|%8")
        .arg(int(step()))
        .arg(m_chosen ? m_chosen->rawValue() : QString())
        .arg(m_showsServers)
        .arg(m_showsSendAs)
        .arg(offersGoogleSignIn())
        .arg(offersMicrosoftSignIn())
        .arg(m_draft.signsInWithGoogle)
        .arg(m_draft.signsInWithMicrosoft);
}

// Brings the whole view in line with the state and may be called after any change. The content is
// rebuilt only if its structure changed; otherwise the updaters write the new values into the
// widgets already there, so the field being typed into keeps its keyboard focus. The header, the
// error area and the footer follow.
void AccountSheet::refresh()
{
    // Setting a widget can raise a signal that leads back here. The inner call is dropped, as the
    // outer one is already drawing the state.
    if (m_refreshing)
        return;
    m_refreshing = true;
    const Step now = step();
    if (structureKey() != m_builtKey)
        rebuildContent();
    // Runs after a rebuild too: new widgets are mostly created empty and get their values here.
    for (const auto &update : std::as_const(m_updaters))
        update();
    // The form is locked while a sign-in runs, because the task works on a copy of the draft and
    // later typing wouldn't reach it. A detection doesn't lock it, which is why runDetection()
    // compares the domain when it comes back.
    if (m_content && now != Step::providerChoice && now != Step::signatureOffer)
        m_content->setEnabled(!m_isConnecting);

    // header
    m_back->setVisible(now == Step::providerForm);
    // Going back during a sign-in would clear the provider under the running task.
    m_back->setEnabled(!m_isConnecting);
    QString subtitle;
    switch (now) {
    case Step::edit: m_title->setText(tr("Edit Account")); break;
    case Step::providerChoice:
        m_title->setText(tr("Add Account"));
        subtitle = tr("Which account is it?");
        break;
    case Step::providerForm:
        // step() returns providerForm only while m_chosen is set, so it can be dereferenced
        // without a check.
        m_title->setText(*m_chosen == MailProvider::other ? tr("Add an IMAP Account")
                                                          : tr("Add %1 Account").arg(m_chosen->title()));
        if (*m_chosen == MailProvider::outlook)
            subtitle = tr("Outlook.com, Hotmail, Live and Microsoft 365 sign in with Microsoft.");
        else if (const auto instructions = m_chosen->instructions(m_config.appName);
                 instructions && !m_draft.signsInWithGoogle && !offersGoogleSignIn())
            subtitle = instructions->summary;
        break;
    case Step::signatureOffer:
        // Likewise m_added is set whenever step() gives signatureOffer.
        m_title->setText(tr("%1 is connected").arg(m_added->displayName()));
        subtitle = tr("Add a signature? It goes under every message you write from this account. You can change it "
                      "later in Edit Account.");
        break;
    }
    m_subtitle->setText(subtitle);
    // An empty label would still take its line and the spacing around it, so it is hidden.
    m_subtitle->setVisible(!subtitle.isEmpty());

    // error area
    m_errorArea->setVisible(m_error.has_value());
    m_errorText->setText(m_error.value_or(QString()));
    m_helpLink->setVisible(m_help.has_value());
    m_helpLink->setText(m_help ? m_help->title : QString());
    // Hidden while a new attempt runs; it comes back only if the outgoing server fails again.
    m_anywayLink->setVisible(m_outgoingFailed && !m_isConnecting);
    m_anywayLink->setText(m_editing ? tr("Save Anyway") : tr("Add Anyway"));

    // footer
    m_spinner->setVisible(m_isConnecting);
    m_signingIn->setVisible(m_isConnecting);
    if (now == Step::signatureOffer) {
        m_cancel->setText(tr("Skip"));
        m_main->setText(tr("Save Signature"));
        m_main->setVisible(true);
        // A blank signature can't be saved here, so Skip is then the way on.
        m_main->setEnabled(!m_draft.signature.trimmed().isEmpty());
    } else {
        m_cancel->setText(tr("Cancel"));
        m_main->setText(m_editing ? tr("Save") : tr("Connect"));
        // With a browser sign-in on offer the form has a button of its own and Connect would be a
        // second, wrong one. Save stays when editing, because the name, the servers or the
        // signature can change without a trip to the browser.
        const bool shown = m_editing || (m_chosen && !offersGoogleSignIn() && !offersMicrosoftSignIn());
        m_main->setVisible(shown);
        m_main->setEnabled(canConnect());
    }
    // Return presses the default button, and a hidden button must not be the one it presses.
    m_main->setDefault(m_main->isVisible());
    m_refreshing = false;
}

// Swaps the content for one that fits the current structure. The updaters hold plain pointers to
// the old widgets, so the list is emptied before those widgets go and filled again by the sections
// built below.
void AccountSheet::rebuildContent()
{
    m_updaters.clear();
    if (m_content) {
        // Hidden at once but deleted later: the rebuild often starts from a click on a button
        // inside this content, such as "Show server settings", and that button must outlive its
        // own signal.
        m_content->hide();
        m_content->deleteLater();
    }
    // Records what is being built, so the next refresh() with the same structure leaves it
    // standing.
    m_builtKey = structureKey();
    if (step() == Step::providerChoice) {
        m_content = makeGrid();
    } else {
        auto *scroll = new QScrollArea(this);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // The scroll area takes ownership of the form, so deleting the content later deletes the
        // form and its fields with it.
        scroll->setWidget(makeForm());
        // QScrollArea::setWidget() makes the widget fill its background, so both are switched off
        // after it and the sheet's own background shows through.
        scroll->viewport()->setAutoFillBackground(false);
        scroll->widget()->setAutoFillBackground(false);
        m_content = scroll;
    }
    m_contentSlot->addWidget(m_content);
    // At once, not when the layout gets round to it: the form is there to type into as soon as it changes.
    if (isVisible())
        m_content->show();
}

// A click in the grid calls chooseProvider(), whose refresh replaces the grid by the form. The
// grid survives the call, since rebuildContent() only schedules its deletion.
QWidget *AccountSheet::makeGrid()
{
    return new ProviderGrid(!m_config.microsoftClientID.isEmpty(),
                            [this](MailProvider p) { chooseProvider(p); }, this);
}

// ---------------------------------------------------------------- forms

QWidget *AccountSheet::makeForm()
{
    // Made inside the sheet, so that what it builds reads the sheet's
    // appearance now and follows it when the appearance changes.
    auto *form = new QWidget(this);
    // The layout is set on the form right away. The section methods take the owner of their
    // widgets from column->parentWidget(), which would be null for a layout not yet on a widget.
    auto *column = new QVBoxLayout(form);
    column->setContentsMargins(20, 12, 20, 12);
    column->setSpacing(8);
    switch (step()) {
    case Step::providerForm: {
        const MailProvider provider = *m_chosen;
        if (offersGoogleSignIn())
            addGoogleSection(column);
        addIdentitySection(column, true);
        // A provider with a preset keeps its servers behind a link. They open when the user asks,
        // or when a failure or servers to confirm set m_showsServers. The custom provider has no
        // preset and shows them at once.
        if (provider != MailProvider::other && !m_showsServers) {
            auto *link = new LinkButton(tr("Show server settings"), form);
            link->setObjectName(QStringLiteral("showServers"));
            connect(link, &QAbstractButton::clicked, this, &AccountSheet::showServerSettings);
            FormCard *card = addSection(column, {},
                                        footnote(tr("Filled in for %1; nothing to do here unless its help page says so.")
                                                     .arg(provider.title()),
                                                 form));
            card->addWide(link);
        } else {
            std::optional<QString> note;
            if (provider != MailProvider::other)
                note = tr("Filled in for %1. Change them only if its help page says so.").arg(provider.title());
            addServerSections(column, note);
        }
        // While adding an Outlook account there is no alias section; the edit form below has it
        // for each provider.
        if (provider != MailProvider::outlook) {
            if (!m_showsSendAs) {
                auto *link = new LinkButton(tr("Add other addresses you send from…"), form);
                link->setObjectName(QStringLiteral("showSendAs"));
                connect(link, &QAbstractButton::clicked, this, &AccountSheet::showSendAs);
                FormCard *card = addSection(
                    column, {},
                    footnote(tr("Aliases, a custom domain, a \"send mail as\" address: they appear in the From menu. "
                                "Optional; also in Edit Account later."),
                             form));
                card->addWide(link);
            } else {
                addSendAsSection(column);
            }
        }
        break;
    }
    case Step::edit:
        if (offersGoogleSignIn())
            addGoogleSection(column);
        addIdentitySection(column, false);
        addServerSections(column, std::nullopt);
        addSignatureSection(column);
        addSendAsSection(column);
        // The folder section works on the store's data for a kept account, so a sheet without a
        // store leaves it out.
        if (m_mail) {
            auto *folders = new AccountFoldersView(m_mail.folders, m_editing->id, form);
            folders->setObjectName(QStringLiteral("folderRoles"));
            column->addWidget(folders);
        }
        break;
    case Step::signatureOffer: addSignatureSection(column); break;
    case Step::providerChoice: break;
    }
    // Takes up the spare height, so a short form stays at the top instead of being spread over the
    // sheet.
    column->addStretch(1);
    alignFormCards(form);
    return form;
}

void AccountSheet::addGoogleSection(QVBoxLayout *column)
{
    QWidget *owner = column->parentWidget();
    FormCard *card = addSection(column, {},
                                footnote(tr("Google's sign-in opens in your browser. %1 keeps only the sign-in Google "
                                            "gives it, in the keychain; never your Google password.")
                                             .arg(m_config.appName),
                                         owner));
    auto *row = new QHBoxLayout;
    // Editing names the account to sign in to again, because runBrowserSignIn() refuses a sign-in
    // with another address.
    if (m_editing) {
        QLabel *who = footnote(tr("Signed in with Google as %1.").arg(m_editing->address), owner, 12);
        row->addWidget(who, 1);
    } else {
        row->addStretch(1);
    }
    auto *button = new PillButton(m_editing ? tr("Sign In Again") : tr("Sign in with Google"), owner, true);
    button->setObjectName(QStringLiteral("google"));
    connect(button, &QAbstractButton::clicked, this, &AccountSheet::signInWithGoogle);
    // Password and browser sign-ins share m_isConnecting, so the button is off during either.
    m_updaters.append([this, button] { button->setEnabled(!m_isConnecting); });
    row->addWidget(button);
    card->addWide(row);
    // Only a new account can switch to an app password; for a kept one offersGoogleSignIn() goes
    // by the sign-in it was made with.
    if (!m_editing) {
        auto *instead = new LinkButton(tr("Use an app password instead"), owner, 12);
        instead->setObjectName(QStringLiteral("useAppPassword"));
        connect(instead, &QAbstractButton::clicked, this, &AccountSheet::useAppPassword);
        card->addWide(instead);
    }
}

// Builds the card with the address, the password, the names and the colour. With adding set, the
// address can be typed and comes with detection, the question about servers, the Zoho region and a
// note below the card; when editing, these are absent and the address is only shown.
void AccountSheet::addIdentitySection(QVBoxLayout *column, bool adding)
{
    QWidget *owner = column->parentWidget();
    // m_chosen is empty while editing, so the provider then comes from the draft.
    const MailProvider provider = adding ? *m_chosen : m_draft.provider;
    auto *notes = new QWidget(owner);
    auto *notesColumn = new QVBoxLayout(notes);
    notesColumn->setContentsMargins(0, 0, 0, 0);
    // The holder for the note goes under the card only when adding. When editing it is deleted
    // straight away, so code further down may use notes and notesColumn only if adding is set.
    FormCard *card = addSection(column, {}, adding ? notes : nullptr);
    if (!adding)
        delete notes;
    QFormLayout *rows = card->rows();

    // Email
    auto *address = new QLineEdit(owner);
    address->setObjectName(QStringLiteral("address"));
    address->setPlaceholderText(QStringLiteral("you@example.com"));
    address->setEnabled(adding);
    rows->addRow(adding && provider == MailProvider::outlook ? tr("Email (optional)") : tr("Email"), address);
    m_updaters.append([this, address] { setTextKeepingCursor(address, m_draft.address); });
    if (adding) {
        // textEdited is raised by the user's typing and not by setText(), so a value written by
        // the updater doesn't come back as an edit.
        connect(address, &QLineEdit::textEdited, this,
                [this](const QString &t) { editDraft([&](AccountDraft &d) { d.address = t; }); });
        // Comes when the field is left or Return is pressed, so the look-up waits for the whole
        // address and doesn't run for each letter.
        connect(address, &QLineEdit::editingFinished, this, &AccountSheet::autoDetectServers);
        addDetectionRow(column);
        // The detection row and the confirmation sit under the address, inside the card.
        QLayoutItem *detection = column->takeAt(column->count() - 1);
        // addDetectionRow() appends to the column it is given, so its row is the last item there.
        // It is taken out and put into the card. takeAt() hands over the layout item and not the
        // widget, which is why deleting the item leaves the row alive.
        if (detection && detection->widget())
            card->addWide(detection->widget());
        delete detection;
        addConfirmBox(column);
        QLayoutItem *confirm = column->takeAt(column->count() - 1);
        // The same move for the confirmation box, which then comes right below the detection row.
        if (confirm && confirm->widget())
            card->addWide(confirm->widget());
        delete confirm;
    }

    // Region
    if (adding && provider == MailProvider::zoho) {
        auto *region = new FormChoice(owner);
        region->setObjectName(QStringLiteral("region"));
        for (const ZohoRegion r : ZohoRegion::allCases())
            region->addItem(r.title(), r.rawValue());
        rows->addRow(tr("Region"), region);
        // Keeps the choice in step with a region found from the typed address, as well as one
        // picked here.
        m_updaters.append([this, region] { region->setCurrentIndex(region->findData(m_draft.zohoRegion.rawValue())); });
        // activated is raised only by the user's choice. The setCurrentIndex() in the updater
        // therefore doesn't run this and rewrite the hosts.
        connect(region, &QComboBox::activated, this, [this, region](int i) {
            const auto r = ZohoRegion::fromRawValue(region->itemData(i).toString());
            if (!r)
                return;
            editDraft([&](AccountDraft &d) {
                d.zohoRegion = *r;
                // The servers belong to the region, so picking one replaces both hosts, including
                // hosts typed by hand.
                if (d.provider == MailProvider::zoho) {
                    d.host = r->imapHost();
                    d.outgoingHost = r->smtpHost();
                }
            });
        });
    }

    // Password
    const bool showsPassword =
        adding ? !(m_draft.signsInWithGoogle || provider == MailProvider::outlook || offersGoogleSignIn())
               : !(m_draft.signsInWithGoogle || offersGoogleSignIn() || m_draft.signsInWithMicrosoft);
    // No password is asked for where a browser sign-in carries the account. Adding an Outlook
    // account shows no field even when the build has no Microsoft client id, as canConnect()
    // refuses that case whatever is typed.
    if (showsPassword) {
        auto *password = new QLineEdit(owner);
        password->setObjectName(QStringLiteral("password"));
        password->setEchoMode(QLineEdit::Password);
        password->setPlaceholderText(adding ? provider.passwordCaption() : tr("Unchanged"));
        // A rebuild makes a new field, so the password typed so far is put back; opening the
        // server settings would otherwise empty it.
        password->setText(m_password);
        rows->addRow(adding ? provider.passwordLabel() : tr("Password"), password);
        connect(password, &QLineEdit::textEdited, this, &AccountSheet::setPassword);
    }

    // Your Name, the account's name, the colour
    auto *name = new QLineEdit(owner);
    name->setObjectName(QStringLiteral("name"));
    name->setPlaceholderText(tr("Alex Doe"));
    name->setToolTip(tr("The name people see when you write to them"));
    rows->addRow(tr("Your Name"), name);
    m_updaters.append([this, name] { setTextKeepingCursor(name, m_draft.name); });
    connect(name, &QLineEdit::textEdited, this,
            [this](const QString &t) { editDraft([&](AccountDraft &d) { d.name = t; }); });
    auto *accountName = new QLineEdit(owner);
    accountName->setObjectName(QStringLiteral("label"));
    accountName->setPlaceholderText(tr("Personal, Work…"));
    accountName->setToolTip(tr("Only you see it: the account's name in the sidebar and the message list"));
    rows->addRow(tr("Name in %1").arg(m_config.appName), accountName);
    m_updaters.append([this, accountName] { setTextKeepingCursor(accountName, m_draft.label); });
    connect(accountName, &QLineEdit::textEdited, this,
            [this](const QString &t) { editDraft([&](AccountDraft &d) { d.label = t; }); });
    auto *tint = new AccountTintPicker(owner);
    tint->setObjectName(QStringLiteral("tint"));
    rows->addRow(tr("Colour"), tint);
    // Redraws the picker from the draft. If no colour was chosen, it also needs the one the
    // account would get by itself, which depends on the other accounts and on the address typed so
    // far.
    m_updaters.append([this, tint] {
        tint->setTint(m_draft.tint);
        tint->setAddress(m_draft.address);
        // Unchosen, the colour the account shows beside the others; a new
        // one comes after them, so it does not take a colour they show.
        if (m_mail) {
            QList<MailAccount> accounts = m_mail.directory->accounts();
            MailAccount shown{.id = m_editing ? m_editing->id : QString(), .address = m_draft.address};
            if (!m_editing) {
                shown.id = QStringLiteral("new");
                while (std::any_of(accounts.begin(), accounts.end(), [&](const MailAccount &a) { return a.id == shown.id; }))
                    shown.id += QLatin1Char('+');
                // Appended last, so the accounts already there keep their place before it.
                accounts.append(shown);
            }
            tint->setAutomaticTint(shownAccountTint(shown, accounts));
        }
    });
    connect(tint, &AccountTintPicker::tintChosen, this,
            [this](MailLabel::Tint t) { editDraft([&](AccountDraft &d) { d.tint = t; }); });

    if (offersMicrosoftSignIn()) {
        // addMicrosoftRow() wants a column that already sits on a widget, so the row gets a holder
        // of its own inside the card.
        auto *holder = new QWidget(owner);
        auto *inner = new QVBoxLayout(holder);
        inner->setContentsMargins(0, 0, 0, 0);
        addMicrosoftRow(inner);
        card->addWide(holder);
    }

    if (adding) {
        // The one note under the section follows what is typed.
        auto current = std::make_shared<QPointer<QWidget>>();
        // The updater runs many times, so what it remembers is kept in shared pointers. A real key
        // is two digits such as "00" or "10"; "-" equals none of them, so the first run builds the
        // note.
        auto lastKey = std::make_shared<QString>(QStringLiteral("-"));
        m_updaters.append([this, notes, notesColumn, current, lastKey] {
            // The first digit says whether a Microsoft address sits under another provider, the
            // second whether an app password is used. The note is replaced only when one of them
            // changes, not with each letter.
            const QString key = QStringLiteral("%1%2").arg(microsoftAddressOnOtherProvider()).arg(m_usesAppPassword);
            if (key == *lastKey)
                return;
            *lastKey = key;
            if (*current)
                (*current)->deleteLater();
            QWidget *note = identityNote();
            *current = note;
            if (note) {
                // identityNote() returns a widget without a parent; from here on the holder owns
                // it.
                note->setParent(notes);
                notesColumn->addWidget(note);
            }
        });
    }
}

// Picks the one note for the add form, first match first: a Microsoft address under the wrong
// provider, the Microsoft sign-in, Outlook without a client id, the provider's own steps, then
// general advice for a custom server. Returns null if none applies. The result has no parent, so
// the caller must adopt it. m_chosen must be set, so this isn't for the edit form.
QWidget *AccountSheet::identityNote()
{
    const MailProvider provider = *m_chosen;
    if (microsoftAddressOnOtherProvider()) {
        auto *box = new QWidget;
        auto *col = new QVBoxLayout(box);
        col->setContentsMargins(0, 0, 0, 0);
        QLabel *text = footnote(m_config.microsoftClientID.isEmpty()
                                    ? tr("This build can't sign in to Outlook.com, Hotmail, Live or Microsoft 365 "
                                         "through the browser, and Microsoft only allows its own sign-in.")
                                    : tr("Outlook.com, Hotmail, Live and Microsoft 365 accounts sign in with Microsoft, "
                                         "not with a password: go back and choose Outlook."),
                                box);
        setColour(text, Palette::danger());
        col->addWidget(text);
        // The switch is offered only if the build has a Microsoft client id. Without one the
        // Outlook form couldn't sign in either.
        if (!m_config.microsoftClientID.isEmpty()) {
            auto *sw = new LinkButton(tr("Switch to Outlook"), box, 11, true);
            sw->setObjectName(QStringLiteral("switchToOutlook"));
            connect(sw, &QAbstractButton::clicked, this, [this] { chooseProvider(MailProvider::outlook); });
            col->addWidget(sw, 0, Qt::AlignLeft);
        }
        return new NoteRow(NoteRow::Kind::alert, box);
    }
    if (offersMicrosoftSignIn()) {
        auto *box = new QWidget;
        auto *col = new QVBoxLayout(box);
        col->setContentsMargins(0, 0, 0, 0);
        col->setSpacing(4);
        col->addWidget(footnote(
            tr("Email is optional: it only picks the account Microsoft's page starts with; the address comes from the "
               "sign-in. %1 keeps only the sign-in Microsoft gives it, in the keychain; never your Microsoft password.")
                .arg(m_config.appName),
            box));
        // Either pointer may be null: there may be no store, or no preferences in it. The test
        // below then takes the Graph text.
        const StorePreferences *stored = m_mail ? m_mail.directory->preferences() : nullptr;
        const MailPreferences *preferences = stored ? stored->whole() : nullptr;
        if (!preferences || preferences->usesGraphAPI()) {
            col->addWidget(footnote(tr("%1 connects through Microsoft Graph, Microsoft's own API: IMAP and SMTP don't "
                                       "need to be on, so it works where an organization has turned them off.")
                                        .arg(m_config.appName),
                                    box));
        } else {
            // Without Graph the account is reached over IMAP, which the user has to have switched
            // on, hence the different advice and the link to the settings.
            col->addWidget(footnote(tr("Before signing in, make sure the account lets apps use IMAP: in Outlook.com, "
                                       "Settings → Mail → Sync email → \"Let devices and apps use IMAP\" must be on. "
                                       "New accounts start with it off, and Microsoft may keep it off for a day or two."),
                                    box));
            auto *settings = new LinkButton(tr("Open Outlook.com settings"), box, 11, true);
            settings->setObjectName(QStringLiteral("outlookSettings"));
            connect(settings, &QAbstractButton::clicked, this,
                    [this] { openLink(QUrl(QStringLiteral("https://outlook.live.com/mail/0/options/mail/accounts"))); });
            col->addWidget(settings, 0, Qt::AlignLeft);
        }
        return new NoteRow(NoteRow::Kind::info, box);
    }
    if (provider == MailProvider::outlook)
        return NoteRow::text(NoteRow::Kind::alert,
                             tr("This build can't sign in to Outlook.com, Hotmail, Live or Microsoft 365 through the "
                                "browser: it was made without a Microsoft client id, and Microsoft only allows its own "
                                "sign-in."));
    const auto instructions = provider.instructions(m_config.appName);
    // The steps explain how to get a password, so they are left out while Google's sign-in is on
    // offer or was used.
    if (instructions && !m_draft.signsInWithGoogle && !offersGoogleSignIn()) {
        auto *box = new QWidget;
        auto *col = new QVBoxLayout(box);
        col->setContentsMargins(0, 0, 0, 0);
        col->setSpacing(3);
        if (provider == MailProvider::gmail && m_config.googleClientID.isEmpty())
            col->addWidget(footnote(tr("This build can't sign in to Google through the browser; an app password "
                                       "works instead."),
                                    box));
        // Counts from 0 but numbers from 1: the first step reads "1. …".
        for (int i = 0; i < instructions->steps.size(); ++i)
            col->addWidget(footnote(QStringLiteral("%1. %2").arg(i + 1).arg(instructions->steps[i]), box));
        // Needs both a page and a title for the link; with either missing the steps stand alone.
        if (const auto page = provider.appPasswordPage(); page && !instructions->linkTitle.isEmpty()) {
            auto *link = new LinkButton(instructions->linkTitle, box, 11, true);
            link->setObjectName(QStringLiteral("appPasswordPage"));
            // Copied, because the click comes long after the optional that holds the page has
            // gone.
            const QUrl url = *page;
            connect(link, &QAbstractButton::clicked, this, [this, url] { openLink(url); });
            col->addWidget(link, 0, Qt::AlignLeft);
        }
        return new NoteRow(NoteRow::Kind::info, box);
    }
    if (provider == MailProvider::other)
        return NoteRow::text(NoteRow::Kind::info,
                             tr("Many providers want an app password rather than the account password, and some want "
                                "a username other than the address: see Server settings."));
    return nullptr;
}

// Builds one row for three situations, sorted out by its updater: a look-up that runs, the note a
// look-up left, and the hint shown before either.
void AccountSheet::addDetectionRow(QVBoxLayout *column)
{
    QWidget *owner = column->parentWidget();
    auto *row = new QWidget(owner);
    row->setObjectName(QStringLiteral("detectionRow"));
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    auto *spinner = new Spinner(row, ControlSize::small);
    line->addWidget(spinner);
    // The room for the icon follows the text size: at a scale of 1 it is 13 + 6 = 19, at 1.5 it is
    // 19 + 6 = 25, as the fraction is cut off. The same 13 goes to the note row below, so the two
    // should change together.
    auto *status = new RoomyLabel(row, int(13 * AppTextSize::current().scale()) + 6);
    status->setObjectName(QStringLiteral("detectionStatus"));
    status->setFont(kitFont(11));
    auto *noteHolder = new NoteRow(NoteRow::Kind::info, status, row, 13);
    line->addWidget(noteHolder, 1);
    auto *detect = new PillButton(tr("Detect Settings"), row, false, ControlSize::small);
    detect->setObjectName(QStringLiteral("detect"));
    connect(detect, &QAbstractButton::clicked, this, &AccountSheet::detectServers);
    line->addWidget(detect);
    column->addWidget(row);
    m_updaters.append([this, row, spinner, status, noteHolder, detect] {
        const bool other = m_chosen == MailProvider::other;
        // For a custom server the row is always there. With another provider it shows only during
        // a look-up or while its note stands.
        row->setVisible(other || m_isDetecting || m_detectionNote.has_value());
        detect->setVisible(other);
        // Off without a usable domain, as detectServers() would return without doing anything.
        detect->setEnabled(!m_isDetecting && AccountDetection::addressDomain(m_draft.address).has_value());
        spinner->setVisible(m_isDetecting);
        QColor colour = Palette::secondaryText.resolve(this);
        NoteRow::Kind kind = NoteRow::Kind::info;
        bool icon = false;
        // A running look-up comes first and hides an older note. The icon stays off for it and for
        // the hint.
        if (m_isDetecting) {
            status->setText(tr("Looking up %1…").arg(AccountDetection::addressDomain(m_draft.address).value_or(QString())));
        } else if (m_detectionNote) {
            status->setText(m_detectionNote->text);
            icon = true;
            if (m_detectionNote->found) {
                kind = NoteRow::Kind::found;
                colour = Palette::text.resolve(this);
            }
        } else {
            status->setText(tr("Finds the provider and its servers from the address's domain."));
        }
        // The room of the note a failed look-up leaves.
        status->setRoomFor(other ? AccountDetection::notFoundText(
                                       AccountDetection::addressDomain(m_draft.address).value_or(QStringLiteral("example.com")))
                                 : QString());
        // Set at each refresh, because the colour depends on the state and on the current
        // appearance.
        setColour(status, colour);
        // The icon goes with a note only.
        noteHolder->setKind(icon ? std::optional<NoteRow::Kind>(kind) : std::nullopt);
    });
}

void AccountSheet::addConfirmBox(QVBoxLayout *column)
{
    QWidget *owner = column->parentWidget();
    auto *box = new QWidget(owner);
    box->setObjectName(QStringLiteral("confirmServers"));
    auto *col = new QVBoxLayout(box);
    col->setContentsMargins(0, 4, 0, 4);
    col->setSpacing(6);
    QLabel *text = footnote(QString(), box, 12);
    text->setObjectName(QStringLiteral("confirmText"));
    setColour(text, Palette::text.resolve(owner));
    col->addWidget(new NoteRow(NoteRow::Kind::alert, text, box, 13));
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *use = new PillButton(tr("Use These Servers"), box, true, ControlSize::small);
    use->setObjectName(QStringLiteral("useServers"));
    connect(use, &QAbstractButton::clicked, this, &AccountSheet::confirmServers);
    buttons->addWidget(use);
    col->addLayout(buttons);
    column->addWidget(box);
    // m_serversToConfirm isn't part of structureKey(), so the box is always built in the add form
    // and only shown or hidden here.
    m_updaters.append([this, box, text] {
        box->setVisible(!m_serversToConfirm.isEmpty());
        // The domain comes from the address the servers were found for, which is also the one
        // confirmServers() uses.
        const QString domain = AccountDetection::addressDomain(m_confirmAddress).value_or(QString());
        text->setText(tr("Only DNS or a guess named these servers, and they aren't at %1: %2. Anyone on the network "
                         "can fake such an answer. Sign in to them with your password only if your provider's help "
                         "names them.")
                          .arg(domain, m_serversToConfirm.join(QStringLiteral(", "))));
    });
}

void AccountSheet::addServerSections(QVBoxLayout *column, const std::optional<QString> &outgoingNote)
{
    QWidget *owner = column->parentWidget();
    // Builds a port field with its security choice, once for each direction. The member pointers
    // say which fields of the draft are meant. The inner lambdas copy them, since they run long
    // after this call has returned, while owner is used only during it.
    const auto port = [this, owner](QFormLayout *rows, const char *object, qint64 AccountDraft::*portField,
                                    MailAccount::Security AccountDraft::*securityField) {
        auto *edit = new QLineEdit(owner);
        edit->setObjectName(QString::fromLatin1(object));
        // The validator limits typing to port numbers, yet an empty field is still possible, so
        // the handler below checks that the text parses.
        edit->setValidator(new QIntValidator(1, 65535, edit));
        rows->addRow(tr("Port"), edit);
        m_updaters.append([this, edit, portField] { setTextKeepingCursor(edit, QString::number(m_draft.*portField)); });
        connect(edit, &QLineEdit::textEdited, this, [this, portField](const QString &t) {
            bool ok = false;
            // An emptied field doesn't parse, so the draft keeps its last port.
            const qint64 value = t.toLongLong(&ok);
            if (ok)
                editDraft([&](AccountDraft &d) { d.*portField = value; });
        });
        // The security follows a port once it is entered, not each digit on the way ("25" of "2525").
        auto ruled = std::make_shared<qint64>(m_draft.*portField);
        // ruled holds the port the rule last ran for, so leaving the field without a new port
        // keeps a security chosen by hand. Going from 993 to 143 sets STARTTLS; if the user then
        // picks SSL/TLS, it stays until the port changes again.
        connect(edit, &QLineEdit::editingFinished, this, [this, portField, securityField, ruled] {
            const qint64 value = m_draft.*portField;
            if (value == *ruled)
                return;
            *ruled = value;
            if (const auto s = securityForPort(value))
                editDraft([&](AccountDraft &d) { d.*securityField = *s; });
        });
        auto *security = new FormChoice(owner);
        security->setObjectName(QString::fromLatin1(object) + QStringLiteral("Security"));
        // The position carries the meaning: the updater and the handler below take index 0 as TLS
        // and index 1 as STARTTLS, so the order of the two items must stay.
        security->addItem(tr("SSL/TLS"));
        security->addItem(tr("STARTTLS"));
        rows->addRow(tr("Security"), security);
        m_updaters.append([this, security, securityField] {
            security->setCurrentIndex(m_draft.*securityField == MailAccount::Security::tls ? 0 : 1);
        });
        connect(security, &QComboBox::activated, this, [this, securityField](int i) {
            editDraft([&](AccountDraft &d) {
                d.*securityField = i == 0 ? MailAccount::Security::tls : MailAccount::Security::startTLS;
            });
        });
    };

    FormCard *incoming = addSection(column, tr("Incoming Mail (IMAP)"));
    auto *host = new QLineEdit(owner);
    host->setObjectName(QStringLiteral("host"));
    host->setPlaceholderText(QStringLiteral("imap.example.com"));
    incoming->rows()->addRow(tr("Server"), host);
    m_updaters.append([this, host] { setTextKeepingCursor(host, m_draft.host); });
    connect(host, &QLineEdit::textEdited, this,
            [this](const QString &t) { editDraft([&](AccountDraft &d) { d.host = t; }); });
    port(incoming->rows(), "port", &AccountDraft::port, &AccountDraft::security);
    auto *username = new QLineEdit(owner);
    username->setObjectName(QStringLiteral("username"));
    incoming->rows()->addRow(tr("Username"), username);
    // Follows the address too: the placeholder shows what an empty username stands for.
    m_updaters.append([this, username] {
        setTextKeepingCursor(username, m_draft.username);
        username->setPlaceholderText(m_draft.address.isEmpty() ? tr("Same as email") : m_draft.address);
    });
    connect(username, &QLineEdit::textEdited, this,
            [this](const QString &t) { editDraft([&](AccountDraft &d) { d.username = t; }); });

    FormCard *outgoing = addSection(
        column, tr("Outgoing Mail (SMTP)"),
        footnote(outgoingNote.value_or(tr("Signs in with the same username and password as incoming mail.")), owner));
    auto *outHost = new QLineEdit(owner);
    outHost->setObjectName(QStringLiteral("outgoingHost"));
    outgoing->rows()->addRow(tr("Server"), outHost);
    // The suggested server is only a placeholder. It isn't written into the draft, so an empty
    // field stays empty there.
    m_updaters.append([this, outHost] {
        setTextKeepingCursor(outHost, m_draft.outgoingHost);
        const QString suggested = m_draft.suggestedOutgoingHost();
        outHost->setPlaceholderText(suggested.isEmpty() ? QStringLiteral("smtp.example.com") : suggested);
    });
    connect(outHost, &QLineEdit::textEdited, this,
            [this](const QString &t) { editDraft([&](AccountDraft &d) { d.outgoingHost = t; }); });
    port(outgoing->rows(), "outgoingPort", &AccountDraft::outgoingPort, &AccountDraft::outgoingSecurity);
}

// Builds the alias editor and, for a kept account, two additions: buttons for addresses found in
// sent mail, and a row for each saved alias with the server it sends through.
void AccountSheet::addSendAsSection(QVBoxLayout *column)
{
    QWidget *owner = column->parentWidget();
    QLabel *foot = footnote(tr("Other addresses of this account, one per line, as Name <address> or the address alone. "
                               "They appear in the From menu, and a reply to mail sent to one of them goes out from "
                               "it. ") +
                                m_draft.aliasHelp(),
                            owner);
    FormCard *card = addSection(column, tr("Also send as"), foot);
    auto *editor = new QPlainTextEdit(owner);
    editor->setObjectName(QStringLiteral("sendAs"));
    editor->setFont(kitFont(13));
    editor->setMinimumHeight(44);
    editor->setMaximumHeight(90);
    // Filled before the signal is connected, so the first text doesn't count as an edit.
    editor->setPlainText(m_draft.sendAs);
    card->addWide(editor);
    // textChanged is also raised by setPlainText(), so the text is compared with the draft first.
    // An equal text would otherwise cause a needless edit and refresh.
    connect(editor, &QPlainTextEdit::textChanged, this, [this, editor] {
        const QString t = editor->toPlainText();
        if (t != m_draft.sendAs)
            editDraft([&](AccountDraft &d) { d.sendAs = t; });
    });
    // What follows reads the kept account from the store, so a new account or a sheet without a
    // store ends here.
    if (!m_editing || !m_mail)
        return;
    // Addresses this account sent from that aren't listed yet, one click each.
    QList<MailAddress> candidates;
    // The account's own addresses are skipped and at most six others kept. Of eight senders with
    // one own address among them, six get a button.
    for (const MailAddress &sender : m_mail.newMail->sentFromAddresses(m_editing->id, 8))
        if (!m_editing->isOwnAddress(sender.email) && candidates.size() < 6)
            candidates.append(sender);
    if (!candidates.isEmpty()) {
        auto *found = new QWidget(owner);
        found->setObjectName(QStringLiteral("sendAsSuggestions"));
        auto *line = new QHBoxLayout(found);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(6);
        line->addWidget(footnote(tr("Found in Sent:"), found, 11));
        QList<QPair<MailAddress, QPushButton *>> buttons;
        for (const MailAddress &candidate : candidates) {
            auto *add = new PillButton(QStringLiteral("+ ") + candidate.email, found, false, ControlSize::small);
            add->setToolTip(plainToolTip(headerForm(candidate)));
            // Changes the editor and not the draft. The editor's textChanged then goes through
            // editDraft(), so the alias check and the updaters run as they do for typed text.
            connect(add, &QAbstractButton::clicked, this, [editor, candidate] {
                editor->setPlainText(SendAsSuggestions::adding(candidate, editor->toPlainText()));
            });
            line->addWidget(add);
            buttons.append({candidate, add});
        }
        line->addStretch(1);
        card->addWide(found);
        // A button is hidden once its address is in the text and comes back if the user deletes it
        // there, so the buttons aren't removed.
        m_updaters.append([this, found, buttons, candidates] {
            const QList<MailAddress> open = SendAsSuggestions::suggestions(candidates, m_draft.sendAs);
            for (const auto &[candidate, button] : buttons)
                button->setVisible(open.contains(candidate));
            found->setVisible(!open.isEmpty());
        });
    }
    // Read from the store, not from the draft: a server of its own can be set only for an alias
    // already saved, not for one just typed.
    const auto stored = m_mail.directory->account(m_editing->id);
    if (!stored || !stored->sendAs || stored->sendAs->isEmpty())
        return;
    for (const MailAddress &alias : *stored->sendAs) {
        auto *row = new QHBoxLayout;
        QLabel *email = footnote(alias.email, owner, 12);
        email->setWordWrap(false);
        setColour(email, Palette::text.resolve(owner));
        row->addWidget(email);
        row->addStretch(1);
        std::optional<MailAccount::Server> own;
        if (stored->aliasOutgoing) {
            const auto it = stored->aliasOutgoing->find(alias.email.toLower());
            if (it != stored->aliasOutgoing->end())
                own = it->second;
        }
        QLabel *through = footnote(own ? own->host : tr("Through this account"), owner, 12);
        through->setWordWrap(false);
        row->addWidget(through);
        auto *change = new PillButton(own ? tr("Change…") : tr("Own Server…"), owner, false, ControlSize::small);
        change->setObjectName(QStringLiteral("ownServer-") + alias.email.toLower());
        // Copies for the click handler, as the loop's alias lives in an account that is gone when
        // this method returns.
        const QString address = alias.email;
        const QString accountID = m_editing->id;
        connect(change, &QAbstractButton::clicked, this, [this, address, accountID] {
            auto *sheet = new OwnServerSheet(m_mail, accountID, address, this);
            // open() returns at once and nobody keeps the pointer, so the sheet deletes itself
            // when it is closed.
            sheet->setAttribute(Qt::WA_DeleteOnClose);
            sheet->open();
        });
        row->addWidget(change);
        card->addWide(row);
    }
}

void AccountSheet::addSignatureSection(QVBoxLayout *column)
{
    QWidget *owner = column->parentWidget();
    FormCard *card = addSection(column, tr("Signature"));
    auto *editor = new SignatureEditor(m_draft.signature, m_draft.signatureHTML, SignatureEditor::Kind::signature, owner);
    editor->setObjectName(QStringLiteral("signatureEditor"));
    card->addWide(editor);
    // Writes to the draft directly, since the address, the hosts and the aliases that editDraft()
    // watches aren't touched. The plain text and the HTML are taken together so that they stay in
    // step, and the refresh enables Save Signature once there is text.
    connect(editor, &SignatureEditor::changed, this, [this, editor] {
        m_draft.signature = editor->signature();
        m_draft.signatureHTML = editor->signatureHTML();
        refresh();
    });
}

void AccountSheet::addMicrosoftRow(QVBoxLayout *column)
{
    QWidget *owner = column->parentWidget();
    auto *row = new QHBoxLayout;
    if (m_editing) {
        auto *notes = new QVBoxLayout;
        notes->setSpacing(2);
        notes->addWidget(footnote(tr("Signed in with Microsoft as %1.").arg(m_editing->address), owner, 12));
        notes->addWidget(
            footnote(tr("Signing in again lets the app use Microsoft's faster connection (Graph)."), owner, 12));
        row->addLayout(notes, 1);
    } else {
        auto *admin = new LinkButton(tr("Needs your admin's approval?"), owner, 12);
        admin->setObjectName(QStringLiteral("adminApproval"));
        admin->setToolTip(plainToolTip(
            tr("A ready-made mail to your organization's admin: one click there approves %1 for everyone.")
                .arg(m_config.appName)));
        // The mail is made anew at the click, so it goes by the address as typed then. Nothing
        // opens if none can be made.
        connect(admin, &QAbstractButton::clicked, this, [this] {
            if (const auto mail =
                    MicrosoftOAuth::adminConsentMail(m_config.microsoftClientID, m_draft.address, m_config.appName))
                openLink(*mail);
        });
        // Shows the link only while a mail can be made from the current address, asking the same
        // function as the click does.
        m_updaters.append([this, admin] {
            admin->setVisible(
                MicrosoftOAuth::adminConsentMail(m_config.microsoftClientID, m_draft.address, m_config.appName)
                    .has_value());
        });
        row->addWidget(admin);
        row->addStretch(1);
    }
    auto *button = new PillButton(m_editing ? tr("Sign In Again") : tr("Sign in with Microsoft"), owner, true);
    button->setObjectName(QStringLiteral("microsoft"));
    connect(button, &QAbstractButton::clicked, this, &AccountSheet::signInWithMicrosoft);
    // As with the Google button, off while a sign-in of either kind runs.
    m_updaters.append([this, button] { button->setEnabled(!m_isConnecting); });
    row->addWidget(button);
    column->addLayout(row);
}

} // namespace qb
