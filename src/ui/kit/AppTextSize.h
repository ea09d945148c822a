#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

namespace qb {

class UserDefaults;

// The text scale of the interface: views multiply the point sizes of their
// text, and of icons that stand beside text, by `scale`. Kept under
// "appTextScale"; only a value within 0.001 of one of the steps is taken,
// anything else reads as 1. The program's root makes one and installs it
// (KitLook); the kit reads the installed one. GUI thread.
class AppTextSize : public QObject {
    Q_OBJECT
public:
    struct Step {
        double value;
        QString label;
    };

    // Over `defaults`; with none, over the program's standard user defaults
    // (followed when they are replaced).
    explicit AppTextSize(UserDefaults *defaults = nullptr, QObject *parent = nullptr);

    ~AppTextSize() override;

    // Makes `size` the one the kit reads (none: no one's).
    static void install(AppTextSize *size);
    static AppTextSize *installed();
    // The installed one; reading it with none installed ends the program,
    // as a view drawn without its root's text size is a fault.
    static AppTextSize &current();
    static const QList<Step> &steps();

    double scale() const { return m_scale; }
    // Writes the key every time; tells observers only of a change.
    void setScale(double scale);

    // The scale a stored value stands for.
    static double scaleFromStored(double stored);

signals:
    void scaleChanged(double scale);

private:
    UserDefaults *defaults();
    void attach(UserDefaults *defaults);
    void load();

    QPointer<UserDefaults> m_defaults;
    bool m_followsStandard = false;
    bool m_writing = false;
    double m_scale = 1.0;
};

} // namespace qb
