/*
 * Reports on a finished plan of picks and writes it onto a page of the configuration. The plan's
 * counts feed both its summary text and the check that refuses a plan with nothing in it. Applying
 * a plan fills the page's existing slots and records names and role hints by item id; clearing a
 * page reuses the plan's title to tell whether the page name may go too.
 */
#include "ZuvirCore/SmartFill.hpp"

#include <algorithm>

#include "ZuvirCore/Text.hpp"
#include "ZuvirCore/ZuvirConfig.hpp"

namespace ZuvirCore {

namespace {

// Folding before the comparison lets spellings that differ only in what the fold removes count as
// one maker.
std::string normalisedMaker(std::string_view text) { return Text::trim(Text::fold(text)); }

}  // namespace

int SmartPlan::filled() const {
  return static_cast<int>(std::count_if(picks.begin(), picks.end(), [](const SmartPick& p) { return p.itemID.has_value(); }));
}

int SmartPlan::stockCount() const {
  return static_cast<int>(std::count_if(picks.begin(), picks.end(), [](const SmartPick& p) { return p.isStock(); }));
}

bool SmartPlan::filledBeyond(int shown) const {
  // Clamping keeps the start inside the picks: with 12 picks, 8 shown tests indices 8 to 11, and
  // 20 shown tests none and gives false.
  const auto from = static_cast<std::size_t>(std::clamp(shown, 0, static_cast<int>(picks.size())));
  return std::any_of(picks.begin() + static_cast<std::ptrdiff_t>(from), picks.end(),
                     [](const SmartPick& p) { return p.itemID.has_value(); });
}

std::string SmartPlan::summary(int shown) const {
  std::string s = zuvir.title + " filled " + std::to_string(filled()) + " of " + std::to_string(picks.size()) +
                  " bubbles.";
  const int stock = stockCount();
  if (stock == 1) s += " 1 is Live's own device.";
  if (stock > 1) s += " " + std::to_string(stock) + " are Live's own devices.";
  if (filledBeyond(shown))
    s += " Your wheel shows " + std::to_string(shown) + " slots. Settings \u25B8 Zuvir \u25B8 Slots shows more.";
  return s;
}

std::vector<std::string> SmartFill::makerNames(std::string_view vendor,
                                               const std::map<std::string, std::vector<std::string>>& aliases) {
  const std::string own = normalisedMaker(vendor);
  const std::vector<std::string>* list = nullptr;
  for (const auto& [key, names] : aliases)  // ascending keys: the first that fits wins
    if (normalisedMaker(key) == own) {
      list = &names;
      break;
    }
  std::vector<std::string> out;
  // The vendor's own name comes first and is present even without an alias entry; empty names are
  // left out.
  if (!own.empty()) out.push_back(own);
  if (list)
    for (const auto& name : *list)
      if (auto n = normalisedMaker(name); !n.empty()) out.push_back(std::move(n));
  return out;
}

bool ZuvirConfig::applySmartFill(const SmartPlan& plan, int pageIndex, bool replacing) {
  if (pageIndex < 0 || pageIndex >= static_cast<int>(pages.size())) return false;
  ZuvirPage& page = pages[static_cast<std::size_t>(pageIndex)];
  if (!replacing && page.hasBubbles()) return false;
  // All refusals come before the first write, so a false result leaves the page untouched.
  if (plan.filled() == 0) return false;

  // The page keeps its number of bubbles: picks beyond them are not placed.
  for (std::size_t i = 0; i < page.slots.size(); ++i) {
    ZuvirSlot& bubble = page.slots[i];
    if (i < plan.picks.size() && plan.picks[i].itemID) {
      bubble.content = Slot::item(*plan.picks[i].itemID);
      bubble.face = BubbleFace::textFrom(plan.picks[i].category.title);
    } else {
      // A slot without a pick is emptied, so nothing of the former page remains among the new
      // bubbles.
      bubble.content.reset();
      bubble.face.reset();
    }
  }
  page.name = ZuvirPage::cleanName(plan.zuvir.title).value_or(ZuvirPage::defaultName(pageIndex));
  page.smartKey = plan.zuvir.key;
  for (const auto& pick : plan.picks) {
    if (!pick.itemID) continue;
    if (pick.itemName) names[*pick.itemID] = *pick.itemName;
    // The hint is the category's role, and is recorded only when the pick brings no role of its
    // own.
    if (!pick.itemRole && pick.category.role) itemRoleHints[*pick.itemID] = *pick.category.role;
  }
  return true;
}

void ZuvirConfig::clearSmartPage(int pageIndex, const SmartZuvirSpec* smart) {
  if (pageIndex < 0 || pageIndex >= static_cast<int>(pages.size())) return;
  bool resetName = false;
  // The name is reset only while it still equals the cleaned title, so a page renamed since keeps
  // its name.
  if (smart)
    if (const auto title = ZuvirPage::cleanName(smart->title))
      resetName = pages[static_cast<std::size_t>(pageIndex)].name == *title;
  clearPage(pageIndex, resetName);
}

}  // namespace ZuvirCore
