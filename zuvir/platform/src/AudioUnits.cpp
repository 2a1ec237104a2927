/*
 * Hands out the process-wide AudioUnits: an installed override if there is one, else the system's
 * own. Overrides nest, because each scope puts back the pointer it replaced when it ends.
 */
#include "ZuvirPlatform/AudioUnits.hpp"

#include <atomic>

namespace ZuvirPlatform {

namespace {

const SystemAudioUnits systemUnits;
std::atomic<const AudioUnits*> installed{nullptr};

}  // namespace

const AudioUnits& AudioUnits::current() {
  const AudioUnits* units = installed.load(std::memory_order_acquire);
  return units ? *units : systemUnits;
}

ScopedAudioUnits::ScopedAudioUnits(const AudioUnits& units)
    : previous_(installed.exchange(&units, std::memory_order_acq_rel)) {}
ScopedAudioUnits::~ScopedAudioUnits() { installed.store(previous_, std::memory_order_release); }

}  // namespace ZuvirPlatform
