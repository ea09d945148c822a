#pragma once

#include "core/SettingOptions.h"
#include "mail/model/Draft.h"
#include "mail/model/MailMessage.h"
#include "mail/store/MessageActions.h"
#include "ui/kit/HugeIcon.h"
#include "ui/reading/MessageButtonHooks.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <functional>

class QMenu;

namespace qb {

class MailStore;
class PreferencesStore;

// The two actions the user chose for the bar under a message, worked out
// from the store: reply, reply all and forward answer the message under the
// bar; every other action acts on the selection the store holds, else on
// that message. Main thread.
class QuickReplyButtonsModel : public QObject {
    Q_OBJECT
public:
    struct Control {
        MessageBottomAction action;
        bool isMenu = false;
        QString title;
        HugeIcon icon;
        bool accentTint = false;   // the Remove Star button
        bool enabled = true;
        friend bool operator==(const Control &, const Control &) = default;
    };

    QuickReplyButtonsModel(MailStore &store, PreferencesStore &preferences, MailMessage message,
                           MessageButtonHooks hooks = {}, QObject *parent = nullptr);

    const MailMessage &message() const { return m_message; }
    // The selected ids the store holds; the message's own id when none is left.
    QStringList targets() const;
    QList<MailMessage> targetMessages() const;
    // One control per chosen action, in the chosen order; Move To is left
    // out unless all targets belong to one account the store knows.
    QList<Control> controls() const;

    // Runs a button's action (a menu's action does nothing here).
    void trigger(MessageBottomAction action);
    // Fills a menu action's menu for the current targets.
    void fillMenu(MessageBottomAction action, QMenu *menu);

    // Opens a composer of that kind for a message id.
    std::function<void(Draft::Kind, QString)> compose;
    // Tells the user an action isn't available yet (Reply with no composer).
    std::function<void(const QString &what)> notAvailable;
    // The move palette for the ids ("Search Folders…" of Move To).
    std::function<void(const QStringList &ids)> openMovePalette;
    // The Labels menu's items for the ids.
    std::function<void(QMenu *menu, const QStringList &ids)> labelItems;

signals:
    void changed();

private:
    bool anyUnread() const;
    bool anyUnstarred() const;
    MessageActions::State actionState(MessageAction action) const;
    std::optional<QString> soleAccount() const;

    QPointer<MailStore> m_store;
    PreferencesStore &m_preferences;
    MailMessage m_message;
};

// The bar: the controls side by side in one tool group, 46 high.
class QuickReplyButtons : public QWidget {
    Q_OBJECT
public:
    explicit QuickReplyButtons(QuickReplyButtonsModel *model, QWidget *parent = nullptr);
    QuickReplyButtonsModel *model() const { return m_model; }

private:
    void rebuild();

    QuickReplyButtonsModel *m_model;
    QWidget *m_group = nullptr;
    QList<QuickReplyButtonsModel::Control> m_shown;
};

} // namespace qb
