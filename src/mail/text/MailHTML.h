#pragma once

#include <QString>
#include <array>
#include <optional>

namespace qb {

// Pure operations on a received message's HTML before it is shown, printed,
// quoted or examined. Any thread.
namespace MailHTML {

// How a body shows while the appearance is dark.
enum class DarkMode { automatic, light, dark };
// How a body was rendered.
enum class Look { asSent, darkened, dimmed };

QString rawValue(DarkMode mode);
std::optional<DarkMode> darkModeFromRawValue(QStringView raw);
constexpr std::array<DarkMode, 3> allDarkModes{DarkMode::automatic, DarkMode::light, DarkMode::dark};
// The settings picker's title and explanation of a choice (localised).
QString title(DarkMode mode);
QString explanation(DarkMode mode);

// The look of a shown body from the appearance, the message's effective
// choice and whether its page can be darkened (asked only when it matters).
template<typename CanDarken>
Look look(bool darkAppearance, DarkMode effective, CanDarken canDarken)
{
    if (!darkAppearance || effective == DarkMode::light)
        return Look::asSent;
    if (effective == DarkMode::dark)
        return Look::darkened;
    return canDarken() ? Look::darkened : Look::dimmed;
}

// False when the page paints backgrounds of its own or writes light text.
bool canDarken(const QString &html);
// Light text colours taken out of a page that paints no background.
QString darkAdapted(const QString &html);
// A doctype in front, unless there is one.
QString withDoctype(const QString &html);
// The fit block (fitting style sheet and an upgrade-insecure-requests policy)
// inserted once, right after the head tag or in front of the whole text.
QString fitted(const QString &html, int baseFontSize);
QString fitBlock(int baseFontSize);
// Our own open-tracking pictures removed; the very same text when none.
QString removingOwnTracking(const QString &html);
// Whether showing the body would fetch something over HTTP or HTTPS: any
// load a page makes (pictures and srcset, posters, media, objects, linked
// sheets, backgrounds, url(), image-set() and @import), at a web or
// scheme-relative address, or at a relative one under a base on the web.
bool loadsRemoteContent(const QString &html);
// Relative luminance of a CSS colour text (0 to 1).
double lightness(const QString &colour);

} // namespace MailHTML

} // namespace qb
