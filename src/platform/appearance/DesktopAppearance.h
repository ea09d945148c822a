#pragma once

#include <QDBusVariant>
#include <QObject>

namespace qb {

enum class ColorScheme { light, dark };

// The desktop's light or dark preference.
class DesktopAppearance : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual ColorScheme systemScheme() const = 0;

signals:
    void systemSchemeChanged();
};

// Reads "color-scheme" of "org.freedesktop.appearance" from the XDG desktop
// portal and follows its changes; light when there is no portal or no
// preference (Qt 6.4 has no colour-scheme API of its own).
class PortalDesktopAppearance : public DesktopAppearance {
    Q_OBJECT
public:
    explicit PortalDesktopAppearance(QObject *parent = nullptr);
    ColorScheme systemScheme() const override { return m_scheme; }

    // The portal's value: 1 prefers dark, 0 (no preference) and 2 prefer light.
    static ColorScheme schemeFromPortalValue(uint value);

private slots:
    void onSettingChanged(const QString &ns, const QString &key, const QDBusVariant &value);

private:
    void set(ColorScheme scheme);
    ColorScheme m_scheme = ColorScheme::light;
};

// A preference set by hand (tests, and desktops without a portal).
class FixedDesktopAppearance : public DesktopAppearance {
    Q_OBJECT
public:
    using DesktopAppearance::DesktopAppearance;
    ColorScheme systemScheme() const override { return m_scheme; }
    void setSystemScheme(ColorScheme scheme)
    {
        if (scheme == m_scheme)
            return;
        m_scheme = scheme;
        emit systemSchemeChanged();
    }

private:
    ColorScheme m_scheme = ColorScheme::light;
};

} // namespace qb
