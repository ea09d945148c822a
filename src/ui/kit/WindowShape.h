#pragma once

#include <QtGlobal>

#include <functional>

class QWidget;

namespace qb {

// A translucent window's clear corners show black where no compositor draws
// the windows; there the window is cut to its rounded shape instead (the
// whole window's rect, corners of `radius`; below zero, fully round ends).
// Whether a compositor runs is asked each time the window is shown.
void cutCornersWithoutCompositor(QWidget *window, qreal radius,
                                 std::function<bool()> composites = {});

} // namespace qb
