/*
 * Holds the edits to one workspace in memory until save() writes them out. The constructor fills
 * the fields from the given workspace or from defaults, the setters change them and emit
 * changed(), and preview() and shownPicture() build the mark's display from the same fields.
 * save() settles the picture file first and the workspace record last, both under one id, and
 * deleteConfirmed() removes both.
 */
#include "ui/workspaces/WorkspaceEditorModel.h"

#include "settings/PreferencesStore.h"
#include "mail/store/StoreDirectory.h"
#include "mail/store/Workspaces.h"
#include "ui/workspaces/WorkspacePictures.h"

#include <QUuid>

namespace qb {

const QList<WorkspaceEditorModel::MarkCell> &WorkspaceEditorModel::markCells()
{
    // Built on the first call, so a translator has to be installed before then for the two tips to
    // be translated.
    static const QList<MarkCell> cells{
        {std::nullopt, tr("First Letter")},
        {QStringLiteral("image"), tr("Your Own Image…")},
        {QStringLiteral("home-01"), {}},
        {QStringLiteral("briefcase-01"), {}},
        {QStringLiteral("user"), {}},
        {QStringLiteral("building-03"), {}},
        {QStringLiteral("shopping-bag-01"), {}},
        {QStringLiteral("mortarboard-01"), {}},
        {QStringLiteral("source-code"), {}},
        {QStringLiteral("favourite"), {}},
        {QStringLiteral("star"), {}},
        {QStringLiteral("globe-02"), {}},
        {QStringLiteral("rocket-01"), {}},
        {QStringLiteral("coffee-01"), {}},
        {QStringLiteral("airplane-01"), {}},
        {QStringLiteral("coins-dollar"), {}},
    };
    return cells;
}

WorkspaceEditorModel::WorkspaceEditorModel(WorkspaceMail mail, std::optional<Workspace> editing, QObject *parent)
    : QObject(parent), m_mail(std::move(mail)), m_editing(std::move(editing))
{
    if (const auto &w = m_editing) {
        m_name = w->name;
        m_icon = w->icon;
        m_chosen = QSet<QString>(w->accountIDs.begin(), w->accountIDs.end());
        // The shown tint is turned into a plain raw value here: a workspace stored with "navy" is
        // edited as "blue", and one without a colour gets its automatic one. Saving then writes
        // that value even if no colour was picked.
        m_tint = workspaces::rawValue(workspaces::shownTint(*w));
    } else {
        QList<WorkspaceTint> used;
        if (const PreferencesStore *prefs = m_mail.preferences())
            for (const Workspace &stored : prefs->workspaces())
                used.append(workspaces::shownTint(stored));
        m_tint = workspaces::rawValue(workspaces::firstUnused(used));
    }
}

bool WorkspaceEditorModel::canSave() const
{
    // A name of blanks alone counts as empty. save() does not repeat this test, so its caller has
    // to make it.
    return !m_name.trimmed().isEmpty() && !m_chosen.isEmpty();
}

QString WorkspaceEditorModel::heading() const
{
    return isNew() ? tr("New Workspace") : tr("Edit Workspace");
}

void WorkspaceEditorModel::setName(const QString &name)
{
    // An unchanged name emits nothing, so a listener that writes the same name back on changed()
    // starts no loop.
    if (name == m_name)
        return;
    m_name = name;
    emit changed();
}

void WorkspaceEditorModel::setIcon(const std::optional<QString> &icon)
{
    // A picture already taken stays in m_picture when another mark is chosen, so going back to
    // "image" shows it again.
    m_icon = icon;
    emit changed();
}

void WorkspaceEditorModel::setChosen(const QString &accountID, bool on)
{
    if (on)
        m_chosen.insert(accountID);
    else
        m_chosen.remove(accountID);
    emit changed();
}

void WorkspaceEditorModel::setTint(WorkspaceTint tint)
{
    m_tint = workspaces::rawValue(tint);
    emit changed();
}

QString WorkspaceEditorModel::chooseAllTitle() const
{
    const qsizetype accounts = m_mail ? m_mail.directory->accounts().size() : 0;
    // This has to stay the same test as in chooseAllOrNone(), or the button would announce one
    // thing and do the other.
    return m_chosen.size() != accounts ? tr("Choose All") : tr("Choose None");
}

void WorkspaceEditorModel::chooseAllOrNone()
{
    const QList<MailAccount> accounts = m_mail ? m_mail.directory->accounts() : QList<MailAccount>();
    if (m_chosen.size() == accounts.size()) {
        m_chosen.clear();
    } else {
        // Clearing first also drops ids that no longer belong to an account.
        m_chosen.clear();
        for (const MailAccount &a : accounts)
            m_chosen.insert(a.id);
    }
    emit changed();
}

bool WorkspaceEditorModel::takePicture(const QByteArray &fileData)
{
    const auto png = WorkspacePictures::prepare(fileData);
    if (!png)
        return false;
    // The picture is only held in memory here; the stored file stays as it is until save(), so a
    // cancelled edit leaves it alone.
    m_picture = png;
    m_icon = QStringLiteral("image");
    emit changed();
    return true;
}

std::optional<QImage> WorkspaceEditorModel::shownPicture() const
{
    if (m_picture) {
        const QImage decoded = QImage::fromData(*m_picture);
        if (!decoded.isNull())
            return decoded;
    }
    if (m_editing)
        return WorkspacePictures::image(m_editing->id);
    return std::nullopt;
}

Workspace WorkspaceEditorModel::preview() const
{
    Workspace w;
    // A new workspace has no id yet, so a fixed one stands in. It does not affect the colour,
    // because m_tint holds a raw value and the automatic tint by id is not needed.
    w.id = m_editing ? m_editing->id : QStringLiteral("new");
    w.name = m_name;
    w.icon = m_icon;
    w.tint = m_tint;
    return w;
}

void WorkspaceEditorModel::save()
{
    Workspace w;
    // Starting from the stored copy keeps what the editor does not change, such as the addresses
    // in `elsewhere`. A new workspace gets its id here, before the picture is saved under it.
    if (m_editing)
        w = *m_editing;
    else
        w.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    w.name = m_name.trimmed();
    w.icon = m_icon;
    w.tint = m_tint;
    if (m_icon == QStringLiteral("image")) {
        // Without a new picture the workspace keeps the one it has.
        if (m_picture)
            WorkspacePictures::save(*m_picture, w.id);
    } else {
        WorkspacePictures::remove(w.id);
    }
    // The ids are collected by walking the directory, so they come in its order and not in the
    // arbitrary order of the set, and ids without an account fall away.
    w.accountIDs.clear();
    if (m_mail)
        for (const MailAccount &a : m_mail.directory->accounts())
            if (m_chosen.contains(a.id))
                w.accountIDs.append(a.id);
    if (m_mail)
        m_mail.workspaces->saveWorkspace(w);
}

QString WorkspaceEditorModel::deleteQuestion() const
{
    return tr("Delete the workspace “%1”?").arg(m_name);
}

void WorkspaceEditorModel::deleteConfirmed()
{
    // A workspace that was never saved has nothing to delete.
    if (!m_editing || !m_mail)
        return;
    const QString id = m_editing->id;
    m_mail.workspaces->removeWorkspace(id);
    // The store names picture files its own way; the picture store's file
    // and cached picture go here.
    WorkspacePictures::remove(id);
}

} // namespace qb
