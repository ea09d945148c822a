#pragma once

#include "mail/smart/Correspondence.h"

#include <QObject>
#include <memory>

namespace qb {

// The user's correspondence as the smart inbox keeps it over a large store:
// the first build (and a rebuild for new own addresses) goes over every
// message off the GUI thread; changes of messages cost only the changed
// messages, and those that arrive during a build are replayed on its answer.
class CorrespondenceKeeper : public QObject {
    Q_OBJECT
public:
    explicit CorrespondenceKeeper(QObject *parent = nullptr);
    ~CorrespondenceKeeper() override;

    // Builds again from every stored message, off the GUI thread.
    void rebuild(const QList<MailMessage> &messages, const QSet<QString> &own, const QStringList &recentRecipients);
    // Takes over an index built elsewhere (off the GUI thread) from the
    // messages as they are now, in place of a rebuild; what differs from the
    // one kept is not worked out, so the caller forgets every answer that
    // read it. Supersedes a build underway.
    void adopt(CorrespondenceIndex index);
    // Takes in added or changed messages and removed message ids.
    void apply(const QList<MailMessage> &upserted, const QStringList &removedIDs);
    void setRecentRecipients(const QStringList &recentRecipients);

    // Empty until the first build has answered.
    const Correspondence &correspondence() const { return m_index.correspondence(); }
    bool isReady() const { return m_ready; }
    bool isBuilding() const { return m_building != nullptr; }
    // Grows whenever the correspondence changes, across rebuilds too.
    quint64 revision() const { return m_base + m_index.revision(); }
    // Grows only when a build answers.
    quint64 builds() const { return m_builds; }
    // What changed since the last take; after a build, what differs from the
    // correspondence kept before it.
    CorrespondenceIndex::Touched takeTouched();

signals:
    void changed();

private:
    struct Build;
    void finished(const std::shared_ptr<Build> &build);
    // Lets go of the index kept, on a worker: freeing one over a large store takes a while.
    void replaceIndex(CorrespondenceIndex index);

    CorrespondenceIndex m_index;
    quint64 m_base = 0;
    quint64 m_builds = 0;
    bool m_ready = false;
    std::shared_ptr<Build> m_building;
    CorrespondenceIndex::Touched m_touched;   // a build's differences, not yet taken
};

} // namespace qb
