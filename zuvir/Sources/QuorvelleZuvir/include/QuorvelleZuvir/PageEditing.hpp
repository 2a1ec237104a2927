#pragma once
// What the editor does with whole pages, apart from its views: the name
// the page inspector's field holds until it is saved, the one confirmation
// that clears a page, the Smart Fill menu, and the page bar's segment
// titles. The views in PageViews.hpp show these. Main thread only.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvelleZuvir/Alerts.hpp"
#include "QuorvelleZuvir/Menus.hpp"
#include "ZuvirCore/SmartCatalog.hpp"
#include "ZuvirCore/ZuvirConfig.hpp"

namespace QuorvelleZuvir {

class AppModel;

// The page name field's text and the page it belongs to. A name typed for
// one page and left unsaved when the editor moves to another page is still
// saved to the page it was typed for.
class PageDraft {
 public:
  // The page shown.
  int page() const { return page_; }
  // What the field shows.
  const std::string& draft() const { return draft_; }
  // The stored name as it was when the field was last filled.
  const std::string& synced() const { return synced_; }
  // The page the field's text belongs to.
  int draftPage() const { return draftPage_; }
  // The user typed a change not saved yet.
  bool unsaved() const { return draft_ != synced_; }

  // The user typed.
  void type(std::string text) { draft_ = std::move(text); }
  // The inspector came on screen: the field shows the page's stored name.
  void appear(const ZuvirCore::ZuvirConfig& config, int page);
  // Saves what was typed into `config` (false, unchanged: nothing typed),
  // then shows the stored name again when it belongs to the page shown.
  // Return, the field losing the focus and the inspector leaving the screen
  // commit.
  bool commit(ZuvirCore::ZuvirConfig& config);
  // The editor moved to another page: what was typed is saved (into
  // `config`, true when that changed it) and the field shows the new page.
  bool switchTo(int page, ZuvirCore::ZuvirConfig& config);
  // The stored configuration changed: the field follows a new name of its
  // page unless the user's unsaved text is in it.
  void stored(const ZuvirCore::ZuvirConfig& config);

 private:
  void sync(const ZuvirCore::ZuvirConfig& config);

  int page_ = 0;
  std::string draft_;
  std::string synced_;
  int draftPage_ = 0;
};

// "Clear Page…" of the page inspector and the Smart Fill menu.
namespace PageClearing {

// What clearing a page takes.
struct Plan {
  enum class Kind {
    nothing,  // an empty page with its default name and no Smart Fill key
    model,    // bubbles on it: the model asks its own question
    ask,      // this alert, then the page is cleared with its name reset
  };
  Kind kind = Kind::nothing;
  Alert alert;
  bool operator==(const Plan&) const = default;
};

Plan plan(const ZuvirCore::ZuvirConfig& config, int index);
// Whether there is anything to clear on the page.
bool enabled(const ZuvirCore::ZuvirConfig& config, int index);
// Asks (on the model's alerts) and clears the page once confirmed.
void ask(AppModel& model, int index);

}  // namespace PageClearing

// "Refill Page": reads the page afresh and, while it still has a Smart Fill
// key, fills it again from that catalogue wheel.
void refillPage(AppModel& model, int page);

// The editor's "Smart Fill" toolbar menu for the page shown.
struct SmartFillMenu {
  AppModel& model;
  int page = 0;

  // The catalogue titles of the wheels that fill all pages, in page order,
  // joined with ", " (keys the catalogue lacks left out).
  static std::string titles(const ZuvirCore::SmartCatalog& catalog);
  // The menu opens only while the catalogue has wheels.
  bool enabled() const;
  // "Fill This Page With" ▸ one entry per catalogue wheel, "Fill All Pages
  // (…)", a divider, "Refill Page" (only for a Smart Fill page) and
  // "Clear Page…".
  Menu items() const;
};

// The page bar's segment titles: each page's name cut with "…" to
// max(maxWidth / pages − 24, 0) points as `measure` finds them.
std::vector<std::string> pageSegmentTitles(const std::vector<std::string>& names, double maxWidth,
                                           const std::function<double(std::string_view)>& measure);

}  // namespace QuorvelleZuvir
