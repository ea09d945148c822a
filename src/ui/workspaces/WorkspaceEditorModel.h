#pragma once

#include "core/Workspace.h"
#include "ui/workspaces/WorkspaceLook.h"
#include "ui/workspaces/WorkspaceMail.h"

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QSet>
#include <optional>

namespace qb {

// The state and rules of the workspace editor: what is typed and chosen
// lives here until Create or Save writes it through the store; Cancel
// throws it away. GUI thread.
class WorkspaceEditorModel : public QObject {
    Q_OBJECT
public:
    // One cell of the mark grid: none for the first letter, "image" for the
    // own picture, else an icon's name.
    struct MarkCell {
        std::optional<QString> icon;
        QString tip;
    };
    static const QList<MarkCell> &markCells();

    // `editing`: the workspace to change, or none for a new one.
    WorkspaceEditorModel(WorkspaceMail mail, std::optional<Workspace> editing, QObject *parent = nullptr);

    bool isNew() const { return !m_editing; }
    bool canSave() const;
    QString heading() const;
    QString confirmTitle() const { return isNew() ? tr("Create") : tr("Save"); }

    const QString &name() const { return m_name; }
    void setName(const QString &name);
    const std::optional<QString> &icon() const { return m_icon; }
    void setIcon(const std::optional<QString> &icon);
    const QSet<QString> &chosen() const { return m_chosen; }
    void setChosen(const QString &accountID, bool on);
    const QString &tint() const { return m_tint; }
    void setTint(WorkspaceTint tint);
    // The tint shown selected: the one the stored name stands for.
    std::optional<WorkspaceTint> selectedTint() const { return workspaces::tintNamed(m_tint); }
    const std::optional<QByteArray> &picture() const { return m_picture; }

    // "Choose All" while not every account is ticked, else "Choose None".
    QString chooseAllTitle() const;
    void chooseAllOrNone();

    // A picture file's bytes from the open panel; false (nothing changed)
    // when they hold no readable picture.
    bool takePicture(const QByteArray &fileData);
    // The picture the mark shows: the one just chosen, else the stored one.
    std::optional<QImage> shownPicture() const;
    // The workspace as the mark shows it now.
    Workspace preview() const;

    // Writes the picture and the workspace; the sheet then closes.
    void save();
    QString deleteQuestion() const;
    void deleteConfirmed();

signals:
    void changed();

private:
    WorkspaceMail m_mail;
    std::optional<Workspace> m_editing;
    QString m_name;
    std::optional<QString> m_icon;
    QSet<QString> m_chosen;
    QString m_tint;
    std::optional<QByteArray> m_picture;
};

} // namespace qb
