/*
 * Loads the reading settings from the user defaults, stores the pair of message actions as names,
 * and decides whether a sender's remote images load. The members and setters come from the
 * catalogue macro in the header. Both stored forms of the action pair pass through
 * decodeBottomActions, so a loaded pair always holds two different actions.
 */
#include "core/ReadingSettings.h"

#include "core/SettingsIO.h"

namespace qb {

namespace {

QList<MessageBottomAction> readBottomActions(settingsio::LoadContext &c, const QString &key, const QList<MessageBottomAction> &)
{
    // Stored by name; older versions kept the actions' numbers.
    const QVariant stored = c.d.object(key);
    if (stored.typeId() == QMetaType::QVariantList) {
        QStringList names;
        for (const QVariant &e : stored.toList()) {
            bool whole = false;
            // Text gets -1 so that a stored "3" is not taken for an old number. Numbers in range
            // are positions among the cases: [1, 3] gives replyAll and archive.
            const qlonglong n = e.typeId() == QMetaType::QString ? -1 : e.toLongLong(&whole);
            const auto &all = allCases<MessageBottomAction>();
            names.append(whole && n >= 0 && n < all.size() ? rawValue(all[int(n)]) : e.toString());
        }
        return ReadingSettings::decodeBottomActions(names);
    }
    return ReadingSettings::decodeBottomActions(c.d.stringArray(key));
}

} // namespace

ReadingSettings::ReadingSettings(SettingsNotifier &notifier, UserDefaults &defaults) : SettingsArea(notifier, defaults)
{
    using namespace settingsio;
    LoadContext context{defaults, {}, {}};
    // Each member still holds its default here and is replaced by what its reader returns, with no
    // write and no signal.
    QB_READING_SETTINGS(QB_LOAD_SETTING)
    m_unreadable = context.unreadable;
}

#define QB_SETTINGS_AREA ReadingSettings
QB_DEFINE_SETTINGS_AREA(QB_READING_SETTINGS)
#undef QB_SETTINGS_AREA

void ReadingSettings::writeValue(const QString &key, const QList<MessageBottomAction> &value)
{
    QVariantList l;
    for (auto a : value)
        l.append(rawValue(a));
    defaults().set(key, l);
}

bool ReadingSettings::loadsImages(const QString &sender) const
{
    if (m_loadsRemoteImages)
        return true;
    if (!m_remembersImageSenders)
        return false;
    return m_imageSenders.contains(sender.toLower());
}

void ReadingSettings::addImageSender(const QString &sender)
{
    const QString lower = sender.toLower();
    // An update always writes and notifies, so repeats are turned away first.
    if (!m_remembersImageSenders || lower.isEmpty() || m_imageSenders.contains(lower))
        return;
    updateImageSenders([&](QStringList &list) { list.append(lower); });
}

QList<MessageBottomAction> ReadingSettings::decodeBottomActions(const std::optional<QStringList> &stored)
{
    QList<MessageBottomAction> out;
    for (const auto &s : stored.value_or(QStringList()))
        if (auto a = optionFromRaw<MessageBottomAction>(s))
            out.append(*a);
    // Unknown names are already dropped: reply, bogus, star passes as reply and star, while reply
    // twice does not.
    if (out.size() == 2 && out[0] != out[1] && !out.contains(MessageBottomAction::quickReply))
        return out;
    return defaultBottomActions();
}

QList<MessageBottomAction> ReadingSettings::defaultBottomActions()
{
    return {MessageBottomAction::replyAll, MessageBottomAction::archive};
}

} // namespace qb
