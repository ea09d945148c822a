#include "mail/smart/CorrespondenceKeeper.h"

#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>

namespace qb {

struct CorrespondenceKeeper::Build {
    QFutureWatcher<CorrespondenceIndex> watcher;
    // What arrived after the build took its copy of the messages.
    struct Change {
        QList<MailMessage> upserted;
        QStringList removed;
    };
    QList<Change> since;
    std::optional<QStringList> recent;
};

CorrespondenceKeeper::CorrespondenceKeeper(QObject *parent) : QObject(parent) {}

CorrespondenceKeeper::~CorrespondenceKeeper()
{
    // The build holds only copies; its answer is simply not awaited.
    if (m_building)
        m_building->watcher.disconnect();
    // An index over 100,000 messages takes a tenth of a second to free: a
    // worker lets go of it, not the GUI thread as the store closes at quit.
    auto gone = std::make_shared<CorrespondenceIndex>(std::move(m_index));
    (void)QtConcurrent::run([gone = std::move(gone)]() mutable { gone.reset(); });
}

void CorrespondenceKeeper::rebuild(const QList<MailMessage> &messages, const QSet<QString> &own,
                                   const QStringList &recentRecipients)
{
    if (m_building)
        m_building->watcher.disconnect(); // superseded: this build starts from newer messages
    auto build = std::make_shared<Build>();
    m_building = build;
    std::weak_ptr<Build> weak = build;
    connect(&build->watcher, &QFutureWatcherBase::finished, this, [this, weak] {
        if (auto b = weak.lock(); b && b == m_building)
            finished(b);
    });
    build->watcher.setFuture(QtConcurrent::run([messages, own, recentRecipients] {
        CorrespondenceIndex index;
        index.reset(messages, own, recentRecipients);
        return index;
    }));
}

void CorrespondenceKeeper::finished(const std::shared_ptr<Build> &build)
{
    m_building.reset();
    m_base += m_index.revision() + 1;
    ++m_builds;
    // Kept answers stay right unless this build changed what they read: the
    // old and new correspondences are compared rather than everything
    // dropped.
    const Correspondence before = m_index.correspondence();
    CorrespondenceIndex::Touched untaken = m_index.takeTouched();
    m_index = build->watcher.result();
    for (const Build::Change &c : std::as_const(build->since))
        m_index.apply(c.upserted, c.removed);
    if (build->recent)
        m_index.setRecentRecipients(*build->recent);
    m_index.takeTouched();
    CorrespondenceIndex::Touched touched = correspondenceChanges(before, m_index.correspondence());
    touched.whole = untaken.whole;
    touched.addresses.unite(untaken.addresses);
    touched.messageIDs.unite(untaken.messageIDs);
    m_touched = std::move(touched);
    m_ready = true;
    emit changed();
}

CorrespondenceIndex::Touched CorrespondenceKeeper::takeTouched()
{
    CorrespondenceIndex::Touched touched = std::exchange(m_touched, {});
    const CorrespondenceIndex::Touched since = m_index.takeTouched();
    touched.whole = touched.whole || since.whole;
    touched.addresses.unite(since.addresses);
    touched.messageIDs.unite(since.messageIDs);
    return touched;
}

void CorrespondenceKeeper::apply(const QList<MailMessage> &upserted, const QStringList &removedIDs)
{
    if (upserted.isEmpty() && removedIDs.isEmpty())
        return;
    if (m_building)
        m_building->since.append({upserted, removedIDs});
    const quint64 before = m_index.revision();
    m_index.apply(upserted, removedIDs);
    if (m_index.revision() != before)
        emit changed();
}

void CorrespondenceKeeper::setRecentRecipients(const QStringList &recentRecipients)
{
    if (m_building)
        m_building->recent = recentRecipients;
    const quint64 before = m_index.revision();
    m_index.setRecentRecipients(recentRecipients);
    if (m_index.revision() != before)
        emit changed();
}

} // namespace qb
