#include "ui/settings/SettingsLabels.h"

#include "mail/model/MailCategory.h"
#include "mail/store/StoreHelpers.h"
#include "ui/reading/MailHistory.h"
#include "ui/settings/ShortcutMaps.h"

#include <QCoreApplication>
#include <iterator>

namespace qb {

namespace {

struct LabelFacts {
    SettingsLabel label;
    SettingsTab tab;
    const char *text;
    const char *comment = nullptr;
};

// In the enumeration's order.
constexpr LabelFacts labelFacts[] = {
    {SettingsLabel::launchAtLogin, SettingsTab::general, "Launch at login"},
    {SettingsLabel::shortcut, SettingsTab::general, "Shortcut"},
    {SettingsLabel::installUpdates, SettingsTab::general, "Install updates automatically"},
    {SettingsLabel::language, SettingsTab::general, "Language"},
    {SettingsLabel::defaultMailApp, SettingsTab::general, "Default mail app"},
    {SettingsLabel::feelActions, SettingsTab::general, "Feel archive, delete and send on the touchpad"},
    {SettingsLabel::showInTray, SettingsTab::general, "Show in the system tray"},
    {SettingsLabel::unreadCountFor, SettingsTab::general, "Unread count for"},
    {SettingsLabel::hideFromTaskbar, SettingsTab::general, "Hide from the taskbar"},
    {SettingsLabel::trayAndTaskbar, SettingsTab::general, "System Tray and Taskbar"},
    {SettingsLabel::softwareUpdate, SettingsTab::general, "Software Update"},
    {SettingsLabel::newMail, SettingsTab::notifications, "New mail"},
    {SettingsLabel::recentMailOnHover, SettingsTab::notifications, "Show recent mail when the pointer rests on the top panel"},
    {SettingsLabel::recentMail, SettingsTab::notifications, "Recent mail"},
    {SettingsLabel::notifyOnlyVIPs, SettingsTab::notifications, "Notify only for VIPs"},
    {SettingsLabel::showLoginCodes, SettingsTab::notifications, "Show login codes as they arrive"},
    {SettingsLabel::showInScreenshots, SettingsTab::notifications, "Show in screenshots and recordings"},
    {SettingsLabel::newMailSection, SettingsTab::notifications, "New Mail"},
    {SettingsLabel::notificationAccounts, SettingsTab::notifications, "Accounts"},
    {SettingsLabel::vips, SettingsTab::notifications, "VIPs"},
    {SettingsLabel::loginCodes, SettingsTab::notifications, "Login Codes"},
    {SettingsLabel::tryIt, SettingsTab::notifications, "Try It"},
    {SettingsLabel::screenshotsAndRecordings, SettingsTab::notifications, "Screenshots and Recordings"},
    {SettingsLabel::notificationFirstButton, SettingsTab::notifications, "First button"},
    {SettingsLabel::notificationSecondButton, SettingsTab::notifications, "Second button"},
    {SettingsLabel::whenNothingUnread, SettingsTab::notifications, "When nothing is unread"},
    {SettingsLabel::keepLatestCode, SettingsTab::notifications, "Keep the latest code in the top panel"},
    {SettingsLabel::copyCodes, SettingsTab::notifications, "Copy codes as they arrive"},
    {SettingsLabel::playSounds, SettingsTab::sounds, "Play sounds"},
    {SettingsLabel::volume, SettingsTab::sounds, "Volume"},
    {SettingsLabel::soundsSection, SettingsTab::sounds, "Sounds"},
    {SettingsLabel::appearanceLook, SettingsTab::appearance, "Appearance"},
    {SettingsLabel::mixed, SettingsTab::appearance, "Mixed"},
    {SettingsLabel::compactMode, SettingsTab::appearance, "Compact mode"},
    {SettingsLabel::dateHeadings, SettingsTab::appearance, "Date headings in the list"},
    {SettingsLabel::compactKeepsMailboxes, SettingsTab::appearance, "Keep Sent, Drafts and Archive in the sidebar"},
    {SettingsLabel::scrollBars, SettingsTab::appearance, "Scroll bars only while scrolling"},
    {SettingsLabel::rowsShow, SettingsTab::appearance, "Rows show"},
    {SettingsLabel::unreadMessages, SettingsTab::appearance, "Unread messages"},
    {SettingsLabel::senderPictures, SettingsTab::appearance, "Sender pictures"},
    {SettingsLabel::pictureSize, SettingsTab::appearance, "Picture size"},
    {SettingsLabel::accountUnderMessage, SettingsTab::appearance, "Account under each message"},
    {SettingsLabel::signInCodes, SettingsTab::appearance, "Sign-in codes and links"},
    {SettingsLabel::textSize, SettingsTab::appearance, "Text Size"},
    {SettingsLabel::reduceAnimations, SettingsTab::appearance, "Reduce Animations"},
    {SettingsLabel::drawnAvatars, SettingsTab::appearance, "Drawn avatars"},
    {SettingsLabel::darkModeMessages, SettingsTab::appearance, "Messages in Dark Mode"},
    {SettingsLabel::showRail, SettingsTab::appearance, "Show the rail"},
    {SettingsLabel::eachAccountInRail, SettingsTab::appearance, "Each account in the rail"},
    {SettingsLabel::showInRail, SettingsTab::appearance, "Show in the Rail"},
    {SettingsLabel::appIcon, SettingsTab::appearance, "App Icon"},
    {SettingsLabel::layout, SettingsTab::appearance, "Layout"},
    {SettingsLabel::messageList, SettingsTab::appearance, "Message List"},
    {SettingsLabel::colours, SettingsTab::appearance, "Colours"},
    {SettingsLabel::customColours, SettingsTab::appearance, "Custom colours"},
    {SettingsLabel::accentColour, SettingsTab::appearance, "Accent colour"},
    {SettingsLabel::sidebarColour, SettingsTab::appearance, "Sidebar colour"},
    {SettingsLabel::cardColour, SettingsTab::appearance, "Card colour"},
    {SettingsLabel::resetColours, SettingsTab::appearance, "Reset colours"},
    {SettingsLabel::rail, SettingsTab::appearance, "Rail"},
    {SettingsLabel::appearanceHoverButtons, SettingsTab::appearance, "Buttons on the message under the pointer"},
    {SettingsLabel::accent, SettingsTab::appearance, "Accent"},
    {SettingsLabel::sidebarSwatches, SettingsTab::appearance, "Sidebar"},
    {SettingsLabel::cards, SettingsTab::appearance, "Cards"},
    {SettingsLabel::contactsInRail, SettingsTab::appearance, "Contacts in the rail"},
    {SettingsLabel::notesInRail, SettingsTab::appearance, "Notes in the rail"},
    {SettingsLabel::templatesInRail, SettingsTab::appearance, "Templates in the rail"},
    {SettingsLabel::sidebarTitle, SettingsTab::sidebar, "Sidebar"},
    {SettingsLabel::folders, SettingsTab::sidebar, "Folders"},
    {SettingsLabel::sidebarLabels, SettingsTab::sidebar, "Labels"},
    {SettingsLabel::messageTotals, SettingsTab::sidebar, "Message totals"},
    {SettingsLabel::spamCount, SettingsTab::sidebar, "Spam count"},
    {SettingsLabel::everythingInSidebar, SettingsTab::sidebar, "Everything in the sidebar"},
    {SettingsLabel::accountsInSidebar, SettingsTab::sidebar, "Accounts in the sidebar"},
    {SettingsLabel::accountsInFolders, SettingsTab::sidebar, "Accounts in Folders"},
    {SettingsLabel::editSidebar, SettingsTab::sidebar, "Edit Sidebar…"},
    {SettingsLabel::labelChangesWaiting, SettingsTab::accounts, "Label changes waiting for the server"},
    {SettingsLabel::gmailAPI, SettingsTab::accounts, "Connect Gmail through Google's API"},
    {SettingsLabel::graphAPI, SettingsTab::accounts, "Connect Microsoft accounts through Microsoft Graph"},
    {SettingsLabel::accountsSection, SettingsTab::accounts, "Accounts"},
    {SettingsLabel::accountLabels, SettingsTab::accounts, "Labels"},
    {SettingsLabel::onThisComputer, SettingsTab::accounts, "On This Computer"},
    {SettingsLabel::allInboxes, SettingsTab::accounts, "All Inboxes"},
    {SettingsLabel::workspacesSection, SettingsTab::workspaces, "Workspaces"},
    {SettingsLabel::newWorkspace, SettingsTab::workspaces, "New Workspace…"},
    {SettingsLabel::allAccounts, SettingsTab::workspaces, "All Accounts", "No workspace: every account shown."},
    {SettingsLabel::focus, SettingsTab::workspaces, "Focus"},
    {SettingsLabel::useWorkspaces, SettingsTab::workspaces, "Use workspaces"},
    {SettingsLabel::workspaceShown, SettingsTab::workspaces, "Show"},
    {SettingsLabel::signatureFor, SettingsTab::signatures, "Signature for"},
    {SettingsLabel::setDefaultSignature, SettingsTab::signatures, "Set Default Signature…"},
    {SettingsLabel::addsSignature, SettingsTab::signatures, "Add the signature to new messages and replies"},
    {SettingsLabel::signsSentWith, SettingsTab::signatures, "Sign “Sent with %1” where there is no signature"},
    {SettingsLabel::signatureName, SettingsTab::signatures, "Name"},
    {SettingsLabel::status, SettingsTab::sync, "Status"},
    {SettingsLabel::devices, SettingsTab::sync, "Devices"},
    {SettingsLabel::markMessagesRead, SettingsTab::reading, "Mark messages as read"},
    {SettingsLabel::markReadWhenFiled, SettingsTab::reading, "Mark as read when archived or deleted"},
    {SettingsLabel::markFolderReadByClicks, SettingsTab::reading, "Mark a folder as read with three clicks"},
    {SettingsLabel::contactsNames, SettingsTab::reading, "Names and pictures from Contacts"},
    {SettingsLabel::openAppOn, SettingsTab::reading, "Open the app on"},
    {SettingsLabel::movingBetweenMessages, SettingsTab::reading, "Moving between messages"},
    {SettingsLabel::byConversation, SettingsTab::reading, "Organize by conversation"},
    {SettingsLabel::conversations, SettingsTab::reading, "Conversations"},
    {SettingsLabel::groupList, SettingsTab::reading, "Group the list"},
    {SettingsLabel::calendarPerAccount, SettingsTab::reading, "Each account in its own calendar"},
    {SettingsLabel::labelReminders, SettingsTab::reading, "Label mail added to Reminders"},
    {SettingsLabel::translateInto, SettingsTab::reading, "Translate messages into"},
    {SettingsLabel::snoozedInInbox, SettingsTab::reading, "Snoozed mail in the inbox"},
    {SettingsLabel::translateInOneClick, SettingsTab::reading, "Translate in One Click"},
    {SettingsLabel::conversationsFullWidth, SettingsTab::reading, "Conversations at full width"},
    {SettingsLabel::rawSource, SettingsTab::reading, "Show Raw Source in the Message menu"},
    {SettingsLabel::sendFrom, SettingsTab::composing, "Send new messages from"},
    {SettingsLabel::font, SettingsTab::composing, "Font"},
    {SettingsLabel::composeInWindow, SettingsTab::composing, "Write messages in a window of their own"},
    {SettingsLabel::writing, SettingsTab::composing, "Writing"},
    {SettingsLabel::undoSend, SettingsTab::composing, "Undo Send"},
    {SettingsLabel::sendButton, SettingsTab::composing, "Send button"},
    {SettingsLabel::sendAndArchive, SettingsTab::composing, "Send & Archive"},
    {SettingsLabel::sending, SettingsTab::composing, "Sending"},
    {SettingsLabel::sendLaterFromServer, SettingsTab::composing, "Send scheduled mail from Quillbox's server"},
    {SettingsLabel::sendLater, SettingsTab::composing, "Send Later"},
    {SettingsLabel::quickReplyUnder, SettingsTab::composing, "Quick reply under each message"},
    {SettingsLabel::quickReplyAnswers, SettingsTab::composing, "Quick reply answers"},
    {SettingsLabel::twoButtons, SettingsTab::composing, "Two buttons beside the quick reply"},
    {SettingsLabel::quickReply, SettingsTab::composing, "Quick Reply"},
    {SettingsLabel::dropFileOnNewMessage, SettingsTab::composing, "Drop a file on New Message to send it"},
    {SettingsLabel::fontSize, SettingsTab::composing, "Size"},
    {SettingsLabel::quickReplySendsWith, SettingsTab::composing, "Quick reply sends with"},
    {SettingsLabel::firstButton, SettingsTab::composing, "First button"},
    {SettingsLabel::secondButton, SettingsTab::composing, "Second button"},
    {SettingsLabel::smartInbox, SettingsTab::smartInbox, "Smart Inbox"},
    {SettingsLabel::needsReply, SettingsTab::smartInbox, "Needs Reply"},
    {SettingsLabel::remindIfNoReply, SettingsTab::smartInbox, "Offer “Remind me if no reply” when writing"},
    {SettingsLabel::notifyPrimaryOnly, SettingsTab::smartInbox, "Notify only for Primary"},
    {SettingsLabel::categories, SettingsTab::smartInbox, "Categories"},
    {SettingsLabel::movedSenders, SettingsTab::smartInbox, "Moved Senders"},
    {SettingsLabel::smartLayout, SettingsTab::smartInbox, "Layout"},
    {SettingsLabel::countAsUnread, SettingsTab::smartInbox, "Count as Unread"},
    {SettingsLabel::swipeMessages, SettingsTab::swipe, "Swipe across messages"},
    {SettingsLabel::pullToRefresh, SettingsTab::swipe, "Pull down to check for new mail"},
    {SettingsLabel::swipeRight, SettingsTab::swipe, "Swipe Right"},
    {SettingsLabel::swipeLeft, SettingsTab::swipe, "Swipe Left"},
    {SettingsLabel::swipeFirst, SettingsTab::swipe, "First (full swipe)"},
    {SettingsLabel::swipeSecond, SettingsTab::swipe, "Second", "The second button of a swipe"},
    {SettingsLabel::swipeThird, SettingsTab::swipe, "Third", "The third button of a swipe"},
    {SettingsLabel::underThePointer, SettingsTab::swipe, "Under the Pointer"},
    {SettingsLabel::hoverButtons, SettingsTab::swipe, "Buttons on the message under the pointer"},
    {SettingsLabel::hoverFirst, SettingsTab::swipe, "First", "The first button on the message under the pointer"},
    {SettingsLabel::loadImages, SettingsTab::privacy, "Load images in messages"},
    {SettingsLabel::blockTrackers, SettingsTab::privacy, "Block tracking pixels"},
    {SettingsLabel::shareUsageData, SettingsTab::privacy, "Share usage data"},
    {SettingsLabel::identifier, SettingsTab::privacy, "Identifier"},
    {SettingsLabel::lockApp, SettingsTab::privacy, "Lock Quillbox"},
    {SettingsLabel::rememberImageSenders, SettingsTab::privacy, "Remember senders I load images for"},
    {SettingsLabel::sendersRemembered, SettingsTab::privacy, "Senders remembered"},
    {SettingsLabel::trackSentMail, SettingsTab::activity, "Track sent mail"},
    {SettingsLabel::trackOpensAndClicks, SettingsTab::activity, "Track opens and link clicks"},
    {SettingsLabel::whatIsTracked, SettingsTab::activity, "What is tracked"},
    {SettingsLabel::opensOnly, SettingsTab::activity, "Opens only"},
    {SettingsLabel::askReadReceipts, SettingsTab::activity, "Ask for read receipts"},
    {SettingsLabel::notifyActivity, SettingsTab::activity, "Notify me of opens, clicks and receipts"},
    {SettingsLabel::useAI, SettingsTab::ai, "Use AI"},
    {SettingsLabel::suggestReplies, SettingsTab::ai, "Suggest quick replies"},
    {SettingsLabel::draftReplies, SettingsTab::ai, "Draft replies to mail that needs one"},
    {SettingsLabel::provider, SettingsTab::ai, "Provider"},
    {SettingsLabel::apiKey, SettingsTab::ai, "API key"},
    {SettingsLabel::summariesIn, SettingsTab::ai, "Summaries in"},
    {SettingsLabel::aiSection, SettingsTab::ai, "AI"},
    {SettingsLabel::summaries, SettingsTab::ai, "Summaries"},
    {SettingsLabel::writingInstructions, SettingsTab::ai, "Writing instructions"},
    {SettingsLabel::model, SettingsTab::ai, "Model"},
    {SettingsLabel::workspaceID, SettingsTab::ai, "Workspace ID"},
    {SettingsLabel::baseURL, SettingsTab::ai, "Base URL"},
    {SettingsLabel::letAIAppsUseMail, SettingsTab::aiTools, "Let AI apps use your mail"},
    {SettingsLabel::aiAppAccounts, SettingsTab::aiTools, "Accounts"},
    {SettingsLabel::connectAIApp, SettingsTab::aiTools, "Connect an AI App"},
    {SettingsLabel::whatAIAppsDid, SettingsTab::aiTools, "What AI Apps Did"},
    {SettingsLabel::saveDraftsWithoutAsking, SettingsTab::aiTools, "Save drafts without asking"},
    {SettingsLabel::holdSpace, SettingsTab::voice, "Hold Space to speak"},
    {SettingsLabel::voiceLanguage, SettingsTab::voice, "Language"},
    {SettingsLabel::aiWritesIn, SettingsTab::voice, "The AI writes in"},
    {SettingsLabel::keyboardShortcuts, SettingsTab::shortcuts, "Keyboard shortcuts"},
    {SettingsLabel::support, SettingsTab::about, "Support"},
};
static_assert(std::size(labelFacts) == std::size_t(SettingsLabel::support) + 1);

constexpr bool labelsInOrder()
{
    for (std::size_t i = 0; i < std::size(labelFacts); ++i)
        if (std::size_t(labelFacts[i].label) != i)
            return false;
    return true;
}
static_assert(labelsInOrder(), "the table follows the enumeration");

const LabelFacts &factsOf(SettingsLabel label)
{
    return labelFacts[int(label)];
}

// The application's name as the program set it.
QString labelAppName()
{
    const QString name = QCoreApplication::applicationName();
    return name.isEmpty() ? QStringLiteral("Quillbox") : name;
}

} // namespace

QString settingsLabel(SettingsLabel label)
{
    const LabelFacts &f = factsOf(label);
    QString text = QCoreApplication::translate("Settings", f.text, f.comment);
    if (text.contains(QLatin1String("%1")))
        text = text.arg(labelAppName());
    return text;
}

namespace settingsLabels {

SettingsTab paneOf(SettingsLabel label)
{
    return factsOf(label).tab;
}

const QList<MailFolder::Role> &unifiedMailboxes()
{
    using R = MailFolder::Role;
    static const QList<R> roles{R::sent, R::drafts, R::archive, R::spam, R::trash};
    return roles;
}

QStringList of(SettingsTab tab)
{
    QStringList out;
    for (const LabelFacts &f : labelFacts)
        if (f.tab == tab)
            out.append(settingsLabel(f.label));
    switch (tab) {
    case SettingsTab::general:
        out.append(MailHistorySection::label());
        break;
    case SettingsTab::sidebar:
        for (MailFolder::Role role : unifiedMailboxes())
            out.append(allFoldersTitle(role));
        break;
    case SettingsTab::smartInbox:
        for (MailCategory category : MailCategory::allCases())
            out.append(category.title());
        break;
    case SettingsTab::shortcuts:
        for (ShortcutAction action : shortcutMaps::allActions())
            out.append(shortcutMaps::title(action));
        break;
    default:
        break;
    }
    return out;
}

} // namespace settingsLabels

} // namespace qb
