#pragma once

#include "mail/model/MailFolder.h"
#include "mail/store/MessageActions.h"

#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QWidget>
#include <functional>

class QLabel;
class QMenu;

namespace qb {

class MailStore;
class ToolButton;

// What the summary of several selected messages shows, worked out once per
// change of the selection or of the messages, never while painting.
struct SelectionFacts {
    QStringList ids;        // every selected id; the actions get them all
    qint64 count = 0;       // the selected messages the store holds
    bool anyUnread = false;
    bool anyUnstarred = false;
    QSet<MailFolder::Role> roles;
    // What the filing actions and the marks read.
    MessageActions::Facts actions;

    static SelectionFacts of(MailStore &store);
    MessageActions::State state(MessageAction action) const { return MessageActions::judge(action, actions); }
    bool onlyIn(MailFolder::Role role) const { return roles.size() == 1 && roles.contains(role); }
};

// The detail pane while several messages are selected: their count and the
// actions on all of them at once.
class SelectionSummary : public QWidget {
    Q_OBJECT
public:
    using LabelMenuFiller = std::function<void(QMenu *menu, const QStringList &ids)>;
    explicit SelectionSummary(MailStore *store, LabelMenuFiller fillLabels = {}, QWidget *parent = nullptr);

    const SelectionFacts &facts() const { return m_facts; }
    // How many times the facts were worked out (tests).
    int evaluations() const { return m_evaluations; }
    QString countText() const;
    ToolButton *button(const QString &name) const;

protected:
    void changeEvent(QEvent *event) override;

private:
    void scheduleRefresh();
    void refresh();
    // Lets go of what it shows, made again when several are selected again.
    void clear();
    void build();

    QPointer<MailStore> m_store;
    LabelMenuFiller m_fillLabels;
    SelectionFacts m_facts;
    int m_evaluations = 0;
    bool m_pending = false;
    QLabel *m_count = nullptr;
    QWidget *m_content = nullptr;
};

// The pane when nothing is selected.
class NoMessageView : public QWidget {
    Q_OBJECT
public:
    explicit NoMessageView(QWidget *parent = nullptr);
};

} // namespace qb
