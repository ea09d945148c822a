#pragma once

#include <QList>
#include <QString>
#include <optional>

namespace qb {

// The application's line icons, one case per image resource; the raw value
// is the resource's name. Raw values are stored (a workspace keeps its
// icon's), so they never change. `friend_` stands for the case named
// friend, a word C++ keeps for itself.
enum class HugeIcon {
    allInboxes, inbox, inboxUnread, drafts, sent, archive, spam, trash,
    folder, folderOpen, folderAdd, moveTo, mail, mailOpen, star, starOff,
    starFilled, vip, printer, addAccount, refresh, alert, search, searchServers,
    chevronDown, chevronUp, sidebar, label, plus, openLink, arrowUpRight, linkChain,
    pin, pinOff, desktopNote, systemAppearance, imageAdd, contacts, mailReceive, sort,
    importContacts, phone, newMessage, reply, replyAll, forward, send, sendAndArchive,
    attach, remove, settings, ai, claude, chatGPT, aiMail, aiSuggest,
    aiChat, smartFolder, people, penTool, chartHistogram, megaphone, city, flash,
    inboxDownload, smartInbox, filter, sound, mcp, needsReply, lockPassword, thumbsDown,
    xLogo, friend_, news, youtube, lightBackground, darkBackground, aiEditing, quillWrite,
    fixGrammar, signature, notes, templates, translate, aiSummary, mailLove, textBold,
    textItalic, textUnderline, textStrikethrough, listBullet, messageCount, threadView, chatView, listNumber,
    link, textClear, alignLeft, alignCenter, alignRight, arrowUp, arrowDown, arrowRight,
    popOut, copy, edit, enter, tick, command, about, checkmark,
    locked, accessibility, screenRecording, disk, keyboard, automation, notifications, microphone,
    smile, camera, downloads, desktop, document, back, moreHorizontal, sourceCode,
    smartPhone, share, clock, calendar, appearance, privacy, trackerBlocked, accounts,
    opened, snooze, schedule, unsubscribe, clicked, readReceipt, calendarAdd, calendarAdded,
    calendarCancelled, location, video, repeats, person, deviceSync, scanCode, swipeActions,
    screenshot, hide, highlighter, textFont, undo, redo, home, work,
    company, shopping, school, heart, globe, rocket, coffee, travel,
    money, workspace
};

QString rawValue(HugeIcon icon);
// The case whose raw value is exactly `raw`.
std::optional<HugeIcon> hugeIconFromRawValue(const QString &raw);
// Every case in declaration order.
const QList<HugeIcon> &allHugeIcons();

} // namespace qb
