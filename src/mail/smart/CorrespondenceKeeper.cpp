#include "mail/smart/CorrespondenceKeeper.h"

#include "mail/model/MailMessage.h"
#include "platform/base/WorkPools.h"

#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>

namespace qb {

namespace {

// A build's answer: the index, and what differs from the correspondence kept
// when it began (worked out on the worker too: at a million messages the
// comparison took over 400 ms).
struct Built {
    CorrespondenceIndex index;
    CorrespondenceIndex::Touched changes;
};

void freeAfar(CorrespondenceIndex index)
{
    auto gone = std::make_shared<CorrespondenceIndex>(std::move(index));
    (void)QtConcurrent::run(&lettingGo(), [gone = std::move(gone)]() mutable { gone.reset(); });
}

} // namespace

struct CorrespondenceKeeper::Build {
    QFutureWatcher<std::shared_ptr<Built>> watcher;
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
    freeAfar(std::move(m_index));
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
    // The kept correspondence is shared with the worker, not copied.
    build->watcher.setFuture(QtConcurrent::run(&longJobs(), [messages, own, recentRecipients, before = m_index.correspondence()] {
        auto built = std::make_shared<Built>();
        built->index.reset(messages, own, recentRecipients);
        built->changes = correspondenceChanges(before, built->index.correspondence());
        return built;
    }));
}

void CorrespondenceKeeper::finished(const std::shared_ptr<Build> &build)
{
    m_building.reset();
    // Kept answers stay right unless this build changed what they read: the
    // old and new correspondences are compared rather than everything
    // dropped. The worker compared the build with the index as it was when
    // the build began; what changed since (replayed here over the build)
    // touches what its replay touches, so the two together cover what
    // differs from the index kept now.
    const std::shared_ptr<Built> built = build->watcher.result();
    const CorrespondenceIndex::Touched untaken = m_index.takeTouched();
    m_base += m_index.revision() + 1;
    ++m_builds;
    replaceIndex(std::move(built->index));
    m_index.takeTouched();
    for (const Build::Change &c : std::as_const(build->since))
        m_index.apply(c.upserted, c.removed);
    if (build->recent)
        m_index.setRecentRecipients(*build->recent);
    const CorrespondenceIndex::Touched replayed = m_index.takeTouched();
    CorrespondenceIndex::Touched touched = std::move(built->changes);
    touched.whole = untaken.whole;
    for (const CorrespondenceIndex::Touched *t : {&untaken, &replayed}) {
        touched.addresses.unite(t->addresses);
        touched.messageIDs.unite(t->messageIDs);
    }
    m_touched = std::move(touched);
    m_ready = true;
    emit changed();
}

void CorrespondenceKeeper::adopt(CorrespondenceIndex index)
{
    if (m_building) {
        m_building->watcher.disconnect();
        m_building.reset();
    }
    m_base += m_index.revision() + 1;
    ++m_builds;
    replaceIndex(std::move(index));
    m_index.takeTouched();
    m_touched = {};
    m_ready = true;
    emit changed();
}

void CorrespondenceKeeper::replaceIndex(CorrespondenceIndex index)
{
    freeAfar(std::exchange(m_index, std::move(index)));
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
