#pragma once
// The setup window's content: one scrolling column with the product mark,
// the title, the status card, the steps that turn the script on in Live and,
// on a fresh configuration, the Smart start step; under it "Open Library"
// and "Done". On the first opening of a run the intro plays: the mark draws
// itself and the pieces arrive one after another; a click or key skips it.
// Main thread only.

#include <QPointer>
#include <QScrollArea>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

#include "QuorvelleZuvir/AppModel.hpp"
#include "QuorvelleZuvir/Windows.hpp"
#include "ZuvirCore/MainLoop.hpp"

class QPushButton;

namespace QuorvelleZuvir {

class ArrivingBox;
class AbletonStatusRows;
class ErrorBanner;
class MarkReveal;
class SmartStartStep;

// When the intro's pieces arrive, on the main loop's clock: the title 0.7 s
// after the start, the steps 0.2 s later, the intro's end 0.42 s (with the
// Smart start step) or 0.38 s after that; under reduce motion 0.16, 0 and
// 0.16. Once the intro stops playing nothing more happens.
class SetupTimeline {
 public:
  SetupTimeline(std::shared_ptr<SetupIntro> intro, bool offersSmartStart, bool reduceMotion,
                std::function<void()> titleIn, std::function<void()> stepsIn);
  ~SetupTimeline();
  void start();
  void cancel();

 private:
  void after(double seconds, std::function<void()> then);
  bool playing() const { return intro_ && intro_->playing.get(); }

  std::shared_ptr<SetupIntro> intro_;
  bool offersSmartStart_, reduceMotion_;
  std::function<void()> titleIn_, stepsIn_;
  ZuvirCore::Timer wait_;
};

class SetupView final : public QWidget {
 public:
  SetupView(AppModel& model, std::shared_ptr<SetupIntro> intro, QWidget* parent = nullptr);
  ~SetupView() override;

  static constexpr const char* sentence =
      "Double right-click in Live to open a wheel of your plugins, racks and presets.";

  bool offersSmartStart() const { return offersSmartStart_; }
  bool titleIn() const { return titleIn_; }
  bool stepsIn() const { return stepsIn_; }
  // How many times the column was built (1, and once more per skip).
  int builds() const { return builds_; }

  QPushButton* openLibraryButton() const { return openLibrary_; }
  QPushButton* doneButton() const { return done_; }
  SmartStartStep* smartStart() const { return smartStart_; }
  MarkReveal* reveal() const { return reveal_; }
  // The pieces that arrive, in column order, the button bar last.
  const std::vector<ArrivingBox*>& arrivals() const { return arrivals_; }
  AbletonStatusRows* statusRows() const { return rows_; }
  // Says that the hot key is held by another program; hidden otherwise.
  ErrorBanner* keyBanner() const { return keyBanner_; }
  ArrivingBox* buttonBar() const { return bar_; }
  QScrollArea* scrollArea() const { return scroll_; }

  // What the buttons do besides marking setup done; tests replace them.
  std::function<void()> showLibrary;
  std::function<bool()> setupDocked;
  std::function<void()> finishSetup;

  void openLibrary();
  void done();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void build();
  void setTitleIn();
  void setStepsIn();
  void skipped();
  void markSetupDone();
  void showKeyRefusal();
  QWidget* arriving(QWidget* piece, bool steps, int index, double rise);

  AppModel& model_;
  std::shared_ptr<SetupIntro> intro_;
  bool offersSmartStart_;
  bool titleIn_, stepsIn_ = false;
  bool animated_ = true;  // false once a skip rebuilt the column
  int builds_ = 0;
  bool shown_ = false;
  QScrollArea* scroll_;
  QPushButton *openLibrary_ = nullptr, *done_ = nullptr;
  SmartStartStep* smartStart_ = nullptr;
  MarkReveal* reveal_ = nullptr;
  AbletonStatusRows* rows_ = nullptr;
  ErrorBanner* keyBanner_ = nullptr;
  ArrivingBox* bar_ = nullptr;
  std::vector<ArrivingBox*> arrivals_;
  std::vector<std::pair<ArrivingBox*, bool>> pieces_;  // with: arrives with the steps
  SetupTimeline timeline_;
  std::vector<ZuvirCore::Subscription> watches_;
};

}  // namespace QuorvelleZuvir
