#include "strip_editor/SpectrumAnalyzer.h"
#include <algorithm>
#include <cmath>

namespace trc
{

SpectrumAnalyzer::SpectrumAnalyzer() : fft (fftOrder - 1)
{
    window.resize (ringSize);

    for (int i = 0; i < ringSize; ++i)
    {
        const float c = std::cos (juce::MathConstants<float>::twoPi * (float) i / (float) (ringSize - 1));
        window.set (i, (float) (0.5 - 0.5 * c));
    }

    inRing.assign ((size_t) ringSize, 0.0f);
    outRing.assign ((size_t) ringSize, 0.0f);
    scratch.assign ((size_t) scratchSize, 0.0f);
    work.assign ((size_t) (2 * ringSize), 0.0f);
    inSpectrum.assign ((size_t) numBins, 0.0f);
    outSpectrum = inSpectrum;

    // The power of the window as the transform sees it: ones through the same multiply.
    std::vector<float> ones ((size_t) ringSize, 1.0f);
    const int n = std::min (window.size(), ringSize);
    juce::FloatVectorOperations::multiply (ones.data(), window.getRawDataPointer(), n);

    for (const float v : ones)
        windowPower += (double) v * (double) v;

    packed.resize ((size_t) ringSize / 2);
    twiddle.resize ((size_t) numBins);

    for (size_t k = 0; k < twiddle.size(); ++k)
    {
        const double a = -juce::MathConstants<double>::twoPi * (double) k / ringSize;
        twiddle[k] = { (float) std::cos (a), (float) std::sin (a) };
    }
}

int SpectrumAnalyzer::drain (SpectrumTap& tap, std::vector<float>& ring, int& write, int& fill) noexcept
{
    const int size = tap.size;
    int total = 0;

    for (;;)
    {
        auto waiting = [&tap, size, this] (int& readOut, int& writeOut)
        {
            readOut = tap.readIndex.load (std::memory_order_acquire);
            writeOut = tap.writeIndex.load (std::memory_order_acquire);
            int available = writeOut - readOut;
            if (available < 0)
                available += size;
            return std::min (available, (int) scratch.size());
        };

        // Counted twice: the smaller count is one the writer has surely finished.
        int read, tapWrite, read2, tapWrite2;
        const int n1 = waiting (read, tapWrite);
        const int n2 = waiting (read2, tapWrite2);
        const int n = std::min (n1, n2);

        int copied = 0;

        if (n > 0)
        {
            const int first = std::min (n, size - read);
            const int second = std::min (n - first, tapWrite);
            std::copy (tap.buffer.begin() + read, tap.buffer.begin() + read + first, scratch.begin());
            std::copy (tap.buffer.begin(), tap.buffer.begin() + second, scratch.begin() + first);
            copied = first + second;

            int next = read + copied;
            if (next >= size)
                next -= size;
            tap.readIndex.exchange (next, std::memory_order_acq_rel);
        }

        if (copied <= 0)
            break;

        // Only the last ringSize samples of a long read can stay in the ring; skipping the
        // others leaves the ring and its write position as appending them all would.
        const int ringLength = (int) ring.size();
        const int skip = std::max (0, copied - ringLength);
        write = (write + skip) % ringLength;

        for (int k = skip; k < copied;)
        {
            const int piece = std::min (copied - k, ringLength - write);
            std::copy (scratch.begin() + k, scratch.begin() + k + piece, ring.begin() + write);
            k += piece;
            write = (write + piece) % ringLength;
        }

        total += copied;
    }

    fill = (int) std::min ((long long) fill + total, (long long) ringSize);
    return total;
}

void SpectrumAnalyzer::transform (const std::vector<float>& ring, int write, std::vector<float>& spectrum) noexcept
{
    float* w = work.data();

    // Oldest sample first: the ring from the write position on, then its start.
    const auto split = ring.begin() + juce::jlimit (0, ringSize, write);
    std::copy (ring.begin(), split, std::copy (split, ring.begin() + ringSize, w));

    std::fill (work.begin() + ringSize, work.end(), 0.0f);

    juce::FloatVectorOperations::multiply (w, window.getRawDataPointer(), std::min (window.size(), ringSize));

    // The samples as 2048 complex values (even samples real, odd ones imaginary), transformed;
    // bin k of the real transform is then E + e^(-2 pi i k / 4096) O, with E and O the
    // transforms of the even and odd samples, taken apart from bins k and 2048 - k.
    using Complex = juce::dsp::Complex<float>;
    constexpr int half = ringSize / 2;
    fft.perform (reinterpret_cast<const Complex*> (w), packed.data(), false);

    for (int k = 0; k < numBins; ++k)
    {
        const Complex z = packed[(size_t) (k % half)];
        const Complex mirrored = std::conj (packed[(size_t) ((half - k) % half)]);
        const Complex even = (z + mirrored) * 0.5f;
        const Complex odd = (z - mirrored) * Complex (0.0f, -0.5f);
        const Complex x = even + twiddle[(size_t) k] * odd;
        w[k] = std::hypotf (x.real(), x.imag());
    }

    std::fill (work.begin() + numBins, work.end(), 0.0f);

    const double norm = (double) ringSize * windowPower;

    for (int k = 0; k < numBins; ++k)
    {
        const double m = (double) w[k];
        spectrum[(size_t) k] = (float) (2.0 * m * m / norm);
    }
}

void SpectrumAnalyzer::update (SpectrumTap& input, SpectrumTap& output) noexcept
{
    const int movedIn = drain (input, inRing, inWrite, inFill);
    const int movedOut = drain (output, outRing, outWrite, outFill);

    inFresh = movedIn > 0 && inFill >= ringSize;
    outFresh = movedOut > 0 && outFill >= ringSize;

    if (inFresh)
        transform (inRing, inWrite, inSpectrum);

    if (outFresh)
        transform (outRing, outWrite, outSpectrum);
}

} // namespace trc
