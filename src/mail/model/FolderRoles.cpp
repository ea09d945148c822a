/*
 * Works out a folder's shown name from its path, and gives roles to a whole listing in four
 * passes. The passes share the list of roles, which runs parallel to the folders, and the set of
 * roles already given. A pass changes only folders still custom and gives only roles still free,
 * so an earlier pass wins over a later one, and within a pass the folder listed first wins.
 */
#include "mail/model/FolderRoles.h"

#include "mail/model/ModifiedUtf7.h"

#include <array>
#include <set>
#include <vector>

namespace qb {

QString folderDisplayName(const QString &path, const std::optional<QString> &delimiter)
{
    // IMAP's inbox name ignores case. Only the whole path counts: "INBOX/Work" goes on to be
    // split.
    if (path.toUpper() == u"INBOX")
        return QStringLiteral("Inbox");
    // With no delimiter told, both usual ones split: "Lists/a.b" gives "b", but with "/" told it
    // gives "a.b".
    const QString separators = delimiter ? *delimiter : QStringLiteral("/.");
    QStringList pieces;
    QString current;
    for (QChar c : path) {
        if (separators.contains(c)) {
            // Empty levels are dropped, so "Work//Bills/" still ends in "Bills".
            if (!current.isEmpty())
                pieces.append(current);
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.isEmpty())
        pieces.append(current);
    // A path of nothing but separators has no pieces and is used whole.
    const QString last = pieces.isEmpty() ? path : pieces.last();
    return decodeModifiedUTF7(last);
}

QList<MailFolder::Role> assignFolderRoles(const QList<ListedFolder> &folders)
{
    using Role = MailFolder::Role;
    QList<Role> roles(folders.size(), Role::custom);
    std::set<Role> given;

    // 1. The inbox.
    for (qsizetype i = 0; i < folders.size(); ++i) {
        const auto &f = folders[i];
        if ((f.path.toUpper() == u"INBOX" || f.specialUse.count(SpecialUse::inbox)) && !given.count(Role::inbox)) {
            roles[i] = Role::inbox;
            given.insert(Role::inbox);
        }
    }

    // 2. Special-use attributes.
    static const std::array<std::pair<SpecialUse, Role>, 5> byUse{{
        {SpecialUse::sent, Role::sent},
        {SpecialUse::drafts, Role::drafts},
        {SpecialUse::archive, Role::archive},
        {SpecialUse::junk, Role::spam},
        {SpecialUse::trash, Role::trash},
    }};
    for (qsizetype i = 0; i < folders.size(); ++i) {
        for (const auto &[use, role] : byUse) {
            if (!folders[i].specialUse.count(use))
                continue;
            // A folder that has its role, such as the inbox, keeps it whatever other attributes it
            // has.
            if (roles[i] != Role::custom)
                break;
            // The role is taken, but another attribute of this folder may still fit: one marked
            // both sent and archive becomes the archive when an earlier folder is the sent one.
            if (given.count(role))
                continue;
            roles[i] = role;
            given.insert(role);
            break;
        }
    }

    // 3. Well-known names.
    static const std::array<std::pair<Role, std::vector<const char *>>, 5> byName{{
        {Role::sent, {"sent", "sent items", "sent messages", "sent mail"}},
        {Role::drafts, {"drafts", "draft"}},
        {Role::archive, {"archive", "archives"}},
        {Role::spam, {"junk", "spam", "junk e-mail", "junk email", "bulk mail"}},
        {Role::trash, {"trash", "deleted items", "deleted messages", "bin"}},
    }};
    for (qsizetype i = 0; i < folders.size(); ++i) {
        // Only the last level is matched, so "INBOX/Sent Items" with delimiter "/" is tested as
        // "sent items" and can become the sent folder at any depth.
        const QString name = folderDisplayName(folders[i].path, folders[i].delimiter).toLower();
        for (const auto &[role, names] : byName) {
            if (roles[i] != Role::custom || given.count(role))
                continue;
            for (const char *n : names) {
                if (name == QLatin1String(n)) {
                    roles[i] = role;
                    given.insert(role);
                    break;
                }
            }
        }
    }

    // 4. All Mail stands in for the archive.
    if (!given.count(Role::archive)) {
        for (qsizetype i = 0; i < folders.size(); ++i) {
            if (folders[i].specialUse.count(SpecialUse::all)) {
                if (roles[i] == Role::custom) {
                    roles[i] = Role::archive;
                    given.insert(Role::archive);
                }
                // Only the first such folder is looked at; if it already has another role, no
                // folder becomes the archive.
                break;
            }
        }
    }
    return roles;
}

} // namespace qb
