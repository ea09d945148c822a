/*
 * Turns emotions and accents into names, moods and colours, and eases the glow toward a target.
 * The lookups from a name search through rawValue(), so both directions share one spelling.
 * GlowFollower keeps its amount and colour between calls and moves them a step per update.
 */
#include "voice/VoiceMood.h"

#include <algorithm>
#include <cmath>

namespace qb {

VoiceMood::VoiceMood(double v, double a, double c)
    : valence(std::clamp(v, -1.0, 1.0)), arousal(std::clamp(a, 0.0, 1.0)), confidence(std::clamp(c, 0.0, 1.0))
{
}

QString rawValue(VoiceOrbEmotion emotion)
{
    switch (emotion) {
    case VoiceOrbEmotion::positive: return QStringLiteral("positive");
    case VoiceOrbEmotion::negative: return QStringLiteral("negative");
    case VoiceOrbEmotion::calm: return QStringLiteral("calm");
    }
    return {};
}

// The match is exact and case-sensitive. A new emotion must join this list, or its name will not
// be found.
std::optional<VoiceOrbEmotion> voiceOrbEmotionFromRawValue(const QString &raw)
{
    for (auto e : {VoiceOrbEmotion::positive, VoiceOrbEmotion::negative, VoiceOrbEmotion::calm})
        if (rawValue(e) == raw)
            return e;
    return std::nullopt;
}

VoiceMood moodOf(VoiceOrbEmotion emotion)
{
    switch (emotion) {
    case VoiceOrbEmotion::positive: return {0.8, 0.75, 1};
    case VoiceOrbEmotion::negative: return {-0.75, 0.85, 1};
    case VoiceOrbEmotion::calm: return {0.6, 0.15, 1};
    }
    return {};
}

QString rawValue(VoiceAccent accent)
{
    switch (accent) {
    case VoiceAccent::green: return QStringLiteral("green");
    case VoiceAccent::red: return QStringLiteral("red");
    case VoiceAccent::blue: return QStringLiteral("blue");
    }
    return {};
}

std::optional<VoiceAccent> voiceAccentFromRawValue(const QString &raw)
{
    for (auto a : {VoiceAccent::green, VoiceAccent::red, VoiceAccent::blue})
        if (rawValue(a) == raw)
            return a;
    return std::nullopt;
}

RGB rgbOf(VoiceAccent accent)
{
    switch (accent) {
    case VoiceAccent::green: return {92, 224, 150};
    case VoiceAccent::red: return {255, 104, 104};
    case VoiceAccent::blue: return {104, 162, 255};
    }
    return {};
}

void GlowFollower::update(const std::optional<RGB> &target, double targetAmount, bool still, double dt)
{
    const double A = target ? (targetAmount > 0 ? std::min(targetAmount, 1.0) : 0.0) : 0.0;
    // Exponential easing, independent of the step size: rising has time constant 0.7 and falling
    // 1.1, so the glow fades more slowly than it appears. A rise from 0 toward 1 with dt 0.7
    // reaches about 0.63.
    const double k = still ? 1.0 : 1 - std::exp(-dt / (A > amount ? 0.7 : 1.1));
    amount += (A - amount) * k;
    // Without a target the colour is held, so the glow fades out in its last hue.
    if (!target)
        return;
    // While the glow is almost invisible the colour jumps to the target, so a new mood does not
    // begin in the old hue.
    const double j = (still || amount < 0.03) ? 1.0 : 1 - std::exp(-dt / 0.6);
    color.r += (target->r - color.r) * j;
    color.g += (target->g - color.g) * j;
    color.b += (target->b - color.b) * j;
}

} // namespace qb
