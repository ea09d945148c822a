#pragma once

#include "ui/settings/SettingsBlocks.h"
#include "ui/settings/SettingsContext.h"

#include <QComboBox>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QWidget>
#include <functional>
#include <vector>


class QLabel;
class QPushButton;
class QVBoxLayout;

namespace qb {

class MailPreferences;

// One pane of the settings window: a grouped form of sections whose
// controls bind straight to the settings. Every control is written the
// moment it changes and read again whenever what the pane follows changes
// (the preferences, the accounts, the AI settings, the text scale), so two
// open windows always show the same values. No Save, no Cancel.
//
// Each bound control carries the property "qbSetting" (a preferences
// property name) or "qbKey" (a user-defaults key) naming what it stores.
class SettingsPane : public QWidget {
    Q_OBJECT
public:
    using Choice = ChoiceGroup::Choice;

    SettingsPane(SettingsTab tab, SettingsContext &context, QWidget *parent = nullptr);
    ~SettingsPane() override;

    SettingsTab tab() const { return m_tab; }
    SettingsContext &context() const { return m_context; }
    MailPreferences &prefs() const { return *m_context.preferences; }
    // Reads every control, row and section again.
    void refresh();
    // The labelled row or section a control stands in.
    QWidget *rowOf(QWidget *control) const;

    static void markSetting(QWidget *control, const QString &name);
    static void markKey(QWidget *control, const QString &key);

protected:
    void paintEvent(QPaintEvent *event) override;

    // ---- building, top to bottom ----
    // Starts a section (a card under an optional header); returns it.
    QWidget *section(const QString &header = {});
    SettingsFooter *footer(std::function<QString()> text);
    SettingsFooter *footer(const QString &text);
    // The rows of the current section.
    SettingsSwitch *toggle(const QString &label, std::function<bool()> get, std::function<void(bool)> set);
    SettingsSwitch *toggle(const QString &label, const char *setting);
    QComboBox *picker(const QString &label, std::function<QList<Choice>()> choices, std::function<QVariant()> get,
                      std::function<void(const QVariant &)> set);
    QComboBox *picker(const QString &label, const char *setting, QList<Choice> choices);
    ChoiceGroup *choices(const QString &label, ChoiceGroup::Style style, QList<Choice> list,
                         std::function<QVariant()> get, std::function<void(const QVariant &)> set);
    ChoiceGroup *choices(const QString &label, ChoiceGroup::Style style, const char *setting, QList<Choice> list);
    // A labelled row holding `content`, or `content` alone across the row.
    QWidget *row(const QString &label, QWidget *content);
    QWidget *row(QWidget *content);
    QPushButton *button(const QString &title, std::function<void()> action, bool prominent = false);
    QLabel *text(std::function<QString()> text, bool secondary = true, qreal points = 12);
    // A row of widgets, left to right; nullptr stands for a flexible space.
    QWidget *line(const QList<QWidget *> &items, int spacing = 8);

    // ---- rules ----
    void showWhen(QWidget *widget, std::function<bool()> shown);
    void enableWhen(QWidget *widget, std::function<bool()> enabled);
    void onRefresh(std::function<void()> run);
    // Refreshes after every signal of `source`'s `signal`.
    template<typename Sender, typename Signal>
    void follow(Sender *source, Signal signal)
    {
        if (source)
            connect(source, signal, this, &SettingsPane::refreshSoon);
    }
    // Asks the user first; true when agreed.
    bool confirm(const QString &title, const QString &text, const QString &yes, bool destructive);
    void tell(const QString &title, const QString &text);
    // A line saying the feature isn't in this build yet.
    QLabel *notAvailable(const QString &what);

    static QList<Choice> optionChoices(const QStringList &raws, const std::function<QString(const QString &)> &title);

private:
    void refreshSoon();
    void addRow(QWidget *row);

    SettingsTab m_tab;
    SettingsContext &m_context;
    QVBoxLayout *m_column = nullptr;
    QVBoxLayout *m_card = nullptr;
    QWidget *m_cardWidget = nullptr;
    std::vector<std::function<void()>> m_refreshers;
    std::vector<std::function<void()>> m_lateRefreshers;
    bool m_refreshing = false;
    bool m_refreshPending = false;
};

} // namespace qb
