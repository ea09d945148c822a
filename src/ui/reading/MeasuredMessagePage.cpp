#include "ui/reading/MeasuredMessagePage.h"

#include "mail/text/MessageTranslation.h"
#include "ui/reading/MessageWebViewHost.h"

#include <QPointer>
#include <QVBoxLayout>

namespace qb {

namespace {

std::function<void(const QString &, Keepsake, const QString &)> &keeping()
{
    static std::function<void(const QString &, Keepsake, const QString &)> keep;
    return keep;
}

} // namespace

void MeasuredMessagePage::setKeeping(std::function<void(const QString &text, Keepsake what, const QString &messageID)> keep)
{
    keeping() = std::move(keep);
}

KeepAction MeasuredMessagePage::keeps() const
{
    if (m_options.keeps || !keeping())
        return m_options.keeps;
    return [id = m_options.messageID](const QString &text, Keepsake what) {
        if (keeping())
            keeping()(text, what, id);
    };
}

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
    const MessagePageKey before = pageKey();
    m_options = std::move(options);
    if (m_host) {
        m_host->setPainted(m_options.painted);
        m_host->setTextScale(m_options.textScale);
        m_host->setKeeps(keeps());
        m_host->setPrints(m_options.prints);
        m_host->setTranslation(m_options.translation);
        m_host->setDarkens(m_options.darkens);
    }
    if (pageKey() != before && isVisible())
        startPreparing();
}

void MeasuredMessagePage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_preparing != pageKey())
        startPreparing();
}

void MeasuredMessagePage::startPreparing()
{
    const quint64 generation = ++m_generation;
    const MessagePageKey key = pageKey();
    m_preparing = key;
    QPointer<MeasuredMessagePage> self(this);
    [](QPointer<MeasuredMessagePage> self, QString html, MessagePageKey key, quint64 generation) -> QCoro::Task<void> {
        const MessagePage page = co_await MessagePages::prepare(std::move(html), key);
        // A result for a key the view no longer shows is dropped.
        if (!self || self->m_generation != generation)
            co_return;
        if (!self->m_made || self->m_made->key != page.key || self->m_made->look != page.look)
            self->show(page);
    }(self, m_options.html, key, generation);
}

void MeasuredMessagePage::show(const MessagePage &page)
{
    m_made = page;
    if (!m_host) {
        m_host = new MessageWebViewHost(this);
        layout()->addWidget(m_host);
        connect(m_host, &MessageWebViewHost::contentHeightChanged, this, &MeasuredMessagePage::setPageHeight);
    }
    m_host->setEmbedded(true);
    m_host->setDarkens(m_options.darkens);
    m_host->setHeightKey(m_options.messageID);
    m_host->setPainted(m_options.painted);
    m_host->setTextScale(m_options.textScale);
    m_host->setTranslation(m_options.translation);
    m_host->setKeeps(keeps());
    m_host->setPrints(m_options.prints);
    m_host->setPage(page, m_options.allowsRemoteContent);
}

void MeasuredMessagePage::setPageHeight(int height)
{
    if (height == m_height && minimumHeight() == height)
        return;
    m_height = height;
    setFixedHeight(height);
    emit pageHeightChanged(height);
}

} // namespace qb
