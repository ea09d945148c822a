#pragma once

#include "mail/model/MailMessage.h"
#include "mail/model/MailUnsubscribe.h"
#include "mail/store/StoreSignals.h"
#include "mail/text/TrackerShield.h"

#include <QPointer>
#include <QWidget>
#include <optional>

class QAbstractButton;
class QLabel;

namespace qb {

class MessageTranslation;
class StoreDirectory;
class TranslatePillView;
class UnsubscribeButton;
class Unsubscribes;

// What the popover of blocked trackers lists: a title, one selectable row
// per tracker and a sentence on what such pictures do. 300 points wide.
class BlockedTrackerList : public QWidget {
    Q_OBJECT
public:
    explicit BlockedTrackerList(const QList<TrackerShield::Blocked> &trackers, QWidget *parent = nullptr);
    QStringList rowTexts() const;

    static constexpr int kWidth = 300;
};

// The row above a message body: the trackers that were kept out (with
// their list on a click), a failed translation, the caller's actions, the
// translate pill (once the body is loaded, where the system translates)
// and the way to leave the mailing list (through the store's unsubscribes
// while its signals are there).
class MessageNotices : public QWidget {
    Q_OBJECT
public:
    MessageNotices(StoreSignals *storeSignals, Unsubscribes *unsubscribes, const StoreDirectory *directory, MailMessage message, QList<TrackerShield::Blocked> blockedTrackers,
                   std::optional<MailUnsubscribe> unsubscribe, MessageTranslation *translation = nullptr,
                   QWidget *actions = nullptr, QWidget *parent = nullptr);

    // "1 tracker blocked", "%n trackers blocked".
    static QString trackerText(qsizetype count);
    static QString trackerTip();

    QAbstractButton *trackerNotice() const { return m_trackers; }
    QLabel *failureNote() const { return m_failure; }
    UnsubscribeButton *unsubscribeButton() const { return m_unsubscribe; }
    TranslatePillView *translatePill() const { return m_pill; }
    // Whether the row shows anything of its own.
    bool isEmpty() const;
    // The open list of trackers, while it is open.
    QWidget *trackerPopover() const { return m_popover; }
    void openTrackerList();

private:
    void updateFailure();

    MailMessage m_message;
    QList<TrackerShield::Blocked> m_blocked;
    QPointer<MessageTranslation> m_translation;
    QAbstractButton *m_trackers = nullptr;
    QLabel *m_failure = nullptr;
    UnsubscribeButton *m_unsubscribe = nullptr;
    TranslatePillView *m_pill = nullptr;
    QPointer<QWidget> m_popover;
};

} // namespace qb
