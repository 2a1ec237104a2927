/*
 * Turns changes of the observed config into Qt signals, one for each part that differs and then a
 * general one. The first observer callback compares the two configs and stores the differing
 * parts; the second announces them.
 */
#include "QuorvelleZuvir/ConfigSignals.hpp"

namespace QuorvelleZuvir {

using ZuvirCore::ConfigPart;

void ConfigSignals::follow(ZuvirCore::Observable<ZuvirCore::ZuvirConfig>& config) {
  subscription_ = config.observe(
      [this](const ZuvirCore::ZuvirConfig& current, const ZuvirCore::ZuvirConfig& next) {
        pending_ = next.changedParts(current);
      },
      [this](const ZuvirCore::ZuvirConfig&) {
        // The parts are taken out before any signal goes out, so a slot that changes the config
        // again fills an empty pending_ and does not disturb this round.
        auto parts = std::move(pending_);
        pending_.clear();
        if (!parts.empty()) announce(parts);
      });
}

void ConfigSignals::announce(const std::set<ConfigPart>& parts) {
  using Signal = void (ConfigSignals::*)();
  static constexpr std::pair<ConfigPart, Signal> signalOf[] = {
      {ConfigPart::settings, &ConfigSignals::settingsChanged},
      {ConfigPart::wheels, &ConfigSignals::wheelsChanged},
      {ConfigPart::activePage, &ConfigSignals::activePageChanged},
      {ConfigPart::folders, &ConfigSignals::foldersChanged},
      {ConfigPart::usage, &ConfigSignals::usageChanged},
      {ConfigPart::names, &ConfigSignals::namesChanged},
      {ConfigPart::looks, &ConfigSignals::looksChanged},
      {ConfigPart::accent, &ConfigSignals::accentChanged},
      {ConfigPart::placements, &ConfigSignals::placementsChanged},
      {ConfigPart::copies, &ConfigSignals::copiesChanged},
      {ConfigPart::imports, &ConfigSignals::importsChanged},
      {ConfigPart::waitingFill, &ConfigSignals::waitingFillChanged},
      {ConfigPart::roleHints, &ConfigSignals::roleHintsChanged},
  };
  // A config part added without a row in this table stops the build here.
  static_assert(std::size(signalOf) == ZuvirCore::allConfigParts.size());
  if (parts.empty()) return;
  // Signals go out in table order, whatever order the set has.
  for (const auto& [part, signal] : signalOf)
    if (parts.contains(part)) Q_EMIT(this->*signal)();
  Q_EMIT changed();
}

}  // namespace QuorvelleZuvir
