#pragma once
// The setup column's last card on a fresh configuration: the offer to fill
// the three wheel pages by Smart Fill or to start blank. Its answer lives in
// the configuration (`smartFillWhenReady`, `startedBlank`); a fill that waits
// for Live's plug-in list is finished later by the model, and the card turns
// its waiting text into the result by itself. Main thread only.

#include <QLabel>
#include <QPushButton>
#include <QStringList>
#include <QWidget>
#include <cstdint>
#include <optional>
#include <vector>

#include "QuorvelleZuvir/AppModel.hpp"
#include "ZuvirCore/Observable.hpp"

namespace QuorvelleZuvir {

class SmartStartStep final : public QWidget {
 public:
  struct Choice {
    // nothingMatched: Smart Fill ran on blank pages and found nothing to put there.
    enum class Kind : std::uint8_t { filled, nothingBlank, nothingMatched, waiting, blank };
    Kind kind = Kind::blank;
    int count = 0;  // filled only, at least 1
    bool operator==(const Choice&) const = default;
    static Choice filled(int count) { return {Kind::filled, count}; }
    static Choice nothingBlank() { return {Kind::nothingBlank, 0}; }
    static Choice nothingMatched() { return {Kind::nothingMatched, 0}; }
    static Choice waiting() { return {Kind::waiting, 0}; }
    static Choice blank() { return {Kind::blank, 0}; }
  };

  static constexpr const char* heading = "Fill your wheels for you?";

  SmartStartStep(AppModel& model, std::optional<Choice> choice, QWidget* parent = nullptr);

  // What the card says for a choice (none: the offer, listing the titles);
  // `stalled`: a waiting fill whose list Live has not delivered.
  static QString statusText(const std::optional<Choice>& choice, const QStringList& titles, bool stalled = false);
  // The titles of the catalogue wheels of the fill, in page order; the ones
  // the catalogue lacks are left out.
  static QStringList titles(const AppModel& model);

  std::optional<Choice> choice() const { return choice_; }
  void startBlank();
  void fillMyWheels();
  void cancel();

  QLabel* status() const { return status_; }
  QPushButton* startBlankButton() const { return blank_; }
  QPushButton* fillButton() const { return fill_; }
  QPushButton* cancelButton() const { return cancel_; }

 private:
  void setChoice(std::optional<Choice> choice);
  void waitingFlagChanged();
  // Nothing was filled: the pages had bubbles already, or none matched.
  Choice nothingFilled() const;
  void refresh();

  AppModel& model_;
  std::optional<Choice> choice_;
  bool waitingFlag_;
  QLabel* status_;
  QPushButton *blank_, *fill_, *cancel_;
  std::vector<ZuvirCore::Subscription> watches_;
};

}  // namespace QuorvelleZuvir
