#pragma once

#include "ui/window/FrameViews.h"
#include "ui/window/RailModel.h"

#include <QHash>
#include <QMenu>
#include <QWidget>
#include <functional>

class QScrollArea;
class QVBoxLayout;

namespace qb {

class AppearanceSwitch;
class Hairline;
class MenuKnob;
class RailButton;
class ServiceStatusKnob;

// The narrow column at the window's leading edge: All Inboxes and the other
// screens, the account (or provider) buttons with their send-as addresses,
// and the foot with the status knob, the appearance switch and the settings
// knob. 78 points wide.
class MailRail : public QWidget {
    Q_OBJECT
public:
    MailRail(FrameContext &context, std::function<void()> addAccount, QWidget *parent = nullptr);

    static constexpr int width = 78;

    RailModel &model() { return *m_model; }
    void setFullScreen(bool fullScreen);
    // The buttons now shown, by their entry's key, in order.
    QList<RailButton *> screenButtons() const;
    QList<RailButton *> accountButtons() const;
    RailButton *button(const QString &key) const { return m_buttons.value(key); }
    bool showsDivider() const;
    ServiceStatusKnob *statusKnob() const { return m_statusKnob; }
    MenuKnob *menuKnob() const { return m_menuKnob; }
    // The context menu of an account button: Move Up, Move Down.
    QMenu *accountMenu(const QString &accountID);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void rebuild();
    RailButton *buttonFor(const RailEntry &entry);
    void place(QVBoxLayout *layout, const QList<RailEntry> &entries, QList<QString> &keys);

    FrameContext &m_context;
    RailModel *m_model;
    QVBoxLayout *m_column;
    QWidget *m_top;
    QVBoxLayout *m_screens;
    QWidget *m_divider;
    QScrollArea *m_scroll;
    QVBoxLayout *m_accounts;
    ServiceStatusKnob *m_statusKnob;
    AppearanceSwitch *m_switch;
    MenuKnob *m_menuKnob;
    QHash<QString, RailButton *> m_buttons;
    QList<QString> m_screenKeys;
    QList<QString> m_accountKeys;
    QHash<QString, RailEntry> m_entries;
};

} // namespace qb
