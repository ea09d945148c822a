#pragma once

#include "core/SettingOptions.h"
#include "mail/model/MailAccount.h"
#include "mail/model/MailLabel.h"
#include "ui/kit/Appearance.h"

#include <QColor>
#include <QString>

namespace qb {

// The pickers' titles of the two account styles.
QString title(SidebarAccountStyle style);
QString title(FoldersAccountStyle style);

// The account's name as the sidebar's account lines write it: the address
// for the provider style, else the trimmed own label, else the name.
QString sidebarName(const MailAccount &account, SidebarAccountStyle style);

// The account's colour: its chosen tint, else one picked from its address,
// so that an account nobody coloured still keeps one colour.
MailLabel::Tint accountTint(const MailAccount &account);

// A label tint as an interface colour in that appearance.
QColor tintColour(MailLabel::Tint tint, ColorScheme scheme = ColorScheme::light);

} // namespace qb
