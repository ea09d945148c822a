/*
 * Pins down how a mail folder is decoded from JSON, named for display and compared, and how
 * mailbox values behave as set members. Most cases build a folder through one shared helper and
 * vary its path, role or delimiter, so a failure points at the argument that changed. Path
 * splitting underlies much of the rest: prefix removal decides what the snooze check sees and what
 * the display path shows. Equality matters beyond its own test, because the JSON round trip is
 * judged by it. The tests share no mutable state and can run in any order.
 */
#include "mail/model/MailFolder.h"
#include "mail/model/Mailbox.h"
#include "platform/base/Json.h"

#include <QSet>
#include <gtest/gtest.h>

using namespace qb;
using Role = MailFolder::Role;

namespace {

// The default name matches no path used here, so a title of "server name" proves that the title
// fell back to the stored name instead of being derived from the path or role. Pass std::nullopt
// to build a folder without a delimiter; leaving the argument out gives "/".
MailFolder folder(const QString &path, Role role = Role::custom, std::optional<QString> delimiter = QStringLiteral("/"),
                  const QString &name = QStringLiteral("server name"))
{
    return MailFolder(QStringLiteral("f1"), QStringLiteral("acc"), name, role, path, delimiter);
}

TEST(MailFolderJson, RoundTripAndKeys)
{
    // The name is passed explicitly so that the check on the "name" key compares against a value
    // specific to this test.
    const auto f = folder(QStringLiteral("INBOX/Work"), Role::custom, QStringLiteral("/"), QStringLiteral("Work"));
    const auto o = f.toJson();
    EXPECT_EQ(o.value(QStringLiteral("name")).toString(), QStringLiteral("Work"));
    EXPECT_FALSE(o.contains(QStringLiteral("serverName")));
    EXPECT_EQ(o.value(QStringLiteral("role")).toString(), QStringLiteral("custom"));
    // Going through serialized text, not just the object, also proves that the values survive
    // being written and parsed.
    EXPECT_EQ(MailFolder::fromJson(json::parseObject(json::serialize(o))), f);

    // The unknown key "other" is ignored. A missing delimiter decodes to an empty optional, and
    // encoding then leaves the key out instead of writing null.
    const auto noDelimiter = MailFolder::fromJson(json::parseObject(
        R"({"id":"x","accountID":"a","name":"N","role":"trash","path":"Trash","other":true})"));
    EXPECT_FALSE(noDelimiter.delimiter);
    EXPECT_EQ(noDelimiter.role, Role::trash);
    EXPECT_FALSE(noDelimiter.toJson().contains(QStringLiteral("delimiter")));
    // An explicit null counts as a missing delimiter, whereas a delimiter of the wrong type makes
    // decoding throw, as the next test shows.
    EXPECT_FALSE(MailFolder::fromJson(json::parseObject(
                     R"({"id":"x","accountID":"a","name":"N","role":"trash","path":"Trash","delimiter":null})"))
                     .delimiter);
}

TEST(MailFolderJson, FailuresFailTheWholeFolder)
{
    // In order: a role in the wrong case, an unknown role, a missing name, a numeric path and a
    // numeric delimiter. The last shows that an optional field is still type-checked when present,
    // so bad data is not quietly turned into "no delimiter".
    const char *bad[] = {
        R"({"id":"x","accountID":"a","name":"N","role":"Trash","path":"T"})",
        R"({"id":"x","accountID":"a","name":"N","role":"bin","path":"T"})",
        R"({"id":"x","accountID":"a","role":"trash","path":"T"})",
        R"({"id":"x","accountID":"a","name":"N","role":"trash","path":7})",
        R"({"id":"x","accountID":"a","name":"N","role":"trash","path":"T","delimiter":1})",
    };
    for (const char *j : bad)
        EXPECT_THROW(MailFolder::fromJson(json::parseObject(j)), DecodingError) << j;
}

TEST(MailFolderRole, RawValuesAreExact)
{
    EXPECT_EQ(MailFolder::roleFromRawValue(u"spam"), Role::spam);
    // Matching does no case folding and knows no synonyms; an unmatched string gives an empty
    // optional, not a fallback role such as custom.
    EXPECT_FALSE(MailFolder::roleFromRawValue(u"Spam"));
    EXPECT_FALSE(MailFolder::roleFromRawValue(u"junk"));
}

TEST(MailFolderPath, Components)
{
    struct Case {
        QString path;
        std::optional<QString> delimiter;
        QStringList parts;
    };
    // A leading INBOX and then a leading [Gmail] or [Google Mail] are dropped, ignoring case, so
    // "INBOX/[Gmail]/Snoozed" leaves just "Snoozed". INBOX on its own stays, since dropping it
    // would leave nothing to show. Empty segments vanish: "/a//b/" gives a and b. Without a
    // delimiter the path is one component even when empty, while an empty path with a delimiter
    // gives an empty list. Delimiters may be longer than one character.
    const Case cases[] = {
        {QStringLiteral("INBOX/Work"), QStringLiteral("/"), {QStringLiteral("Work")}},
        {QStringLiteral("inbox.Work"), QStringLiteral("."), {QStringLiteral("Work")}},
        {QStringLiteral("INBOX"), QStringLiteral("/"), {QStringLiteral("INBOX")}},
        {QStringLiteral("[Gmail]/All Mail"), QStringLiteral("/"), {QStringLiteral("All Mail")}},
        {QStringLiteral("[GOOGLE MAIL]/Sent"), QStringLiteral("/"), {QStringLiteral("Sent")}},
        {QStringLiteral("INBOX/[Gmail]/Snoozed"), QStringLiteral("/"), {QStringLiteral("Snoozed")}},
        {QStringLiteral("/a//b/"), QStringLiteral("/"), {QStringLiteral("a"), QStringLiteral("b")}},
        {QStringLiteral("a/b"), std::nullopt, {QStringLiteral("a/b")}},
        {QString(), std::nullopt, {QString()}},
        {QString(), QStringLiteral("/"), {}},
        {QStringLiteral("a::b::c"), QStringLiteral("::"), {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(folder(c.path, Role::custom, c.delimiter).pathComponents(), c.parts) << qPrintable(c.path);
}

TEST(MailFolderTitle, RolesSnoozeAndGmailArchive)
{
    EXPECT_EQ(folder(QStringLiteral("INBOX"), Role::inbox).title(), QStringLiteral("Inbox"));
    // The role decides the title here, so the server's "Deleted" is shown as "Trash".
    EXPECT_EQ(folder(QStringLiteral("Deleted"), Role::trash).title(), QStringLiteral("Trash"));
    EXPECT_EQ(folder(QStringLiteral("Archive"), Role::archive).title(), QStringLiteral("Archive"));

    // An archive folder under the Gmail prefix keeps the title "All Mail" instead of "Archive",
    // and its help text changes to match. Both conditions are needed: a trash folder under the
    // same prefix is not a Gmail archive.
    const auto allMail = folder(QStringLiteral("[Gmail]/All Mail"), Role::archive, QStringLiteral("/"), QStringLiteral("All Mail"));
    EXPECT_TRUE(allMail.isGmailArchive());
    EXPECT_EQ(allMail.title(), QStringLiteral("All Mail"));
    EXPECT_EQ(allMail.roleHelp(), QStringLiteral("Archive: Gmail keeps archived mail in All Mail"));
    EXPECT_EQ(folder(QStringLiteral("Archive"), Role::archive).roleHelp(), QStringLiteral("Archive: archived mail goes here"));
    EXPECT_FALSE(folder(QStringLiteral("[Gmail]/Trash"), Role::trash).isGmailArchive());
    EXPECT_FALSE(folder(QStringLiteral("INBOX"), Role::inbox).roleHelp());
    EXPECT_FALSE(folder(QStringLiteral("Work"), Role::custom).roleHelp());

    // Snooze detection works on the path left after prefix removal and ignores case, so
    // "INBOX/snoozed" and "[Gmail]/SNOOZED" both qualify. These folders have the custom role.
    for (const char *p : {"Snoozed", "INBOX/snoozed", "[Gmail]/SNOOZED", "Quillbox Snoozed", "INBOX/quillbox snoozed"}) {
        const auto f = folder(QString::fromUtf8(p));
        EXPECT_TRUE(f.isSnoozeFolder()) << p;
        EXPECT_EQ(f.title(), QStringLiteral("Snoozed")) << p;
    }
    // A folder with another role is not a snooze folder whatever its path, and neither is one
    // nested under an ordinary parent: "Work/Snoozed" keeps two components and is titled by its
    // stored name.
    EXPECT_FALSE(folder(QStringLiteral("Snoozed"), Role::archive).isSnoozeFolder());
    EXPECT_FALSE(folder(QStringLiteral("Work/Snoozed")).isSnoozeFolder());
    EXPECT_EQ(folder(QStringLiteral("Work/Snoozed")).title(), QStringLiteral("server name"));
}

TEST(MailFolderTitle, DisplayPaths)
{
    // Server paths use IMAP's modified UTF-7: "&APw-" encodes U+00FC and "&-" is a literal
    // ampersand. The member function drops INBOX and joins components with " / ", while the free
    // function decodes in place, keeping INBOX, the raw delimiter and empty segments.
    const auto f = folder(QStringLiteral("INBOX/Entw&APw-rfe/R&-D"));
    EXPECT_EQ(f.displayPath(), QStringLiteral("Entw\u00fcrfe / R&D"));
    EXPECT_EQ(displayFolderPath(f.path, f.delimiter), QStringLiteral("INBOX/Entw\u00fcrfe/R&D"));
    EXPECT_EQ(displayFolderPath(QStringLiteral("a//&AOk-"), QStringLiteral("/")), QStringLiteral("a//\u00e9"));
    EXPECT_EQ(displayFolderPath(QStringLiteral("&AOk-"), std::nullopt), QStringLiteral("\u00e9"));
    // A folder with a special role shows its role title here, not its server path.
    EXPECT_EQ(folder(QStringLiteral("Sent Items"), Role::sent).displayPath(), QStringLiteral("Sent"));
}

TEST(MailFolderEquality, AllFieldsAndCanonicalText)
{
    // One path uses the precomposed letter, the other an e followed by a combining accent. They
    // compare equal, so their hashes must agree too, or hashed containers could hold both.
    const auto a = folder(QStringLiteral("Caf\u00e9"));
    const auto b = folder(QStringLiteral("Cafe\u0301"));
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a), qHash(b));
    EXPECT_FALSE(a == folder(QStringLiteral("Caf\u00e9"), Role::custom, std::nullopt));
    EXPECT_FALSE(a == folder(QStringLiteral("Caf\u00e9"), Role::archive));
}

TEST(MailboxValue, EqualityAndHashing)
{
    EXPECT_FALSE(Mailbox::all(Role::sent) == Mailbox::all(Role::trash));
    EXPECT_FALSE(Mailbox::folder(QStringLiteral("x")) == Mailbox::label(QStringLiteral("x")));
    EXPECT_EQ(Mailbox::folder(QStringLiteral("x")), Mailbox::folder(QStringLiteral("x")));
    EXPECT_EQ(Mailbox::starred(), Mailbox::starred());
    // Six values go in and one is a duplicate, so five remain. The two all(Role::sent) values must
    // agree in both hash and equality to collapse.
    QSet<Mailbox> set{Mailbox::allInboxes(), Mailbox::starred(), Mailbox::vip(), Mailbox::all(Role::sent),
                      Mailbox::all(Role::sent), Mailbox::smartFolder(QStringLiteral("s"))};
    EXPECT_EQ(set.size(), 5);
}

} // namespace
