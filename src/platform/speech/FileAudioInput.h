#pragma once

#include "platform/speech/AudioInput.h"
#include "platform/speech/WavFile.h"

#include <QMutex>
#include <atomic>
#include <functional>
#include <thread>

namespace qb {

// An audio input that plays a WAVE file into its tap from a thread of its
// own, as a microphone would: at the file's own pace, or (pace 0) as fast as
// the tap takes it. After the last buffer it calls `onEnded` on that thread
// and then gives silence while it is not stopped, as a quiet room would.
class FileAudioInput : public AudioInput {
public:
    // pace: 1 is real time, 0 as fast as possible.
    explicit FileAudioInput(WavFile file, double pace = 0);
    ~FileAudioInput() override;

    AudioFormat inputFormat() const override { return m_file.format; }
    void installTap(int frames, Tap tap) override;
    void removeTap() override;
    void start() override;
    void stop() override;

    // Called on the feeding thread once the whole file went through the tap.
    std::function<void()> onEnded;
    // Frames handed to the tap so far.
    qint64 framesDelivered() const { return m_delivered.load(); }

private:
    void run();

    WavFile m_file;
    double m_pace;
    QMutex m_lock;
    Tap m_tap;
    int m_frames = 1024;
    std::thread m_thread;
    std::atomic<bool> m_running{false};
    std::atomic<qint64> m_delivered{0};
};

} // namespace qb
