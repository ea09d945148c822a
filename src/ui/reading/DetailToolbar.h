#pragma once

#include "mail/model/MailAccount.h"
#include "mail/model/MailFolder.h"
#include "mail/store/MessageActions.h"
#include "ui/window/ViewMakers.h"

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
    std::function<void(const QString &messageID)> addToReminders;
    // Pins the message to the desktop.
    std::function<void(const QString &messageID)> addToDesktop;
    // Opens the selected draft in the composer.
    std::function<void()> continueDraft;
    // The pane's close action; with it the toolbar shows its close layout.
    std::function<void()> close;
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
        // What the filing actions and the read mark read.
        MessageActions::Facts actions;
        // What Add to Desktop pins: the reply target, else the newest message.
        std::optional<QString> pinTarget;
        bool onlyIn(MailFolder::Role role) const { return roles.size() == 1 && roles.contains(role); }
    };

    // The makers give the AI summary button (the assistant's side); none:
    // no summary button.
    MessageToolbar(MailStore *store, QStringList ids, std::optional<QString> replyTarget, DetailHooks hooks,
                   SharedViewMakers makers = {}, QWidget *parent = nullptr);

    static constexpr int kHeight = 58;
    const QStringList &ids() const { return m_ids; }
    const std::optional<QString> &replyTarget() const { return m_replyTarget; }
    const Facts &facts() const { return m_facts; }
    // The first layout that fits the width, in this order.
    enum class Layout { wide, middle, narrow, close };
    Layout shownLayout() const { return m_layout; }
    // The width a layout needs.
    int neededWidth(Layout layout) const;
    // The shown layout's control of that name (tests).
    ToolButton *button(const QString &name) const;
    // The titles of the "Actions" menu of the shown layout, separators as "-".
    QStringList actionsMenuTitles() const;
    // Whether the messages can be filed into a folder of `to` (archive or
    // spam), as every place that files decides it.
    bool canFile(MailFolder::Role to) const;
    // A filing action as the shown messages allow it.
    MessageActions::State actionState(MessageAction action) const;
    // The one account the messages belong to, when the store knows it.
    std::optional<MailAccount> oneAccount() const;

    // The shown layout's summary button (tests).
    QWidget *summaryButton() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void refresh();
    void build();
    QWidget *makeBar(Layout layout);
    // The layout at `index` in m_bars, made now if it was not yet.
    QWidget *barAt(int index);
    void fitLayout();
    void fillActions(QMenu *menu, Layout layout);

    QPointer<MailStore> m_store;
    QStringList m_ids;
    std::optional<QString> m_replyTarget;
    DetailHooks m_hooks;
    SharedViewMakers m_makers;
    Facts m_facts;
    bool m_built = false;
    QWidget *m_bar = nullptr;
    QList<QWidget *> m_bars; // wide, middle, narrow, or the close layout alone; null until first looked at
    Layout m_layout = Layout::wide;
};

} // namespace qb
