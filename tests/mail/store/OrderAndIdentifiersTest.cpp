// The folder order, the sort keys of working lists and the stored
// identifiers of four enumerations.

#include "StoreFixture.h"

#include "core/KeyShortcut.h"
#include "mail/store/FolderOrder.h"
#include "mail/store/ConversationThreads.h"
#include "mail/store/SortKeys.h"

#include <gtest/gtest.h>

using namespace qb;
using namespace qb::test;

namespace {

QStringList titles(const QList<MailFolder> &folders)
{
    QStringList out;
    for (const MailFolder &f : folders)
        out.append(f.title());
    return out;
}

} // namespace

TEST(FolderOrder, RolesThenTitlesInScalarOrder)
{
    QList<MailFolder> folders = {
        makeFolder("t", "a", MailFolder::Role::trash, "Trash"),     makeFolder("i", "a", MailFolder::Role::inbox, "INBOX"),
        makeFolder("w", "a", MailFolder::Role::custom, "Work"),     makeFolder("s", "a", MailFolder::Role::sent, "Sent"),
        makeFolder("ar", "a", MailFolder::Role::archive, "Archive"),
        makeFolder("gm", "a", MailFolder::Role::archive, "[Gmail]/All Mail"),
        makeFolder("d", "a", MailFolder::Role::drafts, "Drafts"),   makeFolder("sp", "a", MailFolder::Role::spam, "Spam"),
        makeFolder("al", "a", MailFolder::Role::custom, "alpha"),   makeFolder("z", "a", MailFolder::Role::custom, "Zeta"),
        makeFolder("sn", "a", MailFolder::Role::custom, "SNOOZED", std::nullopt),
    };
    sortFolders(folders);
    EXPECT_EQ(titles(folders), (QStringList{"Inbox", "Drafts", "Sent", "All Mail", "Archive", "Spam", "Trash", "Snoozed",
                                            "Work", "Zeta", "alpha"}));
}

TEST(FolderOrder, ServerSearchesVisitFoldersByTheirSearchRank)
{
    QList<store::ServerAsk> asks;
    for (const auto &f : {makeFolder("t", "a", MailFolder::Role::trash), makeFolder("w", "a"),
                          makeFolder("ia", "a", MailFolder::Role::inbox), makeFolder("s", "a", MailFolder::Role::sent),
                          makeFolder("ib", "b", MailFolder::Role::inbox)})
        asks.append(store::ServerAsk{f, nullptr, {}});
    sortServerAsks(asks);
    QStringList order;
    for (const auto &a : asks)
        order.append(a.folder.id());
    EXPECT_EQ(order, (QStringList{"ia", "ib", "s", "w", "t"}));
}

TEST(SortKeys, FixedOrdersOfWorkingLists)
{
    QList<AddressTally> recipients = {{MailAddress("bob", "b@x"), 3}, {MailAddress("Zed", "z@x"), 5},
                                      {MailAddress("Ann", "a@x"), 3}, {MailAddress("Doe, Jo", "j@x"), 3}};
    sortRecentRecipients(recipients);
    EXPECT_EQ(headerAddress(recipients[0].address), "Zed <z@x>");
    EXPECT_EQ(headerAddress(recipients[1].address), "\"Doe, Jo\" <j@x>");   // the quote sorts first
    EXPECT_EQ(headerAddress(recipients[2].address), "Ann <a@x>");
    EXPECT_EQ(headerAddress(recipients[3].address), "bob <b@x>");
    EXPECT_EQ(headerAddress(MailAddress("A \"B\" \\C", "x@y")), "\"A \\\"B\\\" \\\\C\" <x@y>");

    QList<AddressTally> sendAs = {{MailAddress("Zz", "b@x"), 2}, {MailAddress("Aa", "c@x"), 2}, {MailAddress("", "a@x"), 1}};
    sortSendAsSuggestions(sendAs);
    EXPECT_EQ(sendAs[0].address.email, "b@x");
    EXPECT_EQ(sendAs[2].address.email, "a@x");

    QList<QPair<Conversation, Date>> conversations = {{Conversation{CompactText("a"), {}}, Date(5)}, {Conversation{CompactText("c"), {}}, Date(5)},
                                                      {Conversation{CompactText("b"), {}}, Date(9)}};
    sortDatedConversations(conversations);
    EXPECT_EQ(conversations[0].first.id, "b");
    EXPECT_EQ(conversations[1].first.id, "c");

    QList<UIDGroup> groups = {{"$b", {1}}, {"$a", {2}}};
    sortUIDGroups(groups);
    EXPECT_EQ(groups[0].keyword, "$a");
    EXPECT_LT(compareScalars("Z", "a"), 0);
    EXPECT_LT(compareScalars(QString::fromUtf8("\xef\xbf\xbd"), QString::fromUcs4(U"\U0001F600")), 0);   // U+FFFD < U+1F600
}

TEST(StoredIdentifiers, ReadBackExactlyAndRulesWithUnknownCategoriesAreDropped)
{
    EXPECT_EQ(json::enumToString(ShortcutAction::openQuillAI), "openQuillAI");
    EXPECT_EQ(json::enumToString(ShortcutAction::addToReminders), "addToReminders");
    EXPECT_EQ(json::enumToString(ShortcutScheme::quillBox), "quillBox");
    EXPECT_EQ(json::enumFromString<MailAccount::Security>(u"startTLS"), MailAccount::Security::startTLS);
    EXPECT_EQ(json::enumFromString<MailAccount::Security>(u"STARTTLS"), std::nullopt);
    EXPECT_EQ(MailCategory::fromRawValue(u"Promotions"), std::nullopt);
    EXPECT_EQ(MailCategory::fromRawValue(u"forums"), MailCategory(MailCategory::forums));

    MailAccount one = makeAccount("a", "a@x");
    MailAccount two = one;
    one.aliasOutgoing = std::map<QString, MailAccount::Server>{{"x@y", {"h1", 1, MailAccount::Security::tls, "u"}},
                                                               {"z@y", {"h2", 2, MailAccount::Security::startTLS, "v"}}};
    two.aliasOutgoing = std::map<QString, MailAccount::Server>{{"z@y", {"h2", 2, MailAccount::Security::startTLS, "v"}},
                                                               {"x@y", {"h1", 1, MailAccount::Security::tls, "u"}}};
    EXPECT_EQ(qHash(one), qHash(two));
    (*two.aliasOutgoing)["x@y"].security = MailAccount::Security::startTLS;
    EXPECT_NE(one, two);
}
