#include "mail/settings/LabelSettings.h"

#include "core/SettingsIO.h"

namespace qb {

namespace {

std::optional<QList<MailLabel>> readMailLabels(settingsio::LoadContext &c, const QString &key,
                                              const std::optional<QList<MailLabel>> &)
{
    const auto value = settingsio::storedJson(c, key);
    if (!value || value->isNull())
        return std::nullopt;
    return settingsio::decodeReadable<MailLabel>(c, key, *value);
}

settingsio::StringListMap readLabelAssignments(settingsio::LoadContext &c, const QString &key,
                                               const settingsio::StringListMap &def)
{
    const auto value = settingsio::storedJson(c, key);
    if (!value)
        return def;
    if (!value->isObject()) {
        c.unreadable.insert(key);
        return def;
    }
    settingsio::StringListMap out;
    const auto o = value->toObject();
    for (auto it = o.begin(); it != o.end(); ++it) {
        try {
            out.emplace(it.key(), json::decode<QStringList>(it.value()));
        } catch (const DecodingError &) {
            c.unreadable.insert(key);
        }
    }
    return out;
}

std::optional<MailLabelSync> readMailLabelSync(settingsio::LoadContext &c, const QString &key,
                                               const std::optional<MailLabelSync> &)
{
    const auto value = settingsio::storedJson(c, key);
    if (!value || value->isNull())
        return std::nullopt;
    try {
        return json::decode<MailLabelSync>(*value);
    } catch (const DecodingError &) {
        c.unreadable.insert(key);
        return std::nullopt;
    }
}

} // namespace

LabelSettings::LabelSettings(SettingsNotifier &notifier, UserDefaults &defaults) : SettingsArea(notifier, defaults)
{
    using namespace settingsio;
    LoadContext context{defaults, {}, {}};
    QB_LABEL_SETTINGS(QB_LOAD_SETTING)
    m_unreadable = context.unreadable;
}

#define QB_SETTINGS_AREA LabelSettings
QB_DEFINE_SETTINGS_AREA(QB_LABEL_SETTINGS)
#undef QB_SETTINGS_AREA

void LabelSettings::writeValue(const QString &key, const std::optional<QList<MailLabel>> &value)
{
    settingsio::storeData(defaults(), key, value ? json::encode(*value) : QJsonValue(QJsonValue::Null));
}

void LabelSettings::writeValue(const QString &key, const std::optional<MailLabelSync> &value)
{
    settingsio::storeData(defaults(), key, value ? QJsonValue(value->toJson()) : QJsonValue(QJsonValue::Null));
}

void LabelSettings::writeValue(const QString &key, const StringListMap &value)
{
    settingsio::storeData(defaults(), key, json::encode(value));
}

} // namespace qb
