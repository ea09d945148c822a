/*
 * Names the ring types and states and builds the preset for a ring type at a given size. preset()
 * supplies the constants of each type, and ResolvedPreset::build() scales the listed options and
 * packs everything into one value.
 */
#include "voice/VoiceStyle.h"

#include "voice/OrbBuilders.h"

#include <algorithm>
#include <cmath>

namespace qb {

QString rawValue(VoiceRingType type)
{
    return type == VoiceRingType::ring ? QStringLiteral("ring") : QStringLiteral("mono");
}

QString rawValue(VoiceState state)
{
    switch (state) {
    case VoiceState::idle: return QStringLiteral("idle");
    case VoiceState::listening: return QStringLiteral("listening");
    case VoiceState::speaking: return QStringLiteral("speaking");
    case VoiceState::processing: return QStringLiteral("processing");
    }
    return {};
}

// Worded for people and different from rawValue(): idle reads "Waiting" and processing "Thinking".
QString label(VoiceState state)
{
    switch (state) {
    case VoiceState::idle: return QStringLiteral("Waiting");
    case VoiceState::listening: return QStringLiteral("Listening");
    case VoiceState::speaking: return QStringLiteral("Speaking");
    case VoiceState::processing: return QStringLiteral("Thinking");
    }
    return {};
}

ResolvedPreset ResolvedPreset::build(FrameBuilder frame, double speed, double driveGain, double gain, double attack,
                                     double voiceSpeed, LeanAmounts lean, double leanMargin, OrbOptions options,
                                     const QList<std::pair<QString, double>> &exponents, double size, double dots,
                                     double dotSize)
{
    // Size 200 is the reference, and the size factor stops at 0.2 and 1.4, so sizes above 280 add
    // no more detail.
    const double s = std::max(dots, 0.1) * std::clamp(size / 200.0, 0.2, 1.4);
    for (const auto &[key, exponent] : exponents) {
        const auto it = options.find(key);
        // Only options already present are scaled, to a whole number of at least 1. For size 50
        // and dots 1, s is 0.25, and exponent 0.5 turns 140 segs into 70.
        if (it != options.end())
            *it = std::max(1.0, std::round(std::pow(s, exponent) * *it));
    }
    // At exactly 1 no rMul is added and one already in the options stays; other values are kept at
    // 0.1 or more.
    if (dotSize != 1)
        options.insert(QStringLiteral("rMul"), std::max(dotSize, 0.1));
    ResolvedPreset p;
    p.frame = std::move(frame);
    p.speed = speed;
    p.driveGain = driveGain;
    p.gain = gain;
    p.attack = attack;
    p.voiceSpeed = voiceSpeed;
    p.lean = lean;
    p.leanMargin = leanMargin;
    p.opts = std::move(options);
    return p;
}

ResolvedPreset preset(VoiceRingType type, double size, double dots, double dotSize)
{
    // Only segs follows the size; rings stays at 6. The square root makes the count change more
    // gently than the size.
    const QList<std::pair<QString, double>> exponents{{QStringLiteral("segs"), 0.5}};
    if (type == VoiceRingType::ring)
        return ResolvedPreset::build(ringFrame, 1.6, 2.0, 1.0, 0.06, 0.9, {0.21, 0.36, 0.28, 0, 0.49, 1.04, 1.01, 1.24, 0.92},
                                     32, {{QStringLiteral("rings"), 6}, {QStringLiteral("segs"), 140}}, exponents, size,
                                     dots, dotSize);
    return ResolvedPreset::build(monoFrame, 1.2, 4.0, 1.0, 0.06, 1.0, {0.55, 0.36, 0.28, 0, 0, 0, 0, 1.24, 0.92}, 32,
                                 {{QStringLiteral("segs"), 180}}, exponents, size, dots, dotSize);
}

} // namespace qb
