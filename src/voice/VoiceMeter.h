#pragma once

#include "platform/speech/AudioInput.h"
#include "voice/SpectrumAnalyser.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QMutex>
#include <QObject>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace qb {

// The newest samples of one channel, shared between the audio thread and
// the GUI thread; every call takes the ring's lock once.
class SampleRing {
public:
    static constexpr int capacity = 262144;

    SampleRing();
    void reset(double rate);
    void clear();
    void write(const float *samples, qint64 count);
    void write(const AudioBuffer &buffer, int channel);
    // The newest min(filled, count) samples, oldest first, and the rate.
    std::pair<std::vector<float>, double> latest(qint64 count) const;
    // The `count` samples whose newest has absolute position end - 1.
    std::optional<std::vector<float>> window(qint64 end, qint64 count) const;

    qint64 total() const;
    qint64 filled() const;
    double rate() const;

private:
    mutable QMutex m_lock;
    std::vector<float> m_buffer;
    qint64 m_writeIndex = 0;
    qint64 m_filled = 0;
    qint64 m_total = 0;
    double m_rate = 0;
};

// Callbacks that receive every captured buffer on the tap's thread.
class BufferHandlers {
public:
    using Handler = std::function<void(const AudioBufferPtr &)>;
    QUuid add(Handler handler);
    void remove(const QUuid &id);
    std::vector<Handler> snapshot() const;

private:
    mutable QMutex m_lock;
    QHash<QUuid, Handler> m_handlers;
};

// The default audio input kept in two rings (the first two channels), read
// by the GUI thread: a level, a mono spectrum for the orb, recent windows
// and a stereo frame. GUI thread.
class VoiceMeter : public QObject {
    Q_OBJECT
public:
    enum class MeterError { permissionDenied, noInput };
    class Failure : public std::exception {
    public:
        explicit Failure(MeterError e) : error(e) {}
        const char *what() const noexcept override { return "the meter could not start"; }
        MeterError error;
    };

    explicit VoiceMeter(AudioInputMaker makeInput = {}, std::function<QCoro::Task<bool>()> microphoneAllowed = {},
                        QObject *parent = nullptr);
    ~VoiceMeter() override;

    bool isRunning() const { return m_isRunning; }
    bool isStereo() const { return m_isStereo; }
    std::optional<QString> stereoInput() const { return m_stereoInput; }

    // Throws Failure, or the input's start error.
    QCoro::Task<void> start();
    void stop();

    double level() const;
    std::pair<std::vector<float>, double> recent(double seconds) const;
    std::pair<std::vector<float>, std::vector<float>> recentPair(double seconds) const;
    std::optional<MeterAnalysis> analysis();
    std::optional<StereoFrame> stereoFrame();

    QUuid addHandler(BufferHandlers::Handler handler) { return m_handlers->add(std::move(handler)); }
    void removeHandler(const QUuid &id) { m_handlers->remove(id); }

    const SampleRing &left() const { return *m_left; }
    const SampleRing &right() const { return *m_right; }
    double channelSign = 1;

signals:
    void isRunningChanged();
    void isStereoChanged();

private:
    void setRunning(bool on);
    void setStereo(bool on);

    AudioInputMaker m_makeInput;
    std::function<QCoro::Task<bool>()> m_microphoneAllowed;
    bool m_isRunning = false;
    bool m_isStereo = false;
    std::optional<QString> m_stereoInput;
    bool m_stereoFlag = false;
    std::shared_ptr<SampleRing> m_left;
    std::shared_ptr<SampleRing> m_right;
    std::unique_ptr<SpectrumAnalyser> m_analyser;
    std::shared_ptr<BufferHandlers> m_handlers;
    std::unique_ptr<AudioInput> m_engine;
};

} // namespace qb
