#pragma once

#include "mail/model/MailAccount.h"
#include "platform/base/Clocks.h"
#include "ui/window/FrameViews.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QUuid>
#include <QWidget>
#include <functional>
#include <optional>

class QShortcut;
class QVariantAnimation;

namespace qb {

class DetailPane;
class FullScreenWatcher;
class MailRail;
class NoAccountsView;
class PaneDivider;
class PaneRoom;

// The widths of the full arrangement's columns for a window width. The
// rail is 78 (or 0), the sidebar its wanted width (or 0), the list its
// wanted width; when they and the detail pane's 360 do not fit, the list
// gives up room down to 280 first, then the sidebar down to 190. The wanted
// widths themselves are never written here, so the columns grow back when
// the window widens.
struct FullColumns {
    double rail = 0;
    double side = 0;
    double list = 0;
    double detail = 0;

    static constexpr double railWidth = 78;
    static constexpr double detailMinimum = 360;
    static constexpr double listMinimum = 280;
    static constexpr double listMaximum = 520;
    static constexpr double sidebarMinimum = 190;
    static constexpr double sidebarMaximum = 320;
    static constexpr double dividerThickness = 5;
    // Room the arrangement takes besides the columns, 25 points either way:
    // beside the sidebar its 5-point divider and the stack's 5-point leading
    // inset, else a 10-point leading inset; then the list's 5-point divider
    // and the 10-point trailing inset. Counting less would squeeze the detail
    // pane under its 360-point minimum whenever the other columns give way.
    static constexpr double overhead = 25;

    static FullColumns compute(double windowWidth, bool railHidden, bool showsSidebar, double sidebarWidth,
                               double listWidth);
    // The narrowest width at which every column keeps its minimum (a width
    // already below its minimum is never shrunk, so it counts as it is).
    static double leastWidth(bool railHidden, bool showsSidebar, double sidebarWidth, double listWidth);
};

// The compact arrangement's panel over the list: 68% of the width, never
// under 560 points while the view allows, and always 140 points short of it.
double compactPanelWidth(double width);

// MailView's state and rules, without pixels: which arrangement shows,
// whether the sidebar shows, the sheets it presents on request, and the
// navigation rules that keep the screen, the selection and the inline
// composer consistent.
class MailViewModel : public QObject {
    Q_OBJECT
public:
    enum class Arrangement { noAccounts, compact, full };

    struct SnoozeRequest {
        QUuid id;
        QStringList ids;
    };

    explicit MailViewModel(FrameContext &context, QObject *parent = nullptr);

    Arrangement arrangement() const;
    // The width the arrangement has. Narrower than the full arrangement's
    // columns can shrink to (a small screen, a window manager that ignores
    // the window's minimum), it shows the compact one.
    void setWidth(double width);
    bool isNarrow() const;
    // Full arrangement: the sidebar shows while not hidden and either on the
    // mail screen or with the rail hidden.
    bool showsSidebar() const;
    bool isFullScreen() const { return m_fullScreen; }
    void setFullScreen(bool fullScreen);

    // The window appeared: rule of compact mode at start.
    void appear();

    // The add-account action handed to the rail and the sidebar.
    void addAccount();
    void promptLabel(const LabelPrompt &prompt);

    // The sheet to present now (the first wanted, in the order of the
    // sheet table), or none.
    std::optional<FrameSheet> wantedSheet() const;
    // The presented sheet closed: its state is reset; a result is acted on.
    void sheetClosed(const FrameSheet &sheet, const SheetResult &result);

    // Sheet state.
    bool isAddingAccount() const { return m_addingAccount; }
    const std::optional<LabelPrompt> &labelPrompt() const { return m_labelPrompt; }
    const std::optional<MailAccount> &accountToEdit() const { return m_accountToEdit; }
    const std::optional<MailAccount> &choosingMoveFolders() const { return m_choosingMoveFolders; }
    const std::optional<SnoozeRequest> &snoozing() const { return m_snoozing; }

signals:
    void arrangementChanged();
    // Something the layout reads changed (sidebar, rail, widths, screen, full screen).
    void layoutChanged();
    void sheetsChanged();

private:
    void settingChanged(const QString &name);
    void screenChanged();
    void selectedMailboxChanged();
    void selectionChanged();
    void requestsChanged();
    void refreshCounts();
    void rearrange();

    FrameContext &m_context;
    double m_width = 0;
    bool m_fullScreen = false;
    bool m_addingAccount = false;
    std::optional<LabelPrompt> m_labelPrompt;
    std::optional<MailAccount> m_accountToEdit;
    std::optional<MailAccount> m_choosingMoveFolders;
    std::optional<SnoozeRequest> m_snoozing;
    bool m_editsSidebarShown = false;
    bool m_calendarShown = false;
    Screen m_screen;
    QSet<QString> m_selection;
    std::optional<ContinuousClock::time_point> m_seenRelocation;
    std::optional<store::SnoozeTimeRequest> m_snoozeRequest;
    std::optional<store::AccountRequest> m_moveFoldersRequest;
    std::optional<store::AccountRequest> m_editAccountRequest;
    qint64 m_newLabelRequest = 0;
    bool m_compactMode = false;
    Arrangement m_arrangement;
};

// Everything inside the main window's frame: the no-account card, the
// compact arrangement or the full one with rail, sidebar, list column and
// detail pane at widths that follow the window; and the window's sheets.
class MailView : public QWidget {
    Q_OBJECT
public:
    explicit MailView(FrameContext &context, QWidget *parent = nullptr);
    ~MailView() override;

    MailViewModel &model() { return *m_model; }
    FullScreenWatcher &fullScreen() { return *m_fullScreenWatcher; }

    // What the layout placed, for tests and the gallery.
    MailRail *rail() const { return m_rail; }
    QWidget *sidebar() const { return m_sidebar; }
    QWidget *listRoom() const;
    QWidget *detailRoom() const;
    QWidget *calendarRoom() const;
    // The compact arrangement's list card, and the panel over it while it
    // shows a message or the composer.
    QWidget *compactMail() const;
    QWidget *compactPanel() const;
    // The panel slides in from the trailing edge; 1 when it is all in.
    qreal panelShown() const { return m_panelShown; }
    QWidget *noAccountsCard() const;
    const FullColumns &columns() const { return m_columns; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void relayout();
    void layoutFull();
    void layoutCompact();
    void placePanel();
    void panelChanged();
    bool panelWanted() const;
    void presentSheets();
    void giveListTheKeyboard();
    void askPermanentDeletion();
    QWidget *slot(FrameViews::Slot slot, Screen screen);
    PaneRoom *listRoomFor(Screen screen);
    void sendOptions();

    FrameContext &m_context;
    MailViewModel *m_model;
    bool m_askingDeletion = false;
    FullScreenWatcher *m_fullScreenWatcher;
    FullColumns m_columns;

    PaneRoom *m_noAccounts;
    MailRail *m_rail = nullptr;
    QPointer<QWidget> m_sidebar;
    PaneDivider *m_sidebarDivider;
    QPointer<QWidget> m_tabs;
    QHash<int, PaneRoom *> m_listRooms;
    PaneDivider *m_listDivider;
    PaneRoom *m_detailRoom;
    DetailPane *m_detail;
    PaneRoom *m_calendarRoom;
    bool m_compact = false;
    QWidget *m_panelShadow;
    QVariantAnimation *m_panelSlide;
    qreal m_panelShown = 0;
    QRect m_compactArea;
    QShortcut *m_closePanel;
    QHash<int, QPointer<QWidget>> m_slots;
    std::optional<FrameSheet> m_presented;
    bool m_appeared = false;
};

} // namespace qb
