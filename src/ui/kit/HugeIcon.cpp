/*
 * Maps each HugeIcon case to its resource name and back through one constant table. Going from
 * case to name is a plain index into the table, so its rows must stand in the order in which the
 * enum declares its cases. Going from name to case uses a hash built from the same rows on first
 * use, and the list of cases is copied from them in the same way. A new icon therefore needs a
 * case in the enum and a row here, and both lookups follow from that.
 */
#include "ui/kit/HugeIcon.h"

#include <QHash>
#include <array>

namespace qb {

namespace {

// One row of the table. The case is kept beside its name although the lookup by case does not read
// it, because the hash and the list are filled from it.
struct Entry {
    HugeIcon icon;
    // Points at a string literal, so nobody frees it. The text must stay within Latin-1, as both
    // conversions below read it with fromLatin1.
    const char *raw;
};

// Row n must hold the case whose numeric value is n: trash is 7, and the eighth row names
// "delete-02". A case inserted in the enum needs its row at the same position, or the cases after
// it take a neighbouring row's name. The size is written out and has to change with the rows: too
// many rows do not compile, but too few leave value-initialised ones at the end, with a null `raw`
// and the case of value 0, allInboxes.
constexpr std::array<Entry, 170> entries{{
    {HugeIcon::allInboxes, "archive-02"},
    {HugeIcon::inbox, "inbox"},
    {HugeIcon::inboxUnread, "inbox-unread"},
    {HugeIcon::drafts, "mail-edit-01"},
    {HugeIcon::sent, "sent"},
    {HugeIcon::archive, "archive-03"},
    {HugeIcon::spam, "spam"},
    {HugeIcon::trash, "delete-02"},
    {HugeIcon::folder, "folder-01"},
    {HugeIcon::folderOpen, "folder-03"},
    {HugeIcon::folderAdd, "folder-add"},
    {HugeIcon::moveTo, "folder-transfer"},
    {HugeIcon::mail, "mail-01"},
    {HugeIcon::mailOpen, "mail-open-01"},
    {HugeIcon::star, "star"},
    {HugeIcon::starOff, "star-off"},
    {HugeIcon::starFilled, "star-filled"},
    {HugeIcon::vip, "crown"},
    {HugeIcon::printer, "printer"},
    {HugeIcon::addAccount, "mail-add-01"},
    {HugeIcon::refresh, "refresh"},
    {HugeIcon::alert, "alert-circle"},
    {HugeIcon::search, "search-01"},
    {HugeIcon::searchServers, "cloud-server"},
    {HugeIcon::chevronDown, "arrow-down-01"},
    {HugeIcon::chevronUp, "arrow-up-01"},
    {HugeIcon::sidebar, "sidebar-left"},
    {HugeIcon::label, "tag-01"},
    {HugeIcon::plus, "plus-sign"},
    {HugeIcon::openLink, "external-link"},
    {HugeIcon::arrowUpRight, "arrow-up-right-01"},
    {HugeIcon::linkChain, "link-03"},
    {HugeIcon::pin, "pin"},
    {HugeIcon::pinOff, "pin-off"},
    {HugeIcon::desktopNote, "sticky-note-02"},
    {HugeIcon::systemAppearance, "contrast"},
    {HugeIcon::imageAdd, "image-add-01"},
    {HugeIcon::contacts, "contact-book"},
    {HugeIcon::mailReceive, "mail-receive-01"},
    {HugeIcon::sort, "sorting-01"},
    {HugeIcon::importContacts, "user-add-01"},
    {HugeIcon::phone, "call"},
    {HugeIcon::newMessage, "pencil-edit-02"},
    {HugeIcon::reply, "reply"},
    {HugeIcon::replyAll, "reply-all"},
    {HugeIcon::forward, "arrow-turn-forward"},
    {HugeIcon::send, "mail-send-02"},
    {HugeIcon::sendAndArchive, "upload-01"},
    {HugeIcon::attach, "attachment-02"},
    {HugeIcon::remove, "cancel-01"},
    {HugeIcon::settings, "settings-02"},
    {HugeIcon::ai, "sparkles"},
    {HugeIcon::claude, "claude"},
    {HugeIcon::chatGPT, "chat-gpt"},
    {HugeIcon::aiMail, "ai-mail"},
    {HugeIcon::aiSuggest, "ai-innovation-02"},
    {HugeIcon::aiChat, "ai-chat-02"},
    {HugeIcon::smartFolder, "folder-search"},
    {HugeIcon::people, "user-group"},
    {HugeIcon::penTool, "pen-tool-01"},
    {HugeIcon::chartHistogram, "chart-histogram"},
    {HugeIcon::megaphone, "megaphone-01"},
    {HugeIcon::city, "city-01"},
    {HugeIcon::flash, "flash"},
    {HugeIcon::inboxDownload, "inbox-download"},
    {HugeIcon::smartInbox, "filter-mail-circle"},
    {HugeIcon::filter, "filter"},
    {HugeIcon::sound, "volume-high"},
    {HugeIcon::mcp, "mcp-server"},
    {HugeIcon::needsReply, "mail-reply-01"},
    {HugeIcon::lockPassword, "lock-password"},
    {HugeIcon::thumbsDown, "thumbs-down"},
    {HugeIcon::xLogo, "new-twitter"},
    {HugeIcon::friend_, "user-love-01"},
    {HugeIcon::news, "news"},
    {HugeIcon::youtube, "youtube"},
    {HugeIcon::lightBackground, "sun-03"},
    {HugeIcon::darkBackground, "moon-02"},
    {HugeIcon::aiEditing, "ai-editing"},
    {HugeIcon::quillWrite, "quill-write-01"},
    {HugeIcon::fixGrammar, "spell-check"},
    {HugeIcon::signature, "signature"},
    {HugeIcon::notes, "note"},
    {HugeIcon::templates, "bookmark-02"},
    {HugeIcon::translate, "translate"},
    {HugeIcon::aiSummary, "ai-scan-text"},
    {HugeIcon::mailLove, "mail-love-02"},
    {HugeIcon::textBold, "text-bold"},
    {HugeIcon::textItalic, "text-italic"},
    {HugeIcon::textUnderline, "text-underline"},
    {HugeIcon::textStrikethrough, "text-strikethrough"},
    {HugeIcon::listBullet, "left-to-right-list-bullet"},
    {HugeIcon::messageCount, "files-02"},
    {HugeIcon::threadView, "message-multiple-02"},
    {HugeIcon::chatView, "bubble-chat"},
    {HugeIcon::listNumber, "left-to-right-list-number"},
    {HugeIcon::link, "link-01"},
    {HugeIcon::textClear, "text-clear"},
    {HugeIcon::alignLeft, "text-align-left"},
    {HugeIcon::alignCenter, "text-align-center"},
    {HugeIcon::alignRight, "text-align-right"},
    {HugeIcon::arrowUp, "arrow-up-02"},
    {HugeIcon::arrowDown, "arrow-down-02"},
    {HugeIcon::arrowRight, "arrow-right-02"},
    {HugeIcon::popOut, "square-arrow-up-right-02"},
    {HugeIcon::copy, "copy-01"},
    {HugeIcon::edit, "edit-02"},
    {HugeIcon::enter, "corner-down-left"},
    {HugeIcon::tick, "tick-02"},
    {HugeIcon::command, "command-01"},
    {HugeIcon::about, "information-circle"},
    {HugeIcon::checkmark, "checkmark-circle-02"},
    {HugeIcon::locked, "square-lock-02"},
    {HugeIcon::accessibility, "universal-access"},
    {HugeIcon::screenRecording, "record"},
    {HugeIcon::disk, "hard-drive"},
    {HugeIcon::keyboard, "keyboard"},
    {HugeIcon::automation, "settings-01"},
    {HugeIcon::notifications, "notification-01"},
    {HugeIcon::microphone, "mic-01"},
    {HugeIcon::smile, "smile"},
    {HugeIcon::camera, "camera-01"},
    {HugeIcon::downloads, "download-01"},
    {HugeIcon::desktop, "computer-desk-01"},
    {HugeIcon::document, "file-01"},
    {HugeIcon::back, "arrow-left-01"},
    {HugeIcon::moreHorizontal, "more-horizontal"},
    {HugeIcon::sourceCode, "source-code"},
    {HugeIcon::smartPhone, "smart-phone-01"},
    {HugeIcon::share, "share-08"},
    {HugeIcon::clock, "clock-01"},
    {HugeIcon::calendar, "calendar-03"},
    {HugeIcon::appearance, "paint-board"},
    {HugeIcon::privacy, "shield-01"},
    {HugeIcon::trackerBlocked, "shield-ban"},
    {HugeIcon::accounts, "mail-account-01"},
    {HugeIcon::opened, "eye"},
    {HugeIcon::snooze, "alarm-clock"},
    {HugeIcon::schedule, "time-schedule"},
    {HugeIcon::unsubscribe, "mail-remove-01"},
    {HugeIcon::clicked, "cursor-01"},
    {HugeIcon::readReceipt, "tick-double-02"},
    {HugeIcon::calendarAdd, "calendar-add-01"},
    {HugeIcon::calendarAdded, "calendar-check-01"},
    {HugeIcon::calendarCancelled, "calendar-remove-01"},
    {HugeIcon::location, "location-01"},
    {HugeIcon::video, "video-01"},
    {HugeIcon::repeats, "repeat"},
    {HugeIcon::person, "user"},
    {HugeIcon::deviceSync, "laptop-phone-sync"},
    {HugeIcon::scanCode, "qr-code-scan"},
    {HugeIcon::swipeActions, "swipe-left-01"},
    {HugeIcon::screenshot, "image-crop"},
    {HugeIcon::hide, "view-off"},
    {HugeIcon::highlighter, "highlighter"},
    {HugeIcon::textFont, "text-font"},
    {HugeIcon::undo, "undo"},
    {HugeIcon::redo, "redo"},
    {HugeIcon::home, "home-01"},
    {HugeIcon::work, "briefcase-01"},
    {HugeIcon::company, "building-03"},
    {HugeIcon::shopping, "shopping-bag-01"},
    {HugeIcon::school, "mortarboard-01"},
    {HugeIcon::heart, "favourite"},
    {HugeIcon::globe, "globe-02"},
    {HugeIcon::rocket, "rocket-01"},
    {HugeIcon::coffee, "coffee-01"},
    {HugeIcon::travel, "airplane-01"},
    {HugeIcon::money, "coins-dollar"},
    {HugeIcon::workspace, "computer"},
}};

} // namespace

// Takes constant time and tests nothing: `icon` must be a declared case, with a value from 0 to
// 169. A number cast to the enum has to be checked by the caller first, because std::array's index
// operator does not look at the bounds.
QString rawValue(HugeIcon icon)
{
    return QString::fromLatin1(entries[size_t(icon)].raw);
}

// The match is case-sensitive: "delete-02" gives trash, while "trash" and "Delete-02" give
// nullopt. An unknown name is an ordinary result, so a caller that reads a stored name has to
// handle it.
std::optional<HugeIcon> hugeIconFromRawValue(const QString &raw)
{
    // Built on the first call. If several threads arrive together, one builds it while the others
    // wait; after that the hash is only read, so it needs no lock.
    static const QHash<QString, HugeIcon> byRaw = [] {
        QHash<QString, HugeIcon> map;
        // Inserting replaces an existing key. If two rows shared a name, the later case would win
        // and the earlier one could no longer be found by its own name, so names have to be
        // unique.
        for (const auto &e : entries)
            map.insert(QString::fromLatin1(e.raw), e.icon);
        return map;
    }();
    // The iterator tells a missing name from a found one. Asking the hash for a value directly
    // would answer an unknown name with a default case, allInboxes.
    const auto it = byRaw.constFind(raw);
    if (it == byRaw.constEnd())
        return std::nullopt;
    return *it;
}

// Hands out a reference to one shared list, so later calls copy nothing. Positions match the
// table's rows: item 0 is allInboxes and item 169 is workspace.
const QList<HugeIcon> &allHugeIcons()
{
    static const QList<HugeIcon> all = [] {
        QList<HugeIcon> list;
        for (const auto &e : entries)
            list.append(e.icon);
        return list;
    }();
    return all;
}

} // namespace qb
