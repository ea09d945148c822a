/*
 * Shows one message body at the height of its content and swaps in plain text when the page fails.
 * The options make up a key; a page cached under that key is shown by the constructor, and any
 * other is prepared once the view becomes visible or its key changes while visible. Preparing runs
 * as a task, and a generation number lets the newest request win. The web host is made with the
 * first page and reports back through two signals: its height, which sizes this widget, and its
 * failure, which replaces the host with a notice and the text.
 */
#include "ui/reading/MeasuredMessagePage.h"

#include "platform/base/StartTask.h"
#include "mail/text/MessageTranslation.h"
#include "mail/text/TextAsync.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/Palette.h"
#include "ui/reading/PlainTextBodyView.h"
#include "ui/web/MessageWebViewHost.h"

#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace qb {

MeasuredMessagePage::MeasuredMessagePage(Options options, QWidget *parent)
    : QWidget(parent)
    , m_options(std::move(options))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setPageHeight(MessagePages::cachedHeight(m_options.messageID).value_or(kStartHeight));
    if (auto page = MessagePages::cached(pageKey()))
        show(*page);
}

MeasuredMessagePage::~MeasuredMessagePage() = default;

MessagePageKey MeasuredMessagePage::pageKey() const
{
    return MessagePages::keyFor(m_options.html, m_options.messageID, m_options.blocksTrackers, m_options.darkens,
                                m_options.darkMode, m_options.allowsRemoteContent);
}

void MeasuredMessagePage::update(Options options)
{
    // Taken before the move below overwrites the options; afterwards the old key could no longer
    // be worked out.
    const MessagePageKey before = pageKey();
    m_options = std::move(options);
    if (m_host) {
        m_host->setPainted(m_options.painted);
        m_host->setTextScale(m_options.textScale);
        m_host->setKeeps(m_options.keeps);
        m_host->setPrints(m_options.prints);
        m_host->setTranslation(m_options.translation);
        m_host->setDarkens(m_options.darkens);
        m_host->setLoadTimeLimit(m_options.loadTimeLimitMs);
    }
    // A hidden view prepares nothing here: m_preparing still holds the old key, so the next
    // showEvent sees the difference and starts then.
    if (pageKey() != before && isVisible())
        startPreparing();
}

void MeasuredMessagePage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // m_preparing is empty until the first show, so that show prepares even when the constructor
    // found a cached page; later shows with the same key do nothing.
    if (m_preparing != pageKey())
        startPreparing();
}

void MeasuredMessagePage::startPreparing()
{
    // Two quick changes give generations 1 and 2; when the result of 1 arrives, m_generation is 2
    // and it is dropped, whichever finishes first.
    const quint64 generation = ++m_generation;
    const MessagePageKey key = pageKey();
    m_preparing = key;
    QPointer<MeasuredMessagePage> self(this);
    // The values go in as parameters, not captures: parameters live in the coroutine's own frame,
    // while the lambda is a temporary that is gone once the task first suspends.
    startTask([](QPointer<MeasuredMessagePage> self, QString html, MessagePageKey key, quint64 generation) -> QCoro::Task<void> {
        const MessagePage page = co_await MessagePages::prepare(std::move(html), key);
        // A result for a key the view no longer shows is dropped.
        if (!self || self->m_generation != generation)
            co_return;
        // A page equal in key and look is left alone, so it is not loaded again. m_made outlives a
        // failure too, so preparing the same page again does not bring back the host.
        if (!self->m_made || self->m_made->key != page.key || self->m_made->look != page.look)
            self->show(page);
    }(self, m_options.html, key, generation));
}

void MeasuredMessagePage::show(const MessagePage &page)
{
    m_made = page;
    if (m_failure) {
        // Another page (other choices): it gets its own chance.
        m_failure->hide();
        m_failure->deleteLater();
        m_failure = nullptr;
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        // showFailure lifted the height limits, while m_height kept the last page height; that
        // height holds until the new page reports its own.
        setFixedHeight(m_height);
    }
    if (!m_host) {
        m_host = new MessageWebViewHost(this);
        layout()->addWidget(m_host);
        connect(m_host, &MessageWebViewHost::contentHeightChanged, this, &MeasuredMessagePage::setPageHeight);
        connect(m_host, &MessageWebViewHost::pageFailed, this, &MeasuredMessagePage::showFailure);
    }
    m_host->setEmbedded(true);
    m_host->setRequestObserver(m_options.requests);
    m_host->setDarkens(m_options.darkens);
    m_host->setHeightKey(m_options.messageID);
    m_host->setPainted(m_options.painted);
    m_host->setTextScale(m_options.textScale);
    m_host->setTranslation(m_options.translation);
    m_host->setKeeps(m_options.keeps);
    m_host->setPrints(m_options.prints);
    m_host->setLoadTimeLimit(m_options.loadTimeLimitMs);
    // Handed over last, so that the host already has the scale, translation and time limit when it
    // gets the page.
    m_host->setPage(page, m_options.allowsRemoteContent);
}

void MeasuredMessagePage::showFailure()
{
    if (m_failure)
        return;
    if (m_host) {
        m_host->hide();
        // This slot runs inside the host's own signal, so the host is deleted later rather than at
        // once. Clearing the pointer makes the next show build and connect a new one.
        m_host->deleteLater();
        m_host = nullptr;
    }
    m_failure = new QWidget(this);
    m_failure->setObjectName(QStringLiteral("pageFailure"));
    auto *column = new QVBoxLayout(m_failure);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    const double size = 15 * m_options.textScale;
    auto *notice = new QLabel(tr("This message took too long to show as it was sent. Here is its text."), m_failure);
    notice->setObjectName(QStringLiteral("pageFailureNotice"));
    notice->setTextFormat(Qt::PlainText);
    notice->setWordWrap(true);
    notice->setFont(kitFont(13 * m_options.textScale));
    QPalette quiet = notice->palette();
    quiet.setColor(QPalette::WindowText, Palette::secondaryText.resolve(this));
    notice->setPalette(quiet);
    column->addWidget(notice);
    layout()->addWidget(m_failure);
    // The column gives it the room its text needs.
    setMinimumHeight(0);
    // A fixed height sets both limits, so both have to be lifted before the text can take the room
    // it needs.
    setMaximumHeight(QWIDGETSIZE_MAX);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    updateGeometry();
    QPointer<QWidget> box(m_failure);
    startTask([](QPointer<QWidget> box, QString html, double size, KeepAction keeps) -> QCoro::Task<void> {
        // Named, not a temporary of the co_await.
        auto making = TextAsync::plainTextFromHTML(std::move(html));
        const QString text = co_await making;
        if (!box)
            co_return;
        auto *body = new PlainTextBodyView(text, size, box);
        body->keeps = std::move(keeps);
        box->layout()->addWidget(body);
    }(box, m_options.html, size, m_options.keeps));
    // The fallback counts as painted too, once the notice is in place and without waiting for the
    // text, which may still be on its way.
    if (m_options.painted)
        m_options.painted();
    emit pageFailed();
}

void MeasuredMessagePage::setPageHeight(int height)
{
    // A late height from the page must not fix the size again while the failure text is showing.
    if (m_failure)
        return;
    // m_height starts at 120 before any limit is set, so the minimum height is compared as well;
    // otherwise a first call with 120 would return without fixing the height.
    if (height == m_height && minimumHeight() == height)
        return;
    m_height = height;
    setFixedHeight(height);
    emit pageHeightChanged(height);
}

} // namespace qb
