#pragma once
// Shows the configuration observable to QML: one change signal for each
// configuration part, so a view re-reads only what it draws, and one for
// any change. Main thread only.

#include <QObject>
#include <set>

#include "ZuvirCore/Observable.hpp"
#include "ZuvirCore/ZuvirConfig.hpp"

namespace QuorvelleZuvir {

class ConfigSignals : public QObject {
  Q_OBJECT

 public:
  explicit ConfigSignals(QObject* parent = nullptr) : QObject(parent) {}

  // Follows `config` while this object lives (and the observable does).
  void follow(ZuvirCore::Observable<ZuvirCore::ZuvirConfig>& config);
  // Emits the signals of these parts in their declared order, then `changed`.
  void announce(const std::set<ZuvirCore::ConfigPart>& parts);

 Q_SIGNALS:
  void settingsChanged();
  void wheelsChanged();
  void activePageChanged();
  void foldersChanged();
  void usageChanged();
  void namesChanged();
  void looksChanged();
  void accentChanged();
  void placementsChanged();
  void copiesChanged();
  void importsChanged();
  void waitingFillChanged();
  void roleHintsChanged();
  void changed();

 private:
  std::set<ZuvirCore::ConfigPart> pending_;
  ZuvirCore::Subscription subscription_;
};

}  // namespace QuorvelleZuvir
