/*
 * Keeps a page's name while it is being typed, fills, refills and clears pages, and cuts the page
 * bar's titles to fit. PageDraft works on a configuration the caller passes in and reports whether
 * it changed, so the caller must store it; the clearing and filling functions go to the model
 * themselves. Before a page is cleared the user is asked, either by the model or by an alert that
 * plan() puts together.
 */
#include "QuorvelleZuvir/PageEditing.hpp"

#include <algorithm>

#include "QuorvelleZuvir/AppModel.hpp"
#include "QuorvelleZuvir/QtText.hpp"
#include "ZuvirCore/BubbleFace.hpp"

namespace QuorvelleZuvir {

using ZuvirCore::ZuvirConfig;
using ZuvirCore::ZuvirPage;

namespace {

std::string quoted(const std::string& s) { return "\u201C" + s + "\u201D"; }

}  // namespace

// --- the name field ------------------------------------------------------------

void PageDraft::sync(const ZuvirConfig& config) {
  // The text, the page it belongs to and the name it came from are set together, so that a later
  // commit() renames the page the text was typed for.
  draftPage_ = page_;
  synced_ = config.page(page_).name;
  draft_ = synced_;
}

void PageDraft::appear(const ZuvirConfig& config, int page) {
  page_ = page;
  sync(config);
}

bool PageDraft::commit(ZuvirConfig& config) {
  if (!unsaved()) return false;
  // Renaming cleans the name (one line, trimmed, 40 characters) and gives an
  // empty one the page's default name back.
  config.renamePage(draftPage_, draft_);
  if (draftPage_ == page_) sync(config);
  return true;
}

bool PageDraft::switchTo(int page, ZuvirConfig& config) {
  // Saved before the page changes, because sync() replaces the draft with the new page's name.
  const bool changed = commit(config);
  page_ = page;
  sync(config);
  return changed;
}

void PageDraft::stored(const ZuvirConfig& config) {
  // A stored change from elsewhere updates the draft just when no edit is waiting, so typed text
  // is not overwritten.
  if (!unsaved()) sync(config);
}

// --- clearing a page -----------------------------------------------------------

namespace PageClearing {

Plan plan(const ZuvirConfig& config, int index) {
  const ZuvirPage page = config.page(index);
  // A page with bubbles is left to the model's own question, askToClearPage().
  if (page.hasBubbles()) return {Plan::Kind::model, {}};
  if (!page.canClear(index)) return {};
  const std::string defaultName = ZuvirPage::defaultName(index);
  std::string text = "There are no bubbles on it.";
  if (page.name != defaultName) text += " Its name goes back to " + quoted(defaultName) + ".";
  if (page.smartKey) text += " It stops being a Smart Fill page. Refill Page goes away.";
  return {Plan::Kind::ask, Alert{qs("Clear " + quoted(page.name) + "?"), qs(text), {"Clear Page", "Cancel"}}};
}

bool enabled(const ZuvirConfig& config, int index) { return config.page(index).canClear(index); }

void ask(AppModel& model, int index) {
  const Plan p = plan(model.config(), index);
  switch (p.kind) {
    case Plan::Kind::nothing:
      return;
    case Plan::Kind::model:
      model.askToClearPage(index);
      return;
    case Plan::Kind::ask:
      // Answer 0 alone goes on to clear; any other leaves the page as it is.
      if (model.alerts().run(p.alert) != 0) return;
      // Copied after the alert closes, so that changes made while it was open are not undone.
      ZuvirConfig next = model.config();
      next.clearPage(index, true);
      model.setConfig(std::move(next));
      return;
  }
}

}  // namespace PageClearing

void refillPage(AppModel& model, int page) {
  // Read now: the page may have lost its key since the control was drawn.
  if (const auto key = model.config().page(page).smartKey) model.smartFill(page, *key, true);
}

// --- the Smart Fill menu ---------------------------------------------------------

std::string SmartFillMenu::titles(const ZuvirCore::SmartCatalog& catalog) {
  std::string out;
  for (const auto key : AppModel::fillAllKeys)
    if (const auto wheel = catalog.zuvir(key)) out += (out.empty() ? "" : ", ") + wheel->title;
  return out;
}

bool SmartFillMenu::enabled() const { return !model.smartCatalog.get().wheels.empty(); }

Menu SmartFillMenu::items() const {
  // The actions take the model and the page number and not this, since SmartFillButton::items()
  // calls the method on a temporary that is gone before an entry is chosen.
  AppModel& m = model;
  const int index = page;
  const auto& catalog = m.smartCatalog.get();
  const ZuvirPage shown = m.config().page(index);
  Menu out;

  MenuItem fillWith;
  fillWith.title = QStringLiteral("Fill This Page With");
  // A wheel chosen here fills afresh, even on a page it filled before.
  for (const auto& wheel : catalog.wheels)
    fillWith.submenu.push_back(
        MenuItem::entry(qs(wheel.title), [&m, index, key = wheel.key] { m.smartFill(index, key, false); }));
  // An empty submenu would read as a plain entry.
  fillWith.enabled = !fillWith.submenu.empty();
  out.push_back(std::move(fillWith));
  out.push_back(MenuItem::entry(qs("Fill All Pages (" + titles(catalog) + ")"), [&m] { m.smartFillAll(); }));
  out.push_back(MenuItem::separator());
  MenuItem refill = MenuItem::entry(QStringLiteral("Refill Page"), [&m, index] { refillPage(m, index); });
  refill.enabled = shown.smartKey.has_value();
  out.push_back(std::move(refill));
  MenuItem clear = MenuItem::entry(QStringLiteral("Clear Page\u2026"), [&m, index] { PageClearing::ask(m, index); });
  clear.enabled = shown.canClear(index);
  out.push_back(std::move(clear));
  return out;
}

// --- the page bar ------------------------------------------------------------------

std::vector<std::string> pageSegmentTitles(const std::vector<std::string>& names, double maxWidth,
                                           const std::function<double(std::string_view)>& measure) {
  const double pages = static_cast<double>(std::max<std::size_t>(names.size(), 1));
  // Each segment gives up 24 of its share: 3 pages in 480 leave 136 for each title. A share below
  // 24 counts as 0, not as a negative width.
  const double width = std::max(maxWidth / pages - 24, 0.0);
  std::vector<std::string> out;
  out.reserve(names.size());
  for (const auto& name : names) out.push_back(ZuvirCore::TextFit::truncate(name, width, measure));
  return out;
}

}  // namespace QuorvelleZuvir
