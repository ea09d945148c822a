/*
 * Checks how a list of mail folders is turned into roles and how a folder path becomes the name
 * shown to the user. The table test builds folders with listed(), passes each whole list to
 * assignFolderRoles() and compares the complete result, because the role of one folder depends on
 * the others in the list. The second test calls folderDisplayName() directly with a path and an
 * optional delimiter.
 */
#include "mail/model/FolderRoles.h"

#include <gtest/gtest.h>

using namespace qb;
using Role = MailFolder::Role;
using Use = SpecialUse;

namespace {

// The defaults describe a folder without special-use attributes and with "/" as its delimiter, so
// a case spells out only what differs.
ListedFolder listed(const char *path, std::set<SpecialUse> uses = {}, std::optional<QString> delimiter = QStringLiteral("/"))
{
    return ListedFolder{QString::fromUtf8(path), delimiter, uses};
}

TEST(FolderRoles, Table)
{
    struct Case {
        const char *name;
        QList<ListedFolder> folders;
        // Holds one role per folder, in the order of the folders.
        QList<Role> roles;
    };
    // Apart from custom, a role goes to one folder at most, and an attribute wins over a name. In
    // "attribute beats name", Drafts is marked sent and takes that role, so the folder called Sent
    // is left with custom.
    const Case cases[] = {
        {"inbox once, case ignored", {listed("INBOX"), listed("Inbox2"), listed("inbox")}, {Role::inbox, Role::custom, Role::custom}},
        {"lower-case inbox", {listed("inbox"), listed("Work")}, {Role::inbox, Role::custom}},
        {"inbox by attribute", {listed("Posteingang", {Use::inbox})}, {Role::inbox}},
        {"name before all-mail", {listed("INBOX"), listed("Archive", {Use::all})}, {Role::inbox, Role::archive}},
        {"two marked sent", {listed("Sent", {Use::sent}), listed("Sent Mail", {Use::sent})}, {Role::sent, Role::custom}},
        {"attribute beats name", {listed("Drafts", {Use::sent}), listed("Sent")}, {Role::sent, Role::custom}},
        {"names without attributes",
         {listed("INBOX"), listed("Sent Items"), listed("Deleted Items"), listed("Junk E-mail"), listed("Drafts")},
         {Role::inbox, Role::sent, Role::trash, Role::spam, Role::drafts}},
        {"gmail all mail",
         {listed("INBOX"), listed("[Gmail]/All Mail", {Use::all}), listed("[Gmail]/Sent Mail", {Use::sent}),
          listed("[Gmail]/Spam", {Use::junk}), listed("[Gmail]/Trash", {Use::trash}), listed("[Gmail]/Important")},
         {Role::inbox, Role::archive, Role::sent, Role::spam, Role::trash, Role::custom}},
        {"only the first all-mail folder",
         {listed("A", {Use::all, Use::trash}), listed("B", {Use::all})}, {Role::trash, Role::custom}},
        {"dotted paths", {listed("INBOX", {}, QStringLiteral(".")), listed("INBOX.Sent", {}, QStringLiteral(".")),
                          listed("INBOX.Trash", {}, QStringLiteral("."))},
         {Role::inbox, Role::sent, Role::trash}},
        {"attribute for a role already given goes on to the next", {listed("Bin", {Use::trash}), listed("Mixed", {Use::trash, Use::junk})},
         {Role::trash, Role::spam}},
        {"an inbox keeps its role", {listed("INBOX", {Use::sent})}, {Role::inbox}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(assignFolderRoles(c.folders), c.roles) << c.name;
}

TEST(FolderRoles, DisplayNames)
{
    EXPECT_EQ(folderDisplayName(QStringLiteral("INBOX.Sent"), QStringLiteral(".")), QStringLiteral("Sent"));
    // Without a delimiter, both "/" here and "." in the next line separate the parts.
    EXPECT_EQ(folderDisplayName(QStringLiteral("Work/Projects"), std::nullopt), QStringLiteral("Projects"));
    EXPECT_EQ(folderDisplayName(QStringLiteral("Work.Projects"), std::nullopt), QStringLiteral("Projects"));
    // There is no non-empty part to show, so the whole path is kept.
    EXPECT_EQ(folderDisplayName(QStringLiteral("//"), QStringLiteral("/")), QStringLiteral("//"));
    EXPECT_EQ(folderDisplayName(QStringLiteral("inbox"), QStringLiteral("/")), QStringLiteral("Inbox"));
    // IMAP writes non-ASCII folder names in modified UTF-7, where "&APw-" stands for "ü".
    EXPECT_EQ(folderDisplayName(QStringLiteral("Archiv/Entw&APw-rfe"), QStringLiteral("/")), QStringLiteral("Entw\u00fcrfe"));
    // With "/" given as the delimiter, the dot belongs to the name.
    EXPECT_EQ(folderDisplayName(QStringLiteral("Work/Projects.2024"), QStringLiteral("/")), QStringLiteral("Projects.2024"));
}

} // namespace
