/*
 * Ties widgets to shared settings and picks out window activation events. The widget is the
 * context of each connection, so the connections end when it is destroyed.
 */
#include "ui/kit/Observe.h"

#include "core/PaletteChoices.h"
#include "ui/kit/AppTextSize.h"

#include <QEvent>
#include <QWidget>

namespace qb {

void followTextScale(QWidget *widget)
{
    QObject::connect(&AppTextSize::current(), &AppTextSize::scaleChanged, widget, [widget] {
        // A new scale can change the size hint, so the layout is told as well as the paint.
        widget->updateGeometry();
        widget->update();
    });
}

void followPaletteChoices(QWidget *widget)
{
    auto &c = PaletteChoices::current();
    for (auto signal : {&PaletteChoices::accentChanged, &PaletteChoices::sidebarTintChanged, &PaletteChoices::cardChanged,
                        &PaletteChoices::lightFrameChanged})
        QObject::connect(&c, signal, widget, qOverload<>(&QWidget::update));
}

bool isWindowActivation(const QEvent *event)
{
    return event->type() == QEvent::ActivationChange || event->type() == QEvent::WindowActivate
        || event->type() == QEvent::WindowDeactivate;
}

} // namespace qb
