#pragma once

#include "mail/model/LabelTree.h"
#include "mail/model/MailLabel.h"
#include "mail/model/MailLabelSync.h"
#include "mail/model/MailLabelsStorage.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <functional>
#include <map>
#include <optional>

namespace qb {

class MailMessage;

// One local copy of a message as the label store sees it: its local id and
// its message key (see labelMessageKey).
struct LabelMessageRef {
    QString localID;
    QString key;
};

// The labels created from one folder listing are capped, so that a server
// full of odd keywords cannot flood the label list.
struct KeywordListing {
    static constexpr int maxNewLabels = 200;
    int labelsCreated = 0;
};

// The user's labels, their assignments to messages and the bookkeeping that
// keeps them in step with label keywords on the servers. Lives on the GUI
// thread; changes of `labels` and `assignments` are announced by signals.
class MailLabels : public QObject {
    Q_OBJECT
public:
    using Assignments = std::map<QString, QStringList>;
    // message key -> local message id -> canonical label keywords last seen
    using Copies = QHash<QString, QHash<QString, QSet<QString>>>;
    using KeywordsMoved = std::function<void(const QSet<QString> &keys, const KeywordChanges &changes)>;

    struct SyncResult {
        QStringList add;
        QStringList remove;
        bool changed = false;
    };
    struct PendingWrite {
        QStringList add;
        QStringList remove;
        std::map<QString, bool> written;   // the pending entries this write settles
    };
    struct NamedAssignment {
        QString accountID;
        QString messageID;
        QStringList names;   // lower-cased
        bool operator==(const NamedAssignment &) const = default;
    };

    // Loads from `storage` (may be null: nothing is then saved).
    explicit MailLabels(MailLabelsStorage *storage = nullptr, QObject *parent = nullptr);
    ~MailLabels() override;

    const QList<MailLabel> &labels() const { return m_labels; }
    const Assignments &assignments() const { return m_assignments; }
    const MailLabelSync &sync() const { return m_sync; }
    const Copies &copies() const { return m_copies; }

    // Set by the mail store: keywords to move on the server after a rename or delete.
    KeywordsMoved keywordsMoved;

    // ---- queries ----
    std::optional<MailLabel> label(const QString &id) const;
    std::optional<QString> keyword(const QString &id) const;
    bool hasLabel(const MailMessage &message, const QString &id) const;
    bool hasLabel(const QString &key, const QString &id) const;
    QList<MailLabel> labelsOfMessage(const MailMessage &message) const;
    QList<MailLabel> labelsOfKey(const QString &key) const;
    // First label whose name matches by NFC and lower case.
    std::optional<QString> labelID(const QString &name) const;
    std::optional<QString> formerName(const QString &id) const;
    int pendingCount() const;
    QList<NamedAssignment> labelledByName(const QSet<QString> &accountIDs) const;
    static QList<LabelTreeRow> treeRows(const QList<MailLabel> &labels) { return labelTreeRows(labels); }
    static QString messageKey(const MailMessage &message);

    // ---- changes made by the user ----
    // A name whose keyword another label already carries (same NFC text)
    // finds that label instead of making a second one.
    MailLabel addLabel(const QString &name, MailLabel::Tint tint);
    // Renames with nested labels following. Returns the id of the label that
    // now has the name: another label's id when the name was taken (nothing
    // changes then), none when no label has `id`.
    std::optional<QString> editLabel(const QString &id, const QString &name, MailLabel::Tint tint);
    std::optional<QString> updateLabel(const QString &id, const QString &name, MailLabel::Tint tint);
    void deleteLabel(const QString &id);
    void deleteLabelNamed(const QString &name);
    void setLabel(const QString &id, const QList<MailMessage> &messages, bool on);
    void setLabelOnKeys(const QString &id, const QStringList &keys, bool on);
    void carryLabels(const MailMessage &message, const QString &accountID);
    void carryLabels(const QString &fromKey, const QString &messageID, const QString &accountID);
    void reorder(const QStringList &ids);

    // ---- changes arriving from settings sync ----
    void findOrAddLabel(const QString &name, MailLabel::Tint tint, const std::optional<QString> &formerName = std::nullopt);
    void applySynced(const std::map<QString, QStringList> &namesByKey);
    void applyOrder(const QStringList &names);

    // ---- keyword sync with the servers ----
    // Does not save; the caller saves once after a listing when `changed`.
    SyncResult syncKeywords(const QStringList &serverKeywords, const MailMessage &message, KeywordListing *listing = nullptr);
    SyncResult syncKeywords(const QStringList &serverKeywords, const LabelMessageRef &copy, KeywordListing *listing = nullptr);
    QSet<QString> recordCopy(const QSet<QString> &keywords, const QString &localID, const QString &key);
    void pruneCopies(const std::function<bool(const QString &localID)> &holdsKeywordCopy);
    void requeueAccount(const QString &accountID);
    std::map<QString, PendingWrite> pendingWrites(const QList<MailMessage> &messages) const;
    std::map<QString, PendingWrite> pendingWrites(const QList<LabelMessageRef> &copies) const;
    void confirmWrites(const std::map<QString, std::map<QString, bool>> &writtenByKey);

    // Writes the three settings; nothing without storage.
    void save();

Q_SIGNALS:
    void labelsChanged();
    void assignmentsChanged();

private:
    qsizetype indexOf(const QString &id) const;
    bool exists(const QString &id) const { return m_indexById.contains(id); }
    QString keywordAt(qsizetype index) const { return m_keywords.at(index); }
    // Ids of every label whose current keyword is `keyword`, in list order.
    QList<QString> idsWithKeyword(const QString &keyword) const { return m_idsByKeyword.value(keyword); }
    void labelsEdited();          // rebuilds the label indexes and announces
    void setAssignment(const QString &key, const QStringList &ids);
    void setPending(const QString &key, const std::map<QString, bool> &entries, bool keepEmpty = false);
    void retire(const QString &keyword, const QSet<QString> &keys);
    void unretireKeyword(const QString &keyword);
    void unretire(const QString &keyword, const QString &key);
    void announce();
    void rebuildAllIndexes();
    void sortByListOrder(QStringList &ids) const;

    MailLabelsStorage *m_storage = nullptr;
    QList<MailLabel> m_labels;
    Assignments m_assignments;
    MailLabelSync m_sync;
    Copies m_copies;

    // Indexes, kept in step with the fields above.
    QList<QString> m_keywords;                         // keyword of each label, by list index
    QHash<QString, qsizetype> m_indexById;             // first label with the id
    QHash<QString, QList<QString>> m_idsByKeyword;     // keyword -> ids in list order
    QHash<QString, QString> m_idByNameKey;             // NFC lower-cased name -> first id
    QHash<QString, QSet<QString>> m_keysByLabel;       // label id -> message keys assigned
    QHash<QString, QSet<QString>> m_pendingKeysByLabel; // label id -> message keys with a pending entry
    QHash<QString, QSet<QString>> m_retiredByKey;      // message key -> retired keywords naming it

    bool m_labelsTouched = false;
    bool m_assignmentsTouched = false;
};

} // namespace qb
