/*
 * Turns windows of N samples into meter readings and direction features by way of a real FFT. The
 * mono path takes its level from the raw samples, then smooths the magnitudes over successive
 * calls, so its spectrum depends on the calls before it. The stereo path sums powers and
 * cross-spectra of both channels into bands and changes nothing in the object. The plan is made
 * once in the constructor, and one process-wide lock covers making and destroying plans.
 */
#include "voice/SpectrumAnalyser.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <stdexcept>

namespace qb {

namespace StereoBands {
// Edges in Hz of 13 half-open bands: a bin at exactly 1000 Hz falls in band 5, 1000 to 1300. The
// last edge matches the 9000 Hz at which analyseStereo stops.
const std::array<double, 14> fine{150, 250, 400, 600, 800, 1000, 1300, 1700, 2200, 2800, 3500, 4500, 6000, 9000};
const std::array<double, 7> coarse{150, 300, 500, 800, 1200, 1800, 2700};
} // namespace StereoBands

namespace {

// FFTW's planner is not thread-safe; its transforms are.
std::mutex &plannerLock()
{
    static std::mutex m;
    return m;
}

} // namespace

QJsonObject DirectionCues::toJson() const
{
    return QJsonObject{{QStringLiteral("level"), level}, {QStringLiteral("phase"), phase}};
}

DirectionCues DirectionCues::fromJson(const QJsonObject &o)
{
    return {o.value(QStringLiteral("level")).toDouble(), o.value(QStringLiteral("phase")).toDouble()};
}

StereoFrame StereoFrame::mirrored() const
{
    StereoFrame m = *this;
    m.cues.level = -cues.level;
    m.cues.phase = -cues.phase;
    for (int i = 0; i < 13; ++i)
        m.features[std::size_t(i)] = -features[std::size_t(i)];
    // A swap conjugates the cross-spectrum: the real parts at 13, 15 ... 23 stay, and the
    // imaginary parts at 14, 16 ... 24 change sign like the dB ratios above.
    for (int i = 14; i < 25; i += 2)
        m.features[std::size_t(i)] = -features[std::size_t(i)];
    return m;
}

struct SpectrumAnalyser::Plan {
    float *in = nullptr;
    fftwf_complex *out = nullptr;
    fftwf_plan plan = nullptr;
    ~Plan()
    {
        std::lock_guard guard(plannerLock());
        if (plan)
            fftwf_destroy_plan(plan);
        fftwf_free(in);
        fftwf_free(out);
    }
};

SpectrumAnalyser::SpectrumAnalyser(int fftSize) : m_n(fftSize)
{
    // A power of two shares no bit with the number below it: 8 & 7 is 0, while 6 & 5 is 4 and
    // throws.
    if (fftSize < 1 || (fftSize & (fftSize - 1)) != 0)
        throw std::invalid_argument("the FFT size must be a power of two");
    m_window.resize(std::size_t(m_n));
    for (int j = 0; j < m_n; ++j) {
        const double x = 2 * M_PI * j / m_n;
        // A Blackman window, periodic because x divides by N: 0 at j = 0 and 1 at j = N/2.
        m_window[std::size_t(j)] = float(0.42 - 0.5 * std::cos(x) + 0.08 * std::cos(2 * x));
    }
    m_smoothed.assign(std::size_t(m_n / 2), 0.0f);
    if (m_n >= 2) {
        m_plan = std::make_unique<Plan>();
        std::lock_guard guard(plannerLock());
        m_plan->in = fftwf_alloc_real(std::size_t(m_n));
        m_plan->out = fftwf_alloc_complex(std::size_t(m_n / 2 + 1));
        // These buffers serve for planning only. complexSpectrum executes on vectors of its own,
        // whose alignment may differ, hence FFTW_UNALIGNED.
        m_plan->plan = fftwf_plan_dft_r2c_1d(m_n, m_plan->in, m_plan->out, FFTW_ESTIMATE | FFTW_UNALIGNED);
        // Unwinding releases the guard before m_plan is destroyed, so ~Plan can take the same
        // lock.
        if (!m_plan->plan)
            throw std::runtime_error("the FFT could not be set up");
    }
}

SpectrumAnalyser::~SpectrumAnalyser() = default;

std::pair<std::vector<float>, std::vector<float>> SpectrumAnalyser::complexSpectrum(const float *samples) const
{
    const int half = m_n / 2;
    std::vector<float> re(static_cast<std::size_t>(half)), im(static_cast<std::size_t>(half));
    if (!m_plan)
        return {re, im};
    // One analysis at a time uses the plan's buffers (the caller's lock);
    // a new-array execute keeps the const reads of stereo apart too.
    std::vector<float> windowed(static_cast<std::size_t>(m_n));
    for (int j = 0; j < m_n; ++j)
        windowed[std::size_t(j)] = samples[j] * m_window[std::size_t(j)];
    // FFTW writes N/2 + 1 terms, so the Nyquist term needs room even though the loop below drops
    // it.
    std::vector<std::complex<float>> out(std::size_t(half + 1));
    fftwf_execute_dft_r2c(m_plan->plan, windowed.data(), reinterpret_cast<fftwf_complex *>(out.data()));
    const float scale = 1.0f / float(m_n);
    for (int i = 0; i < half; ++i) {
        re[std::size_t(i)] = out[std::size_t(i)].real() * scale;
        im[std::size_t(i)] = out[std::size_t(i)].imag() * scale;
    }
    if (half > 0)
        im[0] = 0;
    return {re, im};
}

std::vector<float> SpectrumAnalyser::magnitudes(const float *samples) const
{
    auto [re, im] = complexSpectrum(samples);
    std::vector<float> m(re.size());
    for (std::size_t i = 0; i < re.size(); ++i)
        m[i] = std::hypot(re[i], im[i]);
    return m;
}

MeterAnalysis SpectrumAnalyser::analyse(const float *samples, double rate)
{
    MeterAnalysis a;
    double sum = 0;
    for (int j = 0; j < m_n; ++j)
        sum += double(samples[j]) * samples[j];
    a.level = std::sqrt(sum / m_n);
    const std::vector<float> m = magnitudes(samples);
    a.spectrum.resize(m.size());
    for (std::size_t i = 0; i < m.size(); ++i) {
        // From zero, a steady magnitude m reads m/2, then 3m/4, then 7m/8. In dB, -100 then maps
        // to 0, -65 to 0.5 and -30 or more to 1.
        m_smoothed[i] = 0.5f * m[i] + 0.5f * m_smoothed[i];
        const double db = 20 * std::log10(std::max(m_smoothed[i], 1e-12f));
        a.spectrum[i] = float(std::clamp((db + 100) / 70, 0.0, 1.0));
    }
    a.binWidth = rate / m_n;
    return a;
}

StereoFrame SpectrumAnalyser::analyseStereo(const float *left, const float *right, double rate) const
{
    const auto [lr, li] = complexSpectrum(left);
    const auto [rr, ri] = complexSpectrum(right);
    const double h = rate / m_n;
    std::array<double, 13> PL, PR;
    // The tiny floors keep logarithms and divisions finite: a band silent in both channels has a
    // ratio of 1, so 0 dB.
    PL.fill(1e-24);
    PR.fill(1e-24);
    std::array<std::complex<double>, 13> C{};
    std::array<std::complex<double>, 6> D{};
    double SL = 1e-24, SR = 1e-24, T = 1e-24, X = 0, Y = 0;
    for (int i = 1; i < m_n / 2; ++i) {
        const double f = i * h;
        if (f >= 9000)
            break;
        const double Lr = lr[std::size_t(i)], Li = li[std::size_t(i)], Rr = rr[std::size_t(i)], Ri = ri[std::size_t(i)];
        const double pl = Lr * Lr + Li * Li, pr = Rr * Rr + Ri * Ri;
        // The left conjugate times the right, so its angle is right phase minus left: L = 1 and R
        // = i give i, or 90 degrees.
        const std::complex<double> c(Lr * Rr + Li * Ri, Lr * Ri - Li * Rr);
        if (f >= 1000 && f < 4000) {
            SL += pl;
            SR += pr;
        }
        if (f >= 300 && f <= 6000)
            T += pl + pr;
        if (f >= 200 && f < 700) {
            X += c.real();
            Y += c.imag();
        }
        for (int b = 0; b < 13; ++b)
            if (f >= StereoBands::fine[std::size_t(b)] && f < StereoBands::fine[std::size_t(b + 1)]) {
                PL[std::size_t(b)] += pl;
                PR[std::size_t(b)] += pr;
                C[std::size_t(b)] += c;
                break;
            }
        for (int k = 0; k < 6; ++k)
            if (f >= StereoBands::coarse[std::size_t(k)] && f < StereoBands::coarse[std::size_t(k + 1)]) {
                D[std::size_t(k)] += c;
                break;
            }
    }
    StereoFrame frame;
    for (int b = 0; b < 13; ++b) {
        frame.features[std::size_t(b)] = 10 * std::log10(PR[std::size_t(b)] / PL[std::size_t(b)]);
        frame.bandPower[std::size_t(b)] = 10 * std::log10(PL[std::size_t(b)] + PR[std::size_t(b)]);
        // Falls below 1 when the cross terms of the band's bins cancel; the limit removes rounding
        // above 1.
        frame.coherence[std::size_t(b)] =
            std::min(std::abs(C[std::size_t(b)]) / std::sqrt(PL[std::size_t(b)] * PR[std::size_t(b)]), 1.0);
    }
    for (int k = 0; k < 6; ++k) {
        // Dividing by the magnitude keeps only the angle, as a cosine and sine pair with no jump
        // at 180 degrees; a silent band gives 0, 0.
        const double n = std::abs(D[std::size_t(k)]) + 1e-24;
        frame.features[std::size_t(13 + 2 * k)] = D[std::size_t(k)].real() / n;
        frame.features[std::size_t(14 + 2 * k)] = D[std::size_t(k)].imag() / n;
    }
    frame.power = 10 * std::log10(T);
    frame.cues.level = 10 * std::log10(SR / SL);
    frame.cues.phase = std::atan2(Y, X) * 180 / M_PI;
    return frame;
}

} // namespace qb
