/*
 * Lays out PCM audio in a plain byte array and reads it back. The format's sample size and layout
 * drive both the allocation and the position of each sample; readers get either one converted
 * value at a time or a direct pointer when the data is already float.
 */
#include "platform/speech/AudioInput.h"

#include <cstring>

namespace qb {

AudioInput::~AudioInput() = default;

int AudioFormat::bytesPerSample() const
{
    switch (sample) {
    case Sample::float32: return 4;
    case Sample::int16: return 2;
    case Sample::int32: return 4;
    // A size of 0 marks a kind that can't be read: make then allocates no bytes and sample returns
    // 0.
    case Sample::other: return 0;
    }
    return 0;
}

std::shared_ptr<AudioBuffer> AudioBuffer::make(const AudioFormat &format, int frames)
{
    auto b = std::make_shared<AudioBuffer>();
    b->format = format;
    b->frameLength = frames;
    b->bytes = QByteArray(qsizetype(frames) * format.channels * format.bytesPerSample(), '\0');
    return b;
}

float AudioBuffer::sample(int channel, int frame) const
{
    const int bps = format.bytesPerSample();
    if (bps == 0 || channel >= format.channels || frame >= frameLength)
        return 0;
    // With 2 channels and 100 frames, frame 3 of channel 1 is at index 7 when interleaved and at
    // 103 otherwise.
    const qsizetype index = format.interleaved ? qsizetype(frame) * format.channels + channel
                                               : qsizetype(channel) * frameLength + frame;
    const char *at = bytes.constData() + index * bps;
    // Covers a buffer holding fewer bytes than its format and frameLength promise.
    if (index * bps + bps > bytes.size())
        return 0;
    switch (format.sample) {
    case AudioFormat::Sample::float32: {
        float v;
        std::memcpy(&v, at, 4);
        return v;
    }
    case AudioFormat::Sample::int16: {
        qint16 v;
        std::memcpy(&v, at, 2);
        // -32768 becomes -1.0 and 16384 becomes 0.5.
        return float(v) * (1.0f / 32768.0f);
    }
    case AudioFormat::Sample::int32: {
        qint32 v;
        std::memcpy(&v, at, 4);
        return float(double(v) * (1.0 / 2147483648.0));
    }
    case AudioFormat::Sample::other: return 0;
    }
    return 0;
}

const float *AudioBuffer::floatData(int *stride) const
{
    if (format.sample != AudioFormat::Sample::float32 || frameLength <= 0
        || bytes.size() < qsizetype(frameLength) * format.channels * 4)
        return nullptr;
    // The step from one channel 0 sample to the next: 2 for interleaved stereo. It is left
    // untouched when nullptr is returned.
    if (stride)
        *stride = format.interleaved ? format.channels : 1;
    // Points into bytes, so it holds only while the buffer lives and bytes is not changed.
    return reinterpret_cast<const float *>(bytes.constData());
}

} // namespace qb
