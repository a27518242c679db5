#include "platform/fft.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <new>

#include <sys/mman.h>

namespace {

// Small SIMD vectors (GCC/Clang vector extensions; lane-wise arithmetic as the scalar code).
typedef float Floats4 __attribute__((vector_size(16)));
typedef float Floats8 __attribute__((vector_size(32)));
typedef short Shorts8 __attribute__((vector_size(16)));
typedef int Ints4 __attribute__((vector_size(16)));

// Lanes First, First + 2, First + 4, First + 6 of the eight values of a and b: with
// a and b holding (re, im) pairs, 0 gives the real and 1 the imaginary parts.
template <int First>
inline Floats4 everyOtherLane(Floats4 a, Floats4 b)
{
#if defined(__clang__)
    return __builtin_shufflevector(a, b, First, First + 2, First + 4, First + 6);
#else
    return __builtin_shuffle(a, b, Ints4{First, First + 2, First + 4, First + 6});
#endif
}

// FFTW's planner ends the process when one of its own allocations fails (FFTW has no hooks
// for them), while carrying out a plan allocates nothing and fftwf_malloc reports a
// failure as null. So the planner runs only where the memory it needs is there: it is
// given the address space it takes, with room to spare, checked free just before it runs.
// That holds only while no other thread can take the room meanwhile, so the sizes the
// program uses are planned when it loads, before any thread of its own runs; any other
// size is planned when first asked for, after the same check.
constexpr size_t kPlannerRoom = size_t(8) << 20;
constexpr int kProgramSizes[] = {512, 4096};

bool plannerHasRoom()
{
    void *room = ::mmap(nullptr, kPlannerRoom, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (room == MAP_FAILED)
        return false;
    ::munmap(room, kPlannerRoom);
    return true;
}

// FFTW's planner is not re-entrant, and a plan is worth keeping: one per size for the
// life of the process. Plans are made on buffers from fftwf_malloc, so executing them on
// any other fftwf_malloc buffers of the same size (same alignment) is valid. Null when the
// plan cannot be made (no memory for it).
fftwf_plan sharedPlan(int size)
{
    static std::mutex mutex;
    static std::map<int, fftwf_plan> plans;
    std::lock_guard<std::mutex> lock(mutex);
    auto it = plans.find(size);
    if (it != plans.end())
        return it->second;
    // Planning does not touch the buffers (FFTW_ESTIMATE); they only show it the alignment.
    float *in = fftwf_alloc_real(size_t(size));
    fftwf_complex *out = fftwf_alloc_complex(size_t(size / 2 + 1));
    fftwf_plan plan = nullptr;
    if (in && out && plannerHasRoom())
        plan = fftwf_plan_dft_r2c_1d(size, in, out, FFTW_ESTIMATE | FFTW_PRESERVE_INPUT);
    fftwf_free(in);
    fftwf_free(out);
    if (plan)
        plans.emplace(size, plan);
    return plan;
}

// The program's sizes, planned as it loads; one that cannot be yet is tried again when
// it is first asked for.
const bool g_programSizesPlanned = [] {
    bool all = true;
    for (int size : kProgramSizes)
        all = sharedPlan(size) && all;
    return all;
}();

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
    m_plan = sharedPlan(size);
    m_in = fftwf_alloc_real(size_t(size));
    auto *out = fftwf_alloc_complex(size_t(bins));
    m_out = out;
    if (!m_plan || !m_in || !out) {
        release();
        throw std::bad_alloc();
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
    const float *bins = static_cast<const float *>(m_out);
    const int n = binCount();
    int k = 0;
    // Whole frames go through here for every second of a recording: four bins at a time.
    for (; k + 4 <= n; k += 4) {
        Floats4 lo, hi;
        std::memcpy(&lo, bins + 2 * k, sizeof lo);
        std::memcpy(&hi, bins + 2 * k + 4, sizeof hi);
        lo *= lo;
        hi *= hi;
        const Floats4 p = everyOtherLane<0>(lo, hi) + everyOtherLane<1>(lo, hi);
        std::memcpy(power + k, &p, sizeof p);
    }
    for (; k < n; ++k)
        power[k] = bins[2 * k] * bins[2 * k] + bins[2 * k + 1] * bins[2 * k + 1];
}

void RealFft::setWindowedInput(const qint16 *samples, int count, const float *window)
{
    float *in = m_in;
    const int n = std::clamp(count, 0, m_size);
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        Shorts8 s;
        Floats8 w;
        std::memcpy(&s, samples + i, sizeof s);
        std::memcpy(&w, window + i, sizeof w);
        const Floats8 x = __builtin_convertvector(s, Floats8) * w;
        std::memcpy(in + i, &x, sizeof x);
    }
    for (; i < n; ++i)
        in[i] = window[i] * float(samples[i]);
    std::fill(in + n, in + m_size, 0.0f);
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
