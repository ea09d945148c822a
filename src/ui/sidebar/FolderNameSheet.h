#pragma once

#include "ui/sidebar/NameSheetFrame.h"

#include <QCoro/QCoroTask>
#include <QDialog>
#include <functional>

class QLineEdit;

namespace qb {

class PillButton;

// The sheet that names a new folder or renames one: a name field, the
// store's error under it when the commit fails (the sheet then stays
// open), Cancel (Escape) and the action (Return).
class FolderNameSheet : public QDialog {
    Q_OBJECT
public:
    using Commit = std::function<QCoro::Task<void>(QString name)>;

    FolderNameSheet(const QString &title, const QString &name, const QString &actionTitle, Commit commit,
                    QWidget *parent = nullptr);

    QLineEdit *field() const { return m_field; }
    QString errorText() const;
    bool isWorking() const { return m_working; }
    void commit();

signals:
    void committed();

private:
    QCoro::Task<void> run(QString name);

    Commit m_commit;
    NameSheetFrame m_frame;
    QLineEdit *m_field;
    PillButton *m_action;
    bool m_working = false;
};

} // namespace qb
