#pragma once

#include "voice/OrbFrame.h"
#include "voice/OrbLean.h"
#include "voice/VoiceMood.h"

#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace qb {

class VoiceMeter;

enum class VoiceRingType { ring, mono };
QString rawValue(VoiceRingType type);

enum class VoiceState { idle, listening, speaking, processing };
QString rawValue(VoiceState state);
// The orb's accessibility label, used as it is.
QString label(VoiceState state);

enum class VoiceTheme { automatic, dark, light };

// Where the orb's sound comes from.
struct VoiceSource {
    enum class Kind { meter, level, silence };
    Kind kind = Kind::silence;
    std::shared_ptr<VoiceMeter> meter;
    std::function<double()> level;

    static VoiceSource fromMeter(std::shared_ptr<VoiceMeter> meter) { return {Kind::meter, std::move(meter), {}}; }
    static VoiceSource fromLevel(std::function<double()> level) { return {Kind::level, {}, std::move(level)}; }
    static VoiceSource silence() { return {}; }
};

// The caller's tuning of an orb.
struct VoiceStyle {
    double speed = 1.0;
    double sensitivity = 0.85;
    double threshold = 0.04;
    std::optional<double> attack;
    double release = 0.32;
    double idle = 0.1;
    double calm = 0.4;
    std::optional<double> voiceSpeed;
    VoiceTheme theme = VoiceTheme::automatic;
    double dots = 1.0;
    std::optional<double> dotSize;
    OrbOptions opts;
    bool paused = false;
    double saturation = 2.0;
    double colorBrightness = 1.02;
    double colorHue = 0;
    double gradientStart = 0.1;
    double gradientWidth = 0.6;
    double gradientAngle = 99.0;
    double gradientSpin = 12.0;
    double neutral = 1.0;
    std::optional<VoiceAccent> accent;
    double moodStrength = 1.0;
    std::optional<LeanAmounts> lean;
    std::optional<double> leanMargin;
    double leanSpeed = 1.0;
};

// What a ring type contributes, scaled to the orb's size.
struct ResolvedPreset {
    FrameBuilder frame;
    double speed = 1;
    double driveGain = 1;
    double gain = 1;
    double attack = 0.06;
    double voiceSpeed = 1;
    LeanAmounts lean;
    double leanMargin = 32;
    OrbOptions opts;

    // Scales the options named in `exponents` by (dots x size factor) ^ exponent.
    static ResolvedPreset build(FrameBuilder frame, double speed, double driveGain, double gain, double attack,
                                double voiceSpeed, LeanAmounts lean, double leanMargin, OrbOptions options,
                                const QList<std::pair<QString, double>> &exponents, double size, double dots,
                                double dotSize);
};

// The built-in preset of a ring type.
ResolvedPreset preset(VoiceRingType type, double size, double dots, double dotSize);

} // namespace qb
