// Thousands of a folder's messages leaving the store in one change: so many
// go at once that the table closes its holes while they leave, and every one
// of them must still go, and no other message with them.

#include "WritesSession.h"
#include "mail/store/ActionWrites.h"
#include "mail/store/FolderListing.h"
#include "mail/store/FolderWide.h"
#include "mail/store/AccountSessions.h"
#include "mail/store/StoreDirectory.h"

#include <gtest/gtest.h>

#include <functional>

using namespace qb;
using namespace qb::test;

namespace {

constexpr quint32 held = 5000;

struct Leaving {
    const char *name;
    const char *folderID;
    // What makes them leave.
    std::function<void(MailStore &, WritesSession &server)> act;
    // The folder's messages afterwards, and the subject of its newest.
    std::size_t left;
    const char *newestSubject;
};

class ThousandsLeavingTest : public StoreTest, public ::testing::WithParamInterface<Leaving> {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        makeStore(true);
        standardAccounts();
        store->writes().writePacer().persistDelays = {};
        server = std::make_shared<WritesSession>();
        server->folderList = {{"INBOX", "INBOX", MailFolder::Role::inbox, QString("/")},
                              {"Old", "Old", MailFolder::Role::custom, QString("/")}};
        store->sessions().put("a", server);
    }
    std::shared_ptr<WritesSession> server;
};

const Leaving leavings[] = {
    {"ListedAgain", "a/INBOX",
     [](MailStore &s, WritesSession &server) {
         FolderPage page;
         page.uidValidity = 1;
         page.total = held;
         for (quint32 uid = 1; uid <= held; ++uid)
             page.messages.append(makeRemote(uid, QStringLiteral("Listed %1").arg(uid)));
         server.pages["INBOX"] = {page};
         StoreTuning tuning = s.tuning();
         tuning.recentPageSize = int(held);
         s.setTuning(tuning);
         ASSERT_TRUE(runTask(s.folderListing().reload("a/INBOX")));
     },
     held, "Listed 5000"},
    {"Emptied", "a/Trash", [](MailStore &s, WritesSession &) { runTask(s.folderWide().emptyFolder(Mailbox::folder("a/Trash"))); },
     0, nullptr},
    {"FolderVanished", "a|Old",
     [](MailStore &s, WritesSession &server) {
         server.folderList.removeLast();
         runTask(s.folderManagement().reloadFolders("a"));
         EXPECT_FALSE(s.directory().folder("a|Old"));
     },
     0, nullptr},
};

TEST_P(ThousandsLeavingTest, EveryOneGoesAndNoOther)
{
    const Leaving &c = GetParam();
    const QString folderID = QString::fromLatin1(c.folderID);
    if (folderID.contains(QLatin1Char('|')))
        runTask(store->folderManagement().reloadFolders("a"));   // the server's folders under their own ids
    ASSERT_TRUE(store->directory().folder(folderID));
    // Others before and after (of the other account, which the folder
    // listing leaves alone), so that the folder's members are not the
    // table's first or last slots.
    QList<MailMessage> messages{makeMessage("b/Sent", 1, "b")};
    for (quint32 uid = 1; uid <= held; ++uid)
        messages.append(makeMessage(folderID, uid, "a"));
    messages.append(makeMessage("b/INBOX", 2, "b"));
    put(messages);

    c.act(*store, *server);

    const StoredMessages &table = store->storedMessages();
    QSet<QString> ids;
    for (const auto slot : table.inFolder(folderID))
        ids.insert(table.at(slot).id());
    EXPECT_EQ(std::size_t(ids.size()), c.left);
    EXPECT_EQ(table.inFolder(folderID).size(), c.left);
    if (c.newestSubject) {
        EXPECT_EQ(store->message(folderID + QStringLiteral("|%1").arg(held)).value()->subject, c.newestSubject);
    }
    EXPECT_TRUE(store->message("b/Sent|1"));
    EXPECT_TRUE(store->message("b/INBOX|2"));
    EXPECT_EQ(table.size(), qsizetype(c.left) + 2);
}

INSTANTIATE_TEST_SUITE_P(Ways, ThousandsLeavingTest, ::testing::ValuesIn(leavings),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
