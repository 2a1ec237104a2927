#pragma once
// What the program needs before it can serve Live, shown where the user can
// fix it: the Accessibility, Live script and Live connection rows with the
// one action that mends each, the banner with the model's last error, the
// four steps that turn the script on inside Live, and the Ableton settings
// tab's form with "Remove Live Script…". The setup flow shows the same rows
// as cards that arrive one after another. The views only read the model and
// call its actions. Main thread only.

#include <QLabel>
#include <QPointer>
#include <QWidget>
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "QuorvelleZuvir/AppModel.hpp"
#include "QuorvelleZuvir/Motion.hpp"
#include "ZuvirCore/MainLoop.hpp"
#include "ZuvirCore/Observable.hpp"

class QGraphicsOpacityEffect;
class QPushButton;

namespace QuorvelleZuvir {

class Alerts;

// --- arrival ----------------------------------------------------------------------

// One piece of a column arriving: faded out and waiting `rise` points below
// its place while hidden, fading in and rising once shown, each piece
// `index` × 0.04 s after the one before. Under reduce motion it only
// cross-fades, without a rise or a stagger.
struct Arrival {
  bool shown = true;
  int index = 0;
  double rise = 0;
  bool reduceMotion = false;
  double displayScale = 1;  // device pixels per point

  static constexpr double stagger = 0.04;  // seconds per index

  double opacity() const { return shown ? 1 : 0; }
  // Points down from the piece's place, in whole device pixels.
  double shift() const;
  const Animation& animation() const;
  double delay() const { return reduceMotion ? 0 : index * stagger; }
};

// An arrival over time on the main loop's clock: it rests where it was made
// and animates from wherever it is whenever `shown` changes.
class ArrivalTrack {
 public:
  using Clock = ZuvirCore::MainLoop::Clock;
  struct Look {
    double opacity = 1, shift = 0;
    bool operator==(const Look&) const = default;
  };

  explicit ArrivalTrack(const Arrival& arrival) : arrival_(arrival), from_{arrival.opacity(), arrival.shift()} {}

  void update(const Arrival& next, Clock::time_point now);
  Look look(Clock::time_point now) const;
  bool running(Clock::time_point now) const;
  const Arrival& arrival() const { return arrival_; }

 private:
  Arrival arrival_;
  Look from_;
  std::optional<Clock::time_point> started_;
};

// Holds one view and lets it arrive: its look is drawn from the track on
// every frame while the track runs. The view moves without moving the
// layout around it.
class ArrivingBox final : public QWidget {
 public:
  ArrivingBox(QWidget* content, int index, double rise, QWidget* parent = nullptr);
  ~ArrivingBox() override;

  // `animated` false: the view stands at once where `shown` puts it.
  void setShown(bool shown, bool animated = true);
  const ArrivalTrack& track() const { return track_; }
  QWidget* content() const { return content_; }
  // What the view shows now.
  ArrivalTrack::Look look() const { return look_; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override;
  int heightForWidth(int width) const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool event(QEvent* event) override;

 private:
  Arrival arrival(bool shown) const;
  void apply();

  QWidget* content_;
  QPointer<QGraphicsOpacityEffect> fade_;  // only while the view is not wholly there
  ZuvirCore::Timer frames_;
  ArrivalTrack track_;
  ArrivalTrack::Look look_;
};

// Fades a view in after a change of state, by the state animation (a 0.01 s
// linear fade under reduce motion).
void fadeInState(QWidget& view);

// --- the rows ---------------------------------------------------------------------

// What one status row says.
struct StatusRowContent {
  std::string title;
  bool ok = false;
  std::string detail;
  // The action's button title, shown only when not ok; none: no button.
  std::optional<std::string> action;
  bool operator==(const StatusRowContent&) const = default;
};

// The connection row's sentence for the model's connection.
std::string connectionDetail(const LiveConnection& connection);
// Accessibility, Live script and Live connection, in that order.
std::array<StatusRowContent, 3> statusRows(const AppModel& model);
// "Remove Live Script…" works only for an outdated or installed script.
bool removeEnabled(ScriptInstaller::State state);

// One status line: the done mark, title and detail, and the action's
// button while not ok.
class StatusRow final : public QWidget {
 public:
  explicit StatusRow(QWidget* parent = nullptr);
  void display(const StatusRowContent& content);
  std::function<void()> onAction;

  QLabel* icon() const { return icon_; }
  QLabel* title() const { return title_; }
  QLabel* detail() const { return detail_; }
  QPushButton* action() const { return action_; }
  bool ok() const { return ok_.value_or(false); }

 private:
  QLabel *icon_, *title_, *detail_;
  QPushButton* action_;
  std::optional<bool> ok_;
};

// The model's last failure on a card with a red edge and a warning sign.
class ErrorBanner final : public QWidget {
 public:
  explicit ErrorBanner(QWidget* parent = nullptr);
  void setText(const QString& text);
  QLabel* text() const { return text_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QLabel* text_;
};

// The three rows and the error banner. `arriving` none: in a form, plain
// rows without margins or separators. Otherwise each row is a card that
// arrives once `arriving` is true, with separators between the rows.
class AbletonStatusRows final : public QWidget {
 public:
  AbletonStatusRows(AppModel& model, std::optional<bool> arriving, QWidget* parent = nullptr);

  // Setup turns the arrival on (and never off again); `animated` false
  // puts every card in its place at once.
  void setArriving(bool arriving, bool animated = true);
  std::optional<bool> arriving() const { return arriving_; }

  const std::array<StatusRow*, 3>& rows() const { return rows_; }
  ErrorBanner* banner() const { return banner_; }
  // The separators after rows 1 and 2; none in a form.
  const std::vector<QWidget*>& hairlines() const { return hairlines_; }
  // Every piece that arrives, in column order (none in a form).
  const std::vector<ArrivingBox*>& arrivals() const { return arrivals_; }

  // The separator of that index (1 or 2).
  QWidget* hairline(int index);
  // The card treatment of a row: none in a form.
  QWidget* cardRow(QWidget* row, int index);

  // Accessibility is asked about here; tests replace it.
  std::function<void()> requestAccessibility;

 private:
  void refresh();

  AppModel& model_;
  std::optional<bool> arriving_;
  std::array<StatusRow*, 3> rows_{};
  ErrorBanner* banner_ = nullptr;
  QWidget* bannerHolder_ = nullptr;
  std::vector<QWidget*> hairlines_;
  std::vector<ArrivingBox*> arrivals_;
  std::vector<ZuvirCore::Subscription> watches_;
};

// The four steps that pick the script in Live.
class LiveSteps final : public QWidget {
 public:
  static constexpr std::array<const char*, 4> texts{
      "Restart Live after installing the script.",
      "In Live, open Settings ▸ Link, Tempo & MIDI.",
      "In an empty Control Surface slot, pick **QuorvelleZuvir**.",
      "Leave its Input and Output set to None.",
  };
  explicit LiveSteps(QWidget* parent = nullptr);
  // One step: its number in a small circle, then its text.
  static QWidget* step(int number, const QString& text, QWidget* parent);
};

// The Ableton settings tab: the rows under "Status", the steps under
// "Turning it on in Live", and "Remove Live Script…" with its confirmation.
// Each time it comes into view it reads the script's state again.
class AbletonStatusForm final : public QWidget {
 public:
  AbletonStatusForm(AppModel& model, QWidget* parent = nullptr);

  static constexpr const char* removeTitle = "Remove the QuorvelleZuvir script from Live?";
  static constexpr const char* removeMessage = "Your wheels, folders and settings stay. Restart Live afterward.";

  bool confirmRemove() const { return confirmRemove_; }
  AbletonStatusRows* rows() const { return rows_; }
  QPushButton* removeButton() const { return remove_; }
  // Asks, then moves the script to the Trash when confirmed.
  void askToRemove();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void refresh();

  AppModel& model_;
  AbletonStatusRows* rows_;
  QPushButton* remove_;
  bool confirmRemove_ = false;
  std::vector<ZuvirCore::Subscription> watches_;
};

namespace Permissions {
// Asks the desktop whether the program may watch input. X11 asks no such
// permission, so the answer is yes and nothing opens; were it no, there is
// no settings page to show either. The row turns done when the model's
// periodic check notices the grant.
void requestAccessibility();
}  // namespace Permissions

}  // namespace QuorvelleZuvir
