/*
 * Holds the interface's text scale and keeps it in step with one key of the user defaults. Changes
 * come in two ways: load() reads the key at construction and when it changes elsewhere, and
 * setScale() takes a value from the program and writes it out. Both announce a change of the
 * number through scaleChanged. The installed instance is a plain global pointer that owns nothing.
 */
#include "ui/kit/AppTextSize.h"

#include "platform/userdefaults/UserDefaults.h"

#include <QCoreApplication>

namespace qb {

namespace {
const QString textScaleKey = QStringLiteral("appTextScale");
AppTextSize *installedSize = nullptr;
}

AppTextSize::AppTextSize(UserDefaults *defaults, QObject *parent)
    : QObject(parent), m_followsStandard(!defaults)
{
    if (defaults)
        attach(defaults);
    load();
}

void AppTextSize::attach(UserDefaults *defaults)
{
    m_defaults = defaults;
    connect(defaults, &UserDefaults::valueChanged, this, [this](const QString &changed) {
        if (changed == textScaleKey && !m_writing)
            load();
    });
}

AppTextSize::~AppTextSize()
{
    // Another instance may have been installed since, and its pointer must survive this one's end.
    if (installedSize == this)
        installedSize = nullptr;
}

void AppTextSize::install(AppTextSize *size)
{
    installedSize = size;
}

AppTextSize *AppTextSize::installed()
{
    return installedSize;
}

AppTextSize &AppTextSize::current()
{
    if (!installedSize)
        qFatal("AppTextSize: read with no text size installed (the program's root installs one)");
    return *installedSize;
}

const QList<AppTextSize::Step> &AppTextSize::steps()
{
    static const QList<Step> list{
        {1.0, QCoreApplication::translate("AppTextSize", "Default", "A text size")},
        {1.1, QCoreApplication::translate("AppTextSize", "Large", "A text size")},
        {1.2, QCoreApplication::translate("AppTextSize", "Larger", "A text size")},
        {1.35, QCoreApplication::translate("AppTextSize", "Largest", "A text size")},
        {1.5, QCoreApplication::translate("AppTextSize", "Extra Large", "A text size, past Largest")},
    };
    return list;
}

double AppTextSize::scaleFromStored(double stored)
{
    for (const auto &step : steps()) {
        // A near match is returned as stored, not rounded to the step: 1.1004 stays 1.1004, while
        // 1.15 is no step and gives 1.0. An absent store reaches here as 0.0 and gives 1.0 too.
        if (std::abs(stored - step.value) < 0.001)
            return stored;
    }
    return 1.0;
}

UserDefaults *AppTextSize::defaults()
{
    // load() and setScale() both come through here, so a replaced standard object is noticed and
    // connected on the next of either.
    if (m_followsStandard && m_defaults != &UserDefaults::standard())
        attach(&UserDefaults::standard());
    return m_defaults;
}

void AppTextSize::load()
{
    auto *d = defaults();
    const double value = scaleFromStored(d ? d->realLenient(textScaleKey) : 0.0);
    if (value == m_scale)
        return;
    m_scale = value;
    emit scaleChanged(m_scale);
}

void AppTextSize::setScale(double scale)
{
    // Compared before the assignment below, which would otherwise hide the change.
    const bool changed = scale != m_scale;
    m_scale = scale;
    if (auto *d = defaults()) {
        // Our own write is not read back: writes are not held to the steps.
        m_writing = true;
        d->set(textScaleKey, scale);
        m_writing = false;
    }
    if (changed)
        emit scaleChanged(m_scale);
}

} // namespace qb
