// Opened links, share hand-overs and files read into attachments.
#include "AppTestSupport.h"
#include "mail/store/DirectoryChanges.h"

#include "app/AttachmentFiles.h"
#include "app/Links.h"
#include "mail/store/DraftMaking.h"
#include "mail/text/ComposeHTML.h"
#include "platform/base/AppPaths.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

using namespace qb;
using namespace qb::test;
using namespace std::chrono_literals;

namespace {

const QString scheme = QStringLiteral("quillbox");
// Upper case on purpose of the tests that pass it on as a QUuid: a QUuid keeps no letter case, yet
// the item folder named by this very text has to be found.
const QString id = QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E");

// Returns void so that ASSERT_TRUE can be used; a failure leaves only this function. The file is
// closed on return, so what reads it next finds all the bytes.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

} // namespace

TEST(DeepLink, ShareLinksAreReadWithoutRegardToLetterCase)
{
    const QUuid uuid = QUuid::fromString(id);
    struct Case {
        QString url;
        bool ok;
    };
    // The scheme and the host are matched in any case, and further path, query and fragment parts
    // are ignored. "quillbox:share" fails because without the two slashes "share" is a path and
    // not a host. "%0A" decodes to a line end after a valid ID, which a looser reader might trim
    // away.
    const QList<Case> cases{
        {"quillbox://share?id=" + id, true},
        {"QuillBox://SHARE?id=" + id.toLower(), true},
        {"quillbox://share?id=" + id + "&id=00000000-0000-0000-0000-000000000001", true},
        {"quillbox://share/path?x=1&id=" + id + "#f", true},
        {"quillbox://share?id=", false},
        {"quillbox://share?id={" + id + "}", false},
        {"quillbox://share?id=not-a-uuid", false},
        // Only the canonical form: nothing a web page adds around it names a folder.
        {"quillbox://share?id=" + id + "0", false},
        {"quillbox://share?id=" + id + "%0A", false},
        {"quillbox://share?id=..%2F..%2F" + id.left(30), false},
        {"quillbox://share?id=" + QString(id).replace('-', ' '), false},
        {"quillbox://share", false},
        {"quillbox://other?id=" + id, false},
        {"quillbox:share?id=" + id, false},
        {"mailto://share?id=" + id, false},
    };
    for (const auto &c : cases) {
        const auto link = DeepLink::parse(QUrl(c.url), scheme);
        EXPECT_EQ(bool(link), c.ok) << c.url.toStdString();
        // Where the link has two IDs this shows that the first is taken, since the second is a
        // different one.
        if (link) {
            EXPECT_EQ(link->shareID, uuid);
        }
    }
    // With no scheme given, even a well-formed link is turned down.
    EXPECT_FALSE(DeepLink::parse(QUrl("quillbox://share?id=" + id), QString()));
}

TEST(DeepLink, MessageLinksAndTheLinksAStartHandsOver)
{
    // %3C, %40 and %3E decode to the angle brackets and the at sign. Parsing keeps the brackets;
    // forms without them are matched later, when the message is looked up.
    auto byMid = parseMessageLink(QUrl(QStringLiteral("quillbox://message?mid=%3Cabc%40example.com%3E")), scheme);
    ASSERT_TRUE(byMid);
    EXPECT_EQ(byMid->messageID, QStringLiteral("<abc@example.com>"));
    // An empty mid does no harm beside an account and an ID, which are enough to name a message.
    auto byID = parseMessageLink(QUrl(QStringLiteral("quillbox://message?account=a1&id=m1&mid=")), scheme);
    ASSERT_TRUE(byID);
    EXPECT_EQ(byID->accountID, QStringLiteral("a1"));
    EXPECT_EQ(byID->id, QStringLiteral("m1"));
    // An account alone names no message.
    EXPECT_FALSE(parseMessageLink(QUrl(QStringLiteral("quillbox://message?account=a1")), scheme));

    // The program's name, options, file paths and web addresses are left out. What is kept stays
    // in order and is spelled as it was given, although the scheme matches in any case.
    EXPECT_EQ(linksInArguments({"quillbox", "mailto:a@example.com", "--x", "/home/file.txt", "QUILLBOX://share?id=1",
                                "https://example.com"},
                               scheme),
              (QStringList{"mailto:a@example.com", "QUILLBOX://share?id=1"}));
}

TEST(SharedItems, DecodingIsStrictAndApplyingSkipsLinksTheTextHolds)
{
    // The top level has to be an object; a list is refused.
    EXPECT_FALSE(SharedItems::decode("[]"));
    // One number among the file names refuses the whole item; it isn't just skipped.
    EXPECT_FALSE(SharedItems::decode(R"({"text":"t","links":[],"files":[1]})")) << "a value of a wrong type";
    // Of the seven names two remain. The others step out of the folder, name the folder itself,
    // are empty, or are shared.json, the item's own description.
    const auto bare = SharedItems::decode(R"({"subject":"","files":["a.txt","..","x/y","shared.json","",".","b"]})");
    ASSERT_TRUE(bare) << "absent values read as empty";
    EXPECT_EQ(bare->text, QString());
    EXPECT_FALSE(bare->subject) << "an empty subject is none";
    EXPECT_EQ(bare->files, (QStringList{"a.txt", "b"})) << "only names inside the folder";
    // Text of white space only counts as none, so the link stands alone without blank lines before
    // it.
    EXPECT_EQ(SharedItems::messageText(" \n ", {"https://a.example"}), "https://a.example");
    // The first link is already in the text, so applying the item adds only the second.
    const auto items = SharedItems::decode(
        R"({"subject":"Look","text":"See https://a.example","links":["https://a.example","https://b.example"],"files":[]})");
    ASSERT_TRUE(items);
    Draft draft;
    // The draft starts with just its signature, as a new message does, to show that the shared
    // text goes above it and doesn't replace it.
    draft.body = QStringLiteral("\n\n-- \nMe");
    draft.html = QStringLiteral("<div>sig</div>");
    OutgoingAttachment file;
    file.filename = QStringLiteral("a.txt");
    items->apply(draft, {file});
    EXPECT_EQ(draft.subject, QStringLiteral("Look"));
    // The shared text, a blank line, the one link the text lacks, and then the old body unchanged.
    EXPECT_EQ(draft.body, QStringLiteral("See https://a.example\n\nhttps://b.example\n\n-- \nMe"));
    EXPECT_TRUE(draft.html->endsWith(QStringLiteral("<div>sig</div>")));
    EXPECT_TRUE(draft.html->contains(QStringLiteral("https://b.example")));
    ASSERT_EQ(draft.attachments.size(), 1);
}

TEST(AttachmentFiles, MimeTypesComeFromTheExtensionOnly)
{
    // No file exists under these names, so the type can't come from contents. Extensions match in
    // any case.
    EXPECT_EQ(AttachmentFiles::mimeTypeForName(QStringLiteral("photo.JPG")), QStringLiteral("image/jpeg"));
    EXPECT_EQ(AttachmentFiles::mimeTypeForName(QStringLiteral("doc.pdf")), QStringLiteral("application/pdf"));
    // A name without an extension, one with an unknown extension and one that only begins with a
    // dot all fall back to the general binary type.
    EXPECT_EQ(AttachmentFiles::mimeTypeForName(QStringLiteral("README")), QStringLiteral("application/octet-stream"));
    EXPECT_EQ(AttachmentFiles::mimeTypeForName(QStringLiteral("x.qqqzzz")), QStringLiteral("application/octet-stream"));
    EXPECT_EQ(AttachmentFiles::mimeTypeForName(QStringLiteral(".bashrc")), QStringLiteral("application/octet-stream"));
}

class AttachmentFilesTest : public TempPathsTest {};

TEST_F(AttachmentFilesTest, OnlyRegularFilesWithinTheLimitAreRead)
{
    const QDir dir(root());
    writeFile(dir.filePath("a.txt"), "hello");
    writeFile(dir.filePath("big.bin"), QByteArray(2000, 'x'));
    writeFile(dir.filePath("b.txt"), QByteArray(900, 'y'));
    // A plain open of a named pipe for reading waits until someone writes to it. The reader has to
    // tell it from a regular file, or this test would hang.
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.filePath("pipe")).constData(), 0600), 0);
    dir.mkdir(QStringLiteral("folder"));
    // The readable files stand first and last, with the refused ones between, so a refusal must
    // not end the reading. The limit here is 1000 bytes.
    const auto outcome = runTask(AttachmentFiles::read(
        {dir.filePath("a.txt"), dir.filePath("big.bin"), dir.filePath("pipe"), dir.filePath("folder"),
         dir.filePath("missing"), dir.filePath("b.txt")},
        1000));
    // The 5 bytes of a.txt and the 900 of b.txt come to 905, within the limit of 1000; the 2000 of
    // big.bin are over it by themselves.
    ASSERT_EQ(outcome.attachments.size(), 2);
    EXPECT_EQ(outcome.attachments.first().filename, QStringLiteral("a.txt"));
    EXPECT_EQ(outcome.attachments.first().data, QByteArray("hello"));
    EXPECT_EQ(outcome.attachments.first().mimeType, QStringLiteral("text/plain"));
    EXPECT_EQ(outcome.attachments.last().filename, QStringLiteral("b.txt"));
    // What is left of the limit counts: 5 + 900 > 1000 is fine, 2000 is not.
    EXPECT_EQ(outcome.tooLarge, QStringList{QStringLiteral("big.bin")});
    // Kept apart from the files that are too large, and listed by name without their folder, in
    // the order given.
    EXPECT_EQ(outcome.unreadable, (QStringList{"pipe", "folder", "missing"}));
}

// A server that finds Message-IDs in its folders, as its search does.
class FindingSession : public FakeSession {
public:
    QHash<QString, RemoteMessage> byMessageID;   // "path|trimmed Message-ID" -> the message there
    QStringList asked;                           // the same, as asked
    // The parameters are taken by value because a coroutine keeps its own copies of those; a
    // reference could outlive what it refers to once the task is suspended.
    QCoro::Task<QList<RemoteMessage>> foundByMessageID(QString messageID, QString folder) override
    {
        const QString key = folder + QLatin1Char('|') + trimmedMessageID(messageID);
        // Noted before the lookup, so that questions without an answer are recorded too.
        asked.append(key);
        if (const auto hit = byMessageID.constFind(key); hit != byMessageID.constEnd())
            co_return QList<RemoteMessage>{*hit};
        co_return QList<RemoteMessage>{};
    }
};

class MessageLinkTest : public ShellTest {};

// A message link opens its message through the store's one lookup by
// Message-ID, whatever form the Message-ID takes in the link: with angle
// brackets or without, with spaces or line ends around it, percent-encoded
// with the characters a query takes apart; its letters as they are, for
// another case is another Message-ID. A copy in the link's account comes
// first and an inbox copy before the others, then the message the link
// names by its id; one stored nowhere is asked of the servers, and one
// found nowhere is said to be gone.
TEST_F(MessageLinkTest, ALinkOpensItsMessageWhateverFormItsMessageIDTakes)
{
    auto &s = makeState();
    useAccounts({account(QStringLiteral("a1")), account(QStringLiteral("a2"))},
                {MailFolder::Role::inbox, MailFolder::Role::archive, MailFolder::Role::sent});
    // The test holds on to the sessions it gives the store, so it can read afterwards what each of
    // them was asked.
    QHash<QString, std::shared_ptr<FindingSession>> servers;
    for (const QString &id : {QStringLiteral("a1"), QStringLiteral("a2")}) {
        servers.insert(id, std::make_shared<FindingSession>());
        store().sessions().put(id, servers.value(id));
    }
    // The account is the part of the folder before the slash: "a1/inbox" belongs to a1.
    const auto copy = [](const QString &folder, quint32 uid, const QString &messageID) {
        return makeMessage(folder, uid, folder.section('/', 0, 0), 0,
                           [&](MailMessageFields &f) { f.messageID = messageID; });
    };
    // The first Message-ID has three copies, and the archive's comes before the inbox's, so taking
    // the first one found would open the wrong copy. The others are stored without brackets, with
    // white space around them, and with characters that have a meaning in a query.
    putMessages({copy("a1/archive", 1, "<same@example.com>"), copy("a1/inbox", 2, "<same@example.com>"),
                 copy("a2/sent", 3, "<same@example.com>"), copy("a2/inbox", 4, "bare@example.com"),
                 copy("a1/sent", 5, " <spaced@example.com>\r\n"),
                 copy("a2/archive", 6, "<a+b&c=d%20e@example.com>")});
    RemoteMessage onServer = makeRemote(70, QStringLiteral("Found on the server"));
    onServer.messageID = QStringLiteral("<far@example.com>");
    // This message is in no folder of the store, only in the archive on a2's server, so opening it
    // takes a search there.
    servers.value("a2")->byMessageID.insert(QStringLiteral("archive|far@example.com"), onServer);

    // In the row with %2520 a single decoding gives "%20", as the stored Message-ID has it;
    // decoding twice would give a space and find nothing. The row that names account a1 with a
    // message of a2 shows that the ID is still looked up when the Message-ID isn't found, whatever
    // account the link gives.
    const struct {
        const char *url;
        const char *opened;   // the message opened; empty: the link is said to be gone
    } cases[] = {
        {"quillbox://message?mid=%3Csame%40example.com%3E", "a1/inbox|2"},
        {"quillbox://message?mid=same@example.com", "a1/inbox|2"},
        {"quillbox://message?mid=%20%3Csame%40example.com%3E%0D%0A", "a1/inbox|2"},
        {"quillbox://message?mid=%3CSAME%40example.com%3E", ""},
        {"quillbox://message?account=a2&id=a2%2Fsent%7C3&mid=%3Csame%40example.com%3E", "a2/sent|3"},
        {"quillbox://message?account=a2&id=a2%2Fsent%7C3", "a2/sent|3"},
        {"quillbox://message?account=a1&id=gone&mid=%3Csame%40example.com%3E", "a1/inbox|2"},
        {"quillbox://message?account=a1&id=a2%2Finbox%7C4&mid=%3Cother%40example.com%3E", "a2/inbox|4"},
        {"quillbox://message?mid=%3Cbare%40example.com%3E", "a2/inbox|4"},
        {"quillbox://message?mid=spaced%40example.com", "a1/sent|5"},
        {"quillbox://message?mid=%3Ca%2Bb%26c%3Dd%2520e%40example.com%3E", "a2/archive|6"},
        {"quillbox://message?mid=%3Cfar%40example.com%3E", "a2/archive|70"},
        {"quillbox://message?account=a1&id=gone", ""},
        {"quillbox://message?account=a1&id=gone&mid=", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.url);
        const std::optional<MessageLink> link = parseMessageLink(QUrl(QString::fromLatin1(c.url)), scheme);
        ASSERT_TRUE(link);
        // Everything the outcome is read from is reset for each link. A selection or notice left
        // from the link before would end the wait at once and be taken for this one's result.
        store().listState().selectMailbox(Mailbox::allInboxes());
        store().listState().setSelection(SelectionSet());
        notices.clear();
        s.openMessageLink(*link);
        // A lookup on the servers ends with the message opened or the notice.
        ASSERT_TRUE(waitUntil([&] { return !selection().isEmpty() || !notices.isEmpty(); }));
        const QSet<QString> opened = selection();
        // The whole selection is joined, so a second selected message would make the texts differ
        // and fail.
        EXPECT_EQ(QStringList(opened.cbegin(), opened.cend()).join(',').toStdString(), c.opened);
        // `*c.opened` is the first character, which is zero for an empty string: such rows expect
        // the notice, and the others expect none.
        EXPECT_EQ(notices.join('|').toStdString(), *c.opened ? "" : "That message isn't in your mailboxes any more.");
    }
    // Only the links stored nowhere asked the servers: the link's account first.
    EXPECT_EQ(servers.value("a1")->asked.first(), QStringLiteral("inbox|SAME@example.com"));
    EXPECT_TRUE(servers.value("a2")->asked.contains(QStringLiteral("archive|far@example.com")));
    // The same Message-ID in small letters is stored, so the server must not have been asked for
    // it.
    EXPECT_FALSE(servers.value("a1")->asked.contains(QStringLiteral("inbox|same@example.com")));
}

class SharedItemsTest : public ShellTest {
protected:
    // What a composer was opened with: the draft, and whether it was to start as unsaved.
    struct Opened {
        Draft draft;
        bool unsaved = false;
    };
    // The inline composers the state opens, in order.
    std::shared_ptr<QList<Opened>> recordComposers(AppState &s)
    {
        // Shared by the test and the maker function that the state keeps, so the list lives as
        // long as either of them needs it.
        auto opened = std::make_shared<QList<Opened>>();
        s.setInlineComposerMaker([opened](const Draft &d, bool unsaved) {
            opened->append({d, unsaved});
            auto *c = new FakeComposer(d);
            c->setStartsUnsaved(unsaved);
            return c;
        });
        return opened;
    }
    QString itemFolder() const { return QDir(SharedItemFolder::root()).filePath(id); }
    // Makes the item's folder and its description only. The files the description names are
    // written by each test, so that some can be left out.
    void writeItem(const QJsonObject &json)
    {
        QDir().mkpath(itemFolder());
        writeFile(QDir(itemFolder()).filePath("shared.json"), QJsonDocument(json).toJson());
    }
};

TEST_F(SharedItemsTest, AnItemIsReadAndRemovedWithoutLeavingItsFolder)
{
    auto &s = makeState();
    // Lies outside the item's folder. The item tries to reach it in two ways: by a path that
    // climbs out, and by a link with a harmless name.
    const QString outside = QDir(root()).filePath("secret.txt");
    writeFile(outside, "private");
    writeItem(QJsonObject{{"text", "hi"},
                          {"links", QJsonArray()},
                          {"files", QJsonArray{"a.txt", "../secret.txt", "link.txt", "..", "missing.txt"}}});
    writeFile(QDir(itemFolder()).filePath("a.txt"), "A");
    // The name link.txt passes a check of names, so only the reading itself can notice that it
    // leads out of the folder.
    ASSERT_TRUE(QFile::link(outside, QDir(itemFolder()).filePath("link.txt")));

    // Files are read through the same reader the hand-over uses.
    const auto outcome = AttachmentFiles::readInFolderNow(itemFolder(), {"a.txt", "link.txt", "missing.txt"});
    ASSERT_EQ(outcome.attachments.size(), 1);
    EXPECT_EQ(outcome.attachments.first().data, QByteArray("A"));
    // A link counts as unreadable, like a missing file; it isn't followed.
    EXPECT_EQ(outcome.unreadable, (QStringList{"link.txt", "missing.txt"}));

    // The account is needed for an item to open as a draft; the next tests show what happens
    // without one.
    s.mailStore().directoryChanges().setAccounts({signedAccount(QStringLiteral("a1"))});
    auto opened = recordComposers(s);
    runTask(s.openSharedItems(QUuid::fromString(id)));
    // The item is removed once it is handed over. The file that link.txt points to has to survive
    // this, so the removal takes the link and not its target.
    EXPECT_FALSE(QFileInfo::exists(itemFolder()));
    EXPECT_TRUE(QFileInfo::exists(outside));
    ASSERT_EQ(opened->size(), 1);
    const Draft &d = opened->first().draft;
    EXPECT_EQ(d.body, QStringLiteral("hi\n\n-- \nsig"));
    // Of the five names listed only a.txt is attached. The others don't keep the message from
    // opening.
    ASSERT_EQ(d.attachments.size(), 1);
    EXPECT_EQ(d.attachments.first().filename, QStringLiteral("a.txt"));
    EXPECT_FALSE(opened->first().unsaved);
}

TEST_F(SharedItemsTest, AnUndecodableItemStaysAndAnOldOneIsSweptFirst)
{
    auto &s = makeState();
    s.mailStore().directoryChanges().setAccounts({signedAccount(QStringLiteral("a1"))});
    QDir().mkpath(itemFolder());
    // An account is there, so the broken description is the only thing that can stop this item. It
    // must not be deleted, as nothing of it has reached a draft.
    writeFile(QDir(itemFolder()).filePath("shared.json"), "{broken");
    runTask(s.openSharedItems(QUuid::fromString(id)));
    EXPECT_TRUE(QFileInfo::exists(itemFolder()));

    // A folder linked in place of an item is never followed.
    const QString other = QDir(root()).filePath("elsewhere");
    QDir().mkpath(other);
    // The linked folder holds a description that decodes, so it is the link that keeps the item
    // from being opened and removed.
    writeFile(QDir(other).filePath("shared.json"), R"({"text":"","links":[],"files":[]})");
    const QString linkedID = QStringLiteral("11111111-2222-3333-4444-555555555555");
    ASSERT_TRUE(QFile::link(other, QDir(SharedItemFolder::root()).filePath(linkedID)));
    runTask(s.openSharedItems(QUuid::fromString(linkedID)));
    EXPECT_TRUE(QFileInfo::exists(QDir(other).filePath("shared.json")));

    // Sweeping: entries made more than a day ago go (their age read from the
    // entry's change time where the file system keeps no creation time).
    SharedItemFolder::sweep(SharedItemFolder::root());
    // The sweep goes by the current time here, so an item made a moment ago stays.
    EXPECT_TRUE(QFileInfo::exists(itemFolder()));
    // The second argument stands in for the current time. Two days ahead makes the entries older
    // than a day without changing any file times.
    SharedItemFolder::sweep(SharedItemFolder::root(), QDateTime::currentDateTimeUtc().addDays(2));
    EXPECT_FALSE(QFileInfo::exists(itemFolder()));
    EXPECT_TRUE(QDir(SharedItemFolder::root()).isEmpty());
    // The linked entry went with the sweep, but the folder it points to keeps its contents.
    EXPECT_TRUE(QFileInfo::exists(QDir(other).filePath("shared.json")));
}

TEST_F(SharedItemsTest, WithoutAnAccountTheItemIsKeptAndTheUserTold)
{
    auto &s = makeState();
    // The item has a file as well, to show that without an account nothing of it is used up.
    writeItem(QJsonObject{{"text", "keep me"}, {"links", QJsonArray()}, {"files", QJsonArray{"a.txt"}}});
    writeFile(QDir(itemFolder()).filePath("a.txt"), "A");
    auto opened = recordComposers(s);
    runTask(s.openSharedItems(QUuid::fromString(id)));
    EXPECT_TRUE(opened->isEmpty());
    EXPECT_TRUE(QFileInfo::exists(QDir(itemFolder()).filePath("shared.json")));
    EXPECT_TRUE(QFileInfo::exists(QDir(itemFolder()).filePath("a.txt")));
    // Exactly one notice: the user is told once for the whole item, not for each file.
    ASSERT_EQ(notices.size(), 1);
    EXPECT_TRUE(notices.first().contains("no mail account")) << notices.first().toStdString();
    // With an account the same item opens.
    s.mailStore().directoryChanges().setAccounts({signedAccount(QStringLiteral("a1"))});
    // Works only because the first try left the description and the file in place. This time the
    // item is removed.
    runTask(s.openSharedItems(QUuid::fromString(id)));
    ASSERT_EQ(opened->size(), 1);
    EXPECT_TRUE(opened->first().draft.body.startsWith("keep me"));
    EXPECT_FALSE(QFileInfo::exists(itemFolder()));
}

TEST_F(SharedItemsTest, MailtoWithoutAnAccountBringsTheWindowForward)
{
    views = &builtViews;
    auto &d = makeDelegate();
    // Opened before launch(), when there is no window yet; this has to be harmless.
    d.openURLs({QUrl(QStringLiteral("mailto:a@example.com?subject=Hi"))});
    ASSERT_EQ(d.appState().surfaces().size(), 0); // no surface before launch: nothing to bring forward
    d.launch();
    // Hidden first, so that being visible afterwards can only come from opening the link.
    d.appState().surfaces().first()->window()->hide();
    d.openURLs({QUrl(QStringLiteral("mailto:a@example.com?subject=Hi"))});
    EXPECT_TRUE(d.appState().surfaces().first()->window()->isVisible());

    // Another screen is shown first, so the message link has to switch back to mail by itself.
    d.appState().showScreen(Screen::notes);
    putMessages({makeMessage(QStringLiteral("a1/inbox"), 4, QStringLiteral("a1"), 0, [](MailMessageFields &f) {
        f.messageID = QStringLiteral("abc");
    })});
    // The web address is not one of the application's links. Passed along with the message link,
    // it must not disturb what that one opens.
    d.openURLs({QUrl(QStringLiteral("quillbox://message?mid=abc")), QUrl(QStringLiteral("https://example.com"))});
    EXPECT_EQ(d.appState().navigation().screen(), Screen::mail);
    // Opening the message also selects its folder, so the list shows the row that is selected.
    EXPECT_EQ(store().listState().selectedMailbox(), Mailbox::folder(QStringLiteral("a1/inbox")));
    EXPECT_EQ(selection(), QSet<QString>{QStringLiteral("a1/inbox|4")});
}

TEST_F(SharedItemsTest, NewMessagesFromLinksAndFilesGoOnTheProposedAccount)
{
    auto &s = makeState();
    auto opened = recordComposers(s);
    const QDir dir(root());
    writeFile(dir.filePath("a.pdf"), "%PDF");
    {
        // Over the attachment limit; sparse, so nothing is written.
        QFile big(dir.filePath("big.iso"));
        ASSERT_TRUE(big.open(QIODevice::WriteOnly));
        // One byte over the limit is the smallest size that has to be refused. The block around it
        // closes the file before it is read.
        ASSERT_TRUE(big.resize(AttachmentFiles::sizeLimit + 1));
    }
    // One file that can be attached, one that is missing and one that is too large, so both kinds
    // of refusal meet a good file in one call.
    const QStringList files{dir.filePath("a.pdf"), dir.filePath("missing.txt"), dir.filePath("big.iso")};

    // Without an account nothing opens.
    runTask(s.composeWithFiles(files));
    runTask(s.composeFor(Draft::Kind::newMessage, std::nullopt));
    EXPECT_TRUE(opened->isEmpty());

    useAccounts({signedAccount(QStringLiteral("a1"))});
    runTask(s.composeMailto(*Mailto::parse(QUrl(QStringLiteral("mailto:ann@example.com?cc=bo@example.com&subject=Hi&body=Hello")))));
    ASSERT_EQ(opened->size(), 1);
    EXPECT_EQ(opened->at(0).draft.to, QStringList{QStringLiteral("ann@example.com")});
    EXPECT_EQ(opened->at(0).draft.cc, QStringList{QStringLiteral("bo@example.com")});
    EXPECT_EQ(opened->at(0).draft.subject, QStringLiteral("Hi"));
    // The link's text sits above the signature, in the text and the HTML.
    EXPECT_EQ(opened->at(0).draft.body, QStringLiteral("Hello\n\n-- \nsig"));
    // An empty new message for comparison: the link's draft has to be this one with the text put
    // in front.
    const std::optional<Draft> blank = runTask(store().drafting().makeDraft(Draft::Kind::newMessage, std::nullopt));
    // Makes sure the comparison below has a signature in it; without one it would say nothing
    // about where the text goes.
    ASSERT_TRUE(blank && blank->html && blank->html->endsWith(QStringLiteral("<p>sig</p>")));
    EXPECT_EQ(opened->at(0).draft.html, ComposeHTML::htmlFromPlainText(QStringLiteral("Hello")) + *blank->html);

    runTask(s.composeWithFiles(files));
    ASSERT_EQ(opened->size(), 2);
    // Files handed over without a recipient open as unsaved, while composeFilesTo further down
    // does not. The recorded flag keeps the two apart.
    EXPECT_TRUE(opened->at(1).unsaved);
    // The missing and the oversized file are left out, and the good one is still attached.
    ASSERT_EQ(opened->at(1).draft.attachments.size(), 1);
    EXPECT_EQ(opened->at(1).draft.attachments.first().mimeType, QStringLiteral("application/pdf"));
    EXPECT_EQ(opened->at(1).draft.accountID, QStringLiteral("a1"));
    EXPECT_TRUE(notices.contains(
        QStringLiteral("big.iso wasn't attached: it's larger than the 25 MB attachment limit.")));

    // The comma in the name matters: unquoted, the recipient would read as two addresses. The
    // draft therefore has to hold the name in quotes.
    runTask(s.composeFilesTo(MailAddress(QStringLiteral("Lee, Ann"), QStringLiteral("ann@example.com")), {dir.filePath("a.pdf")}));
    ASSERT_EQ(opened->size(), 3);
    EXPECT_FALSE(opened->at(2).unsaved);
    EXPECT_EQ(opened->at(2).draft.to, QStringList{QStringLiteral("\"Lee, Ann\" <ann@example.com>")});
    EXPECT_EQ(opened->at(2).draft.attachments.size(), 1);

    putMessages({makeMessage(QStringLiteral("a1/inbox"), 7, QStringLiteral("a1"), 0, [](MailMessageFields &f) {
        f.subject = QStringLiteral("m7");
    })});
    // The message is named by its store ID, folder, bar and uid, as in "a1/inbox|7".
    runTask(s.composeFor(Draft::Kind::reply, QStringLiteral("a1/inbox|7")));
    ASSERT_EQ(opened->size(), 4);
    EXPECT_EQ(opened->at(3).draft.subject, QStringLiteral("Re: m7"));
    EXPECT_EQ(opened->at(3).draft.kind, Draft::Kind::reply);
    // The test sets no Message-ID, so this is the one makeMessage gives by default, built from the
    // folder and the uid. The reply has to refer to that and not to the store's own ID.
    EXPECT_EQ(opened->at(3).draft.inReplyTo, std::optional<QString>(QStringLiteral("<a1/inbox.7@example.com>")));
}
