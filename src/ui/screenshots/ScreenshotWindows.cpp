/*
 * Opens a window for a message, makes its screenshot page and takes the window down again. Opening
 * builds a controller, whose constructor sets up model and editor and starts a coroutine: the
 * header parts are gathered on the GUI thread, the HTML is made on a worker, and back on the GUI
 * thread a web view is loaded and handed to the model. Closing marks the controller closed, cuts
 * the page's handler and calls back into the collection, which forgets the controller and deletes
 * it later. Since a window can close during either wait, the coroutine checks that it still exists
 * after each.
 */
#include "ui/screenshots/ScreenshotWindows.h"

#include "platform/base/Clocks.h"
#include "platform/base/Text.h"
#include "platform/base/WorkPools.h"
#include "ui/kit/AppTextSize.h"
#include "ui/kit/Appearance.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/Palette.h"
#include "ui/kit/SenderBadge.h"
#include "ui/screenshots/ScreenshotEditor.h"
#include "ui/screenshots/ScreenshotModel.h"
#include "ui/screenshots/ScreenshotWebView.h"

#include <QApplication>
#include <QBuffer>
#include <QCloseEvent>
#include <QCoro/QCoroFuture>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>
#include <QtConcurrent>

namespace qb {

// A null image or a failed encoding gives no value, so callers leave the picture out. Base64 is
// plain ASCII, which makes the Latin-1 conversion exact.
std::optional<QString> pngDataURL(const QImage &image)
{
    if (image.isNull())
        return std::nullopt;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG"))
        return std::nullopt;
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(bytes.toBase64());
}

std::optional<QString> senderBadgePicture(const MailAddress &address, bool dark, const SenderBadge::PictureSource &pictures)
{
    // 76 pixels at a ratio of 2 make 38 points, the size painted below. The fill is needed because
    // a new QImage holds uninitialised pixels, and the ratio is set before the painter starts so
    // that it draws in points.
    QImage image(76, 76, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    image.setDevicePixelRatio(2);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    SenderBadge::Look look;
    look.scheme = dark ? ColorScheme::dark : ColorScheme::light;
    look.pictures = pictures;
    SenderBadge::paint(p, QRectF(0, 0, 38, 38), address, look);
    // Painting has to end before the image is read for encoding.
    p.end();
    return pngDataURL(image);
}

QString screenshotDate(const QDateTime &date, const QLocale &locale)
{
    const QDateTime local = date.toLocalTime();
    // The long format is cut down as a pattern: "dddd, MMMM d, yyyy" loses "dddd, " and becomes
    // "MMM d, yyyy". Trimming removes the space left over where the weekday stands last.
    QString format = locale.dateFormat(QLocale::LongFormat);
    // The abbreviated form: no weekday, the month's short name.
    format.remove(QRegularExpression(QStringLiteral("d{4}[,.]?\\s*")));
    format.replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
    return locale.toString(local.date(), format.trimmed()) + QStringLiteral(", ") + text::shortTime(locale, local.time());
}

ScreenshotPage::Parts screenshotHeader(const MailMessage &message, const ScreenshotContext &context, bool dark)
{
    ScreenshotPage::Parts parts;
    parts.subject = message->subject;
    parts.from = message->from;
    parts.to = message->to;
    parts.cc = message->cc;
    parts.date = screenshotDate(message->date.toDateTime());
    // A picture callback has the last word: when it returns nothing, the badge is not drawn in its
    // place.
    parts.avatar = context.senderPicture ? context.senderPicture(message->from, dark) : senderBadgePicture(message->from, dark);
    if (context.appIcon) {
        parts.icon = context.appIcon();
    } else {
        const QIcon icon = QApplication::windowIcon();
        // 40 points at a ratio of 2 ask for up to 80 pixels. QPixmap belongs to the GUI thread, so
        // this cannot move into the worker job.
        if (!icon.isNull())
            parts.icon = pngDataURL(icon.pixmap(QSize(40, 40), 2.0).toImage());
    }
    parts.dark = dark;
    return parts;
}

// ---------------------------------------------------------------------------

std::chrono::milliseconds &ScreenshotWindowController::readyLimit()
{
    // Handed out by reference, so an assignment changes the limit for every window that has not
    // yet begun its wait.
    static std::chrono::milliseconds limit{8000};
    return limit;
}

QSize ScreenshotWindowController::contentSize(const std::optional<QSize> &available)
{
    // An area of 1440 by 900 gives 1360 by 840, capped to 920 by 760; 1024 by 700 gives 944 by
    // 640, then 920 by 640. Without a screen the fallback is capped to 920 by 760 as well.
    const QSize base = available ? QSize(available->width() - 80, available->height() - 60) : QSize(1200, 840);
    return {std::min(base.width(), 920), std::min(base.height(), 760)};
}

QString ScreenshotWindowController::titleFor(const QString &subject)
{
    if (subject.isEmpty())
        return tr("Screenshot");
    return tr("Screenshot of “%1”").arg(subject);
}

ScreenshotWindowController::ScreenshotWindowController(MailMessage message, ScreenshotContext context,
                                                       bool allowsRemoteContent,
                                                       std::function<void(ScreenshotWindowController *)> onClose,
                                                       QWidget *parent)
    : QWidget(parent, Qt::Window), m_context(std::move(context)), m_allowsRemote(allowsRemoteContent),
      m_onClose(std::move(onClose))
{
    // Read from the member, since the context argument has been moved from by now.
    const bool dark = m_context.isDark ? m_context.isDark() : schemeOf(this) == ColorScheme::dark;
    m_model = new ScreenshotModel(message, dark, allowsRemoteContent, this);
    m_editor = new ScreenshotEditor(m_model, this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_editor);
    QFont f = kitFont(13);
    setFont(f);
    setWindowTitle(titleFor(message->subject));
    QPalette pal = palette();
    pal.setColor(QPalette::Window, ChoiceColors::cardColor().resolve(this));
    setPalette(pal);
    setMinimumSize(820, 480);
    QScreen *screen = QGuiApplication::primaryScreen();
    const QSize size = contentSize(screen ? std::optional<QSize>(screen->availableGeometry().size()) : std::nullopt);
    // While the count is above zero, resizeEvent does not take a resize for the user's.
    ++m_ownResizes;
    resize(size);
    if (screen)
        move(screen->availableGeometry().center() - QPoint(size.width() / 2, size.height() / 2));
    --m_ownResizes;
    // Runs at once up to its first wait, so the model must exist by this point.
    loadPage();
}

ScreenshotWindowController::~ScreenshotWindowController() = default;

QCoro::Task<void> ScreenshotWindowController::loadPage()
{
    // Lives in the coroutine, not in the window, so it can still be asked after a wait whether the
    // window exists.
    QPointer<ScreenshotWindowController> self(this);
    const MailMessage message = m_model->message();
    ScreenshotPage::Parts parts = screenshotHeader(message, m_context, m_model->dark());
    // A body that is not loaded yet counts as no HTML, and the frame is then made from the plain
    // text.
    const std::optional<QString> html = message->isBodyLoaded ? message->html : std::nullopt;
    const QString body = message->body;
    const bool blocks = m_context.blocksTrackers ? m_context.blocksTrackers() : true;
    // The message document of a long newsletter takes a while to make: not
    // on the GUI thread.
    auto make = [parts, html, body, blocks]() mutable {
        const auto [frame, isPlain] = ScreenshotPage::frameDocument(html, body, blocks);
        parts.frame = frame;
        parts.isPlain = isPlain;
        return ScreenshotPage::html(parts);
    };
    QFuture<QString> making = QtConcurrent::run(&longJobs(), std::move(make));
    const QString page = co_await making;
    // Closed meanwhile: no view, no handler, no page for a window that is gone.
    if (!self || m_closed)
        co_return;
    auto *view = new ScreenshotWebView(m_allowsRemote);
    view->resize(960, 700);
    QPointer<ScreenshotModel> model(m_model);
    // Connected before the load, so the page's first post already has a receiver.
    connect(view->channel(), &ScreenshotChannel::posted, m_model, [model](const QVariantMap &body) {
        if (model)
            model->receive(body);
    });
    m_model->setWebView(view);
    view->loadPage(page);
    co_await napOn(ClockKind::Continuous, readyLimit());
    if (!self)
        co_return;
    // Set after the wait whatever the page has posted, so a silent page does not hold the editor
    // back.
    m_model->setReady(true);
    m_started = true;
    emit started();
}

void ScreenshotWindowController::closeEvent(QCloseEvent *event)
{
    // The base class goes first because the event may end up ignored, and the window then stays as
    // it was. The closed flag lets the callback run once only. With no view yet, the flag alone
    // makes loadPage stop after the page is made.
    QWidget::closeEvent(event);
    if (!event->isAccepted() || m_closed)
        return;
    m_closed = true;
    if (ScreenshotWebView *view = m_model->webView())
        view->removeHandler();
    if (m_onClose)
        m_onClose(this);
}

void ScreenshotWindowController::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // A size the user gave the window is kept from then on.
    if (m_ownResizes == 0 && isVisible() && event->spontaneous())
        m_model->fitsWindow = false;
}

// ---------------------------------------------------------------------------

ScreenshotWindows::ScreenshotWindows(ScreenshotContext context, QObject *parent) : QObject(parent), m_context(std::move(context)) {}

// The windows have no parent, so they are deleted here. Destruction does not reach the closeEvent
// override, so remove() cannot change the list during the loop.
ScreenshotWindows::~ScreenshotWindows()
{
    for (const auto &c : m_controllers)
        delete c.data();
}

ScreenshotWindowController *ScreenshotWindows::open(const MailMessage &message, bool allowsRemoteContent)
{
    // A window's close callback may run after the collection is gone, hence the guarded pointer.
    QPointer<ScreenshotWindows> self(this);
    auto *controller = new ScreenshotWindowController(message, m_context, allowsRemoteContent,
                                                      [self](ScreenshotWindowController *c) {
                                                          if (self)
                                                              self->remove(c);
                                                      });
    // Deletion is left to remove(), so closing must not delete the window by itself.
    controller->setAttribute(Qt::WA_DeleteOnClose, false);
    m_controllers.append(controller);
    controller->show();
    controller->raise();
    controller->activateWindow();
    return controller;
}

ScreenshotWindowController *ScreenshotWindows::open(const QString &messageID, std::optional<bool> allowsRemoteContent)
{
    const std::optional<MailMessage> message = m_context.findMessage ? m_context.findMessage(messageID) : std::nullopt;
    if (!message)
        return nullptr;
    // An explicit choice wins over the setting, even when it is false; with neither, remote
    // content stays off.
    const bool allows = allowsRemoteContent.value_or(m_context.loadsRemoteImages ? m_context.loadsRemoteImages() : false);
    return open(*message, allows);
}

void ScreenshotWindows::remove(ScreenshotWindowController *controller)
{
    // Runs backwards because removeAt shifts the later entries down. Entries whose window is
    // already gone are dropped too.
    for (qsizetype i = m_controllers.size() - 1; i >= 0; --i)
        if (m_controllers[i] == controller || !m_controllers[i])
            m_controllers.removeAt(i);
    // The call comes from inside the controller's own closeEvent; deleting it at once would
    // destroy an object whose method is still running.
    controller->deleteLater();
}

// Windows destroyed elsewhere are skipped; the pointers returned stay owned by the collection.
QList<ScreenshotWindowController *> ScreenshotWindows::controllers() const
{
    QList<ScreenshotWindowController *> out;
    for (const auto &c : m_controllers)
        if (c)
            out << c.data();
    return out;
}

} // namespace qb
