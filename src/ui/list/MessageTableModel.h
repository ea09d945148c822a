#pragma once

#include "mail/model/Mailbox.h"
#include "ui/list/MessageListItem.h"

#include <QAbstractListModel>
#include <QElapsedTimer>
#include <QHash>
#include <QPointer>
#include <functional>
#include <optional>

namespace qb {

class MessageListRows;
struct ListContent;

// The rows the message table shows now, kept in step with the row builder
// by row-range signals: a new list of rows becomes the removals and
// insertions of the ordered difference of the row ids, worked out between
// the ends the two lists share (a reset only for a new mailbox or more than
// 60 changes), kept rows are drawn again from fresh items, and the scroll
// place is kept while rows come and go above it. Items are made when a row
// is first drawn and kept until the rows change.
class MessageTableModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { IDRole = Qt::UserRole + 1, HeightRole, FooterRole };
    static constexpr int footerHeight = 44;
    static constexpr int changeLimit = 60;

    explicit MessageTableModel(MessageListRows *rows, QObject *parent = nullptr);

    // Applies the row builder's current content.
    void apply();
    // The same with plain rows: ids, heights, and the items as `item` makes them.
    void applyRows(const Mailbox &mailbox, const QStringList &ids, const QList<int> &heights, bool showsOlder,
                   const std::function<MessageListItem(int)> &item);

    const QStringList &ids() const { return m_ids; }
    bool showsOlder() const { return m_showsOlder; }
    bool isMessageRow(int row) const { return row >= 0 && row < m_ids.size(); }
    // The full item of a message row, made on first use.
    const MessageListItem &item(int row) const;
    // A row as assistive technology speaks it: marks, sender, subject,
    // date, the messages it stands for, attachments and account.
    static QString spokenRow(const MessageListItem &item);
    bool hasItem(int row) const { return m_built.contains(m_ids.value(row)); }
    std::optional<Mailbox> mailbox() const { return m_mailbox; }
    int rowOf(const QString &id) const { return int(m_ids.indexOf(id)); }
    int height(int row) const { return isMessageRow(row) ? m_heights[row] : footerHeight; }

    // The view's scroll place, read before and restored after a change.
    std::function<std::optional<ListPlace>()> currentPlace;
    std::function<bool(const ListPlace &)> restorePlace;
    std::function<void()> scrollToTop;
    // Told after a change: whether the ids stayed the same.
    std::function<void(bool sameIDs)> changed;
    // Where each mailbox was left, for the process.
    static QHash<Mailbox, ListPlace> &savedPlaces();

    // Animated changes come at most once per settle window.
    bool lastChangeAnimated() const { return m_lastAnimated; }
    int resets() const { return m_resets; }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QStringList mimeTypes() const override;
    QMimeData *mimeData(const QModelIndexList &indexes) const override;
    Qt::DropActions supportedDragActions() const override { return Qt::MoveAction; }

signals:
    // Some kept rows changed height: the view lays its rows out again.
    void heightsChanged();

private:
    // Takes the new heights for the rows now shown; whether any changed.
    bool refreshKept(const QList<int> &heights);
    void reset(const QStringList &ids, const QList<int> &heights, bool showsOlder);
    void setFooter(bool shows);

    QPointer<MessageListRows> m_rows;
    QStringList m_ids;
    QList<int> m_heights;
    bool m_showsOlder = false;
    std::optional<Mailbox> m_mailbox;
    std::function<MessageListItem(int)> m_make;
    QStringList m_targetIDs;   // the rows being applied, while they are
    bool m_applying = false;
    quint64 m_appliedGeneration = 0;
    mutable QHash<QString, MessageListItem> m_built;
    QElapsedTimer m_animating;
    bool m_lastAnimated = false;
    int m_resets = 0;
};

} // namespace qb
