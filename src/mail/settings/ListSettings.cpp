#include "mail/settings/ListSettings.h"

#include "core/SettingsIO.h"

namespace qb {

namespace {

UnreadLook readUnreadLook(settingsio::LoadContext &c, const QString &key, UnreadLook def)
{
    // The look once called "bold" is the dot.
    if (c.d.string(key) == QStringLiteral("bold"))
        return UnreadLook::dot;
    return settingsio::readOption<UnreadLook>(c, key, def);
}

QList<SwipeAction> readSwipeActions(settingsio::LoadContext &c, const QString &key, const QList<SwipeAction> &def)
{
    return ListSettings::decodeSwipeActions(c.d.string(key), def);
}

} // namespace

ListSettings::ListSettings(SettingsNotifier &notifier, UserDefaults &defaults) : SettingsArea(notifier, defaults)
{
    using namespace settingsio;
    LoadContext context{defaults, {}, {}};
    QB_LIST_SETTINGS(QB_LOAD_SETTING)
    m_unreadable = context.unreadable;
}

#define QB_SETTINGS_AREA ListSettings
QB_DEFINE_SETTINGS_AREA(QB_LIST_SETTINGS)
#undef QB_SETTINGS_AREA

void ListSettings::writeValue(const QString &key, const QList<SwipeAction> &value)
{
    defaults().set(key, joinSwipeActions(value));
}

QList<SwipeAction> ListSettings::decodeSwipeActions(const std::optional<QString> &stored,
                                                    const QList<SwipeAction> &fallback)
{
    if (!stored || stored->isEmpty())
        return fallback;
    QList<SwipeAction> out;
    for (const auto &piece : stored->split(QLatin1Char(','), Qt::SkipEmptyParts))
        out.append(optionFromRaw<SwipeAction>(piece).value_or(SwipeAction::none));
    out.append({SwipeAction::none, SwipeAction::none, SwipeAction::none});
    return out.mid(0, 3);
}

QString ListSettings::joinSwipeActions(const QList<SwipeAction> &actions)
{
    QStringList raw;
    for (auto a : actions)
        raw.append(rawValue(a));
    return raw.join(QLatin1Char(','));
}

QList<SwipeAction> ListSettings::defaultSwipeRight() { return {SwipeAction::read, SwipeAction::star, SwipeAction::none}; }
QList<SwipeAction> ListSettings::defaultSwipeLeft() { return {SwipeAction::delete_, SwipeAction::archive, SwipeAction::none}; }
QList<SwipeAction> ListSettings::defaultHoverActions()
{
    return {SwipeAction::read, SwipeAction::needsReply, SwipeAction::delete_};
}

} // namespace qb
