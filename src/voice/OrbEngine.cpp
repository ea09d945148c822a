/*
 * Runs one frame from audio and mood to a drawing. The order matters: the preset supplies gains
 * for the follower, the follower's step yields the voice input and time for the frame builder, and
 * the built frame is then bent toward the wall. The press found by that bend is stored and drives
 * the bounce of the following frame. Colour comes last, since it needs the glow and the clock
 * already advanced.
 */
#include "voice/OrbEngine.h"

#include "voice/OrbColors.h"
#include "voice/VoiceMeter.h"

#include <algorithm>

namespace qb {

OrbDrawing OrbEngine::step(const Input &in, double time)
{
    // The first frame counts as 1/60 s. Later steps are held to 0 ... 0.05 s, so a stalled or
    // backward clock cannot make the motion leap.
    double dt = last == 0 ? 1.0 / 60 : std::min(std::max(time - last, 0.0), 0.05);
    last = time;

    // The preset is resolved again only when one of these values changes; -1 marks an unset dot
    // size. Anything else a resolver reads has no effect until then.
    const std::vector<double> key{in.size, in.style.dots, in.style.dotSize.value_or(-1)};
    if (!m_cache || m_cache->key != key) {
        m_cache = Cache{key, in.resolve(in.size)};
        ++m_resolutions;
    }
    const ResolvedPreset &preset = m_cache->preset;
    const VoiceStyle &style = in.style;
    const double g = style.sensitivity * preset.gain;

    const bool hears = in.state == VoiceState::listening || in.state == VoiceState::speaking;
    if (hears && in.source.kind == VoiceSource::Kind::meter && in.source.meter) {
        if (const auto analysis = in.source.meter->analysis())
            follower.feedAnalysis(*analysis, g, dt);
        else
            follower.feedSilence();
    } else if (hears && in.source.kind == VoiceSource::Kind::level && in.source.level) {
        follower.feedLevel(in.source.level(), g);
    } else {
        follower.feedSilence();
    }

    FollowerConfig config;
    config.sensitivity = g;
    config.threshold = style.threshold;
    config.release = style.release;
    config.idle = style.idle;
    config.calm = style.calm;
    config.attack = style.attack.value_or(preset.attack);
    config.driveGain = preset.driveGain * style.voiceSpeed.value_or(preset.voiceSpeed);
    config.rate = style.speed * preset.speed;
    config.processing = in.state == VoiceState::processing;
    config.direction = in.direction;
    config.panSpeed = style.leanSpeed;
    const VoiceInput voice = follower.step(config, in.still, dt);

    if (in.mood && in.mood->confidence > 0.001) {
        const double amount = in.mood->confidence * style.moodStrength;
        glow.update(OrbColor::moodColor(in.mood->valence, in.mood->arousal), amount > 0 ? std::min(amount, 1.0) : 0.0,
                    in.still, dt);
    } else {
        glow.update(std::nullopt, 0, in.still, dt);
    }

    // insert replaces an existing key, so the style's options win over the preset's.
    OrbOptions options = preset.opts;
    for (auto it = style.opts.constBegin(); it != style.opts.constEnd(); ++it)
        options.insert(it.key(), it.value());

    OrbDrawing drawing;
    drawing.frame = preset.frame(in.size, follower.t, voice, options);
    // Uses the press of the previous frame, as this frame's is known only after applyLean.
    const double offset = in.still ? 0.0 : bounce.step(press, dt);
    applyLean(drawing.frame, style.lean.value_or(preset.lean), voice.pan, in.size, in.bounds.left, in.bounds.right, offset);
    press = drawing.frame.contact ? drawing.frame.contact->press : 0;

    drawing.style.dark = in.dark;
    if (in.colourful) {
        RGB c;
        double k;
        // An accent is tinted at full strength and drifts toward the glow colour; without one, the
        // glow amount itself fades the tint.
        if (style.accent) {
            const RGB a = rgbOf(*style.accent);
            c = {a.r + (glow.color.r - a.r) * glow.amount, a.g + (glow.color.g - a.g) * glow.amount,
                 a.b + (glow.color.b - a.b) * glow.amount};
            k = 1;
        } else {
            c = glow.color;
            k = glow.amount;
        }
        OrbColors colors;
        colors.saturation = std::min(style.saturation, 1.0) * k;
        colors.accent = c;
        colors.angle = follower.clock * style.gradientSpin + style.gradientAngle;
        colors.neutral = style.neutral;
        colors.size = in.size;
        // Saturation beyond 1 spills into vividness: 1.4 gives a saturation factor of 1 and vivid
        // 0.4.
        colors.vivid = std::clamp(style.saturation - 1, 0.0, 1.0);
        colors.brightness = style.colorBrightness;
        colors.hue = style.colorHue;
        colors.start = style.gradientStart;
        colors.width = style.gradientWidth;
        drawing.style.colors = colors;
    } else {
        drawing.style.glow = PaintStyle::Glow{glow.color, glow.amount};
    }
    return drawing;
}

} // namespace qb
