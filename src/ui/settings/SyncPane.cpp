/*
 * Builds the Sync pane, which shows one group of sections while sync is off and another while it
 * is on. Both groups are made once in the constructor; showWhen() conditions and text lambdas read
 * the state from context().sync, so a change shows after refresh(). That pointer may be null,
 * which counts as off. Pairing starts from the key: turnOn() provides one, pairingLink() wraps it
 * for the QR code and copyLink(), and on the other computer openJoin() passes the pasted link to
 * join(), which takes the key out again.
 */
#include "ui/kit/Buttons.h"
#include "platform/base/StartTask.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/Palette.h"
#include "ui/settings/SettingsChoices.h"
#include "ui/settings/SettingsLabels.h"
#include "ui/settings/SettingsPane.h"
#include "ui/settings/SettingsPanes.h"
#include "ui/settings/SyncPairing.h"

#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace qb {

namespace {

// A copied pairing link is the key to everything that syncs: clipboard
// managers are told to keep it out of their history, and it is taken off
// the clipboard again after a minute.
constexpr std::chrono::minutes linkStaysCopied{1};

// Used when the context supplies no copyText of its own. The clipboard takes ownership of the mime
// data, so it isn't deleted here.
void copySecret(const QString &text)
{
    auto *mime = new QMimeData;
    mime->setText(text);
    mime->setData(QStringLiteral("x-kde-passwordManagerHint"), QByteArrayLiteral("secret"));
    QApplication::clipboard()->setMimeData(mime);
}

// Turns a time in seconds since the epoch into words, rounding down: 150 seconds ago reads as 2
// minutes, 7200 as 2 hours. A time slightly ahead of this computer's clock gives a negative age
// and reads as just now.
QString relative(double seconds)
{
    const qint64 ago = QDateTime::currentSecsSinceEpoch() - qint64(seconds);
    if (ago < 60)
        return settingsText("just now");
    if (ago < 3600)
        return settingsText("%1 minutes ago").arg(ago / 60);
    if (ago < 86400)
        return settingsText("%1 hours ago").arg(ago / 3600);
    // Means 24 to 48 hours ago, not the calendar day before.
    if (ago < 2 * 86400)
        return settingsText("yesterday");
    return settingsText("%1 days ago").arg(ago / 86400);
}

// Sync: on or off, its state, the devices in it, the pairing code and link,
// joining another computer's sync and leaving.
class SyncPane : public SettingsPane {
public:
    explicit SyncPane(SettingsContext &c) : SettingsPane(SettingsTab::sync, c)
    {
        // pairingLink() falls back to the same host; the two have to agree, or the text would name
        // another server than the link does.
        const QString host = c.siteHost.isEmpty() ? QStringLiteral("quillbox.app") : c.siteHost;
        // Without a sync object this is false, so the sections for the off state are the ones
        // shown, with their buttons disabled.
        const auto isOn = [this] { return context().sync && context().sync->isOn(); };

        // ---- off ----
        auto *off = section();
        showWhen(off, [isOn] { return !isOn(); });
        auto *tile = new SettingsTile(settingsTab::icon(SettingsTab::sync), settingsTab::tint(SettingsTab::sync));
        auto *title = new QLabel(settingsText("Sync Your Phone and Computers"));
        // Plain text is set on the labels because QLabel otherwise guesses, and could take a text
        // for markup.
        title->setTextFormat(Qt::PlainText);
        title->setFont(kitFont(13, QFont::Bold));
        auto *intro = new QLabel(settingsText("Your accounts, labels, pins, settings and Activity, the same in Quillbox on "
                                              "your phone and your other computers."));
        intro->setTextFormat(Qt::PlainText);
        intro->setWordWrap(true);
        setInk(intro, Palette::secondaryText);
        auto *texts = new QWidget;
        auto *tv = new QVBoxLayout(texts);
        tv->setContentsMargins(0, 0, 0, 0);
        tv->setSpacing(4);
        tv->addWidget(title);
        tv->addWidget(intro);
        row(line({tile, texts}, 14));
        auto *joinOff = button(settingsText("Join Another Computer's Sync…"), [this] { openJoin(); });
        auto *turnOnButton = button(settingsText("Turn On Sync"), [this] { turnOn(); }, true);
        turnOnButton->setObjectName(QStringLiteral("turnOnSync"));
        // Decided once, when the pane is built, unlike the conditions given to enableWhen().
        joinOff->setEnabled(bool(c.sync));
        turnOnButton->setEnabled(bool(c.sync));
        row(line({joinOff, nullptr, turnOnButton}));
        if (!c.sync)
            notAvailable(settingsText("Sync isn't in this version yet: these devices can't be paired until it is."));
        footer(settingsText("Turn sync on on one computer, the first; every other device joins that one. A phone scans its "
                            "code. Another computer chooses Join Another Computer's Sync and pastes its link: turned on "
                            "there, sync would start again on its own, without the others. Passwords and the rest travel "
                            "through %1 sealed with a key only your devices have; the server cannot read them.")
                   .arg(host));

        // ---- on ----
        auto *status = section();
        showWhen(status, isOn);
        row(settingsLabel(SettingsLabel::status), text([this] { return statusText(); }, true, 13));
        // The message has a row of its own, shown only in the failed state; the status row above
        // just says that syncing failed.
        auto *failure = text([this] { return context().sync ? context().sync->status().message : QString(); }, false, 12);
        failure->setObjectName(QStringLiteral("syncFailure"));
        setInk(failure, DynamicColor{Palette::dangerRgb, Palette::dangerRgb});
        row(failure);
        showWhen(failure, [this] { return context().sync && context().sync->status().state == SyncLink::State::failed; });
        auto *now = button(settingsText("Sync Now"), [this] {
            if (context().sync)
                startTask(context().sync->syncNow());
        });
        now->setObjectName(QStringLiteral("syncNow"));
        // Disabled while a sync is running, so a second one can't be started from here.
        enableWhen(now, [this] { return context().sync && context().sync->status().state != SyncLink::State::syncing; });
        row(line({nullptr, now}));
        footer(settingsText("Accounts and their passwords, labels, pins, settings and Activity stay the same on every device "
                            "in sync. When two devices change the same thing, the later change wins. Everything goes "
                            "through %1 sealed with a key only your devices have.")
                   .arg(host));

        showWhen(section(settingsLabel(SettingsLabel::devices)), isOn);
        row(text([this] { return context().sync ? context().sync->deviceName() : QString(); }, false, 13));
        // One line for each other device, its name followed by the age of its last update, such as
        // "2 hours ago". With no devices the text is empty and the hint below appears in its
        // place.
        m_peers = text([this] {
            QStringList lines;
            if (context().sync)
                for (const auto &p : context().sync->peers())
                    lines.append(p.name + QStringLiteral(" — ") + relative(p.updated));
            return lines.join(QLatin1Char('\n'));
        }, false, 13);
        row(m_peers);
        auto *noPeers = text([] {
            return settingsText("No other device yet. Scan the code below with your phone, or paste this computer's link "
                                "on another computer.");
        });
        row(noPeers);
        showWhen(noPeers, [this] { return context().sync && context().sync->peers().isEmpty(); });

        showWhen(section(), isOn);
        // The button only sets the flag; refresh() then swaps the two rows and draws the code.
        auto *show = button(settingsText("Show Code…"), [this] {
            m_showsCode = true;
            refresh();
        });
        auto *addLabel = new QLabel(settingsText("Add a phone or a computer"));
        addLabel->setTextFormat(Qt::PlainText);
        auto *closedRow = line({addLabel, nullptr, show});
        row(closedRow);
        // This row and the one with the code have opposite conditions, so one of them shows at a
        // time.
        showWhen(closedRow, [this] { return !codeShown(); });
        m_code = new QLabel;
        m_code->setObjectName(QStringLiteral("pairingCode"));
        // The code is drawn 168 pixels wide, which leaves 8 white pixels on each side. The white
        // background is set outright because a scanner needs light around the code, also in a dark
        // theme.
        m_code->setFixedSize(184, 184);
        m_code->setAlignment(Qt::AlignCenter);
        m_code->setStyleSheet(QStringLiteral("background: white; border-radius: 10px;"));
        auto *scanTitle = new QLabel(settingsText("Scan with your phone"));
        scanTitle->setTextFormat(Qt::PlainText);
        scanTitle->setFont(kitFont(13, QFont::Bold));
        auto *scan = new QLabel(settingsText("Point the phone's camera at the code, or in Quillbox on the phone open Settings → "
                                             "Sync with Computer and scan it there. For another computer, copy the link and "
                                             "paste it there in Settings → Sync → Join Another Computer's Sync, rather "
                                             "than turning sync on there."));
        scan->setTextFormat(Qt::PlainText);
        scan->setWordWrap(true);
        setInk(scan, Palette::secondaryText);
        m_copy = button(settingsText("Copy Link for Another Computer"), [this] { copyLink(); });
        m_copy->setObjectName(QStringLiteral("copyLink"));
        auto *hide = button(settingsText("Hide Code"), [this] {
            m_showsCode = false;
            refresh();
        });
        auto *side = new QWidget;
        auto *sv = new QVBoxLayout(side);
        sv->setContentsMargins(0, 0, 0, 0);
        sv->setSpacing(8);
        sv->addWidget(scanTitle);
        sv->addWidget(scan);
        sv->addWidget(line({m_copy, hide, nullptr}, 6));
        sv->addStretch(1);
        auto *openRow = line({m_code, side}, 18);
        row(openRow);
        showWhen(openRow, [this] { return codeShown(); });
        // Drawn again at each refresh, so the picture follows the key when this computer joins
        // another sync.
        onRefresh([this] {
            m_copy->setText(m_copied ? settingsText("Copied") : settingsText("Copy Link for Another Computer"));
            // Without a key the link is empty, and there is nothing to encode.
            if (!codeShown())
                return;
            const QImage image = syncPairing::qrCode(pairingLink());
            // Fast transformation keeps the pixels pure black or white; smoothing would blur the
            // edges of the modules. A null image clears the label.
            m_code->setPixmap(image.isNull() ? QPixmap()
                                             : QPixmap::fromImage(image.scaled(168, 168, Qt::IgnoreAspectRatio,
                                                                               Qt::FastTransformation)));
        });
        footer(settingsText("The code is the key to everything that syncs: show it only to your own devices."));

        showWhen(section(), isOn);
        auto *joinOn = button(settingsText("Join Another Computer's Sync…"), [this] { openJoin(); });
        auto *turnOffButton = button(settingsText("Turn Off Sync…"), [this] { confirmTurnOff(); });
        // The cast is unchecked and relies on button() making a PillButton.
        static_cast<PillButton *>(turnOffButton)->setDestructive(true);
        row(line({joinOn, nullptr, turnOffButton}));
    }

private:
    // The wish to see the code isn't enough: the key can go away while the flag is still set, and
    // then the closed row comes back.
    bool codeShown() const { return m_showsCode && context().sync && context().sync->key(); }

    // Empty when there is no sync object or no key. copyLink() relies on that to know there is
    // nothing to copy.
    QString pairingLink() const
    {
        const auto key = context().sync ? context().sync->key() : std::nullopt;
        return key ? syncPairing::link(*key, context().siteHost.isEmpty() ? QStringLiteral("quillbox.app") : context().siteHost)
                   : QString();
    }

    QString statusText() const
    {
        if (!context().sync)
            return settingsText("Off");
        const auto s = context().sync->status();
        switch (s.state) {
        case SyncLink::State::synced: return settingsText("Synced %1").arg(relative(s.syncedAt));
        case SyncLink::State::failed: return settingsText("Couldn't sync");
        case SyncLink::State::off: return settingsText("Off");
        case SyncLink::State::syncing: return settingsText("Syncing…");
        }
        return {};
    }

    // Keeps a key that is already there and makes a random one only when there is none, since a
    // new key would begin a separate sync. The code is opened right away because pairing another
    // device is the next step.
    void turnOn()
    {
        if (!context().sync)
            return;
        if (!context().sync->key())
            context().sync->adoptKey(syncPairing::randomKey());
        m_showsCode = true;
        refresh();
    }

    void copyLink()
    {
        const QString link = pairingLink();
        if (link.isEmpty())
            return;
        // The context may bring its own clipboard functions, and they take precedence over the
        // application's clipboard. The flag is true for the link and false for the empty text that
        // later replaces it.
        if (context().copyText)
            context().copyText(link, true);
        else
            copySecret(link);
        m_copied = true;
        refresh();
        // Taken off again after a minute, unless something else was copied since.
        auto clear = [clipboardText = context().clipboardText, copyText = context().copyText, link] {
            // Compares the whole text, so only this very link is removed and a later copy of
            // something else survives.
            const QString now = clipboardText ? clipboardText() : QApplication::clipboard()->text();
            if (now != link)
                return;
            if (copyText)
                copyText(QString(), false);
            else
                QApplication::clipboard()->clear();
        };
        // The timer is tied to the application, and the lambda holds copies of the link and the
        // clipboard functions instead of the pane. The link is therefore still taken off when the
        // settings were closed within the minute.
        if (context().later)
            context().later(linkStaysCopied, qApp, clear);
        else
            QTimer::singleShot(linkStaysCopied, qApp, clear);
    }

    // Shows the dialog without blocking: open() returns at once, and the handlers connected below
    // run when the user answers. The dialog deletes itself on closing.
    void openJoin()
    {
        if (!context().sync)
            return;
        auto *dialog = new QDialog(window());
        dialog->setObjectName(QStringLiteral("joinSync"));
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setWindowTitle(settingsText("Join Another Computer's Sync"));
        auto *v = new QVBoxLayout(dialog);
        auto *message = new QLabel(context().sync->isOn()
                                       ? settingsText("This computer leaves the sync it is in and joins the other "
                                                      "computer's. On the other computer, open Settings → Sync, choose "
                                                      "Show Code… and Copy Link for Another Computer, then paste the link "
                                                      "here.")
                                       : settingsText("On the other computer, open Settings → Sync, choose Show Code… and "
                                                      "Copy Link for Another Computer, then paste the link here."));
        message->setTextFormat(Qt::PlainText);
        message->setWordWrap(true);
        v->addWidget(message);
        // Starts with the link of an earlier try that was refused or not confirmed, so it can be
        // corrected instead of pasted again.
        auto *field = new QLineEdit(m_pastedLink);
        field->setObjectName(QStringLiteral("link"));
        field->setPlaceholderText(settingsText("Link"));
        v->addWidget(field);
        auto *buttons = new QDialogButtonBox;
        QPushButton *join = buttons->addButton(settingsText("Join"), QDialogButtonBox::AcceptRole);
        join->setObjectName(QStringLiteral("join"));
        buttons->addButton(QDialogButtonBox::Cancel);
        v->addWidget(buttons);
        // The dialog belongs to the window, not to this pane, so the pane may be gone before the
        // user answers. The handlers check this pointer before they touch it.
        QPointer<SyncPane> self(this);
        connect(buttons, &QDialogButtonBox::rejected, dialog, [self, dialog] {
            if (self)
                self->m_pastedLink.clear();
            dialog->reject();
        });
        connect(buttons, &QDialogButtonBox::accepted, dialog, [self, dialog, field] {
            // The text is read before accept() closes the dialog, which also marks it and the
            // field for deletion. Closing comes before join(), so the questions asked there don't
            // appear on top of it.
            const QString text = field->text();
            dialog->accept();
            if (self)
                self->join(text);
        });
        dialog->open();
    }

    // Joins with a pasted link: says why a link won't do, and what joining
    // shares before it does.
    void join(const QString &pasted)
    {
        // Kept until the user confirms, so that openJoin() can offer it again after a bad link or
        // a refusal.
        m_pastedLink = pasted;
        const auto key = syncPairing::keyFromLink(pasted.trimmed());
        if (!key) {
            tell(settingsText("That isn't a pairing link"),
                 settingsText("A pairing link starts with https:// and ends in the code of the other computer's sync. On "
                              "that computer, open Settings → Sync, choose Show Code… and Copy Link for Another Computer, "
                              "then paste it here."));
            return;
        }
        if (!confirm(settingsText("Join this sync?"),
                     settingsText("Your accounts and their passwords, labels, pins, settings and Activity will be shared "
                                  "with every device in that sync, and theirs with this computer. Join only a sync of your "
                                  "own devices."),
                     settingsText("Join"), false))
            return;
        // The link contains the key of the other sync, so it isn't kept once it has been used.
        m_pastedLink.clear();
        startTask(context().sync->join(*key));
    }

    // Asks first, and changes nothing if the user declines.
    void confirmTurnOff()
    {
        if (!context().sync)
            return;
        if (!confirm(settingsText("Turn off sync on this computer?"),
                     settingsText("This computer leaves the sync. What is on it stays; your phone keeps what it has."),
                     settingsText("Turn Off Sync"), true))
            return;
        // Hides the code at once through codeShown(), without waiting for the started task to give
        // up the key.
        m_showsCode = false;
        startTask(context().sync->turnOff());
        refresh();
    }

    // Labels and button that the refresh lambdas fill or that other methods need after the
    // constructor; the widgets themselves are owned by the layout's parents.
    QLabel *m_code = nullptr;
    QLabel *m_peers = nullptr;
    QPushButton *m_copy = nullptr;
    // Whether the user wants the code open. Read it through codeShown(), which also checks that
    // there is a key.
    bool m_showsCode = false;
    bool m_copied = false;
    // The last link tried in the join dialog, empty after Cancel or a confirmed join.
    QString m_pastedLink;
};

} // namespace

// Hands out the pane as its base type, so the class can stay private to these lines.
SettingsPane *makeSyncPane(SettingsContext &context)
{
    return new SyncPane(context);
}

} // namespace qb
