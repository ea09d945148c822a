#pragma once

#include <QJsonObject>
#include <array>
#include <memory>
#include <mutex>
#include <vector>

namespace qb {

// One mono analysis of microphone samples.
struct MeterAnalysis {
    double level = 0;                 // root mean square of the window
    std::vector<float> spectrum;      // N/2 values in 0 ... 1, bin 0 is DC
    double binWidth = 0;              // Hz per bin
};

struct DirectionCues {
    double level = 0;   // dB, positive when the right channel is louder
    double phase = 0;   // degrees, -180 ... 180

    QJsonObject toJson() const;
    static DirectionCues fromJson(const QJsonObject &o);
    friend bool operator==(const DirectionCues &, const DirectionCues &) = default;
};

struct StereoFrame {
    DirectionCues cues;
    std::array<double, 25> features{};
    double power = 0;
    std::array<double, 13> bandPower{};
    std::array<double, 13> coherence{};

    // The same frame with the two channels swapped.
    StereoFrame mirrored() const;
    friend bool operator==(const StereoFrame &, const StereoFrame &) = default;
};

namespace StereoBands {
extern const std::array<double, 14> fine;
extern const std::array<double, 7> coarse;
constexpr int featureCount = 25;
} // namespace StereoBands

// Windows of samples to a smoothed, normalised spectrum with its level, and
// aligned stereo windows to direction cues and band features. The caller
// holds `lock` around each analysis (the smoothing memory changes).
class SpectrumAnalyser {
public:
    // `fftSize` must be a power of two.
    explicit SpectrumAnalyser(int fftSize);
    ~SpectrumAnalyser();
    SpectrumAnalyser(const SpectrumAnalyser &) = delete;
    SpectrumAnalyser &operator=(const SpectrumAnalyser &) = delete;

    int fftSize() const { return m_n; }
    const std::vector<float> &window() const { return m_window; }
    const std::vector<float> &smoothed() const { return m_smoothed; }

    // The first N samples windowed and transformed: N/2 values each, scaled
    // by 1/N, the Nyquist term dropped.
    std::pair<std::vector<float>, std::vector<float>> complexSpectrum(const float *samples) const;
    std::vector<float> magnitudes(const float *samples) const;
    MeterAnalysis analyse(const float *samples, double rate);
    StereoFrame analyseStereo(const float *left, const float *right, double rate) const;

    std::mutex lock;

private:
    int m_n;
    std::vector<float> m_window;
    std::vector<float> m_smoothed;
    struct Plan;
    std::unique_ptr<Plan> m_plan;
};

} // namespace qb
