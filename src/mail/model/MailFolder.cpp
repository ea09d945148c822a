/*
 * Works out how a mail folder is named and explained to the user, and stores, compares and hashes
 * folders. The role decides first: a standard role gets a localized name, while a custom folder,
 * or an archive under the Gmail prefix, usually goes by what the server calls it. pathComponents()
 * splits the server path into the levels worth showing, and both displayPath() and
 * isSnoozeFolder() build on it. Paths stay in the server's encoding until a display function
 * decodes them.
 */
#include "mail/model/MailFolder.h"

#include "mail/model/Localized.h"
#include "mail/model/ModifiedUtf7.h"
#include "platform/base/Text.h"

namespace qb {

MailFolder::MailFolder(QString id, QString accountID, QString serverName, Role role, QString path,
                       std::optional<QString> delimiter)
    : serverName(std::move(serverName)), role(role), path(std::move(path)), delimiter(std::move(delimiter)),
      m_id(std::move(id)), m_accountID(std::move(accountID))
{
}

QString MailFolder::rawValue(Role role) { return json::enumToString(role); }

std::optional<MailFolder::Role> MailFolder::roleFromRawValue(QStringView raw)
{
    return json::enumFromString<Role>(raw);
}

std::optional<QString> MailFolder::roleTitle(Role role, bool underGmailPrefix)
{
    switch (role) {
    case Role::inbox: return localized("folder.inbox", "Inbox", "A folder's name: the account's inbox.");
    case Role::sent: return localized("folder.sent", "Sent", "A folder's name: the mail the user sent.");
    case Role::drafts: return localized("folder.drafts", "Drafts", "A folder's name: messages saved to finish later.");
    case Role::archive:
        // Gmail's archive goes by the server's own name, so none is given here and title() moves
        // on to serverName.
        if (underGmailPrefix)
            return std::nullopt;
        return localized("folder.archive", "Archive", "A folder's name: archived mail.");
    case Role::spam: return localized("folder.spam", "Spam", "A folder's name: mail marked as spam.");
    case Role::trash: return localized("Trash", "Trash", "The Trash mailbox.");
    case Role::custom: return std::nullopt;
    }
    return std::nullopt;
}

bool hasGmailPrefix(const QString &path)
{
    // Lower-casing a copy lets "[GMAIL]/All Mail" match as well as "[Gmail]/All Mail".
    const QString lower = path.toLower();
    return lower.startsWith(QLatin1String("[gmail]")) || lower.startsWith(QLatin1String("[google mail]"));
}

QString MailFolder::title() const
{
    const bool underPrefix = role == Role::archive && hasGmailPrefix(path);
    if (auto t = roleTitle(role, underPrefix))
        return *t;
    // Custom folders and the Gmail archive get this far. isSnoozeFolder() is false for the
    // archive, which therefore ends at serverName.
    if (isSnoozeFolder())
        return localized("Snoozed", "Snoozed", "A mailbox: the messages put away until a set time.");
    // Named by a server or an agent: drawn as it is, with what it hides
    // marked, it never reads as a mailbox it isn't ("\u202ExobnI", "Inbox\u200B").
    return text::shownInLine(serverName, text::BidiControls::marked);
}

std::optional<QString> MailFolder::roleHelp() const
{
    switch (role) {
    case Role::sent: return localized("Sent: the mail you send");
    case Role::drafts: return localized("Drafts: messages saved to finish later");
    case Role::archive:
        // roleTitle() has no name for this folder, so title() returns the server's, and that fills
        // the placeholder.
        if (isGmailArchive()) {
            return localized("Archive: Gmail keeps archived mail in %@", "Archive: Gmail keeps archived mail in %@",
                             "The placeholder is a folder's name: “All Mail”.", {title()});
        }
        return localized("Archive: archived mail goes here");
    case Role::spam: return localized("Spam: mail marked as spam goes here");
    case Role::trash: return localized("Trash: deleted mail goes here");
    case Role::inbox:
    case Role::custom: return std::nullopt;
    }
    return std::nullopt;
}

QStringList MailFolder::pathComponents() const
{
    // Without a delimiter the path can't be split, so it counts as one level as it stands, even
    // when empty.
    if (!delimiter || delimiter->isEmpty())
        return {path};
    QStringList parts = path.split(*delimiter, Qt::SkipEmptyParts);
    // The size checks keep a lone "INBOX" or "[Gmail]" as a level instead of leaving nothing to
    // show. The prefixes are dropped in turn: with the delimiter "/", "INBOX/[Gmail]/Work" loses
    // both and gives "Work".
    if (parts.size() > 1 && parts.first().toUpper() == u"INBOX")
        parts.removeFirst();
    if (parts.size() > 1) {
        const QString first = parts.first().toLower();
        if (first == u"[gmail]" || first == u"[google mail]")
            parts.removeFirst();
    }
    return parts;
}

QString MailFolder::displayPath() const
{
    if (role != Role::custom)
        return title();
    QStringList decoded;
    // Decoding comes after the split, so a delimiter character that appears through decoding can't
    // create an extra level. "Entw&APw-rfe" is shown as "Entwürfe".
    for (const auto &part : pathComponents())
        decoded.append(text::shownInLine(decodeModifiedUTF7(part), text::BidiControls::marked));
    return decoded.join(QStringLiteral(" / "));
}

QString displayFolderPath(const QString &path, const std::optional<QString> &delimiter)
{
    if (!delimiter || delimiter->isEmpty())
        return decodeModifiedUTF7(path);
    // Empty parts are kept here, unlike in pathComponents(), so that joining restores the path's
    // shape: "/a//b" comes out as "/a//b".
    QStringList parts = path.split(*delimiter);
    for (auto &part : parts)
        part = decodeModifiedUTF7(part);
    return parts.join(*delimiter);
}

bool MailFolder::isGmailArchive() const { return role == Role::archive && hasGmailPrefix(path); }

bool MailFolder::isSnoozeFolder() const
{
    if (role != Role::custom)
        return false;
    // One level must remain once the prefixes are gone: with the delimiter ".", "INBOX.Snoozed"
    // counts and "Work.Snoozed" doesn't. The comparison is with fixed English names, not with the
    // localized title.
    const auto parts = pathComponents();
    if (parts.size() != 1)
        return false;
    return text::equalIgnoringCase(parts.first(), QStringLiteral("Snoozed"))
        || text::equalIgnoringCase(parts.first(), QStringLiteral("Quillbox Snoozed"));
}

QJsonObject MailFolder::toJson() const
{
    QJsonObject o;
    json::put(o, QStringLiteral("id"), m_id);
    json::put(o, QStringLiteral("accountID"), m_accountID);
    json::put(o, QStringLiteral("name"), serverName);
    json::put(o, QStringLiteral("role"), role);
    json::put(o, QStringLiteral("path"), path);
    json::put(o, QStringLiteral("delimiter"), delimiter);
    return o;
}

MailFolder MailFolder::fromJson(const QJsonObject &o)
{
    // The keys must match those toJson() writes. Id, account, name and path are all strings, so
    // two swapped arguments would still compile.
    return MailFolder(json::required<QString>(o, QStringLiteral("id")),
                      json::required<QString>(o, QStringLiteral("accountID")),
                      json::required<QString>(o, QStringLiteral("name")),
                      json::required<Role>(o, QStringLiteral("role")),
                      json::required<QString>(o, QStringLiteral("path")),
                      json::optional<QString>(o, QStringLiteral("delimiter")));
}

namespace {
bool equalOptional(const std::optional<QString> &a, const std::optional<QString> &b)
{
    // A missing delimiter equals another missing one but not an empty string. The first test also
    // guarantees that b holds a value when it is dereferenced.
    return a.has_value() == b.has_value() && (!a || text::equal(*a, *b));
}
} // namespace

bool operator==(const MailFolder &a, const MailFolder &b)
{
    return text::equal(a.m_id, b.m_id) && text::equal(a.m_accountID, b.m_accountID)
        && text::equal(a.serverName, b.serverName) && a.role == b.role && text::equal(a.path, b.path)
        && equalOptional(a.delimiter, b.delimiter);
}

size_t qHash(const MailFolder &f, size_t seed)
{
    // Equal folders must hash alike, so a field hashed here must also be compared in operator==.
    // NFC gives "é" the same hash whether it is one character or "e" plus an accent. has_value()
    // tells a missing delimiter from an empty one, as equalOptional() does.
    return qHashMulti(seed, text::nfc(f.id()), text::nfc(f.accountID()), text::nfc(f.serverName),
                      MailFolder::rawValue(f.role), text::nfc(f.path), f.delimiter.has_value(),
                      text::nfc(f.delimiter.value_or(QString())));
}

} // namespace qb
