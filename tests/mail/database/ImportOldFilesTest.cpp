/*
 * Checks how a cache takes in the JSON files of the older storage when it opens. The helpers lay
 * out an account directory with folders.json, one file for each listing and a bodies directory,
 * named through MailCache::oldName. A test writes such files, opens the cache and then looks at
 * both sides: what the database holds and which files are left. A file may go only once its
 * content is stored or has no use, so one left behind is the sign of work for a later opening.
 */
#include "CacheFixture.h"
#include "mail/model/MailMessage.h"

#include <QDirIterator>

using namespace qb;
using namespace qb::test;

namespace {

class ImportOldFilesTest : public CacheTest {
protected:
    QString accountDir(const QString &account = QStringLiteral("acc")) const
    {
        return cacheRoot() + QLatin1Char('/') + MailCache::oldName(account);
    }
    void writeFolders(const QList<MailFolder> &folders, const QString &account = QStringLiteral("acc"))
    {
        writeFile(accountDir(account) + QStringLiteral("/folders.json"), json::encodeBytes(folders));
    }
    QString listingFile(const QString &folderID, const QString &account = QStringLiteral("acc")) const
    {
        return accountDir(account) + QLatin1Char('/') + MailCache::oldName(folderID) + QStringLiteral(".json");
    }
    void writeListing(const QString &folderID, const QList<MailMessage> &messages)
    {
        MailCache::Folder f;
        // Any value will do as long as it is set; the first test looks for this 7 to see that the
        // listing's own fields come across, not just its messages.
        f.uidValidity = 7;
        f.total = messages.size();
        f.messages = messages;
        writeFile(listingFile(folderID), json::encodeBytes(f));
    }
    QString bodyFile(const QString &folderID, const QString &name) const
    {
        return accountDir() + QStringLiteral("/bodies/") + MailCache::oldName(folderID) + QLatin1Char('/') + name;
    }
    QStringList filesUnder(const QString &dir) const
    {
        QStringList out;
        QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        // Paths are made relative to dir, so that a caller can test how they begin without knowing
        // the temporary root.
        while (it.hasNext())
            out << QDir(dir).relativeFilePath(it.next());
        out.sort();
        return out;
    }
};

} // namespace

TEST_F(ImportOldFilesTest, AWholeAccountIsTakenInAndItsFilesRemoved)
{
    writeFolders({makeFolder("INBOX"), makeFolder("Sent")});
    writeListing("INBOX", {makeMessage("INBOX", 42, "kept body"), makeMessage("INBOX", 43, "second")});
    writeListing("Sent", {makeMessage("Sent", 1, "sent one")});
    // A body file's name is read as a number: "00042" is uid 42 and "+43" is uid 43. The next four
    // give no body: a wrong suffix, no number, 4294967296, which is one more than a quint32 holds,
    // and a folder that is not in the list.
    writeFile(bodyFile("INBOX", "00042.json"), json::encodeBytes(makeBody("body forty-two")));
    writeFile(bodyFile("INBOX", "+43.json"), json::encodeBytes(makeBody("body forty-three")));
    writeFile(bodyFile("INBOX", "42.txt"), "left alone");
    writeFile(bodyFile("INBOX", "abc.json"), "{}");
    writeFile(bodyFile("INBOX", "4294967296.json"), "{}");
    writeFile(bodyFile("Gone", "1.json"), json::encodeBytes(makeBody("folder no longer exists")));

    auto cache = open(true);
    // The search below needs the index, which is built on the queue after the opening.
    settle(*cache);
    EXPECT_EQ(cache->folders("acc").size(), 2);
    auto inbox = cache->listing("INBOX", "acc");
    ASSERT_TRUE(inbox);
    EXPECT_EQ(inbox->uidValidity, 7u);
    EXPECT_EQ(inbox->messages.size(), 2);
    EXPECT_EQ(cache->body(inbox->messages[0])->text, QStringLiteral("body forty-two"));
    EXPECT_EQ(cache->body(inbox->messages[1])->text, QStringLiteral("body forty-three"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM bodies")), 2);
    // No subject holds "forty", so both hits must come from the text of the imported bodies.
    EXPECT_EQ(cache->search(QStringLiteral("\"forty\""), QStringLiteral("{subject sender recipients} : \"forty\""), 10).size(), 2u);
    // Only the database is left.
    for (const auto &f : filesUnder(cacheRoot()))
        EXPECT_TRUE(f.startsWith(QStringLiteral("mail.sqlite"))) << f.toStdString();
    EXPECT_FALSE(QDir(accountDir()).exists());
}

TEST_F(ImportOldFilesTest, AnUndecodableListingStaysWhileTheOthersAreTakenIn)
{
    writeFolders({makeFolder("A"), makeFolder("B")});
    writeFile(listingFile("A"), "{\"total\": 1}"); // no "messages"
    writeListing("B", {makeMessage("B", 1, "fine")});
    auto cache = open(false);
    EXPECT_TRUE(QFile::exists(listingFile("A")));
    EXPECT_FALSE(QFile::exists(listingFile("B")));
    // The folder list is taken in although one listing could not be decoded. A listing that cannot
    // be stored is another matter: see the next test.
    EXPECT_FALSE(QFile::exists(accountDir() + QStringLiteral("/folders.json")));
    // No listing at all, which is not the same as an empty folder.
    EXPECT_EQ(cache->listing("A", "acc"), std::nullopt);
    EXPECT_EQ(cache->listing("B", "acc")->messages.size(), 1);
}

TEST_F(ImportOldFilesTest, AFailedListingStopsTheAccountUntilTheNextOpening)
{
    writeFolders({makeFolder("A"), makeFolder("B"), makeFolder("C")});
    writeListing("A", {makeMessage("A", 1, "a")});
    writeListing("B", {makeMessage("B", 1, "b")});
    writeListing("C", {makeMessage("C", 1, "c")});
    {
        // The table is made before the cache first opens, so that the trigger is there when the
        // import inserts its rows. It refuses folder B alone, and RAISE(ABORT) makes that insert
        // fail with an error.
        MailDatabase db(dbPath(), false);
        db.execute(QStringLiteral(
            "CREATE TABLE messages (id TEXT PRIMARY KEY, account TEXT NOT NULL, folder TEXT NOT NULL, uid INTEGER NOT NULL, position INTEGER NOT NULL, json BLOB NOT NULL);"
            "CREATE TRIGGER refuse_b BEFORE INSERT ON messages WHEN NEW.folder = 'B' BEGIN SELECT RAISE(ABORT, 'refused'); END;"));
    }
    {
        LogCapture log(LogCapture::Lines::all);
        auto cache = open(false);
        EXPECT_EQ(log.count(QStringLiteral("cache: could not take the old files in:")), 1) << log.lines().join('\n').toStdString();
        EXPECT_TRUE(cache->listing("A", "acc"));
        EXPECT_EQ(cache->listing("B", "acc"), std::nullopt);
        // A was stored before the failure, so its file is gone. B failed and C was not reached, so
        // theirs stay, and folders.json stays with them so that the next opening can carry on.
        EXPECT_FALSE(QFile::exists(listingFile("A")));
        EXPECT_TRUE(QFile::exists(listingFile("B")));
        EXPECT_TRUE(QFile::exists(listingFile("C")));
        EXPECT_TRUE(QFile::exists(accountDir() + QStringLiteral("/folders.json")));
    }
    {
        // With the trigger gone, the next opening finds B and C still waiting and finishes the
        // account.
        MailDatabase db(dbPath(), false);
        db.execute(QStringLiteral("DROP TRIGGER refuse_b"));
    }
    auto cache = open(false);
    EXPECT_TRUE(cache->listing("B", "acc"));
    EXPECT_TRUE(cache->listing("C", "acc"));
    EXPECT_EQ(cache->folders("acc").size(), 3);
    EXPECT_FALSE(QDir(accountDir()).exists());
}

TEST_F(ImportOldFilesTest, FoldersWithoutAnAccountOrWithAnEmptyListKeepTheirFiles)
{
    // An empty list names no folder and so no account to file the body under, which is why both
    // files must stay.
    writeFolders({}); // an empty list
    writeFile(bodyFile("INBOX", "1.json"), json::encodeBytes(makeBody("kept")));
    auto cache = open(false);
    EXPECT_TRUE(QFile::exists(accountDir() + QStringLiteral("/folders.json")));
    EXPECT_TRUE(QFile::exists(bodyFile("INBOX", "1.json")));
    EXPECT_TRUE(cache->folders("acc").isEmpty());
}

TEST_F(ImportOldFilesTest, ABodyAlreadyStoredKeepsItsRowAndTheFileGoes)
{
    const auto m = makeMessage("INBOX", 5, "hello");
    {
        auto cache = open(false);
        cache->saveFolders("acc", {makeFolder("INBOX")});
        MailCache::Folder f;
        f.messages = {m};
        cache->saveListing(f, "INBOX", "acc");
        cache->saveBody(makeBody("stored first"), m, Date::fromSecondsSince1970(1234));
        cache->waitForQueue();
    }
    // Written after the first cache has closed, so the second opening is the one that finds it.
    // There is no folders.json beside it; the folder and message it belongs to are already in the
    // database.
    writeFile(bodyFile("INBOX", "5.json"), json::encodeBytes(makeBody("from the old file")));
    auto cache = open(false);
    EXPECT_EQ(cache->body(m)->text, QStringLiteral("stored first"));
    // The time of the first save shows that the row was left alone, and not written again with the
    // same text.
    EXPECT_EQ(scalar(QStringLiteral("SELECT saved FROM bodies")), 1234);
    EXPECT_FALSE(QFile::exists(bodyFile("INBOX", "5.json")));
    EXPECT_FALSE(QDir(accountDir()).exists());
}
