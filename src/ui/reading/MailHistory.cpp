/*
 * Defines how far back mail is kept on the device and gives the user a picker for it. The
 * MailHistoryChoice functions turn a choice into its stored string, its title and a cutoff date,
 * and read the current choice from the account settings. In MailHistorySection a pick stores the
 * string and then starts the HistoryBackfill, while a mailHistory change reported by the
 * preferences only moves the picker.
 */
#include "ui/reading/MailHistory.h"

#include "ui/kit/FormChoice.h"
#include "mail/settings/AccountSettings.h"
#include "settings/PreferencesStore.h"
#include "mail/store/HistoryBackfill.h"

#include "ui/kit/KitFont.h"
#include "ui/kit/Palette.h"

#include <QComboBox>
#include <QEvent>
#include <QCoreApplication>
#include <QFormLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace qb {

namespace MailHistoryChoice {

namespace {
// In seconds, the unit addingSeconds takes.
constexpr double day = 86400;
}

// The order here is the order of the picker's rows. showSetting() uses the enum's integer value as
// a row number, so a new case needs the same position in both places.
const QList<MailHistory> &all()
{
    static const QList<MailHistory> cases{MailHistory::asListed, MailHistory::month, MailHistory::threeMonths,
                                          MailHistory::sixMonths, MailHistory::year, MailHistory::all};
    return cases;
}

// These strings are what the settings hold. Changing one makes values saved earlier unknown to
// fromRawValue(), and read() then falls back to asListed.
QString rawValue(MailHistory history)
{
    switch (history) {
    case MailHistory::asListed: return QString();
    case MailHistory::month: return QStringLiteral("1m");
    case MailHistory::threeMonths: return QStringLiteral("3m");
    case MailHistory::sixMonths: return QStringLiteral("6m");
    case MailHistory::year: return QStringLiteral("1y");
    case MailHistory::all: return QStringLiteral("all");
    }
    return QString();
}

// Searches all() through rawValue(), so the strings are spelled in one place only; a case left out
// of all() could not be read back.
std::optional<MailHistory> fromRawValue(const QString &raw)
{
    for (MailHistory h : all())
        if (rawValue(h) == raw)
            return h;
    return std::nullopt;
}

QString title(MailHistory history)
{
    switch (history) {
    case MailHistory::asListed:
        return QCoreApplication::translate("Localizable", "As I scroll",
                                           "How much older mail is downloaded: only what the user scrolls to.");
    case MailHistory::month: return QCoreApplication::translate("Localizable", "1 month");
    case MailHistory::threeMonths: return QCoreApplication::translate("Localizable", "3 months");
    case MailHistory::sixMonths: return QCoreApplication::translate("Localizable", "6 months");
    case MailHistory::year: return QCoreApplication::translate("Localizable", "1 year");
    case MailHistory::all:
        return QCoreApplication::translate("Localizable", "All", "How much older mail is downloaded: all of it.");
    }
    return QString();
}

// Two results have no ordinary date: nullopt means the choice sets no cutoff, while distantPast
// means that mail of any age is within it. The others are fixed day counts, not calendar months:
// three months back from 31 December is 92 days, which gives 30 September.
std::optional<Date> cutoff(MailHistory history, Date now)
{
    switch (history) {
    case MailHistory::asListed: return std::nullopt;
    case MailHistory::month: return now.addingSeconds(-31 * day);
    case MailHistory::threeMonths: return now.addingSeconds(-92 * day);
    case MailHistory::sixMonths: return now.addingSeconds(-183 * day);
    case MailHistory::year: return now.addingSeconds(-366 * day);
    case MailHistory::all: return Date::distantPast();
    }
    return std::nullopt;
}

MailHistory read(const PreferencesStore &preferences)
{
    return fromRawValue(preferences.area<AccountSettings>()->mailHistory()).value_or(MailHistory::asListed);
}

} // namespace MailHistoryChoice

QString MailHistorySection::label()
{
    return QCoreApplication::translate("Localizable", "Mail kept on this device");
}

MailHistorySection::MailHistorySection(HistoryBackfill &history, PreferencesStore &preferences, QWidget *parent)
    : QWidget(parent), m_history(history), m_preferences(preferences)
{
    auto *layout = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    m_picker = new FormChoice(this);
    // The enum value travels as item data, and the `activated` handler casts it back to a
    // MailHistory.
    for (MailHistory h : MailHistoryChoice::all())
        m_picker->addItem(MailHistoryChoice::title(h), int(h));
    form->addRow(label(), m_picker);
    layout->addLayout(form);
    auto *footer = m_footer = new QLabel(QCoreApplication::translate(
        "Localizable",
        "Quillbox brings your inboxes, Sent and Archive back this far by itself, with their text, a little at a time "
        "over Wi-Fi: the lists and search have that mail already, and a message opens at once, offline too. Text "
        "older than this is removed from this device as time passes; the mail stays on its server and comes back when "
        "you scroll to it or open it. All stops at 10,000 messages a folder."));
    m_footer->setTextFormat(Qt::PlainText);
    footer->setWordWrap(true);
    footer->setFont(kitFont(11));
    layout->addWidget(footer);
    tintFooter();
    showSetting();
    // `activated` comes for every choice, also the one already shown.
    connect(m_picker, &QComboBox::activated, this,
            [this](int index) { choose(MailHistory(m_picker->itemData(index).toInt())); });
    // Keeps the picker right when the setting is changed from somewhere else; other settings'
    // names are ignored.
    connect(&m_preferences, &PreferencesStore::settingChanged, this, [this](const QString &name) {
        if (name == QLatin1String("mailHistory"))
            showSetting();
    });
}

// The setting is written before the start, so that a run reading it finds the new choice. Picking
// the row already shown also comes through here and calls start() again.
void MailHistorySection::choose(MailHistory history)
{
    m_preferences.area<AccountSettings>()->setMailHistory(MailHistoryChoice::rawValue(history));
    m_history.start();
}

void MailHistorySection::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The footer carries a colour of its own, which would stay as it was when the palette changes.
    // Tinting sets the palette of the label, not of this widget, so it does not lead back here.
    if (event->type() == QEvent::PaletteChange)
        tintFooter();
}

void MailHistorySection::tintFooter()
{
    // Starts from the label's present palette so that only the text colour is replaced.
    QPalette p = m_footer->palette();
    p.setColor(QPalette::WindowText, Palette::secondaryText.resolve(schemeOf(this)));
    m_footer->setPalette(p);
}

void MailHistorySection::showSetting()
{
    // The row moves to match the setting, not because the user picked it, so the picker's
    // listeners are not told.
    const QSignalBlocker quiet(m_picker);
    m_picker->setCurrentIndex(int(MailHistoryChoice::read(m_preferences)));
}

} // namespace qb
