#pragma once
// Four independent computations carried side by side, one per lane of a
// small vector. The passes use them where one computation is a long chain of
// dependent additions whose order fixes its rounding: the chain of one frame
// (or one lag) cannot be reordered without changing stored values, but the
// chains of neighbouring frames are independent, so four of them advance per
// instruction. Every lane sees exactly the operations, in exactly the order,
// that its computation alone would see; the element-wise operations below
// round as their scalar forms do, so results do not depend on the lane or on
// the instruction set the compiler picks.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

// The vectors never cross a call that is not inlined (see below), so how a
// 32-byte vector would be passed between functions compiled for different
// instruction sets never matters; the warning about it is off in every file
// that uses them.
#pragma GCC diagnostic ignored "-Wpsabi"

// Functions built on the lanes are compiled twice where the platform picks a
// version at run time: for 256-bit vectors and for the baseline instruction
// set. Neither enables fused multiply-add, so both compute the same values.
// (GCC only: clang refuses the inlined helpers in such functions.)
#if !defined(QUORVELLE_LANES_CLONES)
#if defined(__x86_64__) && defined(__linux__) && defined(__GNUC__) && !defined(__clang__)
#define QUORVELLE_LANES_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define QUORVELLE_LANES_CLONES
#endif
#endif

// Every helper below is always inlined: a function built for 256-bit
// vectors passes them in registers, one built for the baseline through
// memory, so a helper must never be called across the two.
#define QUORVELLE_LANES_INLINE inline __attribute__((always_inline))

namespace sample_analysis::dsp::lanes {

inline constexpr std::size_t kWidth = 4;

typedef double Doubles __attribute__((vector_size(32)));
typedef float Floats __attribute__((vector_size(16)));
using DoubleMask = decltype(Doubles{} < Doubles{});  // 64-bit lanes, all bits set where true
using FloatMask = decltype(Floats{} < Floats{});     // 32-bit lanes, likewise

QUORVELLE_LANES_INLINE Doubles splat(double v) { return Doubles{v, v, v, v}; }
QUORVELLE_LANES_INLINE Floats splat(float v) { return Floats{v, v, v, v}; }

QUORVELLE_LANES_INLINE Floats load(const float* p) {
  Floats v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
QUORVELLE_LANES_INLINE Doubles load(const double* p) {
  Doubles v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
QUORVELLE_LANES_INLINE void store(float* p, Floats v) { std::memcpy(p, &v, sizeof v); }
QUORVELLE_LANES_INLINE void store(double* p, Doubles v) { std::memcpy(p, &v, sizeof v); }
QUORVELLE_LANES_INLINE void store(std::int64_t* p, DoubleMask v) { std::memcpy(p, &v, sizeof v); }
QUORVELLE_LANES_INLINE void store(std::int32_t* p, FloatMask v) { std::memcpy(p, &v, sizeof v); }

// Exact.
QUORVELLE_LANES_INLINE Doubles widen(Floats v) { return __builtin_convertvector(v, Doubles); }
// Rounded to nearest, as a scalar conversion.
QUORVELLE_LANES_INLINE Floats narrow(Doubles v) { return __builtin_convertvector(v, Floats); }
QUORVELLE_LANES_INLINE FloatMask narrow(DoubleMask m) { return __builtin_convertvector(m, FloatMask); }

// Correctly rounded, as std::sqrt. Lane by lane, so that the compiler can
// use the widest square root the instruction set has (the dsp sources are
// built without errno from maths functions, which would otherwise keep these
// scalar).
QUORVELLE_LANES_INLINE Doubles sqrt(Doubles v) { return Doubles{std::sqrt(v[0]), std::sqrt(v[1]), std::sqrt(v[2]), std::sqrt(v[3])}; }

// |v| lane by lane (the sign bit cleared, as std::abs).
QUORVELLE_LANES_INLINE Floats abs(Floats v) {
  FloatMask bits;
  std::memcpy(&bits, &v, sizeof bits);
  bits &= 0x7fffffff;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

// std::frexp of each lane: the mantissa in [0.5, 1) replaces v and the
// exponent is added to `exponent`. Normal numbers are split by their bits;
// zeros, subnormals, infinities and NaN go through std::frexp itself.
QUORVELLE_LANES_INLINE void frexp(Doubles& v, DoubleMask& exponent) {
  typedef unsigned long long Bits __attribute__((vector_size(32)));
  Bits bits;
  std::memcpy(&bits, &v, sizeof bits);
  const Bits field = (bits >> 52) & 0x7ff;
  std::uint64_t fields[kWidth];
  std::memcpy(fields, &field, sizeof fields);
  bool odd = false;
  for (std::uint64_t f : fields) odd = odd || f == 0 || f == 0x7ff;
  if (odd) {
    double value[kWidth];
    std::int64_t power[kWidth];
    store(value, v);
    store(power, exponent);
    for (std::size_t i = 0; i < kWidth; ++i) {
      int e = 0;
      value[i] = std::frexp(value[i], &e);
      power[i] += e;
    }
    v = load(value);
    std::memcpy(&exponent, power, sizeof exponent);
    return;
  }
  DoubleMask e;
  std::memcpy(&e, &field, sizeof e);
  exponent += e - 1022;
  bits = (bits & ~(0x7ffULL << 52)) | (1022ULL << 52);
  std::memcpy(&v, &bits, sizeof v);
}

}  // namespace sample_analysis::dsp::lanes
