#pragma once

#include "mail/model/MailMessage.h"
#include "ui/conversation/ConversationHooks.h"
#include "ui/conversation/ConversationMail.h"
#include "ui/reading/MeasuredMessagePage.h"
#include "ui/window/ViewMakers.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <utility>

class QLabel;
class QMenu;
class QVBoxLayout;

namespace qb {

class MessageTranslation;
class TranslationEngine;

// One message of a conversation. Closed: a line with the sender, the
// snippet, its marks and time. Open: the sender's address, the recipients,
// the notices and actions, the waiting-for-reply notice, the attachments,
// an invitation and the body (a page for HTML, text, a spinner until the
// body is there, a placeholder when there is none), translated by the
// card's own translation when asked.
// Cards of one day form a rounded group. The body's web view is held only
// while the card is near the visible part (see holdPage); a picture of the
// painted page stands in for it meanwhile.
class MessageCard : public QWidget {
    Q_OBJECT
public:
    struct Flags {
        bool isExpanded = false;
        bool showsLoginCode = false;
        bool opensGroup = false;
        bool closesGroup = false;
        friend bool operator==(const Flags &, const Flags &) = default;
    };

    // Without `holdsPage` the body's page waits for holdPage(true): a column
    // hands out web views one at a time, the nearest first.
    MessageCard(const ConversationMail &mail, MailMessage message, Flags flags, std::function<void()> toggle,
                ConversationHooks hooks, SharedViewMakers makers = {}, bool holdsPage = true,
                QWidget *parent = nullptr);

    const MailMessage &message() const { return m_message; }
    const Flags &flags() const { return m_flags; }
    // New values: the card is built again only when its body or state
    // differ; other changes redraw the header and keep the page.
    void set(const MailMessage &message, Flags flags);
    int builds() const { return m_builds; }

    // Holds the body's page (and its web view) or lets it go, keeping the
    // card's height, so that far-off cards hold no web view.
    void holdPage(bool holds);
    bool holdsPage() const { return m_holdsPage; }
    // The body is a page that holdPage(true) would make.
    bool wantsPage() const;
    MeasuredMessagePage *page() const;
    bool allowsRemoteContent() const;
    // Whether the message's remote content may load, by the message's or
    // its sender's choice.
    static bool allowsRemoteContent(const ConversationMail &mail, const ReadingServices &reading, const MailMessage &message);
    // The page of the message's HTML body as a card near `near` shows it.
    static MeasuredMessagePage::Options pageOptions(const ConversationMail &mail, const ReadingServices &reading,
                                                    const MailMessage &message, bool allowsRemote,
                                                    const QWidget *near);
    QStringList menuTitles();
    // Runs the context menu's item of that title as a click would; false
    // when the menu has none (tests).
    bool runMenuItem(const QString &title);
    // The card's translation, kept for the card's life and shared by its
    // notices, its page and its plain text.
    MessageTranslation *translation() const { return m_translation; }
    // What the card shares with the other message views, from its makers.
    const ReadingServices &reading() const { return m_reading; }
    QWidget *header() const { return m_header; }

    // The picture of the page shown while the card holds no web view.
    QWidget *snapshot() const { return m_snapshot; }
    static constexpr int kSnapshotOverlapMs = 60;
    // How long a painted page is left to settle before a picture is taken.
    static constexpr int kSnapshotSettleMs = 300;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void build();
    void patchHeader();
    QWidget *makeHeader();
    QWidget *makeDetails();
    QWidget *makeBody();
    void placePage();
    void showSnapshot(const QPixmap &picture);
    void dropSnapshot();
    void pagePainted();
    // The options of this card's page: the shared ones, its translation and
    // the open-time log.
    MeasuredMessagePage::Options ownPageOptions() const;
    QMenu *makeMenu();
    void compose(Draft::Kind kind, const QString &title);

    ConversationMail m_mail;
    MailMessage m_message;
    Flags m_flags;
    // Pins are the list's, not the message's: kept to tell a change of them.
    bool m_pinned = false;
    std::function<void()> m_toggle;
    ConversationHooks m_hooks;
    // Its invitation's card comes from these.
    SharedViewMakers m_makers;
    const ReadingServices m_reading;
    QVBoxLayout *m_layout;
    QWidget *m_content = nullptr;
    QWidget *m_header = nullptr;
    QWidget *m_details = nullptr;
    QWidget *m_pageSlot = nullptr;
    QPointer<MeasuredMessagePage> m_page;
    QPointer<QWidget> m_snapshot;
    QElapsedTimer m_paintedAt;
    bool m_holdsPage = true;
    bool m_allowsRemote = false;
    bool m_hovered = false;
    MessageTranslation *m_translation = nullptr;
    MailHTML::DarkMode m_shownLook = MailHTML::DarkMode::automatic;
    int m_builds = 0;
    // Trackers and a way to unsubscribe, as the details row shows them.
    std::pair<int, bool> m_shownNotices{0, false};
};

} // namespace qb
