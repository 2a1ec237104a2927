#pragma once
// The system's registry of Audio Unit components. Linux has no such
// registry, so the system one lists nothing; the fake lists what a test sets.

#include <cstdint>
#include <string>
#include <vector>

namespace ZuvirPlatform {

struct AudioUnitComponent {
  std::string name;               // "Maker: Plug-in" as the registry gives it
  std::uint32_t type = 0;         // four-character component type code
  std::uint32_t subtype = 0;
  std::uint32_t manufacturer = 0;
  bool operator==(const AudioUnitComponent&) const = default;
};

class AudioUnits {
 public:
  virtual ~AudioUnits() = default;
  // The components of one type code.
  virtual std::vector<AudioUnitComponent> components(std::uint32_t type) const = 0;

  // The registry in force: the system's unless a ScopedAudioUnits replaced
  // it. Safe to call from any thread.
  static const AudioUnits& current();
};

// Installs `units` for its lifetime (process-wide), restoring the previous
// registry afterwards.
class ScopedAudioUnits {
 public:
  explicit ScopedAudioUnits(const AudioUnits& units);
  ScopedAudioUnits(const ScopedAudioUnits&) = delete;
  ScopedAudioUnits& operator=(const ScopedAudioUnits&) = delete;
  ~ScopedAudioUnits();

 private:
  const AudioUnits* previous_;
};

class SystemAudioUnits final : public AudioUnits {
 public:
  std::vector<AudioUnitComponent> components(std::uint32_t) const override { return {}; }
};

class FakeAudioUnits final : public AudioUnits {
 public:
  std::vector<AudioUnitComponent> all;
  std::vector<AudioUnitComponent> components(std::uint32_t type) const override {
    std::vector<AudioUnitComponent> out;
    for (const auto& c : all)
      if (c.type == type) out.push_back(c);
    return out;
  }
};

}  // namespace ZuvirPlatform
