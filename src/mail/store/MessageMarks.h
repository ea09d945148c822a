#pragma once

#include "mail/model/MailLabels.h"
#include "mail/model/Mailbox.h"
#include "mail/store/FlagWrites.h"
#include "mail/store/MessageCommits.h"
#include "mail/store/WriteLinks.h"
#include "platform/base/Async.h"
#include "mail/store/ChangeHints.h"
#include "mail/store/StoreGround.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

namespace qb {

class UrgentTicks;

class MailMessage;
class ActionWrites;
class KeywordLabels;
class MailLabels;
class ListState;
class Notices;
class BackgroundTasks;
class StoreDirectory;
class StorePreferences;
class StoredMessages;
struct StoreTuning;
struct Conversation;

// Stars, pins and local labels on messages. Each changes the stored
// messages (or the pins) at once, offers undo and tells a toast; stars are
// then written to the servers, label keywords handed to KeywordLabels. Pins
// are purely local, kept in the settings by message key (account and
// Message-ID), so a pin follows its message between folders of the account
// and covers every copy of it there; the pins list itself is the store's.
class MessageMarks : public StarReverting {
public:
    using Change = MessageCommits::Change;

    // What `ground` holds outlives the owner. Each mark's undo goes on the
    // undo of `actionWrites`; `flags` trusts a young star over listings that
    // still show the old one.
    MessageMarks(MessageCommits &changes, UrgentTicks &urgent, const StoreGround &ground, ListState &list,
                 ActionWrites &actionWrites, FlagWrites &flags, MailLabels &labels, KeywordLabels &keywords);
    ~MessageMarks();
    MessageMarks(const MessageMarks &) = delete;
    MessageMarks &operator=(const MessageMarks &) = delete;

    // Stars: kept for a retry, then written per folder batch.
    QCoro::Task<void> setFlagged(bool flagged, QStringList ids, bool registersUndo);
    void markFlaggedLocally(const QStringList &ids, bool flagged, bool trusted);
    // A kept star write given up.
    void revertKeptStar(const QStringList &ids, bool flagged) override { markFlaggedLocally(ids, flagged, false); }
    // Pins: message keys, oldest pin first.
    void setPinned(bool pinned, const QStringList &ids, bool registersUndo);
    void togglePin(bool pin, const QStringList &ids);
    // Asked at every change of the selection: read off the conversations as
    // the list shows them, never grouped here (a grouping the list sends to
    // a worker would otherwise be made on the GUI thread for it).
    bool offersPin(const QStringList &ids);
    void savePins(const QStringList &keys);
    // The messages of each id's conversation in the selected mailbox, each conversation once.
    QList<QStringList> conversationMembers(const QStringList &ids);
    // Local labels.
    void addLabel(const QString &labelID, const QStringList &ids, bool on, bool registersUndo);
    void labelAsTask(const QString &id);

private:
    // The same over the conversations given.
    static QList<QStringList> membersIn(const QList<Conversation> &conversations, const QStringList &ids);

    MessageCommits &m_changes;
    UrgentTicks &m_urgent;
    StoreGround m_ground;
    ListState &m_list;
    ActionWrites &m_actionWrites;
    FlagWrites &m_flags;
    MailLabels &m_labels;
    KeywordLabels &m_keywords;
    // Gone with the owner: undo and reverts that run later check this first.
    std::shared_ptr<MessageMarks *> m_alive;
};

} // namespace qb
