#include "mail/settings/SmartInboxSettings.h"

#include "core/SettingsIO.h"

namespace qb {

namespace {

// Smart folders are read one by one, and those this version cannot read
// (a rule of a newer version, say) are kept to be written back with the list.
QList<SmartFolder> readSmartFolders(settingsio::LoadContext &c, const QString &key, const QList<SmartFolder> &def)
{
    const auto value = settingsio::storedJson(c, key);
    if (!value)
        return def;
    try {
        auto stored = SmartFolder::decodeList(*value);
        if (!stored.unreadable.isEmpty()) {
            c.unreadable.insert(key);
            qCWarning(lcApp).noquote() << "settings: kept" << stored.unreadable.size() << "unreadable entries of" << key;
        }
        c.keptAside = std::move(stored.unreadable);
        return stored.folders;
    } catch (const DecodingError &) {
        c.unreadable.insert(key);
        return def;
    }
}

} // namespace

SmartInboxSettings::SmartInboxSettings(SettingsNotifier &notifier, UserDefaults &defaults) : SettingsArea(notifier, defaults)
{
    using namespace settingsio;
    LoadContext context{defaults, {}, {}};
    QB_SMART_INBOX_SETTINGS(QB_LOAD_SETTING)
    m_unreadable = context.unreadable;
    m_unreadableSmartFolders = context.keptAside;
    // The forums category arrived turned off.
    if (!defaults.boolLenient(QStringLiteral("knowsForums"))) {
        if (!m_smartCategoriesOff.contains(QStringLiteral("forums"))) {
            m_smartCategoriesOff.append(QStringLiteral("forums"));
            store(defaults, QStringLiteral("smartCategoriesOff"), m_smartCategoriesOff);
        }
        defaults.set(QStringLiteral("knowsForums"), true);
    }
}

#define QB_SETTINGS_AREA SmartInboxSettings
QB_DEFINE_SETTINGS_AREA(QB_SMART_INBOX_SETTINGS)
#undef QB_SETTINGS_AREA

void SmartInboxSettings::writeValue(const QString &key, const QList<SmartFolder> &value)
{
    settingsio::storeData(defaults(), key, SmartFolder::encodeArray(value, m_unreadableSmartFolders));
}

QList<MailCategory> SmartInboxSettings::smartCategories() const
{
    QList<MailCategory> out{MailCategory::primary};
    for (auto c : MailCategory::allCases()) {
        if (c == MailCategory::primary)
            continue;
        if (!m_smartCategoriesOff.contains(c.rawValue()))
            out.append(c);
    }
    return out;
}

} // namespace qb
