/*
 * Builds the pane for the app lock, images from the web, tracker blocking and usage data, all
 * inside its constructor. Sections are declared from top to bottom, and the calls between one
 * section() and the next fill it. A simple setting names its stored key; the others pass closures
 * that read the current value and handle a change. The lock change runs as a coroutine because its
 * answer comes later, and usage data goes through the application when it offers a function for
 * it.
 */
#include "core/AppLock.h"
#include "platform/base/StartTask.h"
#include "mail/settings/MailPreferences.h"
#include "ui/kit/KitFont.h"
#include "ui/settings/SettingsChoices.h"
#include "ui/settings/SettingsLabels.h"
#include "ui/settings/SettingsPane.h"
#include "ui/settings/SettingsPanes.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

namespace qb {

namespace {

// The coroutine holds its own guarded pointer and nothing of the pane, so the settings window may
// close while the answer is still awaited. A null lock ends it at once and nothing changes.
QCoro::Task<void> changeLock(QPointer<AppLock> lock, bool wanted)
{
    if (!lock)
        co_return;
    // Code added after the await must test lock again: the object may have been destroyed while
    // the coroutine was suspended.
    auto asking = lock->setLocksApp(wanted);
    co_await asking;
}

// The app lock, images from the web, tracking pixels and usage data.
class PrivacyPane : public SettingsPane {
public:
    explicit PrivacyPane(SettingsContext &c) : SettingsPane(SettingsTab::privacy, c)
    {
        section();
        // The setting changes only once the owner proved who they are.
        auto *lock = toggle(
            settingsLabel(SettingsLabel::lockApp), [this] { return prefs().locksApp(); },
            [this](bool on) {
                // Comes before the request, while locksApp() still gives the old value, so the
                // switch the user has just flipped doesn't claim a change that isn't granted yet.
                refresh();
                startTask(changeLock(QPointer<AppLock>(context().lock), on));
            });
        markSetting(lock, QStringLiteral("locksApp"));
        // The null test has to come first. Without a lock, or with one that cannot check the
        // owner, the condition is false.
        enableWhen(lock, [this] { return context().lock && context().lock->canCheck(); });
        if (c.lock)
            follow(c.lock, &AppLock::isLockedChanged);
        footer(settingsText("Asks for your login password before Quillbox shows your mail."));

        section();
        toggle(settingsLabel(SettingsLabel::loadImages), "loadsRemoteImages");
        footer(settingsText("Off keeps images from the web hidden until you load them in each message, so senders cannot "
                            "tell when you read their mail."));

        // Remembering single senders matters only while images are held back, so the whole section
        // depends on the setting above being off.
        showWhen(section(), [this] { return !prefs().loadsRemoteImages(); });
        toggle(settingsLabel(SettingsLabel::rememberImageSenders), "remembersImageSenders");
        auto *count = text([this] { return QString::number(prefs().imageSenders().size()); }, true, 13);
        count->setObjectName(QStringLiteral("sendersRemembered"));
        // Stores an empty list instead of touching the label or the button. Both read
        // imageSenders() themselves: the count then gives 0, and the condition below turns false.
        auto *forget = button(settingsText("Forget All"), [this] { prefs().setImageSenders({}); });
        enableWhen(forget, [this] { return !prefs().imageSenders().isEmpty(); });
        auto *remembered = row(settingsLabel(SettingsLabel::sendersRemembered), line({count, forget}));
        // Only the row's visibility hangs on this switch; the condition doesn't empty the list of
        // senders.
        showWhen(remembered, [this] { return prefs().remembersImageSenders(); });
        footer(settingsText("On, choosing Load Images in a message also remembers who sent it: their later mail shows "
                            "its images by itself. Everyone else's images stay hidden until you load them."));

        section();
        toggle(settingsLabel(SettingsLabel::blockTrackers), "blocksTrackers");
        footer(settingsText("Senders hide tiny invisible images in mail to learn when, and how often, you open it. With "
                            "this on, those images never load, even when the other images do; a message shows how many "
                            "were blocked. Some trackers look like ordinary images and cannot be told apart."));

        section();
        // The preference is optional: a user who never chose has no value, and that reads as off.
        auto *share = toggle(
            settingsLabel(SettingsLabel::shareUsageData), [this] { return prefs().sharesUsageData().value_or(false); },
            [this](bool on) {
                // With applyUsageData set, this pane doesn't write the preference itself; the
                // function gets the new state instead. The direct write is only for a context
                // without it.
                if (context().applyUsageData)
                    context().applyUsageData(on);
                else
                    prefs().setSharesUsageData(on);
            });
        markSetting(share, QStringLiteral("sharesUsageData"));
        // Read once, then used for the label and captured by value for the Copy button, so what is
        // copied is what the label was given.
        const QString id = prefs().installID();
        auto *identifier = new QLabel(id);
        identifier->setTextFormat(Qt::PlainText);
        identifier->setObjectName(QStringLiteral("installID"));
        identifier->setTextInteractionFlags(Qt::TextSelectableByMouse);
        QFont mono = kitFont(11);
        // The hint lets Qt pick another fixed-width font if no family matches the name set next.
        mono.setStyleHint(QFont::Monospace);
        mono.setFamily(QStringLiteral("monospace"));
        identifier->setFont(mono);
        auto *copy = button(settingsText("Copy"), [this, id] {
            // The false says the identifier is no secret, so it isn't marked for clipboard
            // managers. Without copyText the text goes straight to the system clipboard.
            if (context().copyText)
                context().copyText(id, false);
            else
                QApplication::clipboard()->setText(id);
        });
        row(settingsLabel(SettingsLabel::identifier), line({identifier, copy}, 6));
        footer(settingsText("Which features you use and which errors you meet, as counts, to PostHog in the EU, so we know "
                            "what to improve and what nobody needs: the number of accounts of each kind, Move To, Snooze "
                            "and the like, an error's kind. Never your mail, addresses, contacts, folder or label names, "
                            "searches, servers or an error's text, and no IP address is kept. Off until you turn it on. "
                            "The identifier is a random one this copy of the app made: send it to us to have what was "
                            "sent deleted.")
               + QLatin1Char(' ')
               + settingsText("Error and crash reports go to us either way, with every address, server, name and number "
                              "taken out, so that we can fix a problem before you have to tell us: see the privacy "
                              "policy."));
    }
};

} // namespace

SettingsPane *makePrivacyPane(SettingsContext &context)
{
    // No parent is given here, so the caller has to place the pane in a window or delete it.
    return new PrivacyPane(context);
}

} // namespace qb
