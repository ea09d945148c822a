#pragma once

#include "ui/workspaces/AssistantBarButton.h"
#include "ui/workspaces/WorkspaceTabsModel.h"

#include <QAbstractButton>
#include <QWidget>

class QHBoxLayout;
class QMenu;
class QScrollArea;

namespace qb {


// One tab of the strip: the workspace's flat badge (or the computer icon for
// All Accounts), an arrival dot and the title, on a rounded ground that is
// full while the tab is on and faint under the pointer.
class WorkspaceTab : public QAbstractButton {
    Q_OBJECT
public:
    WorkspaceTab(const WorkspaceTabsModel::Tab &tab, QWidget *parent = nullptr);
    void setTab(const WorkspaceTabsModel::Tab &tab);
    const WorkspaceTabsModel::Tab &tab() const { return m_tab; }
    bool isHovering() const { return m_hovering; }

    // The accent and ground of a tab in the frame's appearance.
    static QColor accentOf(const std::optional<Workspace> &workspace, bool dark);
    static QColor groundOf(const std::optional<Workspace> &workspace, bool dark);
    // The ground's opacity: on, hovered, else none.
    static qreal groundOpacity(bool isOn, bool hovering) { return isOn ? 1.0 : hovering ? 0.6 : 0.0; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;
    void enterEvent(QEnterEvent *) override;
    void leaveEvent(QEvent *) override;

private:
    WorkspaceTabsModel::Tab m_tab;
    bool m_hovering = false;
};

// The strip across the top of the mail columns: the sidebar toggle while the
// sidebar is hidden, the tabs with the plus button, and the bar buttons.
// The frame sets the dynamic properties "besideWindowButtons" and
// "showsSidebarToggle".
class WorkspaceTabs : public QWidget {
    Q_OBJECT
public:
    WorkspaceTabs(WorkspaceMail mail, AssistantBarButton::Hooks assistant, QWidget *parent = nullptr);

    WorkspaceTabsModel &model() { return m_model; }
    QList<WorkspaceTab *> tabButtons() const { return m_tabs; }
    QAbstractButton *plusButton() const { return m_plus; }
    QAbstractButton *sidebarToggle() const { return m_sidebarToggle; }
    AssistantBarButton *assistantButton() const { return m_assistant; }
    bool isHoveringTabs() const { return m_hovering; }

    // Puts a bar button of another part (the update button) before the assistant's.
    void addBarWidget(QWidget *widget);

    // A workspace tab's context menu; none for All Accounts.
    QMenu *makeTabMenu(WorkspaceTab *tab);

    QSize sizeHint() const override;
    // The leading room beside the window's own buttons.
    static int leadingPadding(bool besideWindowButtons, qreal buttonSpacing = 20);

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void rebuild();
    void applyOptions();
    void setHovering(bool hovering);

    WorkspaceTabsModel m_model;
    QHBoxLayout *m_row = nullptr;
    QWidget *m_area = nullptr;
    QScrollArea *m_scroll = nullptr;
    QHBoxLayout *m_tabRow = nullptr;
    QWidget *m_emptyArea = nullptr;
    QList<WorkspaceTab *> m_tabs;
    QAbstractButton *m_plus = nullptr;
    QAbstractButton *m_sidebarToggle = nullptr;
    AssistantBarButton *m_assistant = nullptr;
    bool m_hovering = false;
};

} // namespace qb
