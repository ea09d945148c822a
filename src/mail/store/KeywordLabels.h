#pragma once

#include "mail/model/MailFolder.h"
#include "mail/model/MailLabelSync.h"
#include "mail/model/RemoteMessage.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace qb {

class MailMessage;
class BackgroundTasks;
class MailLabels;
class StoreDirectory;
class StoredMessages;

// Local labels as keywords on the servers. A label travels as a keyword on
// the stored copies in folders that keep custom keywords (as their listings
// show); an account whose inbox keeps none is remembered, so its labels
// travel through settings sync instead. Keyword writes go one request per
// keyword and direction, and only what the server took is confirmed.
class KeywordLabels {
public:
    // All but the owner outlive it. Without preferences in the directory
    // (in tests), what would be settings is kept here.
    KeywordLabels(BackgroundTasks &background, const StoreDirectory &directory, MailLabels &labels,
                  const StoredMessages &messages);
    ~KeywordLabels();
    KeywordLabels(const KeywordLabels &) = delete;
    KeywordLabels &operator=(const KeywordLabels &) = delete;

    // A renamed or deleted label moves its keyword on every stored copy in a
    // folder that keeps keywords; call once the labels exist.
    void installMoves();

    // Label keywords of a listing: reconciled with the labels (one listing,
    // one cap on new labels), and what the server still has to gain or lose.
    std::map<quint32, KeywordChanges> takeListing(const QList<RemoteMessage> &headers,
                                                  const QList<MailMessage> &messages, const MailFolder &folder,
                                                  bool takesKeywords);
    // Writes keyword changes, one request per keyword and direction; the UIDs all of whose requests succeeded.
    QCoro::Task<QSet<quint32>> write(std::map<quint32, KeywordChanges> changes, MailFolder folder);
    // The label writes still pending for the stored messages of the folder
    // (all keyword folders when none), `leftOut` aside.
    QCoro::Task<void> writePending(std::optional<QString> folderID, QSet<QString> leftOut);
    // Adds and removes keywords on the copies of the messages with `keys`, in the background.
    void writeLabel(QStringList add, QStringList remove, QSet<QString> keys);

    // Folders whose listing showed that they keep custom keywords.
    const QSet<QString> &folders() const { return m_folders; }
    void noteFolder(const QString &folderID) { m_folders.insert(folderID); }
    bool keeps(const QString &messageID) const;
    // An account whose inbox takes no custom keywords: its labels stay local.
    void markKeywordless(const QString &accountID);
    QSet<QString> keywordlessAccountIDs() const;
    // A Graph account's labels are sent again once, as its categories.
    void holdOutlookLabels(const QString &accountID);

private:
    QCoro::Task<void> writeGroups(QList<QPair<MailFolder, QList<quint32>>> groups, KeywordChanges changes);

    BackgroundTasks &m_background;
    const StoreDirectory &m_directory;
    MailLabels &m_labels;
    const StoredMessages &m_messages;
    // The messages' idLeftStamp when the label copies were last pruned.
    quint64 m_prunedAt = 0;
    QSet<QString> m_folders;
    QSet<QString> m_keywordlessHere;
    std::optional<QSet<QString>> m_outlookLabelsHeldHere;
    // Gone with the owner: a write that resumes after an await checks this first.
    std::shared_ptr<KeywordLabels *> m_alive;
};

} // namespace qb
