#pragma once

#include "core/SettingOptions.h"
#include "ui/settings/SettingsBlocks.h"

#include <QCoreApplication>
#include <QList>

namespace qb {

// Every case of an option type as a choice: its title, its raw value.
template<typename E>
QList<ChoiceGroup::Choice> enumChoices()
{
    QList<ChoiceGroup::Choice> list;
    for (E e : allCases<E>())
        list.append(ChoiceGroup::Choice{title(e), rawValue(e)});
    return list;
}

// The settings window's own strings.
inline QString settingsText(const char *text, const char *comment = nullptr)
{
    return QCoreApplication::translate("Settings", text, comment);
}

} // namespace qb
