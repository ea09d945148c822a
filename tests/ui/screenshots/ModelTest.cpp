/*
 * Checks the screenshot model and the picture renderer, some parts on their own and the rest
 * against a loaded page. The model turns its settings into script commands for the page and takes
 * the page's messages back through receive(), which moves its readiness, undo state and count of
 * personal details left. For pictures the control runs the other way: quillbox.page() gives the
 * export form as text, renderScreenshot() turns that text into PNG bytes, and the tests judge the
 * decoded pixels. Tasks are run to their end by runTask(), and the sleep and chooseFile hooks are
 * replaced so that no test waits out a delay or opens a dialog.
 */
#include "ScreenshotTestSupport.h"

#include "ui/screenshots/ScreenshotModel.h"
#include "ui/web/MessagePageInterceptor.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QTemporaryDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <gtest/gtest.h>

using namespace qb;
using namespace qb::test;
using Tool = ScreenshotModel::Tool;

namespace {

// The default subject matters beyond display: it is what savePicture() turns into the suggested
// name "Lunch on Friday.png". The names, addresses and phone number also occur in the bodies
// loaded below, which gives the model something personal to count.
MailMessage plainMessage(const QString &subject = QStringLiteral("Lunch on Friday"))
{
    MailMessageFields f(QStringLiteral("m1"), QStringLiteral("a1"));
    f.subject = subject;
    f.from = MailAddress(QStringLiteral("Ann Osei"), QStringLiteral("ann.osei@example.com"));
    f.to = {MailAddress(QStringLiteral("Ben Hart"), QStringLiteral("ben@example.org"))};
    f.body = QStringLiteral("Hi Ben, call 415-555-0132.");
    f.isBodyLoaded = true;
    return MailMessage(f);
}

TEST(ScreenshotModel, Commands)
{
    ScreenshotModel model(plainMessage(), false, false);
    // Without a web view, commands go nowhere.
    QStringList sent;
    QObject::connect(&model, &ScreenshotModel::commandSent, [&](const QString &c) { sent << c; });
    model.setTool(Tool::highlight);
    EXPECT_TRUE(sent.isEmpty());
    EXPECT_EQ(model.tool(), Tool::highlight);

    struct Case {
        std::function<void()> change;
        QString command;
    };
    const std::vector<Case> cases{
        {[&] { model.setTool(Tool::hide); }, QStringLiteral("quillbox.setTool('stars')")},
        {[&] { model.setTool(Tool::hide); }, QStringLiteral("quillbox.setTool('stars')")},   // again: sent again
        {[&] { model.setHideStyle(ScreenshotHideStyle::bar); }, QStringLiteral("quillbox.setTool('bar')")},
        {[&] { model.setTool(Tool::text); }, QStringLiteral("quillbox.setTool('text')")},
        {[&] { model.setHideStyle(ScreenshotHideStyle::stars); }, QStringLiteral("quillbox.setTool('text')")},
        {[&] { model.setTextTint(ScreenshotTint::yellow); }, QStringLiteral("quillbox.setInk('#EAB308')")},
        {[&] { model.setHighlightTint(ScreenshotTint::blue); }, QStringLiteral("quillbox.setTint('rgba(96, 165, 250, 0.45)')")},
        {[&] { model.setDark(true); }, QStringLiteral("quillbox.setDark(true)")},
    };
    for (const Case &c : cases)
        c.change();   // each change builds the command the page would get
    // The hide style shows in the tool command only while the tool is hide. Here the tool is text
    // when the style goes back to stars, so the command still names text.
    EXPECT_EQ(model.toolCommand(), QStringLiteral("quillbox.setTool('text')"));
    // The two tints are kept apart: turning the highlight blue after the yellow text tint leaves
    // the ink command as it was.
    EXPECT_EQ(model.inkCommand(), QStringLiteral("quillbox.setInk('#EAB308')"));
    EXPECT_EQ(model.darkCommand(), QStringLiteral("quillbox.setDark(true)"));

    // With a view: every assignment sends, a "ready" sends three and counts.
    LoadedPage page(ScreenshotPage::html(sampleParts(QStringLiteral("<p>Hi Ben Hart</p>"))));
    // A new model, so its settings are back at their defaults; that is why the first hide command
    // below says 'stars'.
    ScreenshotModel live(plainMessage(), false, false);
    QStringList commands;
    QObject::connect(&live, &ScreenshotModel::commandSent, [&](const QString &c) { commands << c; });
    live.setWebView(page.view.get());
    live.setTool(Tool::hide);
    live.setTool(Tool::hide);
    live.setHideStyle(ScreenshotHideStyle::bar);
    live.setTool(Tool::text);
    live.setHideStyle(ScreenshotHideStyle::stars);
    live.setTextTint(ScreenshotTint::yellow);
    // Six assignments give six commands, with no merging: the repeated hide tool is sent twice,
    // and the style changed under the text tool sends the text command once more.
    EXPECT_EQ(commands, (QStringList{QStringLiteral("quillbox.setTool('stars')"), QStringLiteral("quillbox.setTool('stars')"),
                                     QStringLiteral("quillbox.setTool('bar')"), QStringLiteral("quillbox.setTool('text')"),
                                     QStringLiteral("quillbox.setTool('text')"), QStringLiteral("quillbox.setInk('#EAB308')")}));
    ASSERT_TRUE(page.waitFor(QStringLiteral("ready")));
    // Emptied so that the next comparison sees only what the "ready" message causes. The page
    // itself has to be ready first, because the count that follows works on the loaded page.
    commands.clear();
    live.receive({{QStringLiteral("type"), QStringLiteral("ready")}});
    EXPECT_TRUE(live.isReady());
    EXPECT_EQ(commands, (QStringList{live.toolCommand(), live.tintCommand(), live.inkCommand()}));
    // The count arrives later, not within receive(). An empty value means "not counted yet", which
    // is different from 0, "nothing left".
    EXPECT_EQ(live.personalLeft(), std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return live.personalLeft().has_value(); }, 20s));
    EXPECT_GT(*live.personalLeft(), 0);

    // "state" without a redo entry reads it as false; other messages are ignored.
    live.receive({{QStringLiteral("type"), QStringLiteral("state")}, {QStringLiteral("canUndo"), true}});
    EXPECT_TRUE(live.canUndo());
    EXPECT_FALSE(live.canRedo());
    // Text in place of a boolean reads as false, so the earlier true is switched off instead of
    // being kept.
    live.receive({{QStringLiteral("type"), QStringLiteral("state")}, {QStringLiteral("canUndo"), QStringLiteral("yes")}});
    EXPECT_FALSE(live.canUndo());
    // A type that is a number, then a message without a type. The calls only have to return, as
    // nothing is checked after them.
    live.receive({{QStringLiteral("type"), 3}});
    live.receive({{QStringLiteral("kind"), QStringLiteral("ready")}});
}

TEST(ScreenshotModel, HidesEveryPersonalDetail)
{
    LoadedPage page(ScreenshotPage::html(sampleParts(QStringLiteral("<p>Hi Ben Hart, write to ben@example.org or call 415-555-0132.</p>"))));
    ScreenshotModel model(plainMessage(), false, false);
    model.setWebView(page.view.get());
    // Lets the page's own "ready" reach the model and start the count. Without this connection the
    // wait below would run out.
    QObject::connect(page.view->channel(), &ScreenshotChannel::posted, &model, &ScreenshotModel::receive);
    // "Not counted yet" and "none found" both read as 0 here, so hiding starts only once at least
    // one detail is known.
    ASSERT_TRUE(waitUntil([&] { return model.personalLeft().value_or(0) > 0; }, 20s));
    runTask(model.hidePersonalDetails());
    // An empty optional does not equal 0, so a missing count cannot pass for a finished one.
    ASSERT_TRUE(waitUntil([&] { return model.personalLeft() == 0; }, 20s));
    const QString body = page.inFrame(QStringLiteral("return d.body.textContent;")).toString();
    EXPECT_FALSE(body.contains(QStringLiteral("Ben")));
    EXPECT_FALSE(body.contains(QStringLiteral("415")));
    // One star stands for one letter and the space stays: "Ben Hart" becomes three stars, a space
    // and four stars.
    EXPECT_TRUE(body.contains(QStringLiteral("Hi *** ****, write to ")));
    EXPECT_TRUE(model.canUndo());
}

TEST(ScreenshotModel, FileNames)
{
    // Colon, slash, backslash and question mark each turn into one dash, so the length of the name
    // is kept.
    EXPECT_EQ(ScreenshotModel::fileName(QStringLiteral("Re: a/b\\c?")), QStringLiteral("Re- a-b-c-.png"));
    // A subject of nothing but spaces falls back to a fixed name.
    EXPECT_EQ(ScreenshotModel::fileName(QStringLiteral("   ")), QStringLiteral("Message.png"));
    // The limit of 80 characters applies before the extension is added, so 200 letters end as a
    // name of 84 characters.
    EXPECT_EQ(ScreenshotModel::fileName(QString(200, QLatin1Char('x'))), QString(80, QLatin1Char('x')) + QStringLiteral(".png"));
    // Neighbouring dashes are not merged: the closing quote and the star after it give two. The
    // percent sign is replaced as well.
    EXPECT_EQ(ScreenshotModel::fileName(QStringLiteral("<50% off> | \"now\"*")), QStringLiteral("-50- off- - -now--.png"));
}

TEST(ScreenshotModel, Navigation)
{
    // The mail sits in an iframe filled by srcdoc, and the address of such a frame is
    // about:srcdoc, so that one has to be let through.
    EXPECT_TRUE(allowsScreenshotNavigation(QUrl(QStringLiteral("about:srcdoc"))));
    EXPECT_TRUE(allowsScreenshotNavigation(QUrl(QStringLiteral("about:blank"))));
    for (const char *url : {"https://example.com/", "mailto:a@b.c", "file:///etc/passwd", "data:text/html,x", ""})
        EXPECT_FALSE(allowsScreenshotNavigation(QUrl(QString::fromLatin1(url)))) << url;
}

TEST(ScreenshotPicture, RendersTheExportFormWithoutRemoteLoads)
{
    QStringList blocked;
    LoadedPage page(ScreenshotPage::html(sampleParts(
                        QStringLiteral("<p>Hi Ben Hart</p><img src=\"https://pictures.example/p.png\" width=40 height=40>"))),
                    false, QSize(960, 900), [&](const QUrl &url, bool isBlocked) {
                        if (isBlocked)
                            blocked << url.toString();
                    });
    ScreenshotModel model(plainMessage(), false, false);
    model.setWebView(page.view.get());
    ASSERT_TRUE(page.waitFor(QStringLiteral("ready")));
    int drawing = 0;
    // Counts the change signals sent while the model is drawing. A result above 0 shows that the
    // flag was raised and announced, not just set and cleared in silence.
    QObject::connect(&model, &ScreenshotModel::changed, [&] { drawing += model.isDrawing() ? 1 : 0; });
    const auto png = runTask(model.picture(), 60s);
    ASSERT_TRUE(png);
    const QImage image = QImage::fromData(*png, "PNG");
    ASSERT_FALSE(image.isNull());
    // The stage is 864 CSS pixels wide whatever the view's width, here 960. The image is in device
    // pixels, so at a ratio of 2 it is 1728 wide.
    EXPECT_EQ(image.width(), 864 * int(image.devicePixelRatio()));
    EXPECT_GT(image.height(), 300);
    EXPECT_GT(drawing, 0);
    EXPECT_FALSE(model.isDrawing());
    // The stage's corner is the background picture, not an empty page.
    const QColor corner = image.pixelColor(5, 5);
    // On a blank white page blue and red would be equal, so a strict comparison tells the
    // background from nothing drawn.
    EXPECT_GT(corner.blue(), corner.red());
    // The address is listed only if the load was tried and blocked; a picture never asked for
    // would fail here too.
    EXPECT_TRUE(blocked.contains(QStringLiteral("https://pictures.example/p.png")));

    // Copy puts PNG and a picture on the clipboard, and says so for a moment.
    bool slept = false;
    // Stands in for the real delay and returns at once. It runs in the middle of copyPicture(),
    // which makes it the place to see copied() true; after the task has ended the flag is false
    // again.
    model.sleep = [&](std::chrono::milliseconds d) -> QCoro::Task<void> {
        EXPECT_EQ(d, std::chrono::milliseconds(1500));
        EXPECT_TRUE(model.copied());
        slept = true;
        co_return;
    };
    runTask(model.copyPicture(), 60s);
    EXPECT_TRUE(slept);
    EXPECT_FALSE(model.copied());
    // The clipboard owns this object, so it is only read here and never deleted.
    const QMimeData *clip = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(clip);
    EXPECT_TRUE(clip->hasFormat(QStringLiteral("image/png")));
    EXPECT_TRUE(clip->hasImage());

    // Save writes the file chosen; a cancelled dialog writes nothing.
    QTemporaryDir dir;
    QString suggested;
    // Takes the place of the file dialog: it notes the name the model offers and answers with a
    // full path in the temporary folder.
    model.chooseFile = [&](QWidget *, const QString &name) {
        suggested = name;
        return dir.filePath(name);
    };
    runTask(model.savePicture(), 60s);
    EXPECT_EQ(suggested, QStringLiteral("Lunch on Friday.png"));
    EXPECT_FALSE(QImage(dir.filePath(suggested)).isNull());
    // An empty path is how a cancelled dialog answers. The folder must then still hold just the
    // one file from the first save.
    model.chooseFile = [](QWidget *, const QString &) { return QString(); };
    runTask(model.savePicture(), 60s);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 1);

    // The dialog opens in the pictures folder or at home, not the working folder.
    const QFileInfo offered(ScreenshotModel::savePath(suggested));
    EXPECT_EQ(offered.fileName(), suggested);
    EXPECT_TRUE(offered.isAbsolute());
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    // Either folder passes, since which one is used can differ between machines.
    EXPECT_TRUE(offered.absolutePath() == QDir(pictures).absolutePath() || offered.absolutePath() == QDir::homePath())
        << offered.absolutePath().toStdString();
}

TEST(ScreenshotPicture, NoPictureWithoutAPage)
{
    ScreenshotModel model(plainMessage(), false, false);
    EXPECT_FALSE(runTask(model.picture()));
    bool slept = false;
    model.sleep = [&](std::chrono::milliseconds) -> QCoro::Task<void> {
        slept = true;
        co_return;
    };
    runTask(model.copyPicture());
    // The model sleeps only after a picture was copied, so an untouched flag shows that
    // copyPicture() stopped before that step.
    EXPECT_FALSE(slept);
    EXPECT_FALSE(model.copied());
    // A page that says it is ready at width 0 gives none, and is not asked again.
    const QString empty = QStringLiteral(
        "<!doctype html><html data-mode=\"export\"><body style=\"margin:0\"><div class=\"stage\" style=\"width:0;height:0;"
        "overflow:hidden\"><div class=\"card\"><div class=\"top\"></div><iframe class=\"email\" srcdoc=\"x\"></iframe>"
        "<div class=\"overlay\"></div></div></div></body></html>");
    // The render has to give up by itself; asking the page again and again would run into the 30
    // seconds allowed here.
    EXPECT_FALSE(runTask(renderScreenshot(empty, false), 30s));
}

// A long page is taken whole, a band at a time: what ends the message is
// drawn at the picture's end (a view as tall as the page gave a picture
// blank below its first screens).
TEST(ScreenshotPicture, ATallPageIsTakenWhole)
{
    LoadedPage editing(ScreenshotPage::html(sampleParts(
        QStringLiteral("<body style=\"background:#ffffff\"><div style=\"height:5800px\"></div>"
                       "<div style=\"height:150px;background:#ff0000\"></div></body>"))));
    ASSERT_TRUE(editing.waitFor(QStringLiteral("ready")));
    const QString exported = editing.run(QStringLiteral("quillbox.page()")).toString();
    const auto png = runTask(renderScreenshot(exported, false), 60s);
    ASSERT_TRUE(png);
    const QImage image = QImage::fromData(*png, "PNG");
    ASSERT_FALSE(image.isNull());
    // The band is in CSS pixels, and width / 864 is the scale. Multiplying first keeps fractions:
    // for an image 1296 wide, the division alone would give 1 instead of 1.5.
    const int band = kRenderBand * image.width() / 864; // in the picture's pixels
    // More than two bands, so the picture has to be put together from at least three pieces.
    EXPECT_GT(image.height(), 2 * band);
    // Counts the rows whose middle pixel is clearly red. The limits leave room for slight colour
    // changes in drawing and scaling.
    const auto redRows = [&](int from, int to) {
        int rows = 0;
        for (int y = from; y < to; ++y) {
            const QColor c = image.pixelColor(image.width() / 2, y);
            rows += c.red() > 200 && c.green() < 60 && c.blue() < 60 ? 1 : 0;
        }
        return rows;
    };
    // The red block sits in the last band only, and nowhere above it.
    EXPECT_GT(redRows(image.height() - band, image.height()), 100);
    EXPECT_EQ(redRows(0, image.height() - band), 0);
}

} // namespace
namespace {

// Takes a page from its editing form to decoded pixels. Both a page that never gets ready and a
// failed render come back as a null image, so callers check isNull() before they read pixels.
QImage exportedPicture(const ScreenshotPage::Parts &parts)
{
    LoadedPage editing(ScreenshotPage::html(parts));
    if (!editing.waitFor(QStringLiteral("ready")))
        return {};
    const QString exported = editing.run(QStringLiteral("quillbox.page()")).toString();
    const auto png = runTask(renderScreenshot(exported, false), 60s);
    return png ? QImage::fromData(*png, "PNG").convertToFormat(QImage::Format_ARGB32) : QImage();
}

// The saved picture is the stage and nothing past it: a stage some fraction
// of a pixel tall ends on its own ground, not on rows of the page's.
TEST(ScreenshotPicture, ThePictureEndsWithTheStage)
{
    // The half pixel in 300.5px gives the stage a height that does not end on a whole row.
    const QImage image = exportedPicture(sampleParts(QStringLiteral(
        "<body style=\"background:#ffffff\"><p>Hello</p><div style=\"height:300.5px;background:#eef\"></div></body>")));
    ASSERT_FALSE(image.isNull());
    // Compares the last row with one three rows above it, near both edges and in the middle. The
    // three colour differences together must stay below 24, which lets a soft background pass but
    // not a strip of another colour.
    for (const int x : {2, image.width() / 2, image.width() - 3}) {
        const QColor last = image.pixelColor(x, image.height() - 1), above = image.pixelColor(x, image.height() - 4);
        EXPECT_LT(std::abs(last.red() - above.red()) + std::abs(last.green() - above.green()) + std::abs(last.blue() - above.blue()), 24)
            << "x " << x << ": " << last.name().toStdString() << " under " << above.name().toStdString();
    }
}

// A plain message's text starts where the header's does, not to its left.
TEST(ScreenshotPicture, APlainMessageLinesUpWithTheHeader)
{
    ScreenshotPage::Parts parts = sampleParts(QString());
    // Without HTML the frame is built from the text. The flag returned with it has to go into the
    // parts too, so that the page treats the mail as plain.
    const auto [frame, plain] = ScreenshotPage::frameDocument(std::nullopt, QStringLiteral("Hello there, this is the text.\n\nSee you."), true);
    parts.frame = frame;
    parts.isPlain = plain;
    const QImage image = exportedPicture(parts);
    ASSERT_FALSE(image.isNull());
    // The leftmost dark pixel of each row: the subject's rows come first.
    const auto leftmostDark = [&](int from, int to) {
        // Starting at the full width means "nothing dark found". The inner loop stops at the best
        // column so far, so a later row can only move the result to the left.
        int left = image.width();
        for (int y = from; y < to; ++y)
            for (int x = 0; x < left; ++x)
                if (qGray(image.pixel(x, y)) < 110) {
                    left = x;
                    break;
                }
        return left;
    };
    const int subject = leftmostDark(0, 130);
    // Without this check, rows with no dark pixel would hand the image's width to the comparison
    // below.
    ASSERT_LT(subject, image.width()) << "the subject is in the picture's first rows";
    // Within the letters' own side bearings.
    EXPECT_GE(leftmostDark(130, image.height()), subject - 2);
}

} // namespace
