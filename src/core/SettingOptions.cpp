/*
 * Turns option values into the labels people see, and builds the list of choices for the buttons
 * beside the quick reply. Each title() switches on its value and looks the English text up through
 * tr() on every call, so a label follows the translators installed at that moment. The labels are
 * for display alone: what gets saved is the raw text from the tables in the header. Rewording a
 * label therefore leaves stored settings as they are, but its existing translations no longer
 * match.
 */
#include "core/SettingOptions.h"

#include <QCoreApplication>

namespace qb {

namespace {

// Forwards to Qt's lookup, which finds a translation by context, source text and comment together
// and returns the source text when it finds none. The calls below leave the comment out.
QString tr(const char *context, const char *text, const char *comment = nullptr)
{
    return QCoreApplication::translate(context, text, comment);
}

} // namespace

// The context is "Appearance" here, not the type's name as in the functions below, and it has to
// match the one in the translation files.
QString title(AppearanceMode v)
{
    switch (v) {
    case AppearanceMode::system: return tr("Appearance", "System");
    case AppearanceMode::light: return tr("Appearance", "Light");
    case AppearanceMode::dark: return tr("Appearance", "Dark");
    }
    // Reached only by a value outside the enum. As the switch has no default label, a compiler can
    // warn when a new case lacks its text.
    return {};
}

QString title(SmartInboxLayout v)
{
    switch (v) {
    case SmartInboxLayout::tabs: return tr("SmartInboxLayout", "Tabs");
    case SmartInboxLayout::groups: return tr("SmartInboxLayout", "Groups");
    case SmartInboxLayout::sidebar: return tr("SmartInboxLayout", "Sidebar");
    }
    return {};
}

QString summary(SmartInboxLayout v)
{
    switch (v) {
    case SmartInboxLayout::tabs: return tr("SmartInboxLayout", "A tab for each category over the list.");
    case SmartInboxLayout::groups: return tr("SmartInboxLayout", "People first; the rest in rows that open.");
    case SmartInboxLayout::sidebar: return tr("SmartInboxLayout", "Mailboxes of their own; the inbox stays as it is.");
    }
    return {};
}

QString title(MessageBottomAction v)
{
    using A = MessageBottomAction;
    switch (v) {
    case A::reply: return tr("MessageBottomAction", "Reply");
    case A::replyAll: return tr("MessageBottomAction", "Reply All");
    case A::forward: return tr("MessageBottomAction", "Forward");
    // "Archive" is also a NotchButton label; the separate contexts let a language word the two
    // differently.
    case A::archive: return tr("MessageBottomAction", "Archive");
    case A::delete_: return tr("MessageBottomAction", "Delete");
    case A::moveTo: return tr("MessageBottomAction", "Move To");
    case A::toggleRead: return tr("MessageBottomAction", "Mark as Read or Unread");
    case A::star: return tr("MessageBottomAction", "Star");
    case A::snooze: return tr("MessageBottomAction", "Snooze");
    case A::labels: return tr("MessageBottomAction", "Labels");
    case A::quickReply: return tr("MessageBottomAction", "Quick Reply");
    }
    return {};
}

QString title(MarkReadPolicy v)
{
    switch (v) {
    case MarkReadPolicy::whenSelected: return tr("MarkReadPolicy", "When selected");
    // The 3 is part of the text, so it has to change together with markReadDelaySeconds.
    case MarkReadPolicy::afterDelay: return tr("MarkReadPolicy", "After 3 seconds");
    case MarkReadPolicy::whenLeft: return tr("MarkReadPolicy", "When I move to another message");
    case MarkReadPolicy::inNewWindow: return tr("MarkReadPolicy", "When opened in a new window");
    case MarkReadPolicy::manually: return tr("MarkReadPolicy", "Never (mark manually)");
    }
    return {};
}

QString title(SpamCount v)
{
    switch (v) {
    case SpamCount::both: return tr("SpamCount", "Unread and Total");
    case SpamCount::unread: return tr("SpamCount", "Unread");
    case SpamCount::total: return tr("SpamCount", "Total");
    }
    return {};
}

QString title(MessageTransition v)
{
    switch (v) {
    case MessageTransition::slide: return tr("MessageTransition", "Slide");
    case MessageTransition::push: return tr("MessageTransition", "Short Push");
    case MessageTransition::none: return tr("MessageTransition", "None");
    }
    return {};
}

QString title(UnreadLook v)
{
    switch (v) {
    case UnreadLook::dot: return tr("UnreadLook", "Dot");
    case UnreadLook::washed: return tr("UnreadLook", "Dot and highlight");
    case UnreadLook::highlighted: return tr("UnreadLook", "Highlight, dot and bar");
    }
    return {};
}

QString title(SenderGrouping v)
{
    switch (v) {
    case SenderGrouping::off: return tr("SenderGrouping", "Off");
    case SenderGrouping::sender: return tr("SenderGrouping", "By sender");
    case SenderGrouping::domain: return tr("SenderGrouping", "By domain");
    }
    return {};
}

QString title(SendButtonChoice v)
{
    switch (v) {
    case SendButtonChoice::send: return tr("SendButtonChoice", "Send");
    // Qt menus and buttons read a single & as a mnemonic mark, so a caller that shows this label
    // there needs to double it.
    case SendButtonChoice::sendAndArchive: return tr("SendButtonChoice", "Send & Archive");
    case SendButtonChoice::both: return tr("SendButtonChoice", "Both, chosen as you write");
    }
    return {};
}

QString title(ListAvatarSize v)
{
    switch (v) {
    case ListAvatarSize::small: return tr("ListAvatarSize", "Small");
    case ListAvatarSize::medium: return tr("ListAvatarSize", "Medium");
    case ListAvatarSize::large: return tr("ListAvatarSize", "Large");
    }
    return {};
}

QString title(ListDensity v)
{
    switch (v) {
    case ListDensity::standard: return tr("ListDensity", "Sender, subject and preview");
    case ListDensity::compact: return tr("ListDensity", "Sender and subject");
    }
    return {};
}

QString title(NotchButton v)
{
    switch (v) {
    case NotchButton::read: return tr("NotchButton", "Mark as Read");
    case NotchButton::archive: return tr("NotchButton", "Archive");
    case NotchButton::delete_: return tr("NotchButton", "Delete");
    case NotchButton::none: return tr("NotchButton", "None");
    }
    return {};
}

QString title(NotchRecentMail v)
{
    switch (v) {
    case NotchRecentMail::latest: return tr("NotchRecentMail", "The latest 3");
    case NotchRecentMail::unread: return tr("NotchRecentMail", "Unread only");
    }
    return {};
}

QString title(NewMailAlertStyle v)
{
    switch (v) {
    case NewMailAlertStyle::notch: return tr("NewMailAlertStyle", "In the top panel (Beta)");
    case NewMailAlertStyle::notifications: return tr("NewMailAlertStyle", "As notifications");
    case NewMailAlertStyle::both: return tr("NewMailAlertStyle", "Both");
    }
    return {};
}

const QList<MessageBottomAction> &quickReplyButtonChoices()
{
    // Built once, on the first call, and kept for the whole run, so the returned reference stays
    // valid. Of the 11 cases 10 remain, in table order.
    static const QList<MessageBottomAction> choices = [] {
        auto all = allCases<MessageBottomAction>();
        all.removeAll(MessageBottomAction::quickReply);
        return all;
    }();
    return choices;
}

size_t qHash(const SenderFilter &f, size_t seed)
{
    // Takes in the same three fields as the defaulted operator==, since equal filters must hash
    // alike. The same key with another title is therefore another filter.
    return qHashMulti(seed, f.key, f.byDomain, f.title);
}

} // namespace qb
