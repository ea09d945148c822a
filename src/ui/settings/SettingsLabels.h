#pragma once

#include "mail/model/MailFolder.h"
#include "ui/settings/SettingsTab.h"

#include <QList>
#include <QString>

namespace qb {

// Every label a settings pane shows on its rows and section headers, pane by
// pane in the order the search and the catalogue give them. The panes take
// their labels from here and the search reads the same entries, so every row
// a pane shows is one the search finds.
enum class SettingsLabel {
    // general
    launchAtLogin,
    shortcut,
    installUpdates,
    language,
    defaultMailApp,
    feelActions,
    showInTray,
    unreadCountFor,
    hideFromTaskbar,
    trayAndTaskbar,
    softwareUpdate,
    // notifications
    newMail,
    recentMailOnHover,
    recentMail,
    notifyOnlyVIPs,
    showLoginCodes,
    showInScreenshots,
    newMailSection,
    notificationAccounts,
    vips,
    loginCodes,
    tryIt,
    screenshotsAndRecordings,
    notificationFirstButton,
    notificationSecondButton,
    whenNothingUnread,
    keepLatestCode,
    copyCodes,
    // sounds
    playSounds,
    volume,
    soundsSection,
    // appearance
    appearanceLook,
    mixed,
    compactMode,
    dateHeadings,
    compactKeepsMailboxes,
    scrollBars,
    rowsShow,
    unreadMessages,
    senderPictures,
    pictureSize,
    accountUnderMessage,
    signInCodes,
    textSize,
    reduceAnimations,
    drawnAvatars,
    darkModeMessages,
    showRail,
    eachAccountInRail,
    showInRail,
    appIcon,
    layout,
    messageList,
    colours,
    customColours,
    accentColour,
    sidebarColour,
    cardColour,
    resetColours,
    rail,
    appearanceHoverButtons,
    accent,
    sidebarSwatches,
    cards,
    contactsInRail,
    notesInRail,
    templatesInRail,
    // sidebar
    sidebarTitle,
    folders,
    sidebarLabels,
    messageTotals,
    spamCount,
    everythingInSidebar,
    accountsInSidebar,
    accountsInFolders,
    editSidebar,
    // accounts
    labelChangesWaiting,
    gmailAPI,
    graphAPI,
    accountsSection,
    accountLabels,
    onThisComputer,
    allInboxes,
    // workspaces
    workspacesSection,
    newWorkspace,
    allAccounts,
    focus,
    useWorkspaces,
    workspaceShown,
    // signatures
    signatureFor,
    setDefaultSignature,
    addsSignature,
    signsSentWith,
    signatureName,
    // sync
    status,
    devices,
    // reading
    markMessagesRead,
    markReadWhenFiled,
    markFolderReadByClicks,
    contactsNames,
    openAppOn,
    movingBetweenMessages,
    byConversation,
    conversations,
    groupList,
    calendarPerAccount,
    labelReminders,
    translateInto,
    snoozedInInbox,
    translateInOneClick,
    conversationsFullWidth,
    rawSource,
    // composing
    sendFrom,
    font,
    composeInWindow,
    writing,
    undoSend,
    sendButton,
    sendAndArchive,
    sending,
    sendLaterFromServer,
    sendLater,
    quickReplyUnder,
    quickReplyAnswers,
    twoButtons,
    quickReply,
    dropFileOnNewMessage,
    fontSize,
    quickReplySendsWith,
    firstButton,
    secondButton,
    // smartInbox
    smartInbox,
    needsReply,
    remindIfNoReply,
    notifyPrimaryOnly,
    categories,
    movedSenders,
    smartLayout,
    countAsUnread,
    // swipe
    swipeMessages,
    pullToRefresh,
    swipeRight,
    swipeLeft,
    swipeFirst,
    swipeSecond,
    swipeThird,
    underThePointer,
    hoverButtons,
    hoverFirst,
    // privacy
    loadImages,
    blockTrackers,
    shareUsageData,
    identifier,
    lockApp,
    rememberImageSenders,
    sendersRemembered,
    // activity
    trackSentMail,
    trackOpensAndClicks,
    whatIsTracked,
    opensOnly,
    askReadReceipts,
    notifyActivity,
    // ai
    useAI,
    suggestReplies,
    draftReplies,
    provider,
    apiKey,
    summariesIn,
    aiSection,
    summaries,
    writingInstructions,
    model,
    workspaceID,
    baseURL,
    // aiTools
    letAIAppsUseMail,
    aiAppAccounts,
    connectAIApp,
    whatAIAppsDid,
    saveDraftsWithoutAsking,
    // voice
    holdSpace,
    voiceLanguage,
    aiWritesIn,
    // shortcuts
    keyboardShortcuts,
    // about
    support,
};

// The label as the pane shows it, localized afresh ("%1" in it is the
// application's name).
QString settingsLabel(SettingsLabel label);

namespace settingsLabels {

// The pane that shows the label.
SettingsTab paneOf(SettingsLabel label);
// The pane's labels, in their order: its fixed labels, then those it makes
// from a list it shows (the unified mailboxes, the categories, the
// shortcuts' actions).
QStringList of(SettingsTab tab);
// The unified mailboxes the Sidebar pane lists, in its order.
const QList<MailFolder::Role> &unifiedMailboxes();

} // namespace settingsLabels

} // namespace qb
