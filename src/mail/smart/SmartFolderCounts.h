#pragma once

#include "mail/model/MailFolder.h"
#include "mail/model/SmartFolder.h"
#include "mail/smart/SmartMatching.h"

#include <QFutureWatcher>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <memory>
#include <optional>

namespace qb {

class MailMessage;
class SmartStore;

// How many stored messages belong to each smart folder, and how many of
// them are unread. A change of messages costs only the changed messages
// (tested against each folder on the GUI thread); whatever touches every
// message (the first count, a changed folder, changed labels, server finds
// or folders, the passing of time for Date Received rules) runs off the GUI
// thread (the messages copied for it a part at a time), and changes that
// arrive meanwhile are replayed on its answer.
class SmartFolderCounts : public QObject {
    Q_OBJECT
public:
    struct Count {
        qsizetype total = 0;
        qsizetype unread = 0;
        friend bool operator==(const Count &, const Count &) = default;
    };

    // The messages that belong to a folder, by message id with whether each is unread.
    using Members = QHash<QString, bool>;
    // Folder roles by folder id: what decides whether a message counts.
    using Roles = QHash<QString, MailFolder::Role>;

    explicit SmartFolderCounts(SmartStore &store, QObject *parent = nullptr);
    ~SmartFolderCounts() override;

    // Takes the smart folders; folders that changed are counted again.
    void setFolders(const QList<SmartFolder> &folders);
    // Counts everything again, for changes the counts cannot follow one
    // message at a time: labels, server finds, the store's folders.
    void recount();
    // Takes in added or changed messages and removed message ids.
    void apply(const QList<MailMessage> &upserted, const QStringList &removedIDs);

    // None until the folder has been counted once.
    std::optional<Count> count(const QString &smartFolderID) const;
    const Members *members(const QString &smartFolderID) const;
    bool isCounting() const { return m_running != nullptr; }
    // How often folders with a Date Received rule are counted again.
    void setTimeRefreshInterval(std::chrono::milliseconds interval);

    // The members of each folder among `messages`: the work of one count,
    // safe on any thread.
    static QHash<QString, Members> countAll(const QList<MailMessage> &messages, const Roles &roles,
                                            const SmartRule::Context &context,
                                            const QList<std::pair<QString, SmartFolderMatcher>> &matchers);

signals:
    void countsChanged();

private:
    struct Folder {
        QString id;
        std::shared_ptr<SmartFolderMatcher> matcher;
        qsizetype unread = 0;
        Members members;
        bool counted = false;
    };
    struct Change {
        QList<MailMessage> upserted;
        QStringList removed;
    };
    struct Run;

    void applyTo(Folder &folder, const QList<MailMessage> &upserted, const QStringList &removedIDs) const;
    // Copies the next part of the stored messages, and once all are copied
    // counts them off the GUI thread.
    void copyPart(const std::shared_ptr<Run> &run);
    void finished(const std::shared_ptr<Run> &run);
    void updateTimer();

    SmartStore &m_store;
    QList<SmartFolder> m_folderList;
    QHash<QString, Folder> m_folders;
    Roles m_roles;
    SmartRule::Context m_context;
    std::shared_ptr<Run> m_running;
    bool m_again = false;
    QTimer m_timeRefresh;
};

} // namespace qb
