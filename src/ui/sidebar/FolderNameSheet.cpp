/*
 * Runs a dialog that asks for a name and hands it to a commit coroutine supplied by the caller.
 * While that runs, a working flag blocks a second commit; success emits committed and accepts the
 * dialog, failure shows the error and leaves it open for another try.
 */
#include "ui/sidebar/FolderNameSheet.h"

#include "platform/base/StartTask.h"
#include "platform/base/Error.h"
#include "ui/kit/Buttons.h"
#include "ui/sidebar/NameSheetFrame.h"

#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>

namespace qb {

FolderNameSheet::FolderNameSheet(const QString &title, const QString &name, const QString &actionTitle, Commit commit,
                                 QWidget *parent)
    : QDialog(parent), m_commit(std::move(commit)), m_frame(this, title)
{
    QVBoxLayout *column = m_frame.column();
    column->setContentsMargins(20, 20, 20, 16);
    column->setSpacing(10);
    m_field = new QLineEdit(name, this);
    m_field->setPlaceholderText(tr("Name"));
    m_field->setMinimumWidth(300);
    m_field->selectAll();
    column->addWidget(m_field);
    m_action = m_frame.finish(actionTitle);
    connect(m_action, &QAbstractButton::clicked, this, &FolderNameSheet::commit);
    const auto refresh = [this] { m_action->setEnabled(!m_working && !m_field->text().trimmed().isEmpty()); };
    connect(m_field, &QLineEdit::textChanged, this, refresh);
    // Setting the initial text came before the connection, so the button's first state has to be
    // worked out here.
    refresh();
}

QString FolderNameSheet::errorText() const
{
    return m_frame.errorText();
}

void FolderNameSheet::commit()
{
    if (m_working || m_field->text().trimmed().isEmpty())
        return;
    startTask(run(m_field->text()));
}

QCoro::Task<void> FolderNameSheet::run(QString name)
{
    // The sheet can be destroyed while the commit is awaited; after that no member may be touched.
    QPointer<FolderNameSheet> self(this);
    m_working = true;
    m_action->setEnabled(false);
    m_frame.clearError();
    QString failure;
    try {
        // A local copy keeps the callable and its captures alive through the await, even if the
        // sheet and m_commit are gone.
        auto commit = m_commit;
        co_await commit(name);
    } catch (const std::exception &e) {
        failure = userMessageOf(e);
        // An empty failure means success below, so an error without a message needs a text.
        if (failure.isEmpty())
            failure = tr("The folder couldn't be saved.");
    }
    if (!self)
        co_return;
    m_working = false;
    m_action->setEnabled(true);
    if (!failure.isEmpty()) {
        m_frame.showError(failure);
        co_return;
    }
    emit committed();
    accept();
}

} // namespace qb
