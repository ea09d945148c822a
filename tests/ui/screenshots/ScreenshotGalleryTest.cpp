/*
 * Draws the screenshot editor, its exported picture and the button in the reading column, and
 * writes the images to the gallery in light and in dark. The first test opens a real editor
 * window, hides details through the model, adds the other edits by script and then saves both the
 * window and the picture. The second builds a reading view around the same sample message and
 * waits until its photo can be seen in the window's pixels. Web content is drawn asynchronously,
 * so each step waits for a condition before the next one relies on it.
 */
#include "ScreenshotTestSupport.h"

#include "core/AppearanceController.h"
#include "platform/appearance/DesktopAppearance.h"
#include "platform/userdefaults/UserDefaults.h"
#include "mail/settings/MailPreferences.h"
#include "ui/kit/Appearance.h"
#include "ui/reading/MeasuredMessagePage.h"
#include "ui/reading/SingleMessageView.h"
#include "ui/web/MessageWebViewHost.h"
#include "ui/screenshots/ScreenshotButton.h"
#include "ui/screenshots/ScreenshotEditor.h"
#include "ui/screenshots/ScreenshotModel.h"
#include "ui/screenshots/ScreenshotWindows.h"
#include "ui/web/MessageWebViewPool.h"

#include "support/Gallery.h"
#include "support/WebFrames.h"
#include "mail/text/ReadingChoices.h"
#include "ui/window/ViewMakers.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace qb;
using namespace qb::test;

namespace {

// The reading pool's web views end before the application object does.
class DrainPool : public ::testing::Environment {
public:
    void TearDown() override
    {
        // Deletions put off with deleteLater need an event loop, and none runs at this point. They
        // are carried out first and the pool is emptied after them.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        MessageWebViewPool::shared().drain();
    }
};
// The variable exists so that the call runs before main. GoogleTest takes ownership of the object
// and calls its TearDown once all tests are done.
const auto *drainPool = ::testing::AddGlobalTestEnvironment(new DrainPool);

// The photo is painted here and inlined as a data URL, so the sample needs neither a file nor the
// network. Its size and colours matter to the pixel count in ButtonInTheReadingColumn, so change
// them together.
QString photo()
{
    QImage image(300, 180, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient g(0, 0, 300, 180);
    g.setColorAt(0, QColor(255, 170, 90));
    g.setColorAt(1, QColor(120, 90, 220));
    p.fillRect(image.rect(), g);
    p.setBrush(QColor(255, 255, 255, 180));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(150, 90), 50, 50);
    // The painter has to let go of the image before the image is saved.
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(bytes.toBase64());
}

// The wording is used further down: the editor test searches the body for "4471" and "booked for
// the 14th", and its script fails if either is gone. The phone number and the address are there
// for the automatic hiding, while the four-digit door code is left for a bar drawn by hand.
MailMessage sample()
{
    MailMessageFields f(QStringLiteral("m1"), QStringLiteral("a1"));
    f.subject = QStringLiteral("Our trip to Lisbon");
    f.from = MailAddress(QStringLiteral("Ann Osei"), QStringLiteral("ann.osei@example.com"));
    f.to = {MailAddress(QStringLiteral("Ben Hart"), QStringLiteral("ben.hart@example.org"))};
    f.cc = {MailAddress(QStringLiteral("Cleo Marsh"), QStringLiteral("cleo@example.net"))};
    // A fixed date keeps the pictures the same from run to run.
    f.date = Date::fromDateTime(QDateTime(QDate(2025, 3, 3), QTime(10, 42)));
    f.html = QStringLiteral(
        "<div style=\"font-family:sans-serif\"><p>Hi Ben,</p>"
        "<p>The flat near the river is booked for the 14th. Call me on 415-555-0132 or write to ann.osei@example.com "
        "if the dates change. The code for the door is 4471.</p>"
        "<p><img src=\"%1\" width=300 height=180></p>"
        "<p>See you soon,<br>Ann</p></div>")
                 .arg(photo());
    f.body = QStringLiteral("Hi Ben");
    f.isBodyLoaded = true;
    return MailMessage(f);
}

// The parameter is the appearance: true for dark. It also goes into the file names, so the two
// runs don't overwrite each other's pictures.
class ScreenshotGallery : public ::testing::TestWithParam<bool> {
protected:
    bool dark() const { return GetParam(); }
    QString suffix() const { return dark() ? QStringLiteral("-dark") : QStringLiteral("-light"); }
};

TEST_P(ScreenshotGallery, EditorAndPicture)
{
    ScreenshotContext c;
    c.isDark = [this] { return dark(); };
    // Any id finds the sample, so the window always has its message.
    c.findMessage = [](const QString &) { return std::optional<MailMessage>(sample()); };
    ScreenshotWindows windows(c);
    ScreenshotWindowController *window = windows.open(sample(), false);
    window->setPalette(dark() ? QPalette(QColor(40, 40, 40)) : QPalette(QColor(250, 250, 250)));
    ScreenshotModel *model = window->model();
    // Ready alone isn't enough: personalLeft stays without a value until the details have been
    // counted, and the hiding below works on them.
    ASSERT_TRUE(waitUntil([&] { return model->isReady() && model->personalLeft().has_value(); }, 30s));
    ScreenshotWebView *view = model->webView();
    // Scripts finish later, through a callback. Waiting for it here means that each step sees the
    // edits of the one before.
    auto run = [&](const QString &script) {
        bool done = false;
        view->run(script, [&](const QVariant &) { done = true; });
        EXPECT_TRUE(waitUntil([&] { return done; }, 20s));
    };
    // Everything personal as stars, a bar over the door code, a yellow
    // highlight, the photo blurred and a note in red.
    runTask(model->hidePersonalDetails());
    // The count is waited for separately, as the model may hear of the new number only after the
    // task has ended.
    ASSERT_TRUE(waitUntil([&] { return model->personalLeft() == 0; }, 20s));
    // Makes the edits directly in the page. A text range's box is measured inside the frame, while
    // the bar lies in the card, so the frame's offset is added and the card's subtracted; the bar
    // then reaches 3px further left and 1px further right than the code. For the highlight, the
    // text node is split at the phrase and again after its 19 characters, the mark takes the
    // middle node's place, and only then is the node put inside the mark. The note goes to a fixed
    // spot in the overlay.
    run(QStringLiteral(
        "(function(){var d=document.querySelector('iframe.email').contentDocument;"
        "var w=d.createTreeWalker(d.body,NodeFilter.SHOW_TEXT),n;while((n=w.nextNode())&&n.data.indexOf('4471')<0);"
        "var r=d.createRange(),at=n.data.indexOf('4471');r.setStart(n,at);r.setEnd(n,at+4);"
        "var b=r.getBoundingClientRect(),f=document.querySelector('iframe.email').getBoundingClientRect(),"
        "c=document.querySelector('.card').getBoundingClientRect();"
        "var bar=document.createElement('div');bar.className='qb-bar';bar.style.left=(b.left+f.left-c.left-3)+'px';"
        "bar.style.top=(b.top+f.top-c.top-2)+'px';bar.style.width=(b.width+4)+'px';bar.style.height=(b.height+2)+'px';"
        "document.querySelector('.overlay').appendChild(bar);"
        "w=d.createTreeWalker(d.body,NodeFilter.SHOW_TEXT);while((n=w.nextNode())&&n.data.indexOf('booked for the 14th')<0);"
        "at=n.data.indexOf('booked for the 14th');var m=d.createElement('mark');m.className='qb-mark';"
        "m.style.setProperty('--qb-tint','rgba(250, 204, 21, 0.5)');var h=n.splitText(at);h.splitText(19);"
        "h.parentNode.replaceChild(m,h);m.appendChild(h);"
        "var img=d.querySelector('img');img.classList.add('qb-blurred');img.style.setProperty('--qb-blur','14px');"
        "var note=document.createElement('div');note.className='qb-note';note.textContent='Booked!';"
        "note.style.left='470px';note.style.top='120px';note.style.setProperty('--qb-ink','#DC2626');"
        "document.querySelector('.overlay').appendChild(note);})()"));
    // Called by hand because the script changed the page without going through the editor's tools.
    run(QStringLiteral("quillbox.fit()"));
    ASSERT_TRUE(waitFrameDrawn(view)); // the page repaints its edits
    EXPECT_FALSE(renderToGallery(window, QStringLiteral("screenshot-editor") + suffix()).isEmpty());

    // Made separately from the window's rendering above: this is the PNG the model exports,
    // written to the gallery byte for byte.
    const auto png = runTask(model->picture(), 60s);
    ASSERT_TRUE(png);
    QFile out(QDir(galleryDir()).filePath(QStringLiteral("screenshot-picture") + suffix() + QStringLiteral(".png")));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(*png);
    window->close();
    // Closing leaves the deletion pending. It is carried out here, while the windows object and
    // the context its callbacks use still exist.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_P(ScreenshotGallery, ButtonInTheReadingColumn)
{
    // The application's appearance, as the window has it; light again after.
    QTemporaryDir scratch;
    // The settings live in a temporary folder, so the test neither reads nor changes the user's
    // own.
    UserDefaults defaults(scratch.filePath(QStringLiteral("d.json")));
    MailPreferences prefs(defaults);
    FixedDesktopAppearance desktop;
    AppearanceController appearance(&desktop);
    appearance.setPreferences(&prefs);
    // Restores light from a destructor, so it also happens when an ASSERT leaves the test early.
    // It must be declared after prefs and appearance: locals are destroyed in reverse order, and
    // both are still needed then.
    struct Light {
        MailPreferences &prefs;
        AppearanceController &appearance;
        ~Light()
        {
            prefs.setAppearance(AppearanceMode::light);
            appearance.apply();
        }
    } lightAfter{prefs, appearance};
    prefs.setAppearance(dark() ? AppearanceMode::dark : AppearanceMode::light);
    appearance.apply();

    // Declared before the window, whose button counts into it by reference, so it outlives the
    // button.
    int opened = 0;
    ReadingChoices reading(defaults);
    auto makers = std::make_shared<ViewMakers>();
    makers->reading = reading.services();
    makers->headerButton = [&opened](const MailMessage &m) -> QWidget * {
        return new ScreenshotButton(m.id(), std::nullopt, [&opened](const QString &, std::optional<bool>) { ++opened; });
    };
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *view = new SingleMessageView(nullptr, sample(), makers);
    layout->addWidget(view);
    // The reading column as the window shows it, with the body drawn.
    window.resize(760, 640);
    window.show();
    auto *button = window.findChild<ScreenshotButton *>();
    ASSERT_TRUE(button);
    button->click();
    EXPECT_EQ(opened, 1);
    ASSERT_TRUE(view->page());
    ASSERT_TRUE(waitUntil([&] { return view->page()->host() && view->page()->host()->isPainted(); }, 20s));
    // The page grows once the photo is decoded: two paragraphs, the photo
    // (180 high) and the closing lines.
    EXPECT_TRUE(waitUntil([&] { return view->page()->pageHeight() > 300; }, 20s)) << view->page()->pageHeight();
    // Until the web view hands its frames over, the body is blank or its
    // photo half drawn: wait for the whole photo (300 × 180) to show.
    const QRect body(view->page()->mapTo(&window, QPoint()), view->page()->size());
    // Looks at every second pixel in both directions, so each hit stands for four. The photo has
    // 54000 pixels and 60 percent are asked for, which is 32400, or just over 8100 hits. The disc
    // of radius 50 takes about 7850 away and still leaves some 46000.
    EXPECT_TRUE(waitUntil([&] {
        const QImage seen = window.grab(body).toImage();
        int photo = 0;
        for (int y = 0; y < seen.height(); y += 2)
            for (int x = 0; x < seen.width(); x += 2) {
                const QColor c = seen.pixelColor(x, y);
                // Tells the photo from greys: text and background have nearly equal channels,
                // while the gradient's channels lie at least 50 apart all along and its red stays
                // at 120 or more.
                const int spread = std::max({c.red(), c.green(), c.blue()}) - std::min({c.red(), c.green(), c.blue()});
                photo += spread > 35 && c.red() > 100 ? 1 : 0;
            }
        return photo * 4 > 300 * 180 * 6 / 10;   // the disc in its middle is pale
    }, 20s)) << "the body never showed";
    EXPECT_FALSE(renderToGallery(&window, QStringLiteral("screenshot-button") + suffix()).isEmpty());
}

// Each test above runs twice, first light and then dark.
INSTANTIATE_TEST_SUITE_P(Looks, ScreenshotGallery, ::testing::Values(false, true));

} // namespace
