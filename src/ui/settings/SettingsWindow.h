#pragma once

#include "ui/settings/SettingsContext.h"
#include "ui/settings/SettingsTab.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

class QLabel;
class QLineEdit;
class QScrollArea;
class QVBoxLayout;

namespace qb {

class SettingsPane;

// What the sidebar lists for a query: the rule of the settings window's
// search, apart from any widget.
struct SettingsSidebar {
    struct Row {
        SettingsTab tab;
        QStringList matched;   // shown under the title while searching
    };
    // One list per group; a group with no listed pane is empty.
    QList<QList<Row>> groups;
    bool showsEmptyText = false;

    static SettingsSidebar listing(const QString &query, AIMode mode);
    static bool listsAI(AIMode mode);
    // The pane the selection moves to after the query changed, if it moves.
    static std::optional<SettingsTab> selectionAfter(const QString &query, AIMode mode, SettingsTab selected);
};

// The settings window: the panes in three groups under a search field, and
// the chosen pane beside them. The pane shown is the application's
// (context.tab), so any part of the program can open the window at a pane.
class SettingsWindow : public QWidget {
    Q_OBJECT
public:
    explicit SettingsWindow(SettingsContext &context, QWidget *parent = nullptr);
    ~SettingsWindow() override;

    // Follows the application's pane; builds the pane anew when it differs.
    void showTab(SettingsTab tab);
    SettingsTab shownTab() const { return m_shown; }
    SettingsPane *pane() const;
    QLineEdit *searchField() const { return m_search; }
    QString query() const;
    void setQuery(const QString &query);
    const SettingsSidebar &sidebar() const { return m_sidebar; }
    // Picks a pane as a click on its row does.
    void choose(SettingsTab tab);
    QSize sizeHint() const override { return {810, 700}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    // Escape clears a search, then closes the window.
    void keyPressEvent(QKeyEvent *event) override;

private:
    void rebuildSidebar();
    void buildPane(SettingsTab tab);
    void queryChanged();
    // While searching: the pane scrolls to the first row the search found.
    void revealMatch();
    void retint();

    SettingsContext &m_context;
    SettingsTab m_shown = SettingsTab::general;
    SettingsSidebar m_sidebar;
    QLineEdit *m_search = nullptr;
    QWidget *m_list = nullptr;
    QVBoxLayout *m_listLayout = nullptr;
    QLabel *m_title = nullptr;
    QScrollArea *m_detail = nullptr;
    QPointer<SettingsPane> m_pane;
};

} // namespace qb
