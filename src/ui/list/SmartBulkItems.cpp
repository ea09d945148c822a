/*
 * Runs the two bulk actions over the messages a mailbox's list shows and displays how far they
 * are. The menu entries keep the ids found when the menu is filled; start() records a run, hands
 * the ids to the store in a coroutine and takes the run out again once the store's task returns.
 * Both changes of the run list emit runningChanged, on which BulkProgress reads progressText()
 * again and shows or hides itself.
 */
#include "ui/list/SmartBulkItems.h"

#include "platform/base/StartTask.h"
#include "mail/store/MessageMoves.h"
#include "mail/store/MailStore.h"
#include "mail/store/OrderedLists.h"
#include "mail/store/ReadState.h"
#include "mail/store/MessageActions.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/LoadingBar.h"
#include "ui/kit/Palette.h"

#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QVBoxLayout>

namespace qb {

SmartBulkItems::SmartBulkItems(MailStore *store, Mailbox mailbox, QObject *parent)
    : QObject(parent), m_store(store), m_mailbox(std::move(mailbox))
{
}

QStringList SmartBulkItems::shownIDs() const
{
    QStringList ids;
    if (!m_store)
        return ids;
    // Read through const: a write access would copy the store's shared list.
    const QList<MailMessage> visible = m_store->lists().visibleMessages(m_mailbox);
    ids.reserve(visible.size());
    for (const MailMessage &m : visible)
        ids.append(m.id());
    return ids;
}

void SmartBulkItems::addTo(QMenu *menu)
{
    const QStringList ids = shownIDs();
    // The menu is the connections' context, so they end with the menu and not with this object;
    // the guarded pointer covers a menu that outlives it.
    QPointer<SmartBulkItems> self(this);
    QAction *read = menu->addAction(tr("Mark All as Read"));
    connect(read, &QAction::triggered, menu, [self, ids] {
        if (self)
            self->markAllRead(ids);
    });
    QAction *archive = menu->addAction(tr("Archive All"));
    connect(archive, &QAction::triggered, menu, [self, ids] {
        if (self)
            self->archiveAll(ids);
    });
}

void SmartBulkItems::markAllRead(QStringList ids)
{
    start(Kind::markRead, std::move(ids));
}

void SmartBulkItems::archiveAll(QStringList ids)
{
    start(Kind::archive, std::move(ids));
}

void SmartBulkItems::start(Kind kind, QStringList ids)
{
    if (!m_store || ids.isEmpty())
        return;
    // The count is taken now because the ids are moved away below. The run is listed before the
    // work starts, so the progress line is up from the first moment.
    const Run run{kind, qint64(ids.size())};
    m_running.append(run);
    emit runningChanged();
    // The store changes the messages at once and returns when the paced
    // server writes have ended (done, kept or put back).
    auto work = [](QPointer<SmartBulkItems> self, QPointer<MailStore> store, Kind kind, QStringList ids,
                   Run run) -> QCoro::Task<void> {
        if (store) {
            if (kind == Kind::markRead)
                co_await store->actions().mark(MessageMark::read, true, ids);
            else
                co_await store->actions().perform(MessageAction::archive, ids);
        }
        // This object may be gone by the time the store's task ends; there is then no run list
        // left to update.
        if (!self)
            co_return;
        // Other runs may have ended during the wait, so the run is looked up again instead of
        // keeping an index. Two runs of equal kind and count are interchangeable, and removing the
        // first match leaves the right remainder.
        const qsizetype at = self->m_running.indexOf(run);
        if (at >= 0)
            self->m_running.removeAt(at);
        emit self->runningChanged();
    };
    // The lambda captures nothing and gets all it needs as arguments: these live in the
    // coroutine's frame, while captures would go with the local `work` when start() returns.
    startTask(work(QPointer<SmartBulkItems>(this), m_store, kind, std::move(ids), run));
}

QString SmartBulkItems::progressText() const
{
    if (m_running.isEmpty())
        return {};
    const QLocale locale;
    qint64 reading = 0, archiving = 0;
    // Runs of one kind are told as a sum: marking 100 and then 20 more reads as 120 messages.
    for (const Run &r : m_running)
        (r.kind == Kind::markRead ? reading : archiving) += r.count;
    QStringList parts;
    if (reading > 0)
        parts << (reading == 1 ? tr("Marking 1 message as read…")
                               : tr("Marking %1 messages as read…").arg(locale.toString(reading)));
    if (archiving > 0)
        parts << (archiving == 1 ? tr("Archiving 1 message…") : tr("Archiving %1 messages…").arg(locale.toString(archiving)));
    return parts.join(QLatin1Char(' '));
}

BulkProgress::BulkProgress(SmartBulkItems *items, QWidget *parent)
    : QWidget(parent), m_items(items), m_text(new QLabel(this)), m_bar(new LoadingBar(this))
{
    m_text->setTextFormat(Qt::PlainText);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(14, 4, 14, 4);
    column->setSpacing(4);
    m_text->setFont(kitFont(11));
    QPalette pal = m_text->palette();
    pal.setColor(QPalette::WindowText, Palette::secondaryText.resolve(this));
    m_text->setPalette(pal);
    column->addWidget(m_text);
    m_bar->setFixedHeight(2);
    column->addWidget(m_bar);
    connect(items, &SmartBulkItems::runningChanged, this, &BulkProgress::follow);
    // Shows runs already going on, and hides the line when there are none.
    follow();
}

QString BulkProgress::text() const
{
    return m_text->text();
}

void BulkProgress::follow()
{
    const QString text = m_items ? m_items->progressText() : QString();
    m_text->setText(text);
    m_bar->model().setActive(!text.isEmpty());
    setVisible(!text.isEmpty());
}

} // namespace qb
