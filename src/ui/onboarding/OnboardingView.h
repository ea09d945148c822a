#pragma once

#include "ui/onboarding/OnboardingModel.h"

#include <QPointer>
#include <QWidget>
#include <functional>

class QAbstractButton;
class QCheckBox;
class QShortcut;
class QVBoxLayout;

namespace qb {

class PillButton;
class SurveyStepper;
class UsageDataTiles;

// The first run in the main window: the application's icon, the shown
// step, Back and Continue (Finish on the last step) and a dot per step, all
// on the dark ground. It draws what its model holds and calls back into it.
class OnboardingView : public QWidget {
    Q_OBJECT
public:
    struct Environment {
        QString appName = QStringLiteral("Quillbox");
        // Whether the account sheet offers signing in with Microsoft (the
        // build has its client id).
        bool signsInWithMicrosoft = false;
        // Presents the account sheet over `window`; `closed` runs when it goes.
        std::function<void(QWidget *window, std::function<void()> closed)> addAccount;
        // The crash trail: the screen appeared, and went.
        std::function<void(const QString &)> enterScreen;
        std::function<void(const QString &)> leaveScreen;
    };

    OnboardingView(OnboardingModel *model, Environment environment, QWidget *parent = nullptr);
    ~OnboardingView() override;

    OnboardingModel &model() const { return *m_model; }
    bool isAddingAccount() const { return m_addingAccount; }

    // What tests press.
    PillButton *continueButton() const { return m_continue; }
    QAbstractButton *backButton() const { return m_back; }
    QWidget *stepArea() const { return m_area; }
    SurveyStepper *surveyStepper() const { return m_stepper; }
    UsageDataTiles *usageTiles() const { return m_tiles; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void refresh();
    void buildStep();
    QString builtKey() const;
    void addAccount();

    QPointer<OnboardingModel> m_model;
    Environment m_env;
    QWidget *m_column = nullptr;
    QWidget *m_area = nullptr;
    QVBoxLayout *m_areaLayout = nullptr;
    QWidget *m_content = nullptr;
    QWidget *m_nav = nullptr;
    QAbstractButton *m_back = nullptr;
    PillButton *m_continue = nullptr;
    QWidget *m_dots = nullptr;
    SurveyStepper *m_stepper = nullptr;
    UsageDataTiles *m_tiles = nullptr;
    QList<QShortcut *> m_returnKeys;
    QString m_built;
    bool m_addingAccount = false;
    bool m_entered = false;
};

} // namespace qb
