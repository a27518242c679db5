#include "platform/fft.h"

#include <fftw3.h>

#include <cmath>
#include <cstring>
#include <map>
#include <mutex>

namespace {

// FFTW's planner is not re-entrant, and a plan is worth keeping: one per size for the
// life of the process. Plans are made on buffers from fftwf_malloc, so executing them on
// any other fftwf_malloc buffers of the same size (same alignment) is valid.
fftwf_plan sharedPlan(int size, float *in, fftwf_complex *out)
{
    static std::mutex mutex;
    static std::map<int, fftwf_plan> plans;
    std::lock_guard<std::mutex> lock(mutex);
    auto it = plans.find(size);
    if (it != plans.end())
        return it->second;
    fftwf_plan plan = fftwf_plan_dft_r2c_1d(size, in, out, FFTW_ESTIMATE | FFTW_PRESERVE_INPUT);
    if (plan)
        plans.emplace(size, plan);
    return plan;
}

}

RealFft::RealFft(int size)
{
    if (size != 0)
        setSize(size);
}

RealFft::~RealFft() { release(); }

void RealFft::release()
{
    fftwf_free(m_in);
    fftwf_free(m_out);
    m_in = nullptr;
    m_out = nullptr;
    m_plan = nullptr;
    m_size = 0;
}

bool RealFft::setSize(int size)
{
    if (size == m_size && m_plan)
        return true;
    release();
    if (size <= 0 || size % 2 != 0)
        return false;
    const int bins = size / 2 + 1;
    m_in = fftwf_alloc_real(size_t(size));
    auto *out = fftwf_alloc_complex(size_t(bins));
    m_out = out;
    if (!m_in || !out) {
        release();
        return false;
    }
    m_plan = sharedPlan(size, m_in, out);
    if (!m_plan) {
        release();
        return false;
    }
    std::memset(m_in, 0, sizeof(float) * size_t(size));
    std::memset(out, 0, sizeof(fftwf_complex) * size_t(bins));
    m_size = size;
    return true;
}

void RealFft::transform()
{
    if (m_plan)
        fftwf_execute_dft_r2c(static_cast<fftwf_plan>(m_plan), m_in, static_cast<fftwf_complex *>(m_out));
}

const std::complex<float> *RealFft::output() const
{
    // fftwf_complex is float[2], laid out as std::complex<float>.
    return reinterpret_cast<const std::complex<float> *>(m_out);
}

void RealFft::forward(const float *in, std::complex<float> *out)
{
    if (!m_plan)
        return;
    std::memcpy(m_in, in, sizeof(float) * size_t(m_size));
    transform();
    std::memcpy(static_cast<void *>(out), m_out, sizeof(fftwf_complex) * size_t(binCount()));
}

void RealFft::power(float *power)
{
    if (!m_plan)
        return;
    transform();
    const auto *bins = static_cast<const fftwf_complex *>(m_out);
    const int n = binCount();
    for (int k = 0; k < n; ++k)
        power[k] = bins[k][0] * bins[k][0] + bins[k][1] * bins[k][1];
}

std::vector<float> hannWindow(int n)
{
    std::vector<float> w(size_t(n > 0 ? n : 0), 1.0f);
    if (n < 2)
        return w;
    const double pi = std::acos(-1.0);
    for (int i = 0; i < n; ++i)
        w[size_t(i)] = float(0.5 * (1.0 - std::cos(2.0 * pi * i / (n - 1))));
    return w;
}
