/*
 * Exercises attachment downloads and the files made from them, through a store whose account "a"
 * is served by a scripted BodySession. A test sets what the session holds, how slowly it answers
 * or where it breaks off, then asks the store for bytes with download() or for a path with
 * asFile(). The outcome is checked against attachmentStarts, which gains one entry, the starting
 * offset, for each request that reaches the session. File tests set the folder's UIDVALIDITY
 * first, because it is part of the path a file is kept under.
 */
#include "BodySession.h"
#include "mail/store/AccountSessions.h"

#include "mail/store/AttachmentFiles.h"
#include "platform/base/AppPaths.h"
#include "mail/store/AttachmentLoads.h"
#include "mail/store/ActionWrites.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace qb::test {

class AttachmentsTest : public StoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        makeStore();
        standardAccounts();
        store->sessions().put("a", sa);
        // With no delays to wait out, a failed request is not simply repeated, so further entries
        // in attachmentStarts come from a download carrying on by itself.
        store->writes().writePacer().persistDelays = {};
        put({makeMessage("a/INBOX", 1, "a"), makeMessage("a/INBOX", 2, "a")});
        // Keys are folder path, UID and section, so "INBOX|1|2" is section 2 of the message the
        // store knows as "a/INBOX|1".
        sa->attachmentData["INBOX|1|2"] = QByteArray(1000, 'x');
        sa->attachmentData["INBOX|2|2"] = QByteArray("second message");
    }
    // The type is application/pdf whatever the name, which the file name checks at the end rely
    // on. The default size of 1000 fits message 1 but not the 14 bytes of message 2, so a declared
    // size that differs from what arrives must not fail a download.
    static MailAttachment part(const QString &section, const QString &name = QStringLiteral("report.pdf"),
                               std::optional<qint64> size = 1000)
    {
        return MailAttachment{section, name, QStringLiteral("application/pdf"), std::nullopt, size};
    }
    // A file that can't be opened gives the same empty array as an empty file, so compare the
    // result with non-empty bytes only.
    QByteArray readFile(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // Shared with the store's sessions, so a test can change the script or read the record after
    // the store has begun using it.
    std::shared_ptr<BodySession> sa = std::make_shared<BodySession>();
};

TEST_F(AttachmentsTest, ASecondCallerJoinsTheDownloadUnderWay)
{
    // Keeps the first fetch open long enough for the other callers to arrive while it is still
    // under way.
    sa->attachmentDelay = std::chrono::milliseconds(100);
    std::optional<QByteArray> first, second, other;
    int downloadsSeen = 0;
    // Keeps the highest number of downloads seen at a change, since the list is empty again by the
    // time the test can look.
    QObject::connect(&store->storeSignals(), &StoreSignals::changed, [&](MailStore::Property p) {
        if (p == MailStore::Property::attachmentDownloads)
            downloadsSeen = std::max<int>(downloadsSeen, store->attachments().downloads().size());
    });
    auto a = TaskHandle::spawn([&](CancellationToken) -> QCoro::Task<void> {
        first = co_await store->attachments().download(part("2"), "a/INBOX|1");
    });
    auto b = TaskHandle::spawn([&](CancellationToken) -> QCoro::Task<void> {
        second = co_await store->attachments().download(part("2"), "a/INBOX|1");
    });
    auto c = TaskHandle::spawn([&](CancellationToken) -> QCoro::Task<void> {
        other = co_await store->attachments().download(part("2"), "a/INBOX|2");
    });
    // No event loop has run since the spawns, so each task must already have registered its
    // download before spawn returned. Three callers make two downloads: a and b want the same
    // section of the same message, while c wants another message.
    EXPECT_EQ(store->attachments().downloads().size(), 2);
    ASSERT_TRUE(waitUntil([&] { return a.isFinished() && b.isFinished() && c.isFinished(); }));
    EXPECT_EQ(sa->attachmentStarts.size(), 2);   // one fetch per message
    EXPECT_EQ(first, QByteArray(1000, 'x'));
    EXPECT_EQ(second, first);
    EXPECT_EQ(other, QByteArray("second message"));
    EXPECT_EQ(downloadsSeen, 2);
    EXPECT_TRUE(store->attachments().downloads().isEmpty());
}

TEST_F(AttachmentsTest, ADownloadGoesOnFromTheBytesReceivedWhileItGetsFurther)
{
    // The first request starts at 0 and breaks at 300, which is progress, so a second starts at
    // 300. That one breaks at 300 too, having gained nothing, and the failure goes to the caller.
    sa->attachmentBreaks = {300, 300};   // 300 bytes, then no further progress
    EXPECT_THROW(runTask(store->attachments().download(part("2"), "a/INBOX|1")), MailServiceError);
    EXPECT_EQ(sa->attachmentStarts, (QList<qint64>{0, 300}));
    EXPECT_TRUE(store->attachments().downloads().isEmpty());

    sa->attachmentStarts.clear();
    // Now each break is further on than the last: 0 to 300, 300 to 700, then 700 to the end at
    // 1000. The first start is 0 again, so the bytes of the failed download before it were not
    // carried over.
    sa->attachmentBreaks = {300, 700};
    EXPECT_EQ(runTask(store->attachments().download(part("2"), "a/INBOX|1")), QByteArray(1000, 'x'));
    EXPECT_EQ(sa->attachmentStarts, (QList<qint64>{0, 300, 700}));

    // Unknown messages, and messages without a UID, fail before anything starts.
    put({makeMessage("a/INBOX", 9, "a", 0, [](MailMessageFields &f) { f.uid.reset(); })});
    for (const QString id : {"gone", "a/INBOX|9"}) {
        // Caught by hand rather than with EXPECT_THROW, because the error's case matters as well
        // as its type.
        try {
            runTask(store->attachments().download(part("2"), id));
            ADD_FAILURE() << "no failure";
        } catch (const MailServiceError &e) {
            EXPECT_EQ(e.errorCase(), MailServiceError::Case::messageNotFound);
        }
    }
    EXPECT_TRUE(store->attachments().downloads().isEmpty());
}

TEST_F(AttachmentsTest, FilesLiveInThePrivateTemporaryFolderAndAreReused)
{
    store->folderSyncState().setUIDValidity("a/INBOX", 5);
    const QString path = runTask(store->attachments().asFile(part("2"), "a/INBOX|1"));
    EXPECT_TRUE(path.startsWith(AppPaths::privateTemp() + "/Quillbox Attachments/")) << path.toStdString();
    // Qt reports the current user's rights beside the owner's, so the user bits are masked out
    // first. What is left must be exactly read, write and enter for the owner, with nothing for
    // group or others.
    EXPECT_EQ(QFileInfo(AppPaths::privateTemp()).permissions() & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser),
              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_EQ(readFile(path), QByteArray(1000, 'x'));
    EXPECT_EQ(QFileInfo(QFileInfo(path).path()).permissions() & (QFile::ReadOther | QFile::ReadGroup), QFile::Permissions());
    EXPECT_EQ(QFileInfo(path).permissions() & (QFile::ReadOther | QFile::ReadGroup), QFile::Permissions());
    EXPECT_EQ(runTask(store->attachments().asFile(part("2"), "a/INBOX|1")), path);
    EXPECT_EQ(sa->attachmentStarts.size(), 1);   // the second open costs no download

    // An empty file is not taken as present.
    sa->attachmentData["INBOX|2|3"] = QByteArray();
    runTask(store->attachments().asFile(part("3", "empty.txt"), "a/INBOX|2"));
    runTask(store->attachments().asFile(part("3", "empty.txt"), "a/INBOX|2"));
    // One download from the PDF above plus one for each of the two asks here: an empty file on
    // disk can't be told from a write that never finished, so it is fetched again.
    EXPECT_EQ(sa->attachmentStarts.size(), 3);
}

TEST_F(AttachmentsTest, ANewUIDValidityNeverServesTheOldMessagesFile)
{
    store->folderSyncState().setUIDValidity("a/INBOX", 5);
    const QString old = runTask(store->attachments().asFile(part("2"), "a/INBOX|1"));
    // The server renumbered the folder: "a/INBOX|1" is another message now.
    store->folderSyncState().setUIDValidity("a/INBOX", 6);
    // The old file goes during the setUIDValidity call itself, before anyone asks for the
    // attachment again.
    EXPECT_FALSE(QFile::exists(old));
    sa->attachmentData["INBOX|1|2"] = QByteArray("the new message's file");
    const QString fresh = runTask(store->attachments().asFile(part("2"), "a/INBOX|1"));
    EXPECT_NE(fresh, old);
    EXPECT_EQ(readFile(fresh), QByteArray("the new message's file"));

    // Even a file left from the old listing is not taken.
    const QString stale = AttachmentFiles::filePath(part("2"), "a/INBOX|2", 5);
    // This path is built with validity 5 while the folder stands at 6, so asFile looks elsewhere
    // and fetches from the session.
    AttachmentFiles::write(stale, "old bytes");
    EXPECT_EQ(readFile(runTask(store->attachments().asFile(part("2"), "a/INBOX|2"))), QByteArray("second message"));
}

TEST_F(AttachmentsTest, LinksPlantedInTheFoldersAreNeverWrittenThroughNorTaken)
{
    store->folderSyncState().setUIDValidity("a/INBOX", 5);
    QTemporaryDir outside;
    ASSERT_TRUE(outside.isValid());
    const QString victim = QDir(outside.path()).filePath("victim");
    {
        QFile f(victim);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("keep me");
    }
    // The two-argument form takes the validity from the sync state, so this is the very path
    // asFile returns below. It only works out the name, hence the mkpath before a link can be
    // planted there.
    const QString path = store->attachments().filePath(part("2"), "a/INBOX|1");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));

    // A link in the file's place: not taken as the file, and replaced, not written through.
    ASSERT_TRUE(QFile::link(victim, path));
    EXPECT_FALSE(AttachmentFiles::isPresent(path));
    EXPECT_EQ(runTask(store->attachments().asFile(part("2"), "a/INBOX|1")), path);
    EXPECT_EQ(sa->attachmentStarts.size(), 1);
    EXPECT_EQ(readFile(victim), QByteArray("keep me"));
    EXPECT_FALSE(QFileInfo(path).isSymLink());
    EXPECT_EQ(readFile(path), QByteArray(1000, 'x'));
    EXPECT_EQ(QFileInfo(path).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
              QFile::Permissions());

    // A link in a folder's place: nothing lands in the folder it names.
    const QString other = store->attachments().filePath(part("2"), "a/INBOX|2");
    // Two steps up from the file: first the section's folder, then the message's.
    const QString messageFolder = QFileInfo(QFileInfo(other).path()).path();
    // A link can't be made where something already exists, so the place is cleared first.
    QDir(messageFolder).removeRecursively();
    ASSERT_TRUE(QFile::link(outside.path(), messageFolder));
    EXPECT_THROW(AttachmentFiles::write(other, "planted"), Error);
    // Hidden entries are listed too, so a leftover temporary file with a dot name would also fail
    // the check.
    EXPECT_EQ(QDir(outside.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden), QStringList{"victim"});
    EXPECT_ANY_THROW(runTask(store->attachments().asFile(part("2"), "a/INBOX|2")));
    EXPECT_EQ(QDir(outside.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden), QStringList{"victim"});
    // Nor is a file that lies there through the link taken as present.
    ASSERT_TRUE(QDir(outside.path()).mkpath(QFileInfo(QFileInfo(other).path()).fileName()));
    {
        // Lies at section folder and file name inside the outside folder, so that the path in
        // `other` leads to it through the planted link.
        QFile f(QDir(outside.path()).filePath(QFileInfo(QFileInfo(other).path()).fileName() + "/" + QFileInfo(other).fileName()));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("someone else's");
    }
    // Shows that the file can be seen through the link, so the refusal on the next line is due to
    // the link and not to a missing file.
    ASSERT_TRUE(QFileInfo(other).isFile());
    EXPECT_FALSE(AttachmentFiles::isPresent(other));
    EXPECT_ANY_THROW(runTask(store->attachments().asFile(part("2"), "a/INBOX|2")));
    // Takes away the link itself and leaves the folder it names to QTemporaryDir.
    QFile::remove(messageFolder);
}

TEST_F(AttachmentsTest, NamesAreMadeSafeAsOneLevelEach)
{
    const QString root = AttachmentFiles::root();
    const QString path = AttachmentFiles::filePath(part("1/../2", "../../etc/passwd:x"), "acc/IN:BOX|7", 3);
    EXPECT_TRUE(path.startsWith(root + "/"));
    // Any slash surviving from the section, name or message ID would add a level and raise this
    // count.
    EXPECT_EQ(path.mid(root.size() + 1).count(u'/'), 2);   // message, section, file
    EXPECT_FALSE(path.contains("/../"));
    // Different parts must stay different after escaping, or two messages could share one folder.
    // Turning the slash into an underscore would fail here.
    EXPECT_NE(AttachmentFiles::safePart("a/b"), AttachmentFiles::safePart("a_b"));
    EXPECT_EQ(AttachmentFiles::safePart(".."), "%2E%2E");
    // The missing extension comes from the MIME type. On the next line a name that has one keeps
    // it, although the type still says PDF.
    EXPECT_EQ(AttachmentFiles::fileNameWithExtension(part("2", "scan", {})), "scan.pdf");
    EXPECT_EQ(AttachmentFiles::fileNameWithExtension(part("2", "notes.txt", {})), "notes.txt");
    // Two attachments of one name in one message get their own folders.
    EXPECT_NE(AttachmentFiles::filePath(part("2"), "a/INBOX|1", 1), AttachmentFiles::filePath(part("3"), "a/INBOX|1", 1));
}

} // namespace qb::test
