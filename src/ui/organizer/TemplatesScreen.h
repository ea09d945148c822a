#pragma once

#include "ui/organizer/OrganizerHooks.h"
#include "ui/organizer/OrganizerColumns.h"
#include "ui/organizer/OrganizerPieces.h"

#include <QPointer>

class QComboBox;
class QLabel;
class QLineEdit;
class QListView;
class QMenu;
class QStackedWidget;
class QVBoxLayout;

namespace qb {

class Organizer;
class Pill;
class SignatureEditor;
class TemplateEditorModel;
class TemplateListModel;
class ToolButton;
class ToolGroup;

// The list column of the Templates screen.
class TemplateListColumn : public OrganizerListColumn {
    Q_OBJECT
public:
    TemplateListColumn(Organizer &organizer, OrganizerHooks hooks, QWidget *parent = nullptr);
    TemplateListModel *model() const { return m_model; }
    QMenu *menuFor(const QString &id, QWidget *parent) override;

private:
    void refresh();
    void selectStored();

    Organizer &m_organizer;
    TemplateListModel *m_model;
    bool m_followingModel = false;
};

// One template's fields, files and body, every change stored at once.
class TemplateEditor : public QWidget {
    Q_OBJECT
public:
    TemplateEditor(Organizer &organizer, const MailTemplate &stored, OrganizerHooks hooks, QWidget *parent = nullptr);
    TemplateEditorModel *model() const { return m_model; }
    QLineEdit *nameField() const { return m_name; }
    QLineEdit *subjectField() const { return m_subject; }
    QLineEdit *toField() const { return m_to; }
    QComboBox *fromChoice() const { return m_from; }
    QWidget *fromRow() const { return m_fromRow; }
    QWidget *attachments() const { return m_files; }
    QLabel *problemLine() const { return m_problem; }
    SignatureEditor *body() const { return m_body; }
    void setProblem(const std::optional<QString> &problem);

protected:
    void showEvent(QShowEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void refreshFiles();

    TemplateEditorModel *m_model;
    QLineEdit *m_name;
    QLineEdit *m_subject;
    QLineEdit *m_to;
    QComboBox *m_from;
    QWidget *m_fromRow;
    QWidget *m_files;
    QWidget *m_chips;
    QLabel *m_problem;
    SignatureEditor *m_body;
    bool m_focused = false;
};

// The detail column of the Templates screen: New Message from Template,
// Attach Files and Delete over the selected template's editor, or the count.
class TemplateDetailColumn : public OrganizerDetailColumn {
    Q_OBJECT
public:
    TemplateDetailColumn(Organizer &organizer, OrganizerHooks hooks, QWidget *parent = nullptr);
    TemplateEditor *editor() const { return m_editor; }
    QWidget *actions() const;
    // Attach Files with the files already chosen (the open panel's answer).
    void attachFiles(const QStringList &paths);
    void deleteShown();

private:
    void refresh(bool rebuild = false);

    Organizer &m_organizer;
    OrganizerHooks m_hooks;
    ToolGroup *m_actions;
    QPointer<TemplateEditor> m_editor;
    QString m_shownID;
};

} // namespace qb
