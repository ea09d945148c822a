#pragma once

#include "mail/model/MailMessage.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>

class QMenu;
class QStackedLayout;

namespace qb {

class MailStore;

// What the detail pane shows, named: "scheduled <uuid>", "read <id>" (a
// conversation's or a message's), "none" or "several". The key is the
// identity of the shown page: a new key makes a new page.
struct DetailShown {
    QString key;
    std::optional<QString> readingID;

    static DetailShown of(MailStore &store);
    bool operator==(const DetailShown &) const = default;
};

// The reading pane beside the message list: the selected message as a
// card, a conversation, a summary of several selected messages, or an
// empty pane. It loads the body of the message it opens.
class MessageDetail : public QWidget {
    Q_OBJECT
public:
    using LabelMenuFiller = std::function<void(QMenu *menu, const QStringList &ids)>;
    explicit MessageDetail(MailStore *store, LabelMenuFiller fillLabels = {}, QWidget *parent = nullptr);
    ~MessageDetail() override;

    const DetailShown &shown() const { return m_shown; }
    QWidget *page() const { return m_page; }

private:
    void scheduleRefresh();
    void refresh();
    void selectionChanged();
    QWidget *makePage(const DetailShown &shown);

    QPointer<MailStore> m_store;
    LabelMenuFiller m_fillLabels;
    DetailShown m_shown;
    QPointer<QWidget> m_page;
    // What the conversation page was made from: a change makes it anew.
    QList<MailMessage> m_conversation;
    std::optional<QString> m_loadingFor;
    bool m_pending = false;
};

} // namespace qb
