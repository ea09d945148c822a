#pragma once

#include "voice/OrbFrame.h"

namespace qb {

// The ring orb: a stack of tilted great circles of a unit sphere, swelled
// by a voice-driven deformation field and lit by one conic light. Pure.
OrbFrame ringFrame(double size, double time, const VoiceInput &input, const OrbOptions &opts);

// The mono orb: a few closed loops rippling in space, seen in perspective
// and shaded as tubes. Pure.
OrbFrame monoFrame(double size, double time, const VoiceInput &input, const OrbOptions &opts);

namespace OrbMath {

// The fractional part of sin(12.9898 n + 78.233 k) x 43758.5453.
double hash(double n, double k);
// 1 below 1e-6, else sin(u) / u.
double sinc(double u);
// A count option rounded half away from zero; `fallback` for a value that
// is no finite number.
int countOption(const OrbOptions &opts, const QString &key, double fallback);
double option(const OrbOptions &opts, const QString &key, double fallback);

// The ring builder's deformation field with its mean over the unit sphere
// taken out.
struct DeformField {
    double A = 0, B = 0, d = 1, p1 = 0, p2 = 0, p3 = 0, p4 = 0, mean = 0;
    DeformField(double A, double B, double drive, double deformRadius);
    double operator()(double x, double y, double z) const;
};

} // namespace OrbMath

} // namespace qb
