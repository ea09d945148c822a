#pragma once

#include <QDialog>
#include <QTreeWidget>

class QPushButton;

namespace qb {

class MailStore;
class PreferencesStore;
class SidebarEditorModel;

// The list of the Edit Sidebar sheet: rows are moved by dragging them
// within their own section; the model writes the new order, and the list
// shows what it then holds.
class SidebarEditorList : public QTreeWidget {
    Q_OBJECT
public:
    explicit SidebarEditorList(SidebarEditorModel *model, QWidget *parent = nullptr);
    // Where a row dropped at `target` lands among its section's rows; none
    // when the drop would leave the section.
    static std::optional<std::pair<int, int>> moveOf(QTreeWidgetItem *dragged, QTreeWidgetItem *target, bool below);

protected:
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    SidebarEditorModel *m_model;
};

// The "Edit Sidebar" sheet: what the sidebar shows and in which order.
// Every tick and drag is written at once; "Done" only closes.
class SidebarEditor : public QDialog {
    Q_OBJECT
public:
    SidebarEditor(MailStore *store, PreferencesStore *preferences, QWidget *parent = nullptr);

    SidebarEditorModel *model() const { return m_model; }
    QTreeWidget *list() const { return m_list; }
    QPushButton *showAllButton() const { return m_showAll; }

private:
    void refill();
    SidebarEditorModel *m_model;
    SidebarEditorList *m_list;
    QPushButton *m_showAll;
    bool m_filling = false;
};

} // namespace qb
