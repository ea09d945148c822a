/*
 * Holds the choices made in a screenshot window, turns them into script calls on the page and
 * draws the finished picture. Messages from the page enter through receive, which sends the chosen
 * tool and colours once the page is ready and recounts the personal details after edits. Copying
 * and saving both start from picture, which asks the live page for its export HTML and hands it to
 * renderScreenshot to load in a second, hidden view. The coroutines that touch the model after a
 * wait keep a QPointer to it and test that first, since the window may be closed meanwhile.
 */
#include "ui/screenshots/ScreenshotModel.h"

#include "platform/base/Async.h"
#include "platform/base/Clocks.h"
#include "platform/base/KeptFile.h"
#include "platform/base/Logging.h"
#include "platform/base/Wakeup.h"
#include "platform/base/WorkPools.h"
#include "ui/kit/PlainText.h"
#include "ui/screenshots/PersonalDetails.h"
#include "ui/screenshots/ScreenshotWebView.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QCoreApplication>
#include <QCoro/QCoroFuture>
#include <QFileDialog>
#include <QDir>
#include <QStandardPaths>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QScreen>
#include <QtConcurrent>

namespace qb {

QString rawValue(ScreenshotHideStyle style)
{
    return style == ScreenshotHideStyle::stars ? QStringLiteral("stars") : QStringLiteral("bar");
}

// The match is exact and case matters: "stars" is found, while "Stars" or an empty string gives
// none and leaves the fallback to the caller.
std::optional<ScreenshotHideStyle> hideStyleFromRawValue(const QString &raw)
{
    if (raw == QLatin1String("stars"))
        return ScreenshotHideStyle::stars;
    if (raw == QLatin1String("bar"))
        return ScreenshotHideStyle::bar;
    return std::nullopt;
}

QString title(ScreenshotHideStyle style)
{
    //: Hidden words shown as asterisks
    return style == ScreenshotHideStyle::stars ? QCoreApplication::translate("Localizable", "Stars")
                                               : QCoreApplication::translate("Localizable", "Black Bar");
}

QString rawValue(ScreenshotTint tint)
{
    switch (tint) {
    case ScreenshotTint::yellow: return QStringLiteral("yellow");
    case ScreenshotTint::red: return QStringLiteral("red");
    case ScreenshotTint::blue: return QStringLiteral("blue");
    case ScreenshotTint::green: return QStringLiteral("green");
    }
    return {};
}

// Compares against rawValue, so the two directions cannot drift apart. A new tint has to join this
// list as well, or its word would not read back.
std::optional<ScreenshotTint> tintFromRawValue(const QString &raw)
{
    for (auto t : {ScreenshotTint::yellow, ScreenshotTint::red, ScreenshotTint::blue, ScreenshotTint::green})
        if (rawValue(t) == raw)
            return t;
    return std::nullopt;
}

QString title(ScreenshotTint tint)
{
    //: A colour
    switch (tint) {
    case ScreenshotTint::yellow: return QCoreApplication::translate("Localizable", "Yellow");
    case ScreenshotTint::red: return QCoreApplication::translate("Localizable", "Red");
    case ScreenshotTint::blue: return QCoreApplication::translate("Localizable", "Blue");
    case ScreenshotTint::green: return QCoreApplication::translate("Localizable", "Green");
    }
    return {};
}

QString highlightColour(ScreenshotTint tint)
{
    switch (tint) {
    case ScreenshotTint::yellow: return QStringLiteral("rgba(250, 204, 21, 0.5)");
    case ScreenshotTint::red: return QStringLiteral("rgba(248, 113, 113, 0.45)");
    case ScreenshotTint::blue: return QStringLiteral("rgba(96, 165, 250, 0.45)");
    case ScreenshotTint::green: return QStringLiteral("rgba(74, 222, 128, 0.45)");
    }
    return {};
}

quint32 ink(ScreenshotTint tint)
{
    switch (tint) {
    case ScreenshotTint::yellow: return 0xEAB308;
    case ScreenshotTint::red: return 0xDC2626;
    case ScreenshotTint::blue: return 0x2563EB;
    case ScreenshotTint::green: return 0x16A34A;
    }
    return 0;
}

QString inkText(ScreenshotTint tint)
{
    // Padding to six digits matters for a colour with little red: 0x00FF00 would otherwise print
    // as "ff00". For green, 0x16A34A gives "#16A34A".
    return QStringLiteral("#") + QStringLiteral("%1").arg(ink(tint), 6, 16, QLatin1Char('0')).toUpper();
}

namespace {

// Evaluates a script in the page: its value, or none without a view or
// when the view went away.
QCoro::Task<std::optional<QVariant>> evaluate(QPointer<ScreenshotWebView> view, QString script)
{
    if (!view)
        co_return std::nullopt;
    auto done = Wakeup::create();
    // Shared with the callback, which may still run after this coroutine has stopped waiting, so
    // it must not write into the coroutine's frame.
    auto value = std::make_shared<std::optional<QVariant>>();
    view->run(script, [done, value](const QVariant &v) {
        *value = v;
        done->wake();
    });
    // A view destroyed before it answers may not call back at all; this wakes the wait and the
    // value stays empty. An invalid QVariant from the script still counts as a value, so callers
    // check its type as well.
    QObject::connect(view.data(), &QObject::destroyed, done->context(), [done] { done->wake(Wakeup::Reason::Cancelled); });
    co_await done->wait();
    co_return std::optional<QVariant>(*value);
}

// All or nothing: one item that is no string refuses the whole list, because skipping it would
// shift the later items against the page's own list. An empty list is a valid answer and differs
// from none.
std::optional<QStringList> stringList(const QVariant &v)
{
    if (v.typeId() != QMetaType::QVariantList && v.typeId() != QMetaType::QStringList)
        return std::nullopt;
    QStringList out;
    for (const QVariant &item : v.toList()) {
        if (item.typeId() != QMetaType::QString)
            return std::nullopt;
        out << item.toString();
    }
    return out;
}

std::optional<double> number(const QVariant &v)
{
    bool ok = false;
    switch (v.typeId()) {
    case QMetaType::Double:
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Float: {
        const double d = v.toDouble(&ok);
        if (ok)
            return d;
        return std::nullopt;
    }
    default: return std::nullopt;
    }
}

QCoro::Task<void> realSleep(std::chrono::milliseconds d)
{
    co_await napOn(ClockKind::Continuous, d);
}

} // namespace

// m_names is read from the m_message member, as the parameter has already been moved from. That
// depends on m_message being declared before m_names in the class.
ScreenshotModel::ScreenshotModel(MailMessage message, bool dark, bool allowsRemoteContent, QObject *parent)
    : QObject(parent), m_message(std::move(message)), m_allowsRemoteContent(allowsRemoteContent), m_dark(dark),
      m_names(PersonalDetails::namesOf(m_message))
{
    sleep = realSleep;
    chooseFile = [](QWidget *parent, const QString &suggested) {
        return QFileDialog::getSaveFileName(parent, QString(), savePath(suggested), QStringLiteral("PNG (*.png)"));
    };
}

ScreenshotModel::~ScreenshotModel() = default;

QString ScreenshotModel::savePath(const QString &name)
{
    // The desktop's pictures folder, else home: never wherever the program was started from.
    QString folder = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    // The empty test is needed on its own: QDir of an empty string means the current directory,
    // which normally exists.
    if (folder.isEmpty() || !QDir(folder).exists())
        folder = QDir::homePath();
    return QDir(folder).filePath(name);
}

void ScreenshotModel::setWebView(ScreenshotWebView *view)
{
    if (m_webView == view)
        return;
    m_webView = view;
    notify();
}

void ScreenshotModel::setReady(bool ready)
{
    if (m_isReady == ready)
        return;
    m_isReady = ready;
    notify();
}

// A repeated choice raises no signal but is still sent, so choosing the same tool again sets it in
// the page again. The other setters with a page command work the same way.
void ScreenshotModel::setTool(Tool tool)
{
    const bool change = m_tool != tool;
    m_tool = tool;
    if (change)
        notify();
    applyTool();
}

// The style reaches the page as a tool name, and just while hiding is the chosen tool. With
// highlight chosen, this sends setTool('highlight') again and the new style waits until hiding is
// chosen.
void ScreenshotModel::setHideStyle(ScreenshotHideStyle style)
{
    const bool change = m_hideStyle != style;
    m_hideStyle = style;
    if (change)
        notify();
    applyTool();
}

void ScreenshotModel::setHighlightTint(ScreenshotTint tint)
{
    const bool change = m_highlightTint != tint;
    m_highlightTint = tint;
    if (change)
        notify();
    applyTint();
}

void ScreenshotModel::setTextTint(ScreenshotTint tint)
{
    const bool change = m_textTint != tint;
    m_textTint = tint;
    if (change)
        notify();
    applyInk();
}

void ScreenshotModel::setDark(bool dark)
{
    const bool change = m_dark != dark;
    m_dark = dark;
    if (change)
        notify();
    applyDark();
}

QString ScreenshotModel::toolCommand() const
{
    const QString name = m_tool == Tool::highlight ? QStringLiteral("highlight")
        : m_tool == Tool::text                     ? QStringLiteral("text")
                                                   : rawValue(m_hideStyle);
    return QStringLiteral("quillbox.setTool('") + name + QStringLiteral("')");
}

QString ScreenshotModel::tintCommand() const
{
    return QStringLiteral("quillbox.setTint('") + highlightColour(m_highlightTint) + QStringLiteral("')");
}

QString ScreenshotModel::inkCommand() const
{
    return QStringLiteral("quillbox.setInk('") + inkText(m_textTint) + QStringLiteral("')");
}

QString ScreenshotModel::darkCommand() const
{
    return QStringLiteral("quillbox.setDark(") + (m_dark ? QStringLiteral("true") : QStringLiteral("false")) + QLatin1Char(')');
}

void ScreenshotModel::send(const QString &command)
{
    if (!m_webView)
        return;
    m_webView->run(command);
    emit commandSent(command);
}

void ScreenshotModel::applyTool() { send(toolCommand()); }
void ScreenshotModel::applyTint() { send(tintCommand()); }
void ScreenshotModel::applyInk() { send(inkCommand()); }
void ScreenshotModel::applyDark() { send(darkCommand()); }

// Every field is checked for its type, as the map comes from a script: a message with no text
// under "type", or of an unknown kind, changes nothing.
void ScreenshotModel::receive(const QVariantMap &body)
{
    const QVariant type = body.value(QStringLiteral("type"));
    if (type.typeId() != QMetaType::QString)
        return;
    const QString kind = type.toString();
    if (kind == QLatin1String("ready")) {
        setReady(true);
        applyTool();
        applyTint();
        applyInk();
        countPersonalDetails();
    } else if (kind == QLatin1String("size")) {
        if (const auto h = number(body.value(QStringLiteral("height"))))
            fitWindow(*h);
    } else if (kind == QLatin1String("state")) {
        const QVariant undo = body.value(QStringLiteral("canUndo")), redo = body.value(QStringLiteral("canRedo"));
        const bool u = undo.typeId() == QMetaType::Bool && undo.toBool();
        const bool r = redo.typeId() == QMetaType::Bool && redo.toBool();
        if (u != m_canUndo || r != m_canRedo) {
            m_canUndo = u;
            m_canRedo = r;
            notify();
        }
        // Counted even when both flags stay the same: a second edit leaves canUndo true but can
        // change how many details are left.
        countPersonalDetails();
    }
}

// The height is what the page wants for the web view, and the window grows or shrinks by the
// difference. With a view 500 high in a frame 600 high, a page of 700 asks for a frame of 800.
void ScreenshotModel::fitWindow(double height)
{
    if (!fitsWindow || !m_webView)
        return;
    QWidget *window = m_webView->window();
    if (!window || window == m_webView || !window->isVisible())
        return;
    QScreen *screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const double difference = height - m_webView->height();
    // A pixel of slack, so that rounding does not set off one resize after another as the page
    // reports its new size.
    if (std::abs(difference) <= 1)
        return;
    const QRect visible = screen->availableGeometry();
    const QRect frame = window->frameGeometry();
    const QRect inner = window->geometry();
    const int chrome = frame.height() - inner.height();
    int newHeight = int(std::lround(frame.height() + difference));
    newHeight = std::min(newHeight, visible.height());
    // Applied after the screen limit, so the minimum wins on a screen too small for it. The
    // minimum counts the inside of the window, hence the added frame height.
    newHeight = std::max(newHeight, window->minimumHeight() + chrome);
    // QRect::bottom is the last row inside, so the edge is one further. On a screen of rows 0 to
    // 1079, a window at 400 growing to 800 would end at 1200 and moves up to 280.
    int topEdge = frame.top();
    // Keep the top edge, unless the bottom would leave the visible area.
    if (topEdge + newHeight > visible.bottom() + 1)
        topEdge = std::max(visible.top(), visible.bottom() + 1 - newHeight);
    // setGeometry takes the inside without the frame, so the title bar's height is added to the
    // top and the chrome taken off the height.
    window->setGeometry(inner.x(), topEdge + (inner.y() - frame.y()), inner.width(), newHeight - chrome);
}

QCoro::Task<std::optional<QStringList>> ScreenshotModel::pageTexts()
{
    const auto value = co_await evaluate(m_webView, QStringLiteral("quillbox.texts()"));
    if (!value)
        co_return std::nullopt;
    co_return stringList(*value);
}

QCoro::Task<void> ScreenshotModel::countPersonalDetails()
{
    QPointer<ScreenshotModel> self(this);
    const auto texts = co_await pageTexts();
    if (!self || !texts)
        co_return;
    const int n = int(PersonalDetails::starRanges(*texts, m_names).size());
    // The count starts as none, so even a first result of 0 is a change and is reported.
    if (m_personalLeft != n) {
        m_personalLeft = n;
        notify();
    }
}

QCoro::Task<void> ScreenshotModel::hidePersonalDetails()
{
    QPointer<ScreenshotModel> self(this);
    const auto texts = co_await pageTexts();
    if (!self || !texts)
        co_return;
    QJsonArray list;
    // Three numbers for each range, so one range of 0, 4 and 3 is sent as [[0,4,3]]. The count is
    // left alone here and changes when the page posts its state.
    for (const auto &r : PersonalDetails::starRanges(*texts, m_names))
        list.append(QJsonArray{qint64(r[0]), qint64(r[1]), qint64(r[2])});
    const QByteArray json = QJsonDocument(list).toJson(QJsonDocument::Compact);
    co_await evaluate(m_webView, QStringLiteral("quillbox.starRanges(") + QString::fromUtf8(json) + QLatin1Char(')'));
}

QString ScreenshotModel::fileName(const QString &subject)
{
    static const QString forbidden = QStringLiteral("/:\\?%*|\"<>");
    QString s = subject;
    for (QChar &c : s)
        if (forbidden.contains(c))
            c = QLatin1Char('-');
    s = s.trimmed();
    // Tested after trimming, so a subject of blanks also gets the general name. A longer one is
    // cut to 80 characters before the suffix is added, so the ending is kept.
    if (s.isEmpty())
        //: A screenshot's file name, for a message without a subject
        s = QCoreApplication::translate("Localizable", "Message");
    else
        s = s.left(80);
    return s + QStringLiteral(".png");
}

QString ScreenshotModel::fileName() const { return fileName(m_message->subject); }

QCoro::Task<std::optional<QByteArray>> ScreenshotModel::picture()
{
    QPointer<ScreenshotModel> self(this);
    if (!m_webView)
        co_return std::nullopt;
    const auto page = co_await evaluate(m_webView, QStringLiteral("quillbox.page()"));
    if (!self || !page || page->typeId() != QMetaType::QString)
        co_return std::nullopt;
    // Raised once the page has given its HTML, and lowered again after a failed render too, so the
    // sign of work does not stay on.
    m_isDrawing = true;
    notify();
    std::optional<QByteArray> png = co_await renderScreenshot(page->toString(), m_allowsRemoteContent);
    if (self) {
        m_isDrawing = false;
        notify();
    }
    co_return png;
}

QCoro::Task<void> ScreenshotModel::copyPicture()
{
    QPointer<ScreenshotModel> self(this);
    const auto png = co_await picture();
    if (!self || !png)
        co_return;
    auto *data = new QMimeData;
    // Offered in two forms, the PNG bytes as they are and a decoded image, since programs differ
    // in which they ask for when pasting.
    data->setData(QStringLiteral("image/png"), *png);
    const QImage image = QImage::fromData(*png, "PNG");
    if (!image.isNull())
        data->setImageData(image);
    QGuiApplication::clipboard()->setMimeData(data);
    m_copied = true;
    notify();
    co_await sleep(std::chrono::milliseconds(1500));
    if (!self)
        co_return;
    m_copied = false;
    notify();
}

QCoro::Task<void> ScreenshotModel::savePicture()
{
    QPointer<ScreenshotModel> self(this);
    const auto png = co_await picture();
    if (!self || !png)
        co_return;
    QWidget *parent = m_webView ? m_webView->window() : nullptr;
    const QString path = chooseFile(parent, fileName());
    // The dialog runs its own event loop, in which the model can be deleted, so the pointer is
    // tested again. An empty path means it was cancelled.
    if (!self || path.isEmpty())
        co_return;
    if (const KeptFileOutcome written = writeKeptFile(path, *png); !written) {
        QMessageBox alert(QMessageBox::Warning, QCoreApplication::translate("Localizable", "The picture could not be saved."),
                          written.reason, QMessageBox::Ok, parent);
        plainMessageBox(&alert);
        alert.exec();
    }
}

// ---------------------------------------------------------------------------

QCoro::Task<std::optional<QByteArray>> renderScreenshot(QString html, bool allowsRemoteContent)
{
    // Never in a window of its own on screen: laid out and painted off it.
    auto view = std::make_unique<ScreenshotWebView>(allowsRemoteContent);
    QPointer<ScreenshotWebView> guard(view.get());
    // Set before show, or the view would flash up on screen. It still has to be shown, since a
    // hidden widget's page may not be laid out or painted.
    view->setAttribute(Qt::WA_DontShowOnScreen);
    view->resize(864, 200);
    view->show();

    // Held by the handler and the coroutine together. A wait that ends with size still empty means
    // that no usable ready message came in time.
    struct Waiter {
        std::shared_ptr<Wakeup> done = Wakeup::create();
        std::optional<QSizeF> size;
    };
    auto waiter = std::make_shared<Waiter>();
    QObject::connect(view->channel(), &ScreenshotChannel::posted, waiter->done->context(), [waiter](const QVariantMap &m) {
        if (m.value(QStringLiteral("type")).toString() != QLatin1String("ready"))
            return;
        const auto w = number(m.value(QStringLiteral("width"))), h = number(m.value(QStringLiteral("height")));
        if (!w || !h || waiter->done->isWoken())
            return;
        waiter->size = QSizeF(*w, *h);
        waiter->done->wake();
    });
    waiter->done->armTimeout(std::chrono::seconds(8));
    std::optional<QByteArray> result;
    if (view->loadPage(html)) {
        co_await waiter->done->wait();
        std::optional<QSizeF> size = waiter->size;
        if (guard && !size) {
            // No message in time: the page is asked directly. Both numbers come in one array, so
            // they belong to the same layout.
            const auto answer = co_await evaluate(guard, QStringLiteral("[quillbox.size().width, quillbox.size().height]"));
            if (answer && answer->typeId() == QMetaType::QVariantList && answer->toList().size() == 2) {
                const auto w = number(answer->toList()[0]), h = number(answer->toList()[1]);
                if (w && h)
                    size = QSizeF(*w, *h);
            }
        }
        if (guard && size && size->width() > 0 && size->height() > 0) {
            // The view stays a band tall and the page scrolls under it, a
            // band grabbed at a time: a view as tall as a long page took a
            // tenth of a second to resize and again to grab.
            const QSize whole(int(std::ceil(size->width())), int(std::ceil(size->height())));
            const int band = std::min(whole.height(), kRenderBand);
            guard->resize(QSize(whole.width(), band));
            QImage shot;
            // A page 2500 high has bands at 0, 1024 and 2048, the last one moved up to 1476, so it
            // draws rows 1476 to 2047 a second time.
            for (int top = 0; guard && top < whole.height(); top += band) {
                // The last band ends at the page's end.
                const int y = std::min(top, whole.height() - band);
                if (y > 0)
                    co_await evaluate(guard, QStringLiteral("window.scrollTo(0,%1)").arg(y));
                // Gives the engine time to paint after the resize or scroll; a grab right away
                // could still hold the band before.
                co_await napOn(ClockKind::Continuous, std::chrono::milliseconds(150));
                if (!guard)
                    break;
                const QImage part = guard->grab().toImage();
                if (part.isNull()) {
                    shot = QImage();
                    break;
                }
                // Made after the first grab, which tells the pixel ratio. With ratio 2 a height of
                // 700.4 gives 1400.8 and so 1400 rows; the added 0.01 keeps a product such as
                // 1079.9999 from losing a row.
                if (shot.isNull()) {
                    // The picture ends where the stage does: the view's part
                    // of a pixel past it would be rows of the page's own ground.
                    const qreal ratio = part.devicePixelRatio();
                    shot = QImage(QSize(int(std::floor(size->width() * ratio + 0.01)),
                                        int(std::floor(size->height() * ratio + 0.01))),
                                  QImage::Format_ARGB32_Premultiplied);
                    // With the ratio set, the painter counts in page units, so y below needs no
                    // scaling.
                    shot.setDevicePixelRatio(ratio);
                    shot.fill(Qt::transparent);
                }
                QPainter painter(&shot);
                // Replaces instead of blending: where the last band overlaps the one before,
                // half-transparent pixels would otherwise be laid on twice.
                painter.setCompositionMode(QPainter::CompositionMode_Source);
                painter.drawImage(QPointF(0, y), part);
            }
            if (guard) {
                if (shot.isNull()) {
                    qCCritical(lcMail).noquote() << "screenshot: the picture failed: the page gave no picture";
                } else {
                    // Encoding a tall picture takes a while: not on the GUI thread.
                    auto encode = [shot] {
                        QByteArray bytes;
                        QBuffer buffer(&bytes);
                        buffer.open(QIODevice::WriteOnly);
                        // A half-written file must not pass for a picture; empty bytes leave the
                        // result at none.
                        if (!shot.save(&buffer, "PNG"))
                            bytes.clear();
                        return bytes;
                    };
                    QFuture<QByteArray> encoding = QtConcurrent::run(&longJobs(), std::move(encode));
                    const QByteArray png = co_await encoding;
                    if (!png.isEmpty())
                        result = png;
                }
            }
        }
    }
    // Reached after success and failure alike, while the view is still alive and before the
    // unique_ptr deletes it.
    if (guard)
        guard->removeHandler();
    co_return result;
}

} // namespace qb
