#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <functional>
#include <memory>

namespace qb {

// A PCM format: rate, channels, sample kind and layout.
struct AudioFormat {
    enum class Sample { float32, int16, int32, other };
    double sampleRate = 0;
    int channels = 0;
    Sample sample = Sample::float32;
    bool interleaved = true;

    int bytesPerSample() const;
    // Mono 32-bit float, not interleaved: the format dictation works in.
    static AudioFormat mono(double sampleRate) { return {sampleRate, 1, Sample::float32, false}; }
    bool isMonoFloat() const { return channels == 1 && sample == Sample::float32 && !interleaved; }
    friend bool operator==(const AudioFormat &, const AudioFormat &) = default;
};

// One buffer of captured audio. Non-interleaved channels follow one another.
struct AudioBuffer {
    AudioFormat format;
    int frameLength = 0;
    QByteArray bytes;

    // Sample `frame` of channel `channel` as a float (integer kinds scaled
    // by 2^-15 or 2^-31); 0 for another kind.
    float sample(int channel, int frame) const;
    // Channel 0 of a float buffer with its stride, or nullptr.
    const float *floatData(int *stride = nullptr) const;
    static std::shared_ptr<AudioBuffer> make(const AudioFormat &format, int frames);
};
using AudioBufferPtr = std::shared_ptr<const AudioBuffer>;

// The default audio input, as an engine with one input node: its format,
// a tap that receives every captured buffer on the capture thread, start
// and stop.
class AudioInput {
public:
    virtual ~AudioInput();
    // The input node's output format; a sample rate of 0 or no channels
    // when there is no input device.
    virtual AudioFormat inputFormat() const = 0;
    using Tap = std::function<void(const AudioBufferPtr &buffer)>;
    // One tap; `frames` per buffer as far as the source allows.
    virtual void installTap(int frames, Tap tap) = 0;
    virtual void removeTap() = 0;
    // Throws an Error with the reason when capture cannot start.
    virtual void start() = 0;
    virtual void stop() = 0;
};

// Makes the audio input of the machine; tests and the file source replace it.
using AudioInputMaker = std::function<std::unique_ptr<AudioInput>()>;

} // namespace qb
