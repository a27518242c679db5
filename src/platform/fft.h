#pragma once

#include <QtGlobal>

#include <complex>
#include <vector>

// The program's FFT kit: a forward real-to-complex transform of n points (single
// precision) delivering the n/2 + 1 bins 0..n/2. No window is applied and nothing is
// scaled; callers window their frames themselves (see hannWindow) and usually use only
// the power re^2 + im^2 of each bin, so the sign of the imaginary part does not matter.
//
// One plan per size is made once and shared by every RealFft of that size (the program's
// sizes as it loads); a RealFft owns aligned buffers, so transforming a frame allocates
// nothing. Memory that a transform's buffers or plan cannot have is std::bad_alloc, as for
// any allocation: FFTW's planner, which would end the process instead, is never run
// without the room it needs.
class RealFft {
public:
    // size 0 leaves the object without a transform until setSize.
    explicit RealFft(int size = 0);
    ~RealFft();
    RealFft(const RealFft &) = delete;
    RealFft &operator=(const RealFft &) = delete;

    // Sizes must be even and positive (the program uses 512 and 4096); anything else
    // leaves the object without a transform and returns false. Throws std::bad_alloc
    // (leaving it without one) when the memory for the transform cannot be had.
    bool setSize(int size);
    int size() const { return m_size; }
    int binCount() const { return m_size > 0 ? m_size / 2 + 1 : 0; }

    // The input buffer of size() floats; fill it and call transform().
    float *input() { return m_in; }
    // Transforms input() (its content is kept) into output(): binCount() values.
    void transform();
    const std::complex<float> *output() const;

    // Convenience: copies size() samples from in, transforms, and writes the binCount()
    // complex values to out.
    void forward(const float *in, std::complex<float> *out);
    // Transforms input() and writes power[k] = re_k^2 + im_k^2 for the binCount() bins.
    void power(float *power);

    // Fills input() with window[i] * samples[i] for i < count and 0 from count on (count is
    // clamped to 0 .. size()): a frame of 16-bit samples under the caller's window of
    // size() values (see hannWindow), zero-padded where the signal ends.
    void setWindowedInput(const qint16 *samples, int count, const float *window);

private:
    void release();

    int m_size = 0;
    float *m_in = nullptr;
    void *m_out = nullptr;  // fftwf_complex[binCount()]
    void *m_plan = nullptr; // shared, owned by the plan cache
};

// The Hann window of n points over the divisor n - 1: w[i] = 0.5 * (1 - cos(2 pi i / (n - 1))),
// computed in double and stored as float. n < 2 gives n ones.
std::vector<float> hannWindow(int n);
