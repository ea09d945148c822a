#pragma once

#include "ui/workspaces/WorkspaceEditorModel.h"

#include <QDialog>
#include <memory>

class QLabel;
class QMessageBox;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace qb {

class WorkspaceBadgeView;

// The sheet in which a workspace is made or changed: its mark and colour,
// its name and its accounts; for an existing one also its deletion.
class WorkspaceEditor : public QDialog {
    Q_OBJECT
public:
    WorkspaceEditor(WorkspaceMail mail, std::optional<Workspace> editing, QWidget *parent = nullptr);

    WorkspaceEditorModel &model() { return m_model; }
    QLineEdit *nameField() const { return m_name; }
    QPushButton *saveButton() const { return m_save; }
    QPushButton *deleteButton() const { return m_delete; }
    QPushButton *chooseAllButton() const { return m_chooseAll; }
    QListWidget *accountList() const { return m_accounts; }

    // The popover's content: the marks and the colours; `done` closes it.
    QWidget *makeMarkPicker(QWidget *parent, std::function<void()> done);

    // The question before a workspace goes; Cancel is its default.
    static std::unique_ptr<QMessageBox> deleteBox(const QString &question, QWidget *parent);

    // Shows the sheet over `window` and calls `closed` once it has gone.
    static WorkspaceEditor *present(WorkspaceMail mail, std::optional<Workspace> editing, QWidget *window,
                                    std::function<void()> closed);

private:
    void refresh();
    void fillAccounts();
    void chooseMark();
    void chooseOwnPicture();
    void confirmDelete();

    WorkspaceEditorModel m_model;
    WorkspaceMail m_mail;
    WorkspaceBadgeView *m_mark = nullptr;
    QLineEdit *m_name = nullptr;
    QListWidget *m_accounts = nullptr;
    QPushButton *m_chooseAll = nullptr;
    QPushButton *m_delete = nullptr;
    QPushButton *m_save = nullptr;
};

} // namespace qb
