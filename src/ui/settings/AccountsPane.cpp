/*
 * Builds the settings page for the mail accounts. The constructor makes the fixed sections and
 * their empty holders, and rebuild(), run on refresh, fills the holders with rows and switches
 * from the account directory. Changes go out through coroutines started with startTask, or
 * directly to the preferences and workspaces, and a later refresh reads the stored state back into
 * the controls. Nearly all mail access is guarded, since the context may have no mail services.
 * Sending waiting labels is the one action whose progress the pane tracks itself.
 */
#include "mail/settings/MailPreferences.h"
#include "platform/base/StartTask.h"
#include "mail/model/MailLabels.h"
#include "mail/model/MailProvider.h"
#include "mail/store/StoreDirectory.h"
#include "mail/store/WindowRequests.h"
#include "mail/store/AccountChanges.h"
#include "mail/store/InboxWatches.h"
#include "mail/store/KeywordLabels.h"
#include "mail/store/Workspaces.h"
#include "ui/kit/AppTextSize.h"
#include "ui/kit/Buttons.h"
#include "ui/kit/Appearance.h"
#include "ui/kit/IconSet.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/Palette.h"
#include "ui/settings/SettingsChoices.h"
#include "ui/settings/SettingsLabels.h"
#include "ui/settings/SettingsPane.h"
#include "ui/settings/SettingsPanes.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace qb {

namespace {

// Makes one string per account from what its row displays, for rebuild() to compare with the
// previous list. The order counts as well, so a reordered list is a changed one. A new field shown
// in the rows must be added here, or a change in it alone will leave the old text standing.
QStringList ids(const QList<MailAccount> &accounts)
{
    QStringList out;
    for (const auto &a : accounts)
        out.append(a.id + QLatin1Char('\t') + a.displayName() + QLatin1Char('\t') + a.address);
    return out;
}

// The round badge of an account: its provider's logo on white, or a letter icon on grey.
class AccountBadge : public QWidget {
public:
    explicit AccountBadge(MailProvider provider) : m_provider(provider) { setFixedSize(24, 24); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool dark = schemeOf(this) == ColorScheme::dark;
        const QRectF disc(0, 0, 24, 24);
        const auto logo = m_provider.iconName();
        // A logo that is named but absent from the icon set falls through to the letter icon, so
        // the badge is not left blank.
        if (logo && IconSet::hasIcon(*logo)) {
            p.setPen(Qt::NoPen);
            p.setBrush(Qt::white);
            p.drawEllipse(disc);
            p.setPen(QPen(QColor::fromRgb(dark ? qRgb(68, 68, 68) : qRgb(227, 227, 227)), 1));
            p.setBrush(Qt::NoBrush);
            // The 1 wide pen is centred on its path. Moving the path in by 0.5 puts the stroke
            // between 0 and 1, inside the widget instead of half cut off.
            p.drawEllipse(disc.adjusted(0.5, 0.5, -0.5, -0.5));
            // An inset of 5 leaves 24 - 10 = 14 for the logo, and 3 leaves 18.
            const qreal inset = m_provider.insetsIcon() ? 5 : 3;
            IconSet::paint(p, disc.adjusted(inset, inset, -inset, -inset), *logo, QColor(0x3a, 0x3a, 0x3c));
            return;
        }
        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromRgb(dark ? qRgb(58, 58, 58) : qRgb(243, 243, 243)));
        p.drawEllipse(disc);
        // Unlike the logo, the letter icon grows with the app's text size. It stays centred on 12:
        // at scale 1 it runs from 5 to 19.
        const qreal side = 14 * AppTextSize::current().scale();
        IconSet::paint(p, QRectF(12 - side / 2, 12 - side / 2, side, side), QStringLiteral("mail-01"),
                       Palette::secondaryText.resolve(this));
    }

private:
    MailProvider m_provider;
};

// These coroutines take the mail services and the id by value. A coroutine keeps its parameters in
// its own frame, so the copies live across co_await, where references to a caller's variables
// could dangle.
QCoro::Task<void> setPaused(SettingsMail mail, QString id, bool paused)
{
    if (!mail)
        co_return;
    auto pausing = mail.accountChanges->setAccountPaused(id, paused);
    co_await pausing;
}

QCoro::Task<void> removeAccount(SettingsMail mail, QString id)
{
    if (!mail)
        co_return;
    auto removing = mail.accountChanges->removeAccount(id);
    co_await removing;
}

QCoro::Task<void> reopenWatch(SettingsMail mail, QString id)
{
    // The account may have gone from the directory by the time this runs, in which case there is
    // no inbox to watch.
    if (!mail || !mail.directory->account(id))
        co_return;
    auto watching = mail.inboxWatches->watchInbox(id);
    co_await watching;
}

// The accounts: edit, remove, off on this computer, in All Inboxes, labels
// waiting for the server, and the Gmail and Graph interfaces.
class AccountsPane : public SettingsPane {
public:
    explicit AccountsPane(SettingsContext &c) : SettingsPane(SettingsTab::accounts, c)
    {
        section(settingsLabel(SettingsLabel::accountsSection));
        m_rows = new SettingsRows;
        m_rows->setObjectName(QStringLiteral("accountRows"));
        row(m_rows);
        auto *none = text([] { return settingsText("No accounts yet."); }, true, 13);
        none->setObjectName(QStringLiteral("noAccounts"));
        row(none);
        showWhen(none, [this] { return accounts().isEmpty(); });
        footer(settingsText("Add an account from the sidebar: Settings → Add Account. Removing one forgets it and its "
                            "password on this computer; its mail stays on the server."));

        showWhen(section(settingsLabel(SettingsLabel::onThisComputer)), [this] { return !accounts().isEmpty(); });
        m_paused = new QWidget;
        // A layout constructed with a widget installs itself on it, so no pointer is kept;
        // rebuild() reaches it again through layout().
        new QVBoxLayout(m_paused);
        m_paused->layout()->setContentsMargins(0, 0, 0, 0);
        row(m_paused);
        footer(settingsText("An account turned off is not checked and is out of sight on this computer: no new mail, no "
                            "notifications, not in the sidebar or the counts. Its mail and settings are kept, and it "
                            "comes back as it was when turned on. Nothing changes on the server or on your other "
                            "devices."));

        // With a single account there is nothing to gather, so the section needs at least two.
        showWhen(section(settingsLabel(SettingsLabel::allInboxes)), [this] { return accounts().size() >= 2; });
        m_inAll = new QWidget;
        new QVBoxLayout(m_inAll);
        m_inAll->layout()->setContentsMargins(0, 0, 0, 0);
        row(m_inAll);
        footer(settingsText("All Inboxes and its count gather the inboxes of the accounts turned on. The others keep their "
                            "inbox under their name in the sidebar. Which accounts notify is in Settings → "
                            "Notifications."));

        showWhen(section(settingsLabel(SettingsLabel::accountLabels)), [this] { return !accounts().isEmpty(); });
        auto *waiting = new QLabel;
        waiting->setObjectName(QStringLiteral("waitingLabels"));
        setInk(waiting, Palette::secondaryText);
        auto *send = button(settingsText("Send Now"), [this] { sendLabels(); });
        send->setObjectName(QStringLiteral("sendLabels"));
        row(settingsLabel(SettingsLabel::labelChangesWaiting), line({waiting, send}, 8));
        // Counted here and again after a send, not on refresh: the hook below only displays the
        // stored number.
        m_waiting = c.mail ? c.mail.labels->pendingCount() : 0;
        onRefresh([this, waiting, send] {
            waiting->setText(QString::number(m_waiting));
            send->setEnabled(m_waiting > 0 && !m_sending);
        });
        footer(settingsText("Labels travel to your other devices on the mail server, as IMAP keywords: \"$Quillbox_\" and "
                            "the label's name in hexadecimal UTF-8 (Work is $Quillbox_576f726b). With Google's API, they "
                            "are Gmail labels under Quillbox/. Outlook and Yahoo keep none, so labels stay on this "
                            "computer there. A change goes when its message is loaded here; Send Now sends those loaded "
                            "now."));

        auto *gmail = section();
        // One account signed in with Google is enough to show the section.
        showWhen(gmail, [this] {
            for (const auto &a : accounts())
                if (a.signIn == MailAccount::SignIn::google)
                    return true;
            return false;
        });
        auto *g = toggle(
            settingsLabel(SettingsLabel::gmailAPI), [this] { return prefs().usesGmailAPI(); },
            [this](bool on) {
                // Stored before the watches are reopened, so that they start with the new choice
                // already in place. The Graph switch below keeps the same order.
                prefs().setUsesGmailAPI(on);
                reopen(MailAccount::SignIn::google);
            });
        markSetting(g, QStringLiteral("usesGmailAPI"));
        footer(settingsText("On, accounts signed in with Google use Google's own API instead of IMAP: Gmail's search, "
                            "labels that match the web, and quicker checks for new mail. Off goes back to IMAP."));
        section();
        auto *m = toggle(
            settingsLabel(SettingsLabel::graphAPI), [this] { return prefs().usesGraphAPI(); },
            [this](bool on) {
                prefs().setUsesGraphAPI(on);
                reopen(MailAccount::SignIn::microsoft);
            });
        markSetting(m, QStringLiteral("usesGraphAPI"));
        footer(settingsText("On, Outlook.com and Microsoft 365 accounts use Microsoft's own API instead of IMAP: quicker "
                            "checks for new mail, Outlook's search, and sending that works where a company has SMTP "
                            "turned off. An account signed in before this needs Edit Account → Sign In Again once to "
                            "allow it. Off goes back to IMAP."));
        onRefresh([this] { rebuild(); });
    }

private:
    // Without mail services the list is empty, so callers can loop over it without a check of
    // their own.
    QList<MailAccount> accounts() const { return context().mail ? context().mail.directory->accounts() : QList<MailAccount>(); }

    // Without a preferences store no account counts as paused.
    bool isPaused(const QString &id) const
    {
        PreferencesStore *p = context().mail ? context().mail.preferences() : nullptr;
        return p && p->area<AccountSettings>()->pausedAccounts().contains(id);
    }

    // Works in two ways. If the accounts are the same as last time, it only sets the existing
    // switches, which keeps the widget the user has just clicked. Otherwise it throws the rows and
    // switches away and makes new ones. State shown by a switch must therefore be set in both
    // branches, or it will go stale after the first build.
    void rebuild()
    {
        const QStringList now = ids(accounts());
        if (now == m_ids) {
            for (auto *s : m_pausedSwitches) {
                // Without the blocker, setChecked() would emit toggled, and showing a stored state
                // would start a pause task as though the user had clicked.
                const QSignalBlocker b(s);
                s->setChecked(!isPaused(s->property("accountID").toString()));
            }
            for (auto *s : m_inAllSwitches) {
                const QSignalBlocker b(s);
                const QString id = s->property("accountID").toString();
                // The preference lists the accounts left out, so the switch shows the opposite. A
                // paused account keeps its choice here but cannot change it until it is turned on.
                s->setChecked(!prefs().accountsOutOfAllInboxes().contains(id));
                s->setEnabled(!isPaused(id));
            }
            return;
        }
        m_ids = now;
        QList<QWidget *> rows;
        for (const auto &a : accounts()) {
            auto *badge = new AccountBadge(MailProvider::of(a));
            auto *texts = new QWidget;
            auto *v = new QVBoxLayout(texts);
            v->setContentsMargins(0, 0, 0, 0);
            v->setSpacing(1);
            auto *title = new QLabel(a.displayName());
            title->setTextFormat(Qt::PlainText);
            title->setFont(kitFont(13));
            setInk(title, Palette::text);
            auto *address = new QLabel(a.address);
            address->setTextFormat(Qt::PlainText);
            address->setFont(kitFont(10));
            setInk(address, Palette::secondaryText);
            v->addWidget(title);
            v->addWidget(address);
            // The handlers below run long after this loop, when the list that "a" refers to is
            // gone, so they capture a copy.
            const MailAccount account = a;
            auto *edit = button(settingsText("Edit…"), [this, account] {
                // The context's own editor comes first; the request to the mail store is the
                // fallback when none is set.
                if (context().editAccount)
                    context().editAccount(account);
                else if (context().mail)
                    context().mail.requests->requestEditAccount(account.id);
            });
            auto *remove = button(settingsText("Remove…"), [this, account] {
                const SettingsMail &mail = context().mail;
                const QString message = mail ? mail.accountChanges->removalMessage(account.id) : QString();
                // The removal starts only after the user agrees. If there are no mail services the
                // message is empty and removeAccount() returns without doing anything.
                if (confirm(settingsText("Remove %1?").arg(account.displayName()), message, settingsText("Remove"), true))
                    startTask(removeAccount(context().mail, account.id));
            });
            remove->setObjectName(QStringLiteral("remove_") + a.id);
            // An unchecked cast: it holds only as long as button() really makes a PillButton.
            static_cast<PillButton *>(remove)->setDestructive(true);
            rows.append(line({badge, texts, nullptr, edit, remove}, 8));
        }
        m_rows->setRows(rows);
        m_rows->setVisible(!rows.isEmpty());

        // Empties a holder but keeps its layout for the new switches. takeAt() hands the item over
        // to the caller, and deleting an item does not delete its widget, so the two are disposed
        // of separately.
        const auto clear = [](QWidget *holder) {
            while (QLayoutItem *item = holder->layout()->takeAt(0)) {
                if (item->widget())
                    discardLater(item->widget());
                delete item;
            }
        };
        clear(m_paused);
        clear(m_inAll);
        // These lists point to the switches just discarded. They must be emptied together with the
        // holders, or the next update in place would reach widgets that are gone.
        m_pausedSwitches.clear();
        m_inAllSwitches.clear();
        for (const auto &a : accounts()) {
            const QString id = a.id;
            auto *onHere = new SettingsSwitch(a.displayName());
            onHere->setObjectName(QStringLiteral("onHere_") + id);
            // The update in place reads the id back from this property to know which account a
            // switch belongs to.
            onHere->setProperty("accountID", id);
            // Set before the signal is connected, so the starting state does not start a task.
            onHere->setChecked(!isPaused(id));
            markSetting(onHere, QStringLiteral("pausedAccounts"));
            connect(onHere, &QAbstractButton::toggled, this,
                    [this, id](bool on) { startTask(setPaused(context().mail, id, !on)); });
            m_pausedSwitches.append(onHere);
            m_paused->layout()->addWidget(labelled(a.displayName(), onHere));

            auto *inAll = new SettingsSwitch(a.displayName());
            inAll->setObjectName(QStringLiteral("inAll_") + id);
            inAll->setProperty("accountID", id);
            inAll->setChecked(!prefs().accountsOutOfAllInboxes().contains(id));
            inAll->setEnabled(!isPaused(id));
            markSetting(inAll, QStringLiteral("accountsOutOfAllInboxes"));
            connect(inAll, &QAbstractButton::toggled, this, [this, id](bool on) {
                if (context().mail)
                    context().mail.workspaces->setInAllInboxes(id, on);
            });
            m_inAllSwitches.append(inAll);
            m_inAll->layout()->addWidget(labelled(a.displayName(), inAll));
        }
    }

    QWidget *labelled(const QString &label, QWidget *control)
    {
        auto *l = new QLabel(label);
        l->setTextFormat(Qt::PlainText);
        l->setFont(kitFont(13));
        setInk(l, Palette::text);
        return line({l, nullptr, control}, 8);
    }

    // Starts one send at a time. The flag is set before refresh(), so the button is disabled at
    // once, and sendWaiting() clears it at the end.
    void sendLabels()
    {
        if (!context().mail || m_sending)
            return;
        m_sending = true;
        refresh();
        startTask(sendWaiting(QPointer<AccountsPane>(this), context().mail));
    }

    // Static, with a guarded pointer in place of "this", because the pane may be closed while the
    // labels are being written. After the wait the pointer is null if the pane is gone, and the
    // coroutine ends without touching it.
    static QCoro::Task<void> sendWaiting(QPointer<AccountsPane> self, SettingsMail mail)
    {
        if (mail) {
            auto writing = mail.keywords->writePending(std::nullopt, {});
            co_await writing;
        }
        if (!self)
            co_return;
        // Counted again, not set to zero, since some changes may remain: with 5 waiting and 3
        // written, the row shows 2 and the button is enabled again.
        self->m_waiting = mail ? mail.labels->pendingCount() : 0;
        self->m_sending = false;
        self->refresh();
    }

    // Starts a separate task for each matching account, so none waits for another to finish.
    void reopen(MailAccount::SignIn signIn)
    {
        for (const auto &a : accounts())
            if (a.signIn == signIn)
                startTask(reopenWatch(context().mail, a.id));
    }

    SettingsRows *m_rows = nullptr;
    QWidget *m_paused = nullptr;
    QWidget *m_inAll = nullptr;
    QList<SettingsSwitch *> m_pausedSwitches, m_inAllSwitches;
    // Starts as a value that ids() cannot return, because its strings contain tabs. The first
    // rebuild() thus takes the full path even with no accounts, where an empty list would look
    // unchanged and the empty row holder would not be hidden.
    QStringList m_ids{QStringLiteral("\n")};
    int m_waiting = 0;
    bool m_sending = false;
};

} // namespace

SettingsPane *makeAccountsPane(SettingsContext &context)
{
    return new AccountsPane(context);
}

} // namespace qb
