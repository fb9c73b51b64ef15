#pragma once
#include <algorithm>
#include <atomic>
#include <vector>

namespace trc
{

/** Mono sample ring from the audio thread (the only writer) to the editor's analyser (the only
    reader). Index rules follow juce::AbstractFifo: one slot always stays empty, so at most
    size - 1 samples are held; what does not fit is dropped and nothing ever waits. */
class SpectrumTap
{
public:
    static constexpr int defaultSize = 32768;

    SpectrumTap() : buffer ((size_t) defaultSize, 0.0f) {}

    /** Appends up to count samples: the mean of left and right, or left alone when right is null. */
    void push (const float* left, const float* right, int count) noexcept
    {
        const int r = readIndex.load (std::memory_order_acquire);
        const int w = writeIndex.load (std::memory_order_relaxed);
        const int freeSpace = w < r ? r - w : size - (w - r);
        const int n = std::min (freeSpace - 1, count);
        if (n <= 0)
            return;

        const int first = std::min (n, size - w);
        write (buffer.data() + w, left, right, 0, first);
        write (buffer.data(), left, right, first, n - first);

        int next = w + n;
        if (next >= size)
            next -= size;
        writeIndex.exchange (next, std::memory_order_acq_rel);
    }

    /** Number of samples waiting for the reader. */
    int getNumReady() const noexcept
    {
        const int n = writeIndex.load (std::memory_order_acquire) - readIndex.load (std::memory_order_acquire);
        return n < 0 ? n + size : n;
    }

    const int size = defaultSize;
    std::atomic<int> readIndex { 0 };   ///< advanced by the reader only
    std::atomic<int> writeIndex { 0 };  ///< advanced by push only
    std::vector<float> buffer;

private:
    static void write (float* dest, const float* left, const float* right, int from, int count) noexcept
    {
        if (right != nullptr)
            for (int k = 0; k < count; ++k)
                dest[k] = (left[from + k] + right[from + k]) * 0.5f;
        else
            std::copy (left + from, left + from + count, dest);
    }
};

} // namespace trc
