// The hand-over's folder, file names and manifest, and the items a
// command line names.
#include "share-extension/ShareHandOver.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <sys/stat.h>

using namespace qb;
using namespace qb::share;
using namespace qb::test;

namespace {

// Every share in these tests takes this id, so folder paths and links can be written out in full,
// and a folder left by a failed share would lie exactly where the test looks.
const QString fixedID = QStringLiteral("0A1B2C3D-0000-4000-8000-00000000000F");

// Gives each test its own container under the temporary root and a hand-over whose outside effects
// are replaced: ids are fixed, and links to open are collected in `opened` instead of being
// launched.
class HandOverTest : public TempPathsTest {
protected:
    void SetUp() override
    {
        TempPathsTest::SetUp();
        container = QDir(root()).filePath(QStringLiteral("group"));
        QDir().mkpath(container);
        info.appGroup = QStringLiteral("g");
        info.urlScheme = QStringLiteral("mail-app");
        // Knows the group "g" and no other, so a test can make the container lookup fail just by
        // naming another group.
        info.containerFor = [this](const QString &g) -> std::optional<QString> {
            return g == QLatin1String("g") ? std::optional<QString>(container) : std::nullopt;
        };
        handOver.newID = [] { return fixedID; };
        handOver.open = [this](const QUrl &link) { opened.append(link); };
    }
    // Each call writes into a fresh numbered folder (src1, src2, …), so one test can make several
    // files of the same name with different bytes. Returns the full path.
    QString file(const QString &name, const QByteArray &bytes = "x")
    {
        const QString dir = QDir(root()).filePath(QStringLiteral("src%1").arg(++made));
        QDir().mkpath(dir);
        QFile f(QDir(dir).filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return f.fileName();
    }
    // If the manifest can't be opened or parsed the object is empty, and its values then read as
    // empty strings and lists. The expectation on opening keeps a missing file from passing as an
    // empty share.
    QJsonObject manifestOf(const ShareHandOver::Outcome &o) const
    {
        QFile f(QDir(o.folder).filePath(QStringLiteral("shared.json")));
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return QJsonDocument::fromJson(f.readAll()).object();
    }
    // SetUp makes the container but not this folder; the hand-over has to create it.
    QString sharedRoot() const { return QDir(container).filePath(QStringLiteral("Shared")); }

    QString container;
    ShareInfo info;
    ShareHandOver handOver;
    QList<QUrl> opened;
    int made = 0;
};

} // namespace

TEST_F(HandOverTest, AWebPageWithATitleBecomesAManifestAndTheShareLink)
{
    InputItem page{QStringLiteral("A page"), {}, {urlProvider(QUrl(QStringLiteral("https://example.com/a/b?c=1")))}};
    const auto o = handOver.handOver({page}, info);
    ASSERT_TRUE(o.completed);
    EXPECT_EQ(o.folder, QDir(sharedRoot()).filePath(fixedID)) << "the folder is named by exactly the id";
    EXPECT_EQ(opened, QList<QUrl>{QUrl(QStringLiteral("mail-app://share?id=") + fixedID)});
    QFile f(QDir(o.folder).filePath(QStringLiteral("shared.json")));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Compared as raw bytes because parsing would hide what is checked here: the order of the
    // keys, the absence of spaces, and the escaped slashes, which a JSON parser reads the same as
    // plain ones.
    EXPECT_EQ(f.readAll(),
              QByteArray(R"({"files":[],"links":["https:\/\/example.com\/a\/b?c=1"],"subject":"A page","text":""})"));
}

TEST_F(HandOverTest, TextsJoinWithABlankLineAndTheFirstTitleWins)
{
    // Three of the five texts count: "alpha", "beta" and the quoted one. The empty content and the
    // empty provider must add no separator of their own, or extra blank lines would show. The
    // empty first title is passed over, so "First" wins, and the last text keeps its trailing
    // newline.
    const QList<InputItem> items{
        {QString(), QStringLiteral("alpha"), {}},
        {QStringLiteral("First"), QString(), {textProvider(QString())}},
        {QStringLiteral("Second"), QStringLiteral("beta"), {textProvider(QStringLiteral("gamma \"quoted\"\n"))}},
    };
    const auto o = handOver.handOver(items, info);
    ASSERT_TRUE(o.completed);
    const QJsonObject m = manifestOf(o);
    EXPECT_EQ(m.value(QStringLiteral("subject")).toString(), QStringLiteral("First"));
    EXPECT_EQ(m.value(QStringLiteral("text")).toString(), QStringLiteral("alpha\n\nbeta\n\ngamma \"quoted\"\n"));
}

TEST_F(HandOverTest, FilesKeepTheirNamesAndClashesCountUp)
{
    const QString scanPDF = file(QStringLiteral("tmp123.pdf"));
    const QString folder = QDir(root()).filePath(QStringLiteral("a folder"));
    QDir().mkpath(folder);
    // The data providers share one source, so their different results come from the type and the
    // suggested name. "Scan" gains .pdf, "Scan.png" keeps its suffix, a null or empty name falls
    // back to the source's tmp123.pdf, and a name with a path keeps its last part. The folder and
    // the missing file are skipped without failing the share.
    const QList<InputItem> items{{QString(), QString(), {
        fileProvider(file(QStringLiteral("photo.jpg"), "one")),
        fileProvider(file(QStringLiteral("photo.jpg"), "two")),
        urlProvider(QUrl::fromLocalFile(file(QStringLiteral("photo.jpg"), "three"))),
        fileProvider(file(QStringLiteral("notes"))),
        fileProvider(file(QStringLiteral("notes"))),
        dataProvider(scanPDF, Type::pdf, QStringLiteral("Scan")),
        dataProvider(scanPDF, Type::image, QStringLiteral("Scan.png")),
        dataProvider(scanPDF, Type::data, std::nullopt),
        dataProvider(scanPDF, Type::data, QString()),
        dataProvider(scanPDF, Type::data, QStringLiteral("../../outside/evil.txt")),
        fileProvider(folder),
        fileProvider(QDir(root()).filePath(QStringLiteral("missing.txt"))),
    }}};
    const auto o = handOver.handOver(items, info);
    ASSERT_TRUE(o.completed);
    const QStringList files = manifestOf(o).value(QStringLiteral("files")).toVariant().toStringList();
    // The list also fixes the order, which is that of the providers. The count starts at 2 and
    // stands before the suffix, or at the end when there is none.
    EXPECT_EQ(files, (QStringList{"photo.jpg", "photo 2.jpg", "photo 3.jpg", "notes", "notes 2", "Scan.pdf", "Scan.png",
                                  "tmp123.pdf", "tmp123 2.pdf", "evil.txt"}));
    // The bytes show that a clash neither overwrites the earlier copy nor mixes up which source
    // got which number.
    QFile second(QDir(o.folder).filePath(QStringLiteral("photo 2.jpg")));
    ASSERT_TRUE(second.open(QIODevice::ReadOnly));
    EXPECT_EQ(second.readAll(), QByteArray("two"));
    EXPECT_FALSE(QFileInfo::exists(QDir(root()).filePath(QStringLiteral("outside"))));
    // Called directly, an empty name has no source name to fall back on and becomes "Attachment".
    // ".." is no usable file name either, and gets the 2 because the call before has already taken
    // the plain name in this folder.
    EXPECT_EQ(ShareHandOver::copyUnique(scanPDF, QString(), o.folder), QStringLiteral("Attachment"));
    EXPECT_EQ(ShareHandOver::copyUnique(scanPDF, QStringLiteral(".."), o.folder), QStringLiteral("Attachment 2"));
}

TEST_F(HandOverTest, AProviderContributesOnceAndBySomethingItOffers)
{
    // A file that is also text: only the file.
    class FileAndText : public ItemProvider {
    public:
        explicit FileAndText(QString p) : path(std::move(p)) {}
        // Claims both types, and both loaders would answer, so the empty text checked below shows
        // that the file was taken and the text left alone.
        bool conforms(const QString &type) const override { return type == Type::fileURL || type == Type::plainText; }
        std::optional<QUrl> loadURL() override { return QUrl::fromLocalFile(path); }
        std::optional<QString> loadText() override { return QStringLiteral("as text"); }
        QString path;
    };
    // Offers no type at all: it must add nothing and must not stop the providers around it.
    class Nothing : public ItemProvider {
    public:
        bool conforms(const QString &) const override { return false; }
    };
    const QList<InputItem> items{{QString(), QString(), {std::make_shared<FileAndText>(file(QStringLiteral("a.txt"))),
                                                         std::make_shared<Nothing>(),
                                                         urlProvider(QUrl(QStringLiteral("mailto:a@example.com")))}}};
    const auto o = handOver.handOver(items, info);
    ASSERT_TRUE(o.completed);
    const QJsonObject m = manifestOf(o);
    EXPECT_EQ(m.value(QStringLiteral("files")).toVariant().toStringList(), QStringList{QStringLiteral("a.txt")});
    EXPECT_EQ(m.value(QStringLiteral("text")).toString(), QString());
    EXPECT_EQ(m.value(QStringLiteral("links")).toVariant().toStringList(), QStringList{QStringLiteral("mailto:a@example.com")});
}

TEST_F(HandOverTest, AShareThatCannotGoLeavesNothingBehind)
{
    // A title alone is not enough: the folder goes again and nothing opens.
    auto o = handOver.handOver({{QStringLiteral("Only a title"), {}, {}}}, info);
    EXPECT_FALSE(o.completed);
    // Holds whether the shared folder was made and emptied or never made, since a QDir that
    // doesn't exist counts as empty.
    EXPECT_TRUE(QDir(sharedRoot()).isEmpty());
    EXPECT_TRUE(opened.isEmpty());

    // Enough for a complete share by itself, so the failures below come from the changed info
    // alone.
    const InputItem text{{}, QStringLiteral("hello"), {}};
    using Breaking = std::function<void(ShareInfo &)>;
    // In turn: no scheme, no group, and a group that `containerFor` has no folder for.
    const QList<Breaking> breakings{[](ShareInfo &i) { i.urlScheme.reset(); }, [](ShareInfo &i) { i.appGroup.reset(); },
                                    [](ShareInfo &i) { i.appGroup = QStringLiteral("other"); }};
    for (const auto &broken : breakings) {
        // A fresh copy each round, so that one breakage doesn't carry over into the next.
        ShareInfo without = info;
        broken(without);
        o = handOver.handOver({text}, without);
        EXPECT_FALSE(o.completed);
        EXPECT_FALSE(QFileInfo::exists(QDir(sharedRoot()).filePath(fixedID)));
    }
    // A scheme that makes no valid link.
    ShareInfo badScheme = info;
    // A URL scheme can't contain a space, so this fails at building the link, although scheme and
    // group are both set.
    badScheme.urlScheme = QStringLiteral("bad scheme");
    o = handOver.handOver({text}, badScheme);
    EXPECT_FALSE(o.completed);
    EXPECT_FALSE(QFileInfo::exists(QDir(sharedRoot()).filePath(fixedID)));
    // Checked once for all five attempts, as `opened` is never cleared in between.
    EXPECT_TRUE(opened.isEmpty());
}

TEST_F(HandOverTest, OnlyRegularFilesAreCopiedAndEveryCopyIsTheUsersAlone)
{
    // lstat describes the entry itself and doesn't follow a link, so a symlink left in place of a
    // copy would not pass with its target's mode. A failed call gives -1, which equals no expected
    // mode.
    const auto mode = [](const QString &p) {
        struct stat st {};
        return ::lstat(QFile::encodeName(p).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
    };
    const QString open = file(QStringLiteral("open.txt"), "readable by all");
    ::chmod(QFile::encodeName(open).constData(), 0644);
    // Opening a pipe for reading normally waits for a writer, and /dev/zero never ends: a
    // hand-over that simply opened and copied these would hang the test.
    const QString fifo = QDir(root()).filePath(QStringLiteral("pipe"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0644), 0);
    const auto link = [this](const QString &target, const QString &name) {
        const QString at = QDir(root()).filePath(name);
        EXPECT_TRUE(QFile::link(target, at));
        return at;
    };
    // Of the five, only the last leads to a regular file. Its copy is named after the link,
    // shortcut.txt, not after the target, open.txt.
    const QList<InputItem> items{{QString(), QString(), {
        fileProvider(fifo),
        fileProvider(link(fifo, QStringLiteral("to-pipe"))),
        fileProvider(QStringLiteral("/dev/zero")),
        urlProvider(QUrl::fromLocalFile(link(QStringLiteral("/dev/null"), QStringLiteral("to-null")))),
        fileProvider(link(open, QStringLiteral("shortcut.txt"))),
    }}};
    // With this mask, files made the ordinary way come out as 0644 and folders as 0755, so the
    // 0600 and 0700 below must be set by the hand-over. The mask belongs to the whole process,
    // hence it is put back before an assertion can leave the test.
    const mode_t was = ::umask(022);
    const auto o = handOver.handOver(items, info);
    ::umask(was);
    ASSERT_TRUE(o.completed);
    EXPECT_EQ(manifestOf(o).value(QStringLiteral("files")).toVariant().toStringList(),
              QStringList{QStringLiteral("shortcut.txt")}) << "the link's target, copied; nothing else";
    QFile copy(QDir(o.folder).filePath(QStringLiteral("shortcut.txt")));
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), QByteArray("readable by all"));
    EXPECT_EQ(mode(copy.fileName()), 0600);
    EXPECT_EQ(mode(QDir(o.folder).filePath(QStringLiteral("shared.json"))), 0600);
    EXPECT_EQ(mode(o.folder), 0700);
    EXPECT_EQ(mode(sharedRoot()), 0700);
}

TEST_F(HandOverTest, ACancelledShareTakesItsFolderWithIt)
{
    int asked = 0;
    // Says no to the first question and yes from the second on, so the share is already under way
    // when it is cancelled.
    handOver.cancelled = [&asked] { return ++asked > 1; };
    const QList<InputItem> items{{QString(), QStringLiteral("text"), {fileProvider(file(QStringLiteral("a.txt"))),
                                                                      fileProvider(file(QStringLiteral("b.txt")))}}};
    const auto o = handOver.handOver(items, info);
    EXPECT_FALSE(o.completed);
    // Without a second question the cancel would never have been given, and the share would have
    // failed for another reason.
    EXPECT_GT(asked, 1);
    EXPECT_TRUE(QDir(sharedRoot()).isEmpty());
    EXPECT_TRUE(opened.isEmpty());
}

TEST(ShareEntry, TakesLinksAsAListAndNeverStandsInForTheBrowser)
{
    QFile entry(QStringLiteral(QB_SHARE_ENTRY));
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    QStringList types;
    // The key with its equals sign is 9 characters long, and the value is a list with semicolons
    // that may end in one, hence the skipped empty parts.
    for (const QByteArray &line : entry.readAll().split('\n'))
        if (line.startsWith("MimeType="))
            types = QString::fromUtf8(line.mid(9)).split(QLatin1Char(';'), Qt::SkipEmptyParts);
    // Also guards the loop below, which would pass without checking anything if no types had been
    // read.
    EXPECT_TRUE(types.contains(QStringLiteral("text/uri-list")));
    // An x-scheme-handler type in a desktop entry offers the program as the opener of that kind of
    // link.
    for (const QString &type : types)
        EXPECT_FALSE(type.startsWith(QLatin1String("x-scheme-handler/"))) << type.toStdString();
}

TEST(ShareCommandLine, ArgumentsBecomeOneItem)
{
    QTemporaryDir dir;
    QFile(dir.filePath(QStringLiteral("report.pdf"))).open(QIODevice::WriteOnly);
    // The first argument is the program's name and yields nothing. The two options fill the title
    // and the text; the five remaining arguments become attachments in their order.
    const auto items = itemsFromArguments({"quillbox-share", "--subject", "Hi", "--text", "Look", "report.pdf",
                                           "https://example.com/x", "file://" + dir.filePath("report.pdf"),
                                           "/no/such/file.txt", "just words"},
                                          dir.path());
    ASSERT_TRUE(items);
    ASSERT_EQ(items->size(), 1);
    const InputItem &item = items->first();
    EXPECT_EQ(item.title, QStringLiteral("Hi"));
    EXPECT_EQ(item.contentText, QStringLiteral("Look"));
    ASSERT_EQ(item.attachments.size(), 5);
    EXPECT_TRUE(item.attachments[0]->conforms(Type::fileURL));
    // The bare name was resolved against the folder passed in, not the test's own working
    // directory.
    EXPECT_EQ(item.attachments[0]->loadURL(), QUrl::fromLocalFile(dir.filePath("report.pdf")));
    // A web link must not pass for a file, or the hand-over would try to copy it instead of
    // listing it.
    EXPECT_FALSE(item.attachments[1]->conforms(Type::fileURL));
    EXPECT_TRUE(item.attachments[1]->conforms(Type::url));
    EXPECT_TRUE(item.attachments[2]->conforms(Type::fileURL));
    EXPECT_TRUE(item.attachments[3]->conforms(Type::fileURL)) << "a path is a file, also when it is gone";
    EXPECT_EQ(item.attachments[4]->loadText(), QStringLiteral("just words"));

    QString error;
    // An option without its value fails the whole command line rather than being dropped.
    EXPECT_FALSE(itemsFromArguments({"quillbox-share", "--subject"}, dir.path(), &error));
    EXPECT_FALSE(itemsFromArguments({"quillbox-share", "--bogus"}, dir.path(), &error));
    EXPECT_EQ(error, QStringLiteral("unknown option --bogus"));
}
