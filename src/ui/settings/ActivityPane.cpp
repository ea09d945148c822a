/*
 * Builds the settings page for open and click tracking, read receipts and activity notices. The
 * controls read and write the preferences directly, so the pane keeps no state of its own. Whether
 * a tracking service exists is worked out once in the constructor and captured by the conditions
 * that need it. It decides whether the tracking controls can be used at all, while the receipt and
 * notice switches do not depend on it.
 */
#include "mail/settings/MailPreferences.h"
#include "ui/settings/SettingsChoices.h"
#include "ui/settings/SettingsLabels.h"
#include "ui/settings/SettingsPane.h"
#include "ui/settings/SettingsPanes.h"

namespace qb {

namespace {

// Tracking of the mail the user sends, read receipts and their notices.
class ActivityPane : public SettingsPane {
public:
    explicit ActivityPane(SettingsContext &c) : SettingsPane(SettingsTab::activity, c)
    {
        const QString host = c.trackingHost;
        section();
        // Tracking goes through the maker's service: a build without one tracks nothing.
        const bool hasService = !c.siteHost.trimmed().isEmpty();
        auto *tracks = toggle(
            settingsLabel(SettingsLabel::trackSentMail), [this, hasService] { return hasService && prefs().tracksSentMail(); },
            [this](bool on) { prefs().setTracksSentMail(on); });
        markSetting(tracks, QStringLiteral("tracksSentMail"));
        tracks->setEnabled(hasService);
        if (!hasService)
            notAvailable(settingsText("This version has no tracking service, so mail you send goes untracked."));
        // The two choices are stored as true and false under the named setting, the same value the
        // footer below reads.
        auto *what = picker(settingsLabel(SettingsLabel::whatIsTracked), "tracksLinkClicks",
                            {{settingsText("Opens and link clicks"), true}, {settingsLabel(SettingsLabel::opensOnly), false}});
        enableWhen(what, [this, hasService] { return hasService && prefs().tracksSentMail(); });
        // Passed as a function because the wording depends on the link choice, which can change
        // while the pane is open. It captures the host by value, since it runs after the
        // constructor's local is gone.
        footer([this, host] {
            return prefs().tracksLinkClicks()
                       ? settingsText("Mail you send carries an invisible image and its links pass through %1, so you "
                                      "learn when it is opened and which links are clicked. Each open and click shows in "
                                      "Activity and as a notification. Some mail services open mail on their own to protect "
                                      "their users, so an open is a sign, not proof.")
                             .arg(host)
                       : settingsText("Mail you send carries an invisible image, so you learn when it is opened; its links "
                                      "go as you wrote them. Each open shows in Activity and as a notification. Some mail "
                                      "services open mail on their own to protect their users, so an open is a sign, not "
                                      "proof.");
        });
        section();
        toggle(settingsLabel(SettingsLabel::askReadReceipts), "asksReadReceipts");
        footer(settingsText("Mail you send asks the recipient's app to confirm it was read. Many apps ask the recipient "
                            "first, and some never send one."));
        section();
        toggle(settingsLabel(SettingsLabel::notifyActivity), "notifiesActivity");
        footer(settingsText("Everything also shows in Activity, the button at the top right of a message, beside its "
                            "summary. Your own copy in Sent counts as an open if another app of yours loads its images. "
                            "%1 keeps no reader's address; events are kept 90 days.")
                   .arg(host));
    }
};

} // namespace

SettingsPane *makeActivityPane(SettingsContext &context)
{
    return new ActivityPane(context);
}

} // namespace qb
