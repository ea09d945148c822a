/*
 * Checks mail templates from their titles, sorting and search to the draft they are applied to,
 * and the files kept beside them. The first tests work on values alone. Those built on
 * TemplateFilesTest copy real files into a folder per template id, and some open an Organizer on a
 * temporary folder to see what a start keeps, offers or removes. Cleaning up depends on knowing
 * which ids are in use, so the last tests take that knowledge away in several ways.
 */
#include "mail/text/ComposeHTML.h"
#include "organizer/LocalCollection.h"
#include "organizer/MailTemplate.h"
#include "organizer/Organizer.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace qb;

namespace {

MailTemplate templ(const QString &name, const QString &subject = {}, const QString &body = {})
{
    // Made at time 0, so an update stamped with the current time is later and can be told apart.
    MailTemplate t = MailTemplate::make(Date(0));
    t.name = name;
    t.subject = subject;
    t.body = body;
    return t;
}

QStringList titles(const QList<MailTemplate> &list)
{
    QStringList out;
    for (const auto &t : list)
        out << t.title();
    return out;
}

class TemplateFilesTest : public qb::test::TempPathsTest {
protected:
    // Hides the base class's root(): here it means the folder of the template files, and the
    // temporary folder needs the qualified name.
    QString root() const { return MailTemplate::filesRoot(); }
    QString source(const QString &name, qint64 size = 3)
    {
        // Sources lie apart from the template files, so a listing of a template's folder does not
        // pick them up.
        const QString dir = QDir(TempPathsTest::root()).filePath("sources");
        QDir().mkpath(dir);
        const QString path = QDir(dir).filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.resize(size); // sparse: large sizes cost nothing
        return path;
    }
};

} // namespace

TEST(MailTemplate, TitleFallsFromNameToSubjectToTheFirstLine)
{
    EXPECT_EQ(templ("   ", "", "\n\n  first  \nsecond").title(), "first");
    EXPECT_EQ(templ("").title(), "New Template");
    // A break is not trimmed away, so this name is not empty and there is no fall to the subject.
    EXPECT_EQ(templ("\n").title(), "\n") << "only spaces and tabs are trimmed";
    EXPECT_EQ(templ("\tName ", "Subject").title(), "Name");
    EXPECT_EQ(templ("", " Subject ").title(), "Subject");
}

TEST(MailTemplate, SortsByTitleAsTheFileManagerDoesAndSearchesThreeFields)
{
    QList<MailTemplate> all{templ("Offer 10"), templ("offer 9"), templ("B", "", "x"), templ("b", "", "y")};
    // Case is ignored and digits compare as numbers, so 9 comes before 10.
    EXPECT_EQ(titles(MailTemplate::sortedByTitle(all)), (QStringList{"B", "b", "offer 9", "Offer 10"}));
    all.append(templ("Zed", "Rechnung", "Grüße"));
    MailTemplate addressed = templ("Plain");
    addressed.recipients = QStringList{"anna@example.com"};
    all.append(addressed);
    EXPECT_EQ(titles(MailTemplate::filtered(all, "  \t")).size(), 6);
    EXPECT_EQ(titles(MailTemplate::filtered(all, " OFFER")), (QStringList{"offer 9", "Offer 10"}));
    // Folding turns "ü" into "u" and "ß" into "ss", which makes "Grüße" match.
    EXPECT_EQ(titles(MailTemplate::filtered(all, "grusse")), (QStringList{"Zed"}));
    EXPECT_EQ(titles(MailTemplate::filtered(all, "rechnung")), (QStringList{"Zed"}));
    EXPECT_TRUE(MailTemplate::filtered(all, "anna").isEmpty()) << "recipients are not searched";
}

TEST(MailTemplate, RecipientsAreSplitAtCommasSemicolonsAndBreaks)
{
    EXPECT_EQ(MailTemplate::parseRecipients(" a@x.org; b@x.org,\n c@x.org "),
              (QStringList{"a@x.org", "b@x.org", "c@x.org"}));
    // Pieces are trimmed and empty ones dropped; when none remain the answer is no value, not an
    // empty list.
    EXPECT_EQ(MailTemplate::parseRecipients(" ,, ;\n "), std::nullopt);
}

TEST(MailTemplate, SendingAccountMatchesTheOwnAddressWithoutCase)
{
    MailAccount a;
    a.id = "a";
    a.address = "Ann@Example.com";
    a.sendAs = QList<MailAddress>{MailAddress({}, "alias@example.com")};
    MailTemplate t = templ("x");
    t.senderAddress = "ann@example.COM";
    ASSERT_TRUE(t.sendingAccount({a}).has_value());
    t.senderAddress = "alias@example.com";
    EXPECT_FALSE(t.sendingAccount({a}).has_value()) << "only the account's own address";
}

TEST(MailTemplate, InsertionAndApplyingPutTheTemplateBeforeTheSignature)
{
    MailTemplate rich = templ("r", "Hello", "Body");
    rich.html = "<p><b>Body</b></p>";
    rich.recipients = QStringList{"to@example.com"};
    // The empty line at the end keeps the template apart from the signature that follows it.
    EXPECT_EQ(rich.insertionHTML(), QString("<p><b>Body</b></p><div><br></div>"));

    Draft signedDraft;
    signedDraft.subject = "old";
    signedDraft.body = "\n\n-- Ann";
    signedDraft.html = "<div>-- Ann</div>";
    signedDraft.to = {"kept@example.com"};
    const Draft a = applyingTemplate(signedDraft, rich, {});
    EXPECT_EQ(a.subject, "Hello");
    EXPECT_EQ(a.to, QStringList{"kept@example.com"}) << "To already had someone";
    // One break after the template's body, then the draft's own two before the signature.
    EXPECT_EQ(a.body, "Body\n\n\n-- Ann");
    EXPECT_EQ(a.html, QString("<p><b>Body</b></p><div><br></div><div>-- Ann</div>"));

    Draft empty;
    OutgoingAttachment file;
    file.filename = "a.pdf";
    // With nobody in To the template's recipients are taken. The draft has no HTML, so its part is
    // made from its plain text, here empty.
    const Draft b = applyingTemplate(empty, rich, {file});
    EXPECT_EQ(b.to, QStringList{"to@example.com"});
    EXPECT_EQ(b.attachments.size(), 1);
    EXPECT_EQ(b.html, QString("<p><b>Body</b></p><div><br></div>") + ComposeHTML::htmlFromPlainText(""));

    MailTemplate blankHTML = templ("b", "Subject only");
    blankHTML.html = " \n ";
    // Blank HTML counts as none, and with an empty body too there is nothing to insert: body and
    // HTML of the draft stay as they were while the subject still changes.
    EXPECT_EQ(blankHTML.insertionHTML(), std::nullopt);
    const Draft c = applyingTemplate(signedDraft, blankHTML, {});
    EXPECT_EQ(c.subject, "Subject only");
    EXPECT_EQ(c.body, signedDraft.body);
    EXPECT_EQ(c.html, signedDraft.html);

    const MailTemplate plain = templ("p", "", "Hi");
    // The added break matches the one the plain text gets after the template's body.
    EXPECT_EQ(plain.insertionHTML(), ComposeHTML::htmlFromPlainText("Hi\n"));
    const Draft d = applyingTemplate(signedDraft, plain, {});
    EXPECT_EQ(d.subject, "") << "even an empty subject replaces the draft's";
    EXPECT_EQ(d.html, ComposeHTML::htmlFromPlainText("Hi\n") + "<div>-- Ann</div>");
}

TEST(MailTemplate, JsonLeavesEmptyOptionalsOut)
{
    MailTemplate t = templ("n", "s", "b");
    const QJsonObject o = t.toJson();
    // Recipients, HTML and sender are unset and have no keys, whereas the text fields are written
    // even when empty.
    EXPECT_EQ(o.keys(), (QStringList{"body", "createdAt", "id", "name", "subject", "updatedAt"}));
    EXPECT_EQ(MailTemplate::fromJson(o), t);
    QJsonObject missing = o;
    missing.remove("body");
    EXPECT_THROW(MailTemplate::fromJson(missing), DecodingError);
}

TEST_F(TemplateFilesTest, AddedFilesKeepTheirNamesAndTakenOnesGetANumber)
{
    const QString a = source("report.pdf");
    const QString b = source("notes");
    // Duplicates within one call are numbered like those from an earlier one. The first call makes
    // "report.pdf", "report 2.pdf" and "notes", the second "report 3.pdf" and "notes 2"; the
    // number goes before the extension.
    const auto first = MailTemplate::copyFiles({a, a, b}, "t1", root());
    const auto second = MailTemplate::copyFiles({a, b}, "t1", root());
    QStringList names;
    for (const auto &f : MailTemplate::files("t1", root()))
        names << QFileInfo(f).fileName();
    EXPECT_EQ(names, (QStringList{"notes", "notes 2", "report 2.pdf", "report 3.pdf", "report.pdf"}))
        << "a space sorts before the dot";
    EXPECT_EQ(FileNames::safe(" a/b:c. "), "a-b-c");
    EXPECT_EQ(FileNames::safe(" . "), "Attachment");
    // The limit is in UTF-8 bytes: 254 come in and 184 are left.
    EXPECT_EQ(FileNames::safe(QString(250, 'x') + ".pdf").toUtf8().size(), 184);
}

TEST_F(TemplateFilesTest, FilesOverTwentyFiveMegabytesAreKeptWithAWarning)
{
    LocalCollection<MailTemplate> templates(std::nullopt);
    MailTemplate t = templ("big");
    templates.put(t);
    // The limit is decimal and applies to the sum: 24,000,000 + 1,000,000 just reaches it.
    EXPECT_EQ(MailTemplate::addFiles({source("one", 24'000'000), source("two", 1'000'000)}, t.id, root(), templates),
              std::nullopt)
        << "exactly 25,000,000 bytes pass";
    EXPECT_GT(templates.item(t.id)->updatedAt, t.updatedAt);
    // A single byte more warns, counting the files already kept. The file is copied nevertheless,
    // hence three below.
    const auto warning = MailTemplate::addFiles({source("three", 1)}, t.id, root(), templates);
    ASSERT_TRUE(warning.has_value());
    EXPECT_TRUE(warning->startsWith("The files add up to 25")) << warning->toStdString();
    EXPECT_TRUE(warning->endsWith(". Most mail servers refuse messages over 25 MB."));
    EXPECT_EQ(MailTemplate::files(t.id, root()).size(), 3);
    // A failure comes back through the same optional as the warning, so a returned text does not
    // tell whether the files were kept.
    const auto failed = MailTemplate::addFiles({"/no/such/file"}, t.id, root(), templates);
    ASSERT_TRUE(failed.has_value());
    EXPECT_TRUE(failed->startsWith("Couldn't keep the file: "));
}

TEST_F(TemplateFilesTest, TemplatesEnterMessagesInertAndByTitle)
{
    Organizer::Options o;
    o.folder = QDir(TempPathsTest::root()).filePath("support");
    Organizer organizer(o);
    MailTemplate hostile = templ("Zeta", "Hi");
    hostile.html = "<div onclick=\"steal()\">Hello<script>steal()</script><img src=\"https://t.example/p.gif\" "
                   "onerror=\"steal()\"><iframe src=\"https://evil.example\"></iframe></div>";
    organizer.templates().put(hostile);
    organizer.templates().put(templ("Alpha", "", "plain <b>text</b>"));
    // Choices come sorted by title, so "Alpha" is first although it was put in second.
    const auto choices = organizer.templateChoices();
    ASSERT_EQ(choices.size(), 2);
    EXPECT_EQ(choices[0].title, "Alpha");
    EXPECT_TRUE(choices[0].html->contains("&lt;b&gt;")) << "plain text stays text";
    const QString html = *choices[1].html;
    // Elements and handlers that could run or embed something must be gone, along with the
    // script's text; the ordinary text has to survive.
    for (const char *gone : {"<script", "onclick", "onerror", "<iframe", "steal()"})
        EXPECT_FALSE(html.contains(QLatin1String(gone))) << gone << ": " << html.toStdString();
    EXPECT_TRUE(html.contains("Hello"));
}

TEST_F(TemplateFilesTest, UnusedFoldersGoOnlyWhenTemplatesAreKnown)
{
    MailTemplate::copyFiles({source("a")}, "kept", root());
    MailTemplate::copyFiles({source("a")}, "stray", root());
    // An empty list of ids is taken as templates not known, not as none in use, so nothing is
    // removed.
    MailTemplate::removeUnusedFiles({}, root());
    EXPECT_TRUE(QFileInfo::exists(MailTemplate::folder("stray", root())));
    MailTemplate::removeUnusedFiles({"kept"}, root());
    EXPECT_FALSE(QFileInfo::exists(MailTemplate::folder("stray", root())));
    EXPECT_TRUE(QFileInfo::exists(MailTemplate::folder("kept", root())));
    const auto attached = MailTemplate::attachments("kept", root());
    ASSERT_EQ(attached.size(), 1);
    // The source has no extension and holds just zero bytes, so no more exact type can be found.
    EXPECT_EQ(attached.first().mimeType, "application/octet-stream");
    MailTemplate::removeFolder("kept", root());
    // Removing a folder that was never made must pass quietly, and listing a removed one gives an
    // empty list.
    MailTemplate::removeFolder("never-made", root());
    EXPECT_TRUE(MailTemplate::files("kept", root()).isEmpty());
}

// A template a damaged file lost keeps its files on every later start while
// a copy set aside holds it; folders no copy names still go.
TEST_F(TemplateFilesTest, FilesOfATemplateLostThroughDamageStayWhileACopyHoldsIt)
{
    struct Case {
        const char *damage;
        bool strayGoes;
    };
    // With "record" the date is broken but the id can still be read from the copy, so the stray
    // folder is known to be unused. With "id" or "whole" the lost id can't be read, and any folder
    // might be its own, so the stray one stays too.
    for (const Case &c : {Case{"record", true}, Case{"id", false}, Case{"whole", false}}) {
        SCOPED_TRACE(c.damage);
        Organizer::Options o;
        o.folder = QDir(TempPathsTest::root()).filePath(QStringLiteral("support-") + c.damage);
        const MailTemplate lost = templ("Lost");
        {
            // Closed before the file is damaged, and the writes are waited for, so that the edit
            // below works on the finished file.
            Organizer organizer(o);
            organizer.templates().put(lost);
            organizer.templates().put(templ("Kept"));
            MailTemplate::copyFiles({source("a")}, lost.id, organizer.templateFiles());
            organizer.saveAll();
            LocalCollectionBase::waitForWrites();
        }
        const QString file = QDir(o.folder).filePath("templates.json");
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        QJsonArray records = QJsonDocument::fromJson(f.readAll()).array();
        ASSERT_EQ(records.size(), 2);
        QJsonObject first = records[0].toObject();
        // The lost template was put in first; the damage relies on it being record 0.
        ASSERT_EQ(first["id"].toString(), lost.id);
        if (QByteArray(c.damage) == "record")
            first["createdAt"] = "not a date";
        else if (QByteArray(c.damage) == "id")
            first["id"] = 5;
        records[0] = first;
        // Emptied first, so that a shorter text leaves no tail of the old one.
        f.resize(0);
        f.write(QByteArray(c.damage) == "whole" ? QByteArray("[{ not json") : QJsonDocument(records).toJson());
        f.close();
        // Start 0 meets the damage and saves a whole file without the lost record. From then on
        // the copy set aside is the one place that still names it. The stray folder is added in
        // start 1 and looked for once start 2 has opened.
        for (int start = 0; start < 3; ++start) {
            Organizer organizer(o);
            if (start == 1)
                MailTemplate::copyFiles({source("a")}, "stray", organizer.templateFiles());
            if (start == 2) {
                EXPECT_EQ(QFileInfo::exists(MailTemplate::folder("stray", organizer.templateFiles())), !c.strayGoes);
            }
            // A change writes the file whole without the lost record.
            organizer.templates().put(templ("Another"));
            organizer.saveAll();
            LocalCollectionBase::waitForWrites();
            EXPECT_EQ(MailTemplate::files(lost.id, organizer.templateFiles()).size(), 1) << "start " << start;
        }
    }
}
