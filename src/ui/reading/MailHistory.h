#pragma once

#include "platform/base/Date.h"

#include <QList>
#include <QString>
#include <QWidget>
#include <optional>

class QComboBox;
class QLabel;

namespace qb {

class HistoryBackfill;
class PreferencesStore;

// How far back the store brings older mail onto the device by itself, kept
// as its raw text in the "mailHistory" setting.
enum class MailHistory { asListed, month, threeMonths, sixMonths, year, all };

namespace MailHistoryChoice {
const QList<MailHistory> &all();
// The case of exactly this text, or none.
std::optional<MailHistory> fromRawValue(const QString &raw);
QString rawValue(MailHistory history);
QString title(MailHistory history);
// The oldest date brought and kept; none for mail as listed. Fixed periods
// of 31, 92, 183 and 366 days.
std::optional<Date> cutoff(MailHistory history, Date now);
// The setting as read everywhere: an unknown text means mail as listed.
MailHistory read(const PreferencesStore &preferences);
} // namespace MailHistoryChoice

// The settings section that shows and changes the choice; choosing (even
// the choice already stored) restarts the store's backfill.
class MailHistorySection : public QWidget {
    Q_OBJECT
public:
    MailHistorySection(HistoryBackfill &history, PreferencesStore &preferences, QWidget *parent = nullptr);

    QComboBox *picker() const { return m_picker; }
    // The picker's label: "Mail kept on this device".
    static QString label();
    void choose(MailHistory history);

protected:
    void changeEvent(QEvent *event) override;

private:
    void showSetting();
    void tintFooter();

    HistoryBackfill &m_history;
    PreferencesStore &m_preferences;
    QComboBox *m_picker = nullptr;
    QLabel *m_footer = nullptr;
};

} // namespace qb
