#pragma once

#include "mail/model/Mailbox.h"
#include "ui/list/SmartTabs.h"
#include "ui/list/ListStates.h"
#include "ui/kit/PauseTimer.h"
#include "ui/list/SurveyCard.h"
#include "ui/window/FrameViews.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class QAction;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QLineEdit;
class QMessageBox;
class QStackedLayout;
class QVBoxLayout;

namespace qb {

class ErrorBanner;
class FilterDot;
class SearchCapsule;
class SidebarToggle;
class SurveyCard;
class UpdatedLine;
class SmartBulkItems;
class ToolButton;
class ToolMenu;
class LoadingBar;
class MailStore;
class MessageListRows;
class MessageTable;
class Spinner;


// The overlay of an empty list: a spinner, or an icon with a title and a
// description. For mail the server counts but the store has not listed it
// starts one refresh of the mailbox, and once that refresh is over shows the
// empty state instead of spinning on.
class MessageListEmpty : public QWidget {
    Q_OBJECT
public:
    MessageListEmpty(MailStore *store, QWidget *parent = nullptr);
    EmptyState state() const { return m_state; }
    void refresh();
    int refreshesStarted() const { return m_refreshes; }

protected:
    void changeEvent(QEvent *event) override;

private:
    QPointer<MailStore> m_store;
    EmptyState m_state;
    Spinner *m_spinner;
    QLabel *m_icon;
    QLabel *m_title;
    QLabel *m_description;
    std::optional<Mailbox> m_refreshedFor;   // the mailbox whose refresh ran
    std::optional<Mailbox> m_refreshing;
    int m_refreshes = 0;
};

// The list column of the mail screen: the header (title and tools, loading
// line, search capsule, smart tabs, error banner, survey card) over the
// rows. It applies the search text after a pause and searches the server
// after a longer one, clears the search when another mailbox is chosen, and
// confirms deleting all mail from a sender. The frame tells it through the
// dynamic property "showsSidebarToggle" whether its title row begins with
// the sidebar toggle.
class MessageListPane : public QWidget {
    Q_OBJECT
public:
    explicit MessageListPane(MailStore *store, QWidget *parent = nullptr);
    ~MessageListPane() override;

    MessageListRows *rows() const { return m_rows; }
    MessageTable *table() const { return m_table; }
    MessageListEmpty *emptyView() const { return m_empty; }
    ErrorBanner *errorBanner() const { return m_banner; }
    LoadingBar *loadingBar() const { return m_loading; }
    // Holds the list's search text; typed in the capsule while there is no
    // search palette.
    QLineEdit *searchField() const { return m_search; }
    SearchCapsule *searchCapsule() const { return m_capsule; }
    // The hidden "Find" command carrying the search shortcut.
    QAction *findAction() const { return m_find; }
    ToolButton *newMessageButton() const { return m_newMessage; }
    SidebarToggle *sidebarToggle() const { return m_sidebarToggle; }
    FilterDot *filterDot() const { return m_filterDot; }
    SurveyCard *surveyCard() const { return m_survey; }
    QString title() const;
    ToolButton *checkMailButton() const { return m_check; }
    SmartTabs *smartTabs() const { return m_tabs; }
    QLabel *countLabel() const { return m_countLabel; }
    UpdatedLine *updatedLine() const { return m_updated; }
    ToolButton *unreadButton() const { return m_unread; }
    ToolMenu *filterMenu() const { return m_filter; }
    ToolMenu *categoryActions() const { return m_categoryActions; }
    ToolButton *emptyFolderButton() const { return m_emptyFolder; }
    QPushButton *senderBackButton() const { return m_back; }

    static constexpr int applyPauseMs = 120;
    static constexpr int serverPauseMs = 480;
    int serverSearches() const { return m_serverSearches; }
    // The search pauses on a clock of the caller's (tests); none: real time.
    void setPauseClock(PauseClock *clock);

    // The delete-all question; absent: a message box asks. The deletion
    // shown is what a yes deletes.
    std::function<bool(const QString &title, const QString &text)> confirmsDeleteAll;
    // Opens or closes the search palette; absent: the search is typed in
    // the capsule, which the search shortcut focuses.
    std::function<void()> toggleSearchPalette;
    // Whether the search, move or label palette is open; the search
    // shortcut rests meanwhile. Call palettesChanged() when it changes.
    std::function<bool()> palettesOpen;
    void palettesChanged();
    // Opens a composer for a new message; absent: "New Message" says it
    // isn't available yet.
    std::function<void()> composeNewMessage;
    // Opens a composer for a new message with these files attached; absent:
    // New Message takes no dropped files. Files are taken only while the
    // user's setting lets New Message take them.
    std::function<void(const QStringList &paths)> composeWithFiles;
    // Opens the survey sheet; absent: "Answer" says it isn't available yet.
    std::function<void()> answerSurvey;

    QSize sizeHint() const override { return {380, 700}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool event(QEvent *event) override;

private:
    void settingChanged(const QString &name);
    void find();
    void refreshFind();
    void refreshSidebarToggle();
    void refreshSurvey();
    void sayNotAvailable(const QString &text);
    void queryChanged();
    void storeChanged(int property);
    void refreshHeader();
    void askDeleteAll();
    void overlay();

    QPointer<MailStore> m_store;
    QVBoxLayout *m_header = nullptr;
    QPointer<SmartTabs> m_tabs;
    std::optional<Mailbox> m_tabsFor;
    MessageListRows *m_rows;
    MessageTable *m_table;
    MessageListEmpty *m_empty;
    ErrorBanner *m_banner;
    LoadingBar *m_loading;
    QLabel *m_titleLabel;
    QLabel *m_countLabel;
    UpdatedLine *m_updated;
    QPushButton *m_back;
    ToolButton *m_check;
    ToolButton *m_unread;
    ToolMenu *m_filter;
    ToolMenu *m_categoryActions;
    ToolButton *m_emptyFolder;
    QPointer<SmartBulkItems> m_bulk;
    std::optional<Mailbox> m_bulkFor;
    QAction *m_needsReply;
    QAction *m_waiting;
    QAction *m_smartFiltersEnd;
    QAction *m_attachmentsOnly;
    SearchCapsule *m_capsule;
    QLineEdit *m_search;
    QAction *m_find;
    ToolButton *m_newMessage;
    FilterDot *m_filterDot;
    QHBoxLayout *m_titleRow = nullptr;
    QVBoxLayout *m_tabsSlot = nullptr;
    QVBoxLayout *m_surveySlot = nullptr;
    SidebarToggle *m_sidebarToggle = nullptr;
    FrameContext m_toggleContext;
    QPointer<SurveyCard> m_survey;
    PauseTimer m_applyTimer;
    PauseTimer m_serverTimer;
    std::optional<Mailbox> m_mailbox;
    qint64 m_focusRequest = 0;
    bool m_asking = false;
    int m_serverSearches = 0;
};

} // namespace qb
