// A conversation's single list row: the row message with the user's own
// latest reply, the conversation's labels and the account line.

#include "StoreFixture.h"
#include "mail/store/DirectoryChanges.h"

#include "mail/model/MailLabels.h"
#include "ui/reading/ConversationRowSummary.h"
#include "mail/store/Searches.h"
#include "mail/store/StoreDirectory.h"

#include <gtest/gtest.h>

using namespace qb;
using namespace qb::test;

namespace {

// The edit runs last, so it can set flags or override the values given here. The hour is turned
// into seconds for the date.
MailMessage msg(const QString &id, double hour, const QString &from, const QString &snippet,
                const std::function<void(MailMessageFields &)> &edit = {})
{
    MailMessageFields f(id, QStringLiteral("a"));
    f.date = Date(hour * 3600);
    f.from = MailAddress(QString(), from);
    f.snippet = snippet;
    if (edit)
        edit(f);
    return MailMessage(std::move(f));
}

const QSet<QString> ownAddress{"me@own.example"};

} // namespace

TEST(RowSummary, TheRowMessage)
{
    const auto inbox = msg("in", 10, "ann@x.example", "Can you send the plan?", [](auto &f) { f.isUnread = true; });
    const auto mine = msg("sent", 11, "Me@Own.example", "Here it is.");
    const auto theirs = msg("other", 11, "bob@y.example", "Thanks both.");

    // One message: itself.
    auto row = ConversationRowSummary::latestOwnReplyPreview({"in"}, ownAddress, {inbox});
    // The first argument names the messages the list shows and the last holds the whole
    // conversation. With no other message to draw on, the row equals the shown one.
    EXPECT_EQ(row, inbox);

    // The reply at hour 11 is newer than the shown message but not itself shown. The row borrows
    // only its text, marked "You: ", and keeps the id, date and unread state of the shown message.
    row = ConversationRowSummary::latestOwnReplyPreview({"in"}, ownAddress, {inbox, mine});
    EXPECT_EQ(row.id(), "in");
    EXPECT_EQ(row->snippet, "You: Here it is.");
    EXPECT_TRUE(row->isUnread);
    EXPECT_EQ(row->date, inbox->date);

    // A newer message from someone else lends its text too, but without the "You: " mark.
    row = ConversationRowSummary::latestOwnReplyPreview({"in"}, ownAddress, {inbox, theirs});
    EXPECT_EQ(row->snippet, "Thanks both.");

    // An own reply without text would leave a bare "You: ", so the shown message keeps its own
    // snippet.
    const auto blank = msg("blank", 12, "me@own.example", "");
    EXPECT_EQ(ConversationRowSummary::latestOwnReplyPreview({"in"}, ownAddress, {inbox, blank})->snippet, inbox->snippet);

    // Flags and attachments from anywhere; unread only from shown messages.
    const auto flagged = msg("f", 9, "ann@x.example", "old", [](auto &f) {
        f.isFlagged = true;
        f.hasAttachments = true;
        f.isUnread = true;
    });
    // The older flagged message is not among the shown ids. Its flag and attachment still reach
    // the row, but its unread state does not.
    const auto read = msg("r", 10, "ann@x.example", "read one");
    row = ConversationRowSummary::latestOwnReplyPreview({"r"}, ownAddress, {flagged, read});
    EXPECT_TRUE(row->isFlagged);
    EXPECT_TRUE(row->hasAttachments);
    EXPECT_FALSE(row->isUnread);

    // Nothing shown: the newest message, not unread.
    row = ConversationRowSummary::latestOwnReplyPreview({}, ownAddress, {inbox, theirs});
    // The message at hour 11 wins over the one at hour 10. The older one is unread, yet that does
    // not carry over, as neither is shown.
    EXPECT_EQ(row.id(), "other");
    EXPECT_FALSE(row->isUnread);
}

class RowSummaryStoreTest : public StoreTest {};

TEST_F(RowSummaryStoreTest, LabelsAndAccountLine)
{
    standardAccounts();
    // The new folder is appended to a copy of the current list, because setFolders is handed the
    // full list and not just the addition.
    QList<MailFolder> folders = store->directory().folders();
    folders.append(makeFolder("a/Projects/Bridge", "a", MailFolder::Role::custom, QStringLiteral("Projects/Bridge")));
    store->directoryChanges().setFolders(folders);
    const auto one = makeMessage("a/INBOX", 1, "a"), two = makeMessage("a/INBOX", 2, "a"),
               three = makeMessage("a/Projects/Bridge", 3, "a");
    put({one, two, three});
    const MailLabel family = store->labels().addLabel("Family", MailLabel::Tint::green);
    const MailLabel work = store->labels().addLabel("Work", MailLabel::Tint::blue);
    store->labels().addLabel("Unused", MailLabel::Tint::red);
    // Work is on both messages and has to appear once. Family is only on the second but is listed
    // first, so the order does not follow the messages; the label on neither is left out.
    store->labels().setLabel(work.id, {one, two}, true);
    store->labels().setLabel(family.id, {two}, true);
    const auto labels = ConversationRowSummary::conversationLabels(store->labels(), {one, two});
    ASSERT_EQ(labels.size(), 2);
    EXPECT_EQ(labels[0].id, family.id);
    EXPECT_EQ(labels[1].id, work.id);

    // Within a single folder the row has no account line, while the combined inbox names the
    // account.
    EXPECT_EQ(ConversationRowSummary::rowAccountLine(*store, three, Mailbox::folder("a/INBOX")), std::nullopt);
    const QString account = store->directory().account("a")->displayName();
    EXPECT_EQ(ConversationRowSummary::rowAccountLine(*store, three, Mailbox::allInboxes()), account);
    // With a search active, a hit in a custom folder also shows the folder's path after the
    // account. The search is still on for the last check, where a message from the inbox shows the
    // account alone.
    store->search().setSearchText("bridge");
    EXPECT_EQ(ConversationRowSummary::rowAccountLine(*store, three, Mailbox::allInboxes()),
              account + " · " + store->directory().folderPath(*store->directory().folder("a/Projects/Bridge")));
    EXPECT_EQ(ConversationRowSummary::rowAccountLine(*store, one, Mailbox::allInboxes()), account);
}
