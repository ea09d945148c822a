#pragma once

#include "mail/model/MailFolder.h"

#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>

class QMenu;

namespace qb {

class MailStore;
class ToolButton;

// What the detail pane's toolbar reaches outside the store.
struct DetailHooks {
    enum class Compose { reply, replyAll, forward };
    std::function<void(Compose kind, const QString &messageID)> compose;
    std::function<void(const QStringList &ids)> openMovePalette;
    std::function<void(QMenu *menu, const QStringList &ids)> fillLabels;
};

// The bar above a shown message or conversation: reply, reply to all and
// forward the reply target; archive, move to Spam, delete, move and label
// the shown messages, and mark them read or unread. Its facts are worked
// out when the messages change, not while it paints.
class MessageToolbar : public QWidget {
    Q_OBJECT
public:
    struct Facts {
        qint64 found = 0;
        QSet<MailFolder::Role> roles;
        QSet<QString> accounts;
        bool anyUnread = false;
        bool onlyIn(MailFolder::Role role) const { return roles.size() == 1 && roles.contains(role); }
    };

    MessageToolbar(MailStore *store, QStringList ids, std::optional<QString> replyTarget, DetailHooks hooks,
                   QWidget *parent = nullptr);

    static constexpr int kHeight = 58;
    const QStringList &ids() const { return m_ids; }
    const std::optional<QString> &replyTarget() const { return m_replyTarget; }
    const Facts &facts() const { return m_facts; }
    ToolButton *button(const QString &name) const;
    // Whether the messages can be filed into a folder of `to`: not when all
    // of them are there already, and only where an account has one.
    bool canFile(MailFolder::Role to) const;

    // Asks before a delete that can't be undone; tests answer for the user.
    std::function<bool(MailStore &, const QStringList &, QWidget *)> confirmDelete;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void refresh();
    void build();

    QPointer<MailStore> m_store;
    QStringList m_ids;
    std::optional<QString> m_replyTarget;
    DetailHooks m_hooks;
    Facts m_facts;
    bool m_built = false;
    QWidget *m_bar = nullptr;
};

} // namespace qb
