/*
 * Decides the name and colour a workspace is shown with and which accounts join it. A stored
 * colour name goes through tintNamed(); without a usable one the colour is computed from the id,
 * and accent() and ground() turn the resulting tint into actual colours. The adoption functions
 * work on copies and return the result, so storing it is up to the caller.
 */
#include "ui/workspaces/WorkspaceLook.h"

#include "platform/base/Text.h"

#include <QCoreApplication>

namespace qb::workspaces {

namespace {

// The colours of one tint. There is no dark ground here because ground() derives it from the dark
// accent.
struct TintColours {
    QRgb lightAccent;
    QRgb darkAccent;
    QRgb lightGround;
};

TintColours coloursOf(WorkspaceTint tint)
{
    switch (tint) {
    case WorkspaceTint::orange: return {0xDB7424, 0xF5A05A, qRgb(252, 238, 220)};
    case WorkspaceTint::blue: return {0x2F7AE5, 0x6AA9F7, qRgb(226, 240, 253)};
    case WorkspaceTint::purple: return {0x8E30E0, 0xBF8AF6, qRgb(239, 223, 251)};
    case WorkspaceTint::red: return {0xDD4630, 0xF27B67, qRgb(250, 221, 218)};
    case WorkspaceTint::green: return {0x3E9E29, 0x79CF60, qRgb(226, 247, 219)};
    }
    // Reached only by a value outside the enum; it repeats orange, as rawValue() does.
    return {0xDB7424, 0xF5A05A, qRgb(252, 238, 220)};
}

} // namespace

const QList<WorkspaceTint> &allTints()
{
    // automaticTint() indexes into this list, so a changed order would recolour workspaces that
    // have no colour of their own.
    static const QList<WorkspaceTint> all{WorkspaceTint::orange, WorkspaceTint::blue, WorkspaceTint::purple,
                                          WorkspaceTint::red, WorkspaceTint::green};
    return all;
}

QString rawValue(WorkspaceTint tint)
{
    switch (tint) {
    case WorkspaceTint::orange: return QStringLiteral("orange");
    case WorkspaceTint::blue: return QStringLiteral("blue");
    case WorkspaceTint::purple: return QStringLiteral("purple");
    case WorkspaceTint::red: return QStringLiteral("red");
    case WorkspaceTint::green: return QStringLiteral("green");
    }
    return QStringLiteral("orange");
}

// Case counts: "navy" gives blue, while "Navy" gives none, and shownTint() then falls back to the
// id's colour.
std::optional<WorkspaceTint> tintNamed(const QString &name)
{
    // Names written by earlier versions with a larger palette map onto the five.
    static const QList<QPair<QStringList, WorkspaceTint>> table{
        {{"orange", "amber", "rust"}, WorkspaceTint::orange},
        {{"blue", "cyan", "aqua", "sky", "cobalt", "navy", "ocean", "indigo"}, WorkspaceTint::blue},
        {{"purple", "violet", "grape"}, WorkspaceTint::purple},
        {{"red", "pink", "berry", "crimson"}, WorkspaceTint::red},
        {{"green", "mint", "lime", "forest", "teal"}, WorkspaceTint::green},
    };
    for (const auto &[names, tint] : table)
        if (names.contains(name, Qt::CaseSensitive))
            return tint;
    return std::nullopt;
}

QString title(WorkspaceTint tint)
{
    switch (tint) {
    case WorkspaceTint::orange: return QCoreApplication::translate("WorkspaceTint", "Orange", "A colour");
    case WorkspaceTint::blue: return QCoreApplication::translate("WorkspaceTint", "Blue", "A colour");
    case WorkspaceTint::purple: return QCoreApplication::translate("WorkspaceTint", "Purple", "A colour");
    case WorkspaceTint::red: return QCoreApplication::translate("WorkspaceTint", "Red", "A colour");
    case WorkspaceTint::green: return QCoreApplication::translate("WorkspaceTint", "Green", "A colour");
    }
    return {};
}

QColor accent(bool dark, WorkspaceTint tint)
{
    const TintColours c = coloursOf(tint);
    return QColor::fromRgb(dark ? c.darkAccent : c.lightAccent);
}

QColor ground(bool dark, WorkspaceTint tint)
{
    if (dark) {
        // The dark ground is the accent at a fifth of its opacity, so the surface beneath shows
        // through; the light grounds are opaque.
        QColor c = accent(true, tint);
        c.setAlphaF(0.2f);
        return c;
    }
    return QColor::fromRgb(coloursOf(tint).lightGround);
}

WorkspaceTint automaticTint(const QString &id)
{
    // A rolling hash over whole code points, not UTF-16 units. For "AB" it is 65, then 65 * 31 +
    // 66 = 2081, and 2081 % 5 = 1 picks blue. The remainder at each step keeps the product well
    // inside 32 bits. Any change to the numbers gives existing workspaces other colours.
    quint32 h = 0;
    for (const char32_t scalar : id.toUcs4())
        h = (h * 31 + quint32(scalar)) % 65536;
    return allTints()[int(h % 5)];
}

WorkspaceTint firstUnused(const QList<WorkspaceTint> &used)
{
    // This order is separate from that of allTints(); with blue and orange in use the answer is
    // green.
    for (WorkspaceTint t : {WorkspaceTint::blue, WorkspaceTint::green, WorkspaceTint::orange, WorkspaceTint::purple,
                            WorkspaceTint::red})
        if (!used.contains(t))
            return t;
    return WorkspaceTint::blue;
}

QString shownName(const Workspace &workspace)
{
    const QString name = text::trimmedWhitespaceAndNewlines(workspace.name);
    if (!name.isEmpty())
        return name;
    return QCoreApplication::translate("Workspace", "Workspace", "A workspace with no name of its own.");
}

WorkspaceTint shownTint(const Workspace &workspace)
{
    // A stored name that tintNamed() does not know is treated like no colour at all.
    if (workspace.tint)
        if (const auto named = tintNamed(*workspace.tint))
            return *named;
    return automaticTint(workspace.id);
}

std::optional<Workspace> activeWorkspace(const QList<Workspace> &workspaces, const std::optional<QString> &activeID)
{
    if (!activeID)
        return std::nullopt;
    // An id that matches no workspace gives the same result as no id.
    for (const Workspace &w : workspaces)
        if (w.id == *activeID)
            return w;
    return std::nullopt;
}

Workspace adopting(Workspace workspace, const QList<MailAccount> &accounts, const std::optional<QString> &joiningID)
{
    for (const MailAccount &account : accounts) {
        // Skipping members first means that running this again with the same accounts adds nothing
        // twice.
        if (workspace.accountIDs.contains(account.id))
            continue;
        const QString address = account.address.toLower();
        const bool awaited = workspace.elsewhere
                             && std::any_of(workspace.elsewhere->cbegin(), workspace.elsewhere->cend(),
                                            [&](const QString &a) { return a.toLower() == address; });
        if (awaited) {
            workspace.accountIDs.append(account.id);
            // All spellings of the address go at once, since both sides are compared in lower
            // case. A further account with the same address is then no longer awaited here.
            workspace.elsewhere->removeIf([&](const QString &a) { return a.toLower() == address; });
            // An emptied list becomes none, so a workspace that has stopped waiting does not carry
            // an empty list.
            if (workspace.elsewhere->isEmpty())
                workspace.elsewhere.reset();
        } else if (joiningID && *joiningID == workspace.id) {
            workspace.accountIDs.append(account.id);
        }
    }
    return workspace;
}

QList<Workspace> adoptAccounts(const QList<MailAccount> &accounts, QList<Workspace> workspaces,
                               const std::optional<QString> &joiningID)
{
    // Each workspace is handled by itself, so one account can join several that wait for its
    // address.
    for (Workspace &w : workspaces)
        w = adopting(std::move(w), accounts, joiningID);
    return workspaces;
}

} // namespace qb::workspaces
