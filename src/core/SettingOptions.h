/*
 * Defines the choices a setting can take and ties each one to the text it is stored as. The enum
 * alone is not enough: its QB_ENUM_TABLE entry near the end pairs the cases with their texts.
 * allCases reads that table, while rawValue and optionFromRaw turn a case into its text and back,
 * leaving the default for an unknown text to the caller. A new case needs a table entry, a higher
 * count there, and a label in title() where the type has one.
 */
#pragma once

// The option types of the settings: each is stored as its raw value text, and
// a text that names no case reads as the setting's default.

#include "platform/base/Json.h"

#include <QList>
#include <QString>
#include <QStringView>
#include <optional>

namespace qb {

// Every case of an option type, in declaration order.
template<json::TextEnum E>
QList<E> allCases()
{
    QList<E> out;
    // Walks the table, not the enum: a case left out of the table is missing here, and the table's
    // order is the one callers get.
    for (const auto &entry : json::EnumTable<E>::entries)
        out.append(entry.first);
    return out;
}

template<json::TextEnum E>
QString rawValue(E value)
{
    return json::enumToString(value);
}

// The case whose raw value equals `text` exactly (case-sensitive), or nothing.
template<json::TextEnum E>
std::optional<E> optionFromRaw(QStringView text)
{
    return json::enumFromString<E>(text);
}

// Light, dark, or following the desktop. (Named apart from the two-valued
// colour scheme of the label colours.)
enum class AppearanceMode { system, light, dark };
// The types from here to FoldersAccountStyle, like ThreadStyle further on, have stored texts but
// no title() in this header.
enum class AccentChoice { blue, indigo, purple, pink, red, orange, green, teal };
// Shares names such as mist and sage with CardTint, but each type has its own table: "cream" is a
// case of CardTint and reads as nothing for SidebarTint.
enum class SidebarTint { graphite, blue, green, purple, rose, brown, teal, white, mist, sage, lilac, blush, sand, daylight, night };
enum class CardTint { white, cream, mist, sage, lilac, blush, graphite, navy, forest, plum, maroon, slate };
enum class ShortcutScheme { quillBox, gmail, custom };
enum class SidebarAccountStyle { envelope, provider, site, colour };
enum class FoldersAccountStyle { name, icon, colour };

enum class SmartInboxLayout { tabs, groups, sidebar };
// The order matters beyond display: readBottomActions in ReadingSettings.cpp takes numbers from
// old stored lists as positions, 0 for reply up to 10 for quickReply. New cases belong at the end,
// or those numbers would pick other actions.
enum class MessageBottomAction { reply, replyAll, forward, archive, delete_, moveTo, toggleRead, star, snooze, labels, quickReply };
enum class ThreadStyle { thread, chat };
enum class MarkReadPolicy { whenSelected, afterDelay, whenLeft, inNewWindow, manually };
enum class SpamCount { both, unread, total };
enum class MessageTransition { slide, push, none };
enum class UnreadLook { dot, washed, highlighted };
enum class SenderGrouping { off, sender, domain };
enum class SendButtonChoice { send, sendAndArchive, both };
enum class ListAvatarSize { small, medium, large };
enum class ListDensity { standard, compact };
enum class NotchButton { read, archive, delete_, none };
enum class NotchRecentMail { latest, unread };
enum class NewMailAlertStyle { notch, notifications, both };

// Localized labels of the options, as the settings panes and menus show them.
QString title(AppearanceMode v);
QString title(SmartInboxLayout v);
// A longer line that explains the layout, to go with its short title.
QString summary(SmartInboxLayout v);
QString title(MessageBottomAction v);
QString title(MarkReadPolicy v);
QString title(SpamCount v);
QString title(MessageTransition v);
QString title(UnreadLook v);
QString title(SenderGrouping v);
QString title(SendButtonChoice v);
QString title(ListAvatarSize v);
QString title(ListDensity v);
QString title(NotchButton v);
QString title(NotchRecentMail v);
QString title(NewMailAlertStyle v);

// The wait of MarkReadPolicy::afterDelay.
inline constexpr int markReadDelaySeconds = 3;

// The actions the two buttons beside the quick reply may take: every case
// but quickReply, in order.
const QList<MessageBottomAction> &quickReplyButtonChoices();

// Restricts the message list to one sender or one domain.
struct SenderFilter {
    QString key;          // lower-cased address, or lower-cased domain with byDomain
    bool byDomain = false;
    // Counts in operator== and qHash, so filters that differ in title alone are unequal.
    QString title;
    bool operator==(const SenderFilter &) const = default;
};
// Found by argument-dependent lookup, which lets a SenderFilter be a key in QHash and QSet.
size_t qHash(const SenderFilter &f, size_t seed = 0);

} // namespace qb

// Specializes json::EnumTable for one type, with E as its short name inside the entries. N has to
// equal the number of entries: with more entries than N the code does not compile, and with fewer
// the spare places hold the first case with an empty text, which allCases would then return again.
#define QB_ENUM_TABLE(Type, N, ...)                                                  \
    template<>                                                                       \
    struct qb::json::EnumTable<qb::Type> {                                           \
        using E = qb::Type;                                                          \
        static constexpr std::array<std::pair<E, std::string_view>, N> entries{{__VA_ARGS__}}; \
    };

// These texts are the saved form: after a change to one, values stored under the old text read as
// the default. They need not match the C++ names. delete_ has its underscore because delete is a
// keyword, yet it is stored as "delete".
QB_ENUM_TABLE(AppearanceMode, 3, {E::system, "system"}, {E::light, "light"}, {E::dark, "dark"})
QB_ENUM_TABLE(AccentChoice, 8, {E::blue, "blue"}, {E::indigo, "indigo"}, {E::purple, "purple"}, {E::pink, "pink"},
              {E::red, "red"}, {E::orange, "orange"}, {E::green, "green"}, {E::teal, "teal"})
QB_ENUM_TABLE(SidebarTint, 15, {E::graphite, "graphite"}, {E::blue, "blue"}, {E::green, "green"}, {E::purple, "purple"},
              {E::rose, "rose"}, {E::brown, "brown"}, {E::teal, "teal"}, {E::white, "white"}, {E::mist, "mist"},
              {E::sage, "sage"}, {E::lilac, "lilac"}, {E::blush, "blush"}, {E::sand, "sand"}, {E::daylight, "daylight"},
              {E::night, "night"})
QB_ENUM_TABLE(CardTint, 12, {E::white, "white"}, {E::cream, "cream"}, {E::mist, "mist"}, {E::sage, "sage"},
              {E::lilac, "lilac"}, {E::blush, "blush"}, {E::graphite, "graphite"}, {E::navy, "navy"},
              {E::forest, "forest"}, {E::plum, "plum"}, {E::maroon, "maroon"}, {E::slate, "slate"})
QB_ENUM_TABLE(ShortcutScheme, 3, {E::quillBox, "quillBox"}, {E::gmail, "gmail"}, {E::custom, "custom"})
QB_ENUM_TABLE(SidebarAccountStyle, 4, {E::envelope, "envelope"}, {E::provider, "provider"}, {E::site, "site"},
              {E::colour, "colour"})
QB_ENUM_TABLE(FoldersAccountStyle, 3, {E::name, "name"}, {E::icon, "icon"}, {E::colour, "colour"})
QB_ENUM_TABLE(SmartInboxLayout, 3, {E::tabs, "tabs"}, {E::groups, "groups"}, {E::sidebar, "sidebar"})
QB_ENUM_TABLE(MessageBottomAction, 11, {E::reply, "reply"}, {E::replyAll, "replyAll"}, {E::forward, "forward"},
              {E::archive, "archive"}, {E::delete_, "delete"}, {E::moveTo, "moveTo"}, {E::toggleRead, "toggleRead"},
              {E::star, "star"}, {E::snooze, "snooze"}, {E::labels, "labels"}, {E::quickReply, "quickReply"})
QB_ENUM_TABLE(ThreadStyle, 2, {E::thread, "thread"}, {E::chat, "chat"})
QB_ENUM_TABLE(MarkReadPolicy, 5, {E::whenSelected, "whenSelected"}, {E::afterDelay, "afterDelay"},
              {E::whenLeft, "whenLeft"}, {E::inNewWindow, "inNewWindow"}, {E::manually, "manually"})
QB_ENUM_TABLE(SpamCount, 3, {E::both, "both"}, {E::unread, "unread"}, {E::total, "total"})
QB_ENUM_TABLE(MessageTransition, 3, {E::slide, "slide"}, {E::push, "push"}, {E::none, "none"})
QB_ENUM_TABLE(UnreadLook, 3, {E::dot, "dot"}, {E::washed, "washed"}, {E::highlighted, "highlighted"})
QB_ENUM_TABLE(SenderGrouping, 3, {E::off, "off"}, {E::sender, "sender"}, {E::domain, "domain"})
QB_ENUM_TABLE(SendButtonChoice, 3, {E::send, "send"}, {E::sendAndArchive, "sendAndArchive"}, {E::both, "both"})
QB_ENUM_TABLE(ListAvatarSize, 3, {E::small, "small"}, {E::medium, "medium"}, {E::large, "large"})
QB_ENUM_TABLE(ListDensity, 2, {E::standard, "standard"}, {E::compact, "compact"})
QB_ENUM_TABLE(NotchButton, 4, {E::read, "read"}, {E::archive, "archive"}, {E::delete_, "delete"}, {E::none, "none"})
QB_ENUM_TABLE(NotchRecentMail, 2, {E::latest, "latest"}, {E::unread, "unread"})
QB_ENUM_TABLE(NewMailAlertStyle, 3, {E::notch, "notch"}, {E::notifications, "notifications"}, {E::both, "both"})

#undef QB_ENUM_TABLE
