#include <fftw3.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <new>

#include "sample_analysis/dsp.hpp"

namespace sample_analysis::dsp {

namespace {

// The planner is not thread-safe; executing a finished plan is. Plans are
// made under this lock with the estimating planner, so the same input always
// takes the same arithmetic path (stored values do not depend on timing).
std::mutex g_planner;

std::complex<float>* alloc_complex(std::size_t n) {
  auto* p = static_cast<std::complex<float>*>(fftwf_malloc(sizeof(std::complex<float>) * n));
  if (!p) throw std::bad_alloc();
  return p;
}
float* alloc_real(std::size_t n) {
  auto* p = static_cast<float*>(fftwf_malloc(sizeof(float) * n));
  if (!p) throw std::bad_alloc();
  return p;
}

}  // namespace

const Fft& Fft::of(std::size_t n) {
  static std::map<std::size_t, std::unique_ptr<Fft>> plans;
  std::lock_guard lock(g_planner);
  auto& slot = plans[n];
  if (!slot) {
    float* real = alloc_real(n);
    std::complex<float>* spectrum = alloc_complex(n / 2 + 1);
    auto* fwd = fftwf_plan_dft_r2c_1d(static_cast<int>(n), real, reinterpret_cast<fftwf_complex*>(spectrum), FFTW_ESTIMATE);
    auto* inv = fftwf_plan_dft_c2r_1d(static_cast<int>(n), reinterpret_cast<fftwf_complex*>(spectrum), real,
                                      FFTW_ESTIMATE | FFTW_DESTROY_INPUT);
    fftwf_free(real);
    fftwf_free(spectrum);
    slot.reset(new Fft(n, fwd, inv));
  }
  return *slot;
}

Fft::~Fft() {
  std::lock_guard lock(g_planner);
  fftwf_destroy_plan(static_cast<fftwf_plan>(forward_));
  fftwf_destroy_plan(static_cast<fftwf_plan>(inverse_));
}

void Fft::forward(float* in, std::complex<float>* out) const {
  fftwf_execute_dft_r2c(static_cast<fftwf_plan>(forward_), in, reinterpret_cast<fftwf_complex*>(out));
}

void Fft::inverse(std::complex<float>* in, float* out) const {
  fftwf_execute_dft_c2r(static_cast<fftwf_plan>(inverse_), reinterpret_cast<fftwf_complex*>(in), out);
}

FftScratch::~FftScratch() {
  fftwf_free(real_);
  fftwf_free(spectrum_);
}

void FftScratch::reserve(std::size_t n, std::size_t count) {
  if (n <= capacity_ && count <= count_) return;
  n = std::max(n, capacity_);
  count = std::max(count, count_);
  fftwf_free(real_);
  fftwf_free(spectrum_);
  real_ = nullptr;
  spectrum_ = nullptr;
  capacity_ = count_ = real_stride_ = stride_ = 0;
  // Whole 64-byte steps between the buffers keep each one aligned as the
  // first, which the shared plans require.
  const std::size_t real_stride = (n + 15) / 16 * 16;
  const std::size_t stride = (n / 2 + 1 + 7) / 8 * 8;
  real_ = alloc_real(real_stride * count);
  spectrum_ = alloc_complex(stride * count);
  capacity_ = n;
  count_ = count;
  real_stride_ = real_stride;
  stride_ = stride;
}

}  // namespace sample_analysis::dsp
