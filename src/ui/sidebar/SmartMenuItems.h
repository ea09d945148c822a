#pragma once

#include "mail/model/MailCategory.h"
#include "mail/model/MailMessage.h"

#include <QStringList>
#include <optional>

class QMenu;

namespace qb {

class MailStore;

// The Smart Inbox's items of a message menu: send a sender's future mail to
// another category, mark messages as needing a reply or done, and set, move
// or stop the follow-up reminder of messages the user sent. Worked out from
// the store when the menu is made; the ids given are the messages acted on,
// `one` (when given) stands for them where a single sender is meant.
struct SmartMenuItems {
    struct MoveSender {
        QList<MailCategory> categories;          // primary first, then those in use
        std::optional<MailCategory> current;     // checked: the one sender's category
        QStringList ids;                         // the messages whose senders move
    };
    struct NeedsReply {
        bool marksDone = false;                  // "Mark as Done", else "Mark as Needs Reply"
        QStringList ids;
    };
    struct FollowUp {
        bool waiting = false;                    // "Remind Me Again" and "Stop Waiting", else "Remind Me If No Reply"
        QStringList ids;
    };
    std::optional<MoveSender> moveSender;
    std::optional<NeedsReply> needsReply;
    std::optional<FollowUp> followUp;

    static SmartMenuItems of(MailStore &store, const QStringList &ids, const std::optional<MailMessage> &one = std::nullopt);
    // Adds the items to `menu`; nothing when there are none.
    static void addTo(QMenu *menu, MailStore *store, const QStringList &ids, const std::optional<MailMessage> &one = std::nullopt);
};

// "Add Sender to VIPs" or "Remove Sender from VIPs" for the senders of the
// messages (or of `one`), the user left out.
struct VIPMenuItem {
    bool removes = false;                        // every sender is a VIP already
    QStringList addresses;

    static std::optional<VIPMenuItem> of(MailStore &store, const QStringList &ids,
                                         const std::optional<MailMessage> &one = std::nullopt);
    QString title() const;
    static void addTo(QMenu *menu, MailStore *store, const QStringList &ids, const std::optional<MailMessage> &one = std::nullopt);
};

} // namespace qb
