#pragma once

#include <QString>
#include <optional>

namespace qb {

// An sRGB colour on the 0 ... 255 scale.
struct RGB {
    double r = 0, g = 0, b = 0;
    friend bool operator==(const RGB &, const RGB &) = default;
};

// Valence (unpleasant -1 to pleasant +1), arousal (calm 0 to excited 1) and
// how sure it is (0.001 or less shows no glow); clamped when made.
struct VoiceMood {
    double valence = 0, arousal = 0, confidence = 0;

    VoiceMood() = default;
    VoiceMood(double valence, double arousal, double confidence);

    static VoiceMood neutral() { return {0, 0.3, 0}; }
    static VoiceMood positive() { return {0.8, 0.75, 1}; }
    static VoiceMood negative() { return {-0.75, 0.85, 1}; }
    static VoiceMood low() { return {-0.7, 0.15, 1}; }
    static VoiceMood calm() { return {0.6, 0.15, 1}; }

    friend bool operator==(const VoiceMood &, const VoiceMood &) = default;
};

enum class VoiceOrbEmotion { positive, negative, calm };
QString rawValue(VoiceOrbEmotion emotion);
std::optional<VoiceOrbEmotion> voiceOrbEmotionFromRawValue(const QString &raw);
VoiceMood moodOf(VoiceOrbEmotion emotion);

enum class VoiceAccent { green, red, blue };
QString rawValue(VoiceAccent accent);
std::optional<VoiceAccent> voiceAccentFromRawValue(const QString &raw);
RGB rgbOf(VoiceAccent accent);

// The orb's mood glow, eased so that moods fade in and out. GUI thread.
class GlowFollower {
public:
    RGB color;
    double amount = 0;

    void update(const std::optional<RGB> &target, double targetAmount, bool still, double dt);
};

} // namespace qb
