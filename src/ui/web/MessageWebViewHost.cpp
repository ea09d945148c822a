#include "ui/web/MessageWebViewHost.h"

#include "mail/text/MessageTranslation.h"
#include "platform/base/Logging.h"
#include "ui/web/MessagePageInterceptor.h"
#include "ui/web/MessagePageScripts.h"
#include "ui/web/MessagePageSizing.h"
#include "ui/web/MessageWebView.h"
#include "ui/web/MessageWebViewPool.h"

#include <QAbstractScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QWebEnginePage>
#include <algorithm>
#include <cmath>

namespace qb {

using namespace MessagePageSizing;

namespace {

// The translation's view of a message web view.
class WebViewScriptPage : public ScriptPage {
public:
    WebViewScriptPage(MessageWebView *view, QObject *parent)
        : ScriptPage(parent)
        , m_view(view)
    {
    }
    void evaluate(const QString &script, std::function<void(const QVariant &, bool)> done) override
    {
        if (!m_view) {
            done({}, false);
            return;
        }
        m_view->evaluate(script, [done](const QVariant &v) { done(v, true); });
    }

private:
    QPointer<MessageWebView> m_view;
};

} // namespace

MessageWebViewHost::MessageWebViewHost(QWidget *parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_StyledBackground, false);
    m_limit = new QTimer(this);
    m_limit->setSingleShot(true);
    connect(m_limit, &QTimer::timeout, this, [this] { fail("it was not laid out in time"); });
}

MessageWebViewHost::~MessageWebViewHost()
{
    // Stop: pending measurements end with the generation, then the view goes back.
    ++m_measuring;
    m_painted = {};
    if (m_view) {
        MessageWebView *view = m_view;
        m_view = nullptr;
        disconnect(view->page(), nullptr, this, nullptr);
        MessageWebViewPool::shared().giveBack(view);
    }
}

void MessageWebViewHost::setEmbedded(bool embedded)
{
    m_embedded = embedded;
    if (!embedded)
        m_contentHeight.reset();
    if (m_view)
        m_view->isEmbedded = embedded;
    if (isVisible())
        followColumn();
    placeView();
}

void MessageWebViewHost::setTextScale(double scale)
{
    m_textScale = scale;
    applyTextScale();
}

void MessageWebViewHost::setTranslation(MessageTranslation *translation)
{
    if (translation == m_translation)
        return;
    m_translation = translation;
    // The script page belongs to this host, not to the pooled web view: once
    // the host goes, the translation can never reach another message's page.
    if (translation && m_view)
        translation->connectPage(new WebViewScriptPage(m_view, this));
}

double MessageWebViewHost::zoom() const
{
    return m_view ? m_view->zoomFactor() : 1.0;
}

void MessageWebViewHost::makeView(const MessagePage &page, bool allowsRemoteContent)
{
    auto &pool = MessageWebViewPool::shared();
    MessageWebView *view = pool.show(page.key);
    const bool prepared = view != nullptr;
    if (!view)
        view = pool.take();
    m_view = view;
    view->setParent(this);
    view->isEmbedded = m_embedded;
    m_pageScroll = -1;
    // At its place's size before it shows: resizing a shown web view
    // redraws it, which costs the GUI thread far more than a hidden one.
    followColumn();
    if (width() > 0 && height() > 0)
        view->setGeometry(viewPlace());
    view->show();
    view->menuActions = this;
    view->coordinator = this;
    QPointer<MessageWebViewHost> self(this);
    view->onWidthChange = [self] {
        if (self)
            self->fitWidth(false);
    };
    connect(view->messagePage(), &MessageWebPage::ownLoadFinished, this, &MessageWebViewHost::loadFinished);
    connect(view->page(), &QWebEnginePage::renderProcessTerminated, this, [this] { processEnded(); });
    if (prepared)
        adoptPrepared(page, allowsRemoteContent);
    if (m_translation)
        m_translation->connectPage(new WebViewScriptPage(view, this));
}

void MessageWebViewHost::adoptPrepared(const MessagePage &page, bool allowsRemoteContent)
{
    // The key covers the text and the choice: the view shows this very page.
    m_shown = Shown{page.page, allowsRemoteContent};
    m_heightSettled = false;
    m_appliedScale = 1;
    m_pageIsIn = m_view->last.has_value();
    if (m_view->last) {
        m_contentWidth = m_view->last->width;
        m_measuredAt = m_view->last->at;
    }
}

void MessageWebViewHost::setPage(const MessagePage &page, bool allowsRemoteContent)
{
    if (m_failed)
        return;
    if (!m_view)
        makeView(page, allowsRemoteContent);
    applyTextScale();
    applyBackground(page.look);
    load(page.page, allowsRemoteContent);
    placeView();
    settleFromPrepared();
    // A page taken over from the pool has its time limit too.
    if (!isPainted() && !m_limit->isActive())
        m_limit->start(m_limitMs);
}

void MessageWebViewHost::applyBackground(MailHTML::Look look)
{
    // The view draws its own white ground only for a page shown as sent in
    // a dark place; otherwise it takes the ground it lies on (the card, in
    // whatever tint), so a page reads as part of it. The view is drawn into
    // the window's raster surface like any widget; its ground stays opaque,
    // as it is the card's own colour and a see-through one would look no
    // different.
    m_look = look;
    const bool draws = look == MailHTML::Look::asSent && m_darkens;
    const QColor ground = draws ? QColor(Qt::white) : groundBehind();
    if (!m_view->drawsGround || *m_view->drawsGround != draws || m_view->page()->backgroundColor() != ground) {
        m_view->drawsGround = draws;
        m_view->page()->setBackgroundColor(ground);
    }
}

QColor MessageWebViewHost::groundBehind() const
{
    for (const QWidget *w = parentWidget(); w; w = w->parentWidget())
        if (w->autoFillBackground() || w->isWindow()) {
            QColor c = w->palette().color(w->backgroundRole());
            c.setAlpha(255);
            return c;
        }
    return palette().color(QPalette::Window);
}

void MessageWebViewHost::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (m_view && m_look && (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange))
        applyBackground(*m_look);
    if (event->type() == QEvent::ParentChange && isVisible()) {
        followColumn();
        placeView();
    }
}

void MessageWebViewHost::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeView();
}

void MessageWebViewHost::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    placeView();
}

void MessageWebViewHost::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    followColumn();
    placeView();
}

bool MessageWebViewHost::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Move || event->type() == QEvent::Resize)
        if (std::any_of(m_followed.cbegin(), m_followed.cend(), [watched](const auto &w) { return w == watched; }))
            placeView();
    return QWidget::eventFilter(watched, event);
}

void MessageWebViewHost::followColumn()
{
    for (const auto &w : std::as_const(m_followed))
        if (w)
            w->removeEventFilter(this);
    m_followed.clear();
    m_area = nullptr;
    if (!m_embedded)
        return;
    // Scrolling moves the column's widget; layouts move the widgets between.
    QList<QPointer<QWidget>> between;
    for (QWidget *w = parentWidget(); w && !w->isWindow(); w = w->parentWidget()) {
        between.append(w);
        if (auto *area = qobject_cast<QAbstractScrollArea *>(w->parentWidget()); area && area->viewport() == w) {
            m_area = area;
            break;
        }
    }
    if (!m_area)
        return;
    m_followed = between;
    for (const auto &w : std::as_const(m_followed))
        w->installEventFilter(this);
}

QRect MessageWebViewHost::viewPlace() const
{
    const QRect all = rect();
    // A page past the tallest a column gives scrolls itself in the whole host.
    if (!m_embedded || !m_area || (m_view && !m_view->isEmbedded) || !m_area->viewport()->isAncestorOf(this))
        return all;
    // A short page's view is the page's height: no surface past it.
    const int tall = std::min(columnTall(), std::max(1, height()));
    const int top = mapFrom(m_area->viewport(), QPoint(0, 0)).y();
    return QRect(0, std::clamp(top, 0, std::max(0, height() - tall)), width(), tall);
}

int MessageWebViewHost::columnTall() const
{
    return m_area ? std::clamp(m_area->viewport()->height(), 1, MessagePageSizing::kTallestEmbedded) : height();
}

void MessageWebViewHost::pageScrolled(double y)
{
    if (!m_view || !m_pageIsIn || !m_embedded || !m_view->isEmbedded || !m_area || !isVisible())
        return;
    const QRect place = viewPlace();
    if (place == rect())
        return;
    const int maxY = height() - place.height();
    const int wanted = std::clamp(int(std::lround(y * m_view->zoomFactor())), 0, maxY);
    const int top = mapFrom(m_area->viewport(), QPoint(0, 0)).y();
    // The nearest column place that shows the page's part in the view: at
    // an end of the page the column moves only as far as it must.
    const int target = wanted <= 0 ? std::min(top, 0) : wanted >= maxY ? std::max(top, maxY) : wanted;
    if (target == top)
        return;
    // The page is there already: moving the column must not scroll it back.
    m_pageScroll = wanted;
    QScrollBar *bar = m_area->verticalScrollBar();
    bar->setValue(bar->value() + target - top);
}

void MessageWebViewHost::placeView()
{
    if (!m_view)
        return;
    const QRect place = viewPlace();
    if (m_view->geometry() != place)
        m_view->setGeometry(place);
    if (place != rect() && place.height() == columnTall())
        MessageWebViewPool::shared().noteViewSize(place.size());
    // A page that scrolls itself keeps its own place.
    if (m_embedded && !m_view->isEmbedded)
        return;
    if (!m_pageIsIn) {
        m_pageScroll = -1;
        return;
    }
    const int scroll = place.y();
    if (scroll == m_pageScroll)
        return;
    m_pageScroll = scroll;
    // Through the page's own scroll, which tells this scroll from one the page makes.
    m_view->evaluate(QStringLiteral("(window.quillboxScrollTo||function(y){window.scrollTo(window.scrollX,y)})(%1)")
                         .arg(scroll / m_view->zoomFactor(), 0, 'f', 2));
}

void MessageWebViewHost::load(const QString &html, bool allowsRemoteContent)
{
    if (m_shown && m_shown->html == html && m_shown->allowsRemoteContent == allowsRemoteContent)
        return;
    m_shown = Shown{html, allowsRemoteContent};
    // The guard is the page's own interceptor, set before any load: there
    // is nothing to wait for and nothing that can fail open.
    startLoad(html, allowsRemoteContent);
}

void MessageWebViewHost::startLoad(const QString &html, bool allowsRemoteContent)
{
    auto *page = m_view->messagePage();
    if (auto *guard = page->interceptor()) {
        guard->setAllowsRemoteContent(allowsRemoteContent);
        guard->setObserver(m_requestObserver);
    }
    m_contentWidth = 0;
    m_measuredAt = 0;
    m_heightSettled = false;
    m_appliedScale = 1;
    m_pageIsIn = false;
    m_pageScroll = -1;
    m_view->last.reset();
    ++m_measuring;
    setZoom(1);
    m_loadStarted.start();
    m_limit->start(m_limitMs);
    if (!page->loadOwn(html))
        m_shown.reset();
}

qint64 MessageWebViewHost::sinceLoad() const
{
    return m_loadStarted.isValid() ? m_loadStarted.elapsed() : -1;
}

void MessageWebViewHost::setZoom(double zoom)
{
    if (m_view && differs(m_view->zoomFactor(), zoom)) {
        m_view->setZoomFactor(zoom);
        // The page's scroll is in its own pixels, which the zoom changes.
        m_pageScroll = -1;
        placeView();
    }
}

void MessageWebViewHost::writeHeight(int height)
{
    if (!m_embedded)
        return;
    m_heightSettled = true;
    // A page taller than this would make the engine draw a surface beyond
    // its memory: the column gives it this much, and the page scrolls the rest itself.
    const bool tooTall = height > MessagePageSizing::kTallestEmbedded;
    height = std::min(height, MessagePageSizing::kTallestEmbedded);
    if (m_view && m_view->isEmbedded == tooTall) {
        m_view->isEmbedded = !tooTall;
        placeView();
    }
    if (m_contentHeight != height) {
        m_contentHeight = height;
        emit contentHeightChanged(height);
    }
    if (!m_heightKey.isEmpty())
        MessagePages::storeHeight(m_heightKey, height);
}

void MessageWebViewHost::contentMeasured(double width, double height, double at)
{
    qCDebug(lcMail, "web view: content in %lld ms after the load began", sinceLoad());
    m_contentWidth = width;
    m_measuredAt = at;
    m_pageIsIn = true;
    const double w = m_view->width();
    double zoom = m_view->zoomFactor();
    bool widthDue = false;
    if (w <= 0)
        zoom = 1;
    else if (measurementHolds(m_contentWidth, m_measuredAt, w))
        zoom = fitZoom(m_contentWidth, w);
    else
        widthDue = true;
    setZoom(zoom);
    if (m_embedded && height > 0)
        writeHeight(pointHeight(height, zoom));
    placeView();
    applyTextScale();
    notePainted();
    if (widthDue)
        measureWidth();
}

void MessageWebViewHost::heightChanged(double height)
{
    if (!m_embedded || height <= 0)
        return;
    writeHeight(pointHeight(height, m_view->zoomFactor()));
}

void MessageWebViewHost::fitWidth(bool afterMeasurement)
{
    if (!m_view)
        return;
    const double w = m_view->width();
    // Until the page is in, the engine may still show the page before it.
    if (w <= 0 || !m_pageIsIn)
        return;
    if (!afterMeasurement && !measurementHolds(m_contentWidth, m_measuredAt, w)) {
        measureWidth();
        return;
    }
    const double zoom = fitZoom(m_contentWidth, w);
    const bool changed = differs(m_view->zoomFactor(), zoom);
    if (changed) {
        setZoom(zoom);
    } else if (afterMeasurement && m_heightSettled) {
        notePainted();
        return;
    }
    if (!m_embedded) {
        notePainted();
        return;
    }
    measureHeight(changed, zoom);
}

void MessageWebViewHost::measureHeight(bool zoomChanged, double zoom)
{
    const quint64 generation = ++m_measuring;
    QPointer<MessageWebViewHost> self(this);
    auto ask = [self, generation, zoom] {
        if (!self || !self->m_view || self->m_measuring != generation)
            return;
        self->m_view->evaluate(QString(MessagePageScripts::kHeightExpression), [self, generation, zoom](const QVariant &v) {
            if (!self || self->m_measuring != generation)
                return;
            bool ok = false;
            const double h = v.toDouble(&ok);
            if (ok && h > 0)
                self->writeHeight(pointHeight(h, zoom));
            self->notePainted();
        });
    };
    if (zoomChanged)
        QTimer::singleShot(40, this, ask); // the page lays out at its new zoom first
    else
        ask();
}

void MessageWebViewHost::measureWidth()
{
    if (!m_view || m_view->width() <= 0)
        return;
    setZoom(1);
    QPointer<MessageWebViewHost> self(this);
    m_view->evaluate(QString(MessagePageScripts::kWidthExpression), [self](const QVariant &answer) {
        if (!self || !self->m_view)
            return;
        QList<double> numbers;
        for (const QVariant &v : answer.toList()) {
            bool ok = false;
            const double d = v.toDouble(&ok);
            if (ok)
                numbers.append(d);
        }
        self->m_contentWidth = numbers.value(0, 0);
        self->m_measuredAt = numbers.size() > 1 ? numbers[1] : self->m_view->width();
        self->fitWidth(true);
    });
}

void MessageWebViewHost::settleFromPrepared()
{
    if (m_heightSettled || !m_embedded || !m_view || !m_view->last)
        return;
    m_heightSettled = true;
    QPointer<MessageWebViewHost> self(this);
    QTimer::singleShot(0, this, [self] {
        if (!self || !self->m_view || !self->m_view->last || self->m_view->last->height <= 0)
            return;
        const auto last = *self->m_view->last;
        const double w = self->m_view->width();
        const double zoom = measurementHolds(last.width, last.at, w) ? fitZoom(last.width, w) : 1.0;
        self->writeHeight(pointHeight(last.height, zoom));
        self->notePainted();
    });
}

void MessageWebViewHost::applyTextScale()
{
    if (!m_pageIsIn || !m_view || !differs(m_appliedScale, m_textScale))
        return;
    m_appliedScale = m_textScale;
    m_view->evaluate(MessagePageScripts::textScaleExpression(m_textScale));
}

bool MessageWebViewHost::isPainted() const
{
    return m_shown && m_paintedPage == m_shown->html;
}

void MessageWebViewHost::notePainted()
{
    if (!m_shown)
        return;
    m_limit->stop();
    if (m_paintedPage == m_shown->html)
        return;
    m_paintedPage = m_shown->html;
    qCDebug(lcMail, "web view: painted %lld ms after the load began", sinceLoad());
    if (m_painted)
        m_painted();
    emit paintedPage();
}

void MessageWebViewHost::loadFinished(bool ok)
{
    if (!m_view || !m_shown)
        return;
    qCDebug(lcMail, "web view: loaded %lld ms after the load began (%s)", sinceLoad(), ok ? "ok" : "failed");
    m_pageIsIn = true;
    placeView();
    if (m_translation && m_translation->phase().kind == MessageTranslation::Phase::translated)
        m_translation->pageDidLoad();
    applyTextScale();
    const double w = m_view->width();
    if (differs(m_view->zoomFactor(), 1) && measurementHolds(m_contentWidth, m_measuredAt, w)) {
        fitWidth(false);
        return;
    }
    measureWidth();
}

void MessageWebViewHost::processEnded()
{
    if (!m_shown || !m_view)
        return;
    // A page that ends its process again would end it for ever.
    if (m_endedPage == m_shown->html) {
        fail("its page process ended twice");
        return;
    }
    qCInfo(lcMail) << "web view: its page process ended; the message is loaded again";
    m_endedPage = m_shown->html;
    const Shown former = *m_shown;
    m_shown.reset();
    load(former.html, former.allowsRemoteContent);
}

void MessageWebViewHost::fail(const char *why)
{
    if (m_failed)
        return;
    qCWarning(lcMail) << "web view: a message could not be shown:" << why;
    m_failed = true;
    m_limit->stop();
    ++m_measuring;
    if (m_view) {
        // A page still at work keeps its view: no other message gets it.
        MessageWebView *view = m_view;
        m_view = nullptr;
        disconnect(view->page(), nullptr, this, nullptr);
        disconnect(view->messagePage(), nullptr, this, nullptr);
        view->menuActions = nullptr;
        view->coordinator = nullptr;
        view->onWidthChange = {};
        view->page()->triggerAction(QWebEnginePage::Stop);
        view->hide();
        view->deleteLater();
    }
    emit pageFailed();
}

} // namespace qb
