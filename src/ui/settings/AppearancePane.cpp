/*
 * Builds the settings page for the application's look, section by section in the constructor, so
 * the order of the calls is the order on the page. Plain rows hand a preference name to a helper.
 * Rows that need more, such as scroll bars, text size and dark mode, pass one function that reads
 * the value and one that writes it. The icon tiles are set from the stored choice on each refresh,
 * so a click stores first and refreshes after. Scroll bars and dark mode live in the user
 * defaults, which may be absent and are tested before use.
 */
#include "ui/settings/AppearancePane.h"

#include "mail/settings/MailPreferences.h"
#include "mail/text/MailHTML.h"
#include "platform/userdefaults/UserDefaults.h"
#include "ui/kit/AppIconChoice.h"
#include "ui/kit/AppTextSize.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/Palette.h"
#include "ui/settings/SettingsChoices.h"
#include "ui/settings/SettingsLabels.h"
#include "ui/settings/SettingsPanes.h"

#include <QGridLayout>
#include <QPainter>
#include <QPainterPath>

namespace qb {

namespace {

const QString darkModeKey = QStringLiteral("messagesInDarkMode");
// The switch reads as on for exactly this word under this key; another word or no entry reads as
// off.
const QString scrollBarsDefaultsKey = QStringLiteral("AppleShowScrollBars");
const QString scrollBarsWhenScrolling = QStringLiteral("WhenScrolling");

// One app icon to pick: the picture on a tile that shows the chosen one.
class IconTile : public QAbstractButton {
public:
    explicit IconTile(AppIconChoice choice) : m_choice(choice)
    {
        setObjectName(QStringLiteral("appIcon_") + AppIcons::rawValue(choice));
        setAccessibleName(AppIcons::summary(choice));
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        m_image = AppIcons::image(choice, 128);
    }
    AppIconChoice choice() const { return m_choice; }
    // Room for the tile of 64, a gap of 6, one line of the name and 2 to spare. paintEvent uses
    // the same numbers and starts the name at 64 + 6 = 70, so the two have to change together.
    QSize sizeHint() const override { return {80, 64 + 6 + QFontMetrics(kitFont(11)).height() + 2}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        // Centred in whatever width the widget gets: at the hinted 80 the tile starts at (80 - 64)
        // / 2 = 8.
        const QRectF tile((width() - 64) / 2.0, 0, 64, 64);
        QPainterPath path;
        // The path lies 1 inside the tile because a pen 2 wide paints 1 to each side of it. The
        // outline then ends at the tile's edge and is not cut off at the top, where the tile
        // touches the widget's border.
        path.addRoundedRect(tile.adjusted(1, 1, -1, -1), 14, 14);
        const QColor accent = ChoiceColors::accentColor();
        if (isChecked()) {
            p.fillPath(path, withOpacity(accent, 0.16));
            p.setPen(QPen(accent, 2));
            p.drawPath(path);
        }
        // An inset of 4 leaves the picture 56 by 56, clear of the outline. It is drawn after the
        // wash, which would otherwise tint it.
        p.drawImage(tile.adjusted(4, 4, -4, -4), m_image);
        p.setFont(kitFont(11));
        p.setPen(isChecked() ? Palette::text.resolve(this) : Palette::secondaryText.resolve(this));
        p.drawText(QRectF(0, 70, width(), height() - 70), Qt::AlignHCenter | Qt::AlignTop, AppIcons::summary(m_choice));
    }

private:
    AppIconChoice m_choice;
    QImage m_image;
};

} // namespace

AppearancePane::AppearancePane(SettingsContext &c) : SettingsPane(SettingsTab::appearance, c)
{
    if (c.defaults)
        follow(c.defaults, &UserDefaults::valueChanged);

    buildLook();

    section(settingsLabel(SettingsLabel::appIcon));
    auto *grid = new QWidget;
    auto *g = new QGridLayout(grid);
    g->setContentsMargins(0, 0, 0, 0);
    g->setHorizontalSpacing(12);
    g->setVerticalSpacing(10);
    int i = 0;
    // Four icons to a row: the fifth has i = 4 and lands in row 4 / 4 = 1, column 4 % 4 = 0.
    for (AppIconChoice choice : AppIcons::all()) {
        auto *tile = new IconTile(choice);
        markSetting(tile, QStringLiteral("appIcon"));
        g->addWidget(tile, i / 4, i % 4, Qt::AlignHCenter);
        ++i;
        // The preference is stored before refresh(), which reads it to decide which tile is
        // checked. A click on the tile already chosen unchecks it, as with any checkable button,
        // and the same refresh checks it again.
        connect(tile, &QAbstractButton::clicked, this, [this, choice] {
            prefs().setAppIcon(AppIcons::rawValue(choice));
            AppIcons::showInDock(choice);
            // Needs the defaults as well as the choice. A context that names no icon file of its
            // own gets the default one.
            if (context().defaults)
                AppIcons::writeOntoApp(choice, *context().defaults,
                                       context().appIconFile.isEmpty() ? AppIcons::defaultIconFile() : context().appIconFile);
            refresh();
        });
        // The tiles share no button group. Each compares its own choice with the stored one, which
        // is what unchecks the tile chosen before. The blocker keeps this from going out as a
        // toggle by the user.
        onRefresh([this, tile] {
            const QSignalBlocker b(tile);
            tile->setChecked(AppIcons::fromSetting(prefs().appIcon()) == tile->choice());
        });
    }
    row(grid);
    footer(settingsText("Quillbox's icon in the desktop's launcher and file manager, also while it is closed."));

    section(settingsLabel(SettingsLabel::layout));
    toggle(settingsLabel(SettingsLabel::dateHeadings), "showsDateHeadings");
    toggle(settingsLabel(SettingsLabel::appearanceHoverButtons), "listHoverActions");
    toggle(settingsLabel(SettingsLabel::compactMode), "compactMode");
    auto *keep = toggle(settingsLabel(SettingsLabel::compactKeepsMailboxes), "compactShowsMailboxes");
    // This choice has a meaning in compact mode alone, so its row comes and goes with that switch.
    showWhen(rowOf(keep), [this] { return prefs().compactMode(); });
    footer(settingsText("A quieter window for the mail that comes in: no rail, the sidebar with All Inboxes and your "
                        "labels alone, one line per message, and a message sliding in from the right when you open it. "
                        "Every action is in its … menu."));

    section();
    // Without user defaults the switch reads as off and a change does nothing. Turning it off
    // stores an empty QVariant, not a second word, since the reading side knows just the one.
    auto *bars = toggle(
        settingsLabel(SettingsLabel::scrollBars),
        [this] { return context().defaults && showsScrollBarsWhileScrolling(*context().defaults); },
        [this](bool on) {
            if (context().defaults)
                context().defaults->set(scrollBarsDefaultsKey, on ? QVariant(scrollBarsWhenScrolling) : QVariant());
        });
    // A control built from functions names no key to the helper, so it is tagged with one by hand.
    markKey(bars, scrollBarsDefaultsKey);
    footer(settingsText("Off, the scroll bars are as your desktop's style draws them: always there. On, %1 shows them "
                        "only while you scroll.")
               .arg(context().appName));

    section(settingsLabel(SettingsLabel::messageList));
    picker(settingsLabel(SettingsLabel::rowsShow), "listDensity", enumChoices<ListDensity>());
    picker(settingsLabel(SettingsLabel::unreadMessages), "unreadLook", enumChoices<UnreadLook>());
    toggle(settingsLabel(SettingsLabel::senderPictures), "listShowsAvatars");
    auto *size = choices(settingsLabel(SettingsLabel::pictureSize), ChoiceGroup::Style::segmented, "listAvatarSize",
                         enumChoices<ListAvatarSize>());
    // The size stays in view but cannot be changed while the pictures are off.
    enableWhen(size, [this] { return prefs().listShowsAvatars(); });
    toggle(settingsLabel(SettingsLabel::accountUnderMessage), "listShowsAccount");
    toggle(settingsLabel(SettingsLabel::signInCodes), "listShowsLoginCodes");
    footer(settingsText("Sender and subject leaves out the first words of each message, for a list that fits more. An "
                        "unread message is in bold with a blue dot before its sender: Dot is that alone, Dot and "
                        "highlight adds a soft wash of the accent colour, and Highlight, dot and bar a bar of it at the "
                        "row’s edge too. Sender pictures off leaves the round pictures out of the list, for a quieter "
                        "one. Account under each message names the account a message came to where several accounts' "
                        "mail is listed together, as in All Inboxes. Sign-in codes and links puts the code or the link "
                        "of a sign-in message of the last day on its row: a click on the code copies it, one on the link "
                        "opens it in your browser."));

    section();
    QList<Choice> scales;
    for (const auto &step : AppTextSize::steps())
        scales.append({step.label, step.value});
    // The text size is held by AppTextSize, not by the preferences, so these functions need
    // nothing from the pane. The value of a step is the scale itself and goes back to setScale()
    // as a double.
    auto *textSize = choices(
        settingsLabel(SettingsLabel::textSize), ChoiceGroup::Style::segmented, scales,
        [] { return AppTextSize::current().scale(); }, [](const QVariant &v) { AppTextSize::current().setScale(v.toDouble()); });
    markKey(textSize, QStringLiteral("appTextScale"));
    footer(settingsText("The sidebar, the list, a message's header, the composer and Settings, with their icons. A "
                        "message's own text has its size too: Bigger Text (Ctrl+) and Smaller Text (Ctrl−) in the View "
                        "menu. The menu bar follows the desktop's own text size."));

    section();
    toggle(settingsLabel(SettingsLabel::reduceAnimations), "reducesAnimations");
    footer(settingsText("The app's own motion kept to the least: the light on the AI's inputs stands still, and the voice "
                        "pill shows a microphone in place of its ring."));

    buildColours();

    section();
    toggle(settingsLabel(SettingsLabel::drawnAvatars), "drawsAvatars");
    footer(settingsText("A drawn figure on a pastel circle for a sender whose domain has no icon of its own. Off, their "
                        "initials."));

    section();
    QList<Choice> darkModes;
    for (MailHTML::DarkMode mode : MailHTML::allDarkModes)
        darkModes.append({MailHTML::title(mode), MailHTML::rawValue(mode)});
    // Shared by the picker and the footer so that both speak of the same mode. Absent defaults, a
    // missing entry and a stored value that names no mode all end as automatic.
    const auto currentDarkMode = [this] {
        const auto stored = context().defaults ? context().defaults->string(darkModeKey) : std::nullopt;
        const auto mode = stored ? MailHTML::darkModeFromRawValue(*stored) : std::nullopt;
        return mode.value_or(MailHTML::DarkMode::automatic);
    };
    // The list of modes is captured by copy, because the local one is gone when the constructor
    // returns and the picker may ask again later.
    auto *dark = picker(
        settingsLabel(SettingsLabel::darkModeMessages), [darkModes] { return darkModes; },
        [currentDarkMode] { return QVariant(MailHTML::rawValue(currentDarkMode())); },
        [this](const QVariant &v) {
            if (context().defaults)
                context().defaults->set(darkModeKey, v.toString());
        });
    markKey(dark, darkModeKey);
    // Given as a function, not as text, so that the explanation can follow the mode chosen above.
    footer([currentDarkMode] { return MailHTML::explanation(currentDarkMode()); });

    buildRail();
}

} // namespace qb

namespace qb {

// No parent is passed, so the caller has to place the pane in a window or delete it.
SettingsPane *makeAppearancePane(SettingsContext &context)
{
    return new AppearancePane(context);
}

// Lets other code watch the same key, as the constant itself is visible in this source file alone.
QString AppearancePane::scrollBarsKey()
{
    return scrollBarsDefaultsKey;
}

// A missing entry comes back as an empty optional, which is unequal to the word, so the answer is
// false.
bool AppearancePane::showsScrollBarsWhileScrolling(const UserDefaults &defaults)
{
    return defaults.string(scrollBarsDefaultsKey) == scrollBarsWhenScrolling;
}

} // namespace qb
