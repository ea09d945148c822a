/*
 * Lists the stored workspaces for a focus filter and passes the filter's choice on to the mail
 * store. The query functions parse the defaults afresh on each call. WorkspaceFocus carries a
 * request out at once when it has a store; otherwise it keeps the request until attach(), a later
 * one replacing an earlier one.
 */
#include "ui/workspaces/WorkspaceFocus.h"

#include "settings/PreferencesStore.h"
#include "mail/store/Workspaces.h"
#include "platform/userdefaults/UserDefaults.h"
#include "ui/workspaces/WorkspaceLook.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace qb {

namespace {

QList<Workspace> storedWorkspaces(const UserDefaults &defaults)
{
    const auto data = defaults.data(QStringLiteral("workspaces"));
    if (!data)
        return {};
    const QJsonDocument doc = QJsonDocument::fromJson(*data);
    if (!doc.isArray())
        return {};
    QList<Workspace> out;
    // It is all or nothing: one entry that is no object, or that fromJson() rejects by throwing,
    // yields an empty list and not a partial one.
    try {
        for (const QJsonValue &v : doc.array()) {
            if (!v.isObject())
                return {};
            out.append(Workspace::fromJson(v.toObject()));
        }
    } catch (const std::exception &) {
        return {};
    }
    return out;
}

} // namespace

QList<WorkspaceEntity> WorkspaceQuery::suggestedEntities(const UserDefaults &defaults)
{
    QList<WorkspaceEntity> out;
    for (const Workspace &w : storedWorkspaces(defaults))
        out.append({w.id, workspaces::shownName(w)});
    return out;
}

QList<WorkspaceEntity> WorkspaceQuery::entities(const UserDefaults &defaults, const QStringList &identifiers)
{
    QList<WorkspaceEntity> out;
    // The result follows the stored order, not that of `identifiers`. Unknown ids are left out,
    // and an id stored twice gives one entry, the first.
    for (const WorkspaceEntity &e : suggestedEntities(defaults))
        if (identifiers.contains(e.id) && !std::any_of(out.cbegin(), out.cend(), [&](const auto &o) { return o.id == e.id; }))
            out.append(e);
    return out;
}

WorkspaceFocus::WorkspaceFocus(QObject *parent) : QObject(parent) {}

void WorkspaceFocus::carryOut(const std::variant<NoWorkspace, QString> &request)
{
    if (!m_mail)
        return;
    if (const QString *id = std::get_if<QString>(&request)) {
        m_mail.workspaces->switchWorkspace(*id, true);
        return;
    }
    // A workspace chosen by hand stays on when the focus ends.
    if (const PreferencesStore *prefs = m_mail.preferences(); prefs && prefs->workspaceSetByFocus())
        m_mail.workspaces->switchWorkspace(std::nullopt, false);
}

void WorkspaceFocus::ask(const std::optional<QString> &workspaceID)
{
    std::variant<NoWorkspace, QString> request = NoWorkspace{};
    if (workspaceID)
        request = *workspaceID;
    if (!m_mail) {
        // If a focus begins and ends before the store is there, only its end is kept, and no
        // workspace is switched on late.
        m_kept = request;
        return;
    }
    carryOut(request);
}

void WorkspaceFocus::attach(WorkspaceMail mail)
{
    m_mail = std::move(mail);
    // m_mail has to be set before this, since carryOut() does nothing without a store. The request
    // is cleared afterwards so that another attach() does not repeat it.
    if (m_kept)
        carryOut(*m_kept);
    m_kept.reset();
}

} // namespace qb
