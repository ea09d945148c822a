#pragma once

#include "platform/speech/AudioInput.h"

#include <QString>
#include <optional>

namespace qb {

// A RIFF/WAVE file of PCM (8, 16 or 32-bit integer, 32-bit float) samples.
struct WavFile {
    AudioFormat format;   // interleaved as stored
    int frames = 0;
    QByteArray data;      // the sample bytes, 8-bit ones widened to 16-bit

    // Nothing when the bytes are no WAVE file this reader understands.
    static std::optional<WavFile> parse(const QByteArray &bytes);
    static std::optional<WavFile> read(const QString &path);
    // 16-bit PCM bytes of `samples` (clamped to -1 ... 1) as a WAVE file.
    static QByteArray encode16(const std::vector<float> &samples, int sampleRate);
};

} // namespace qb
