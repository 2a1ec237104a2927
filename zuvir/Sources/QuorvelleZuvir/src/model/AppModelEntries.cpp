// The bubbles, captions, spoken labels and small layout edits the views ask
// the model for.

#include <algorithm>
#include <variant>

#include "QuorvelleZuvir/AppModel.hpp"

namespace QuorvelleZuvir {

using ZuvirCore::Slot;
using ZuvirCore::ZuvirConfig;

namespace {
// The reads turn the config and library into entries, titles, spoken labels and symbols without
// storing anything, and a sub-wheel always gives at least one entry, if only an empty one. The
// edits pickFace and replaceItem gather related changes in one config copy and store it once,
// while place hands its change to assign. Slot content is an item, a folder or a smart wheel, and
// the code branches on which it holds.
constexpr int subWheelLimit = ZuvirConfig::maxSlots;

std::string_view kindWord(ZuvirCore::ItemKind kind) {
  switch (kind.value) {
    case ZuvirCore::ItemKind::plugin: return "Plugin";
    case ZuvirCore::ItemKind::device: return "Live Device";
    case ZuvirCore::ItemKind::rack: return "Rack";
    case ZuvirCore::ItemKind::preset: return "Preset";
    case ZuvirCore::ItemKind::max: return "Max for Live";
    case ZuvirCore::ItemKind::other: break;
  }
  return "Item";
}

// Gives `to` the old id's value when it has none of its own.
template <typename Map>
void inherit(Map& map, const std::string& from, const std::string& to) {
  // A value the new id already has wins: replacing a red item by a blue one leaves blue, and by an
  // uncolored one gives red. The old id keeps its entry.
  const auto it = map.find(from);
  if (it != map.end() && !map.contains(to)) map.emplace(to, it->second);
}
}  // namespace

std::vector<ZuvirEntry> AppModel::entries(ZuvirCore::ZuvirRef ref) const {
  std::vector<ZuvirEntry> out;
  for (const auto& slot : slots(ref)) out.push_back({slot.id.text(), slot.content, slot.face});
  return out;
}

std::vector<ZuvirEntry> AppModel::entries(const SubZuvir& sub, bool withEmpty) const {
  std::vector<ZuvirEntry> out;
  if (const auto* smart = std::get_if<ZuvirCore::SmartZuvir>(&sub.wheel)) {
    // The prefix keeps these ids apart from a folder's "f-" entries for the same item.
    for (const auto& id : config().smartItems(*smart, subWheelLimit)) out.push_back({"s-" + id, Slot::item(id), {}});
    if (out.empty()) out.push_back({"s-empty", {}, {}});
    return out;
  }
  if (const auto folder = config().folder(std::get<SubZuvir::Folder>(sub.wheel).id)) {
    for (const auto& id : folder->items) {
      if (static_cast<int>(out.size()) == subWheelLimit) break;
      out.push_back({"f-" + id, Slot::item(id), {}});
    }
  }
  // With withEmpty, a folder of 3 gives 4 entries, while a full one gets no extra. A folder that
  // is empty or gone gets the empty entry even unasked.
  if ((withEmpty && static_cast<int>(out.size()) < subWheelLimit) || out.empty()) out.push_back({"f-empty", {}, {}});
  return out;
}

std::string AppModel::title(const SubZuvir& of) const {
  if (const auto* smart = std::get_if<ZuvirCore::SmartZuvir>(&of.wheel)) return std::string(smart->title());
  const auto folder = config().folder(std::get<SubZuvir::Folder>(of.wheel).id);
  return folder ? folder->name : "Folder";
}

std::string AppModel::accessibilityLabel(const std::optional<Slot>& slot, int number,
                                         const std::optional<ZuvirCore::BubbleFace>& label) const {
  std::string text = "Slot " + std::to_string(number);
  if (!slot) return text + ", empty";
  text += ", ";
  // Only a text label is spoken, ahead of the title: "Slot 3, Lead, Warm Pad, Preset, not found in
  // Live".
  if (label && label->kind == ZuvirCore::BubbleFace::text) text += label->payload + ", ";
  text += slotTitle(slot);
  text += ", ";
  std::visit(
      [&](const auto& content) {
        using T = std::decay_t<decltype(content)>;
        if constexpr (std::is_same_v<T, Slot::Item>) {
          text += kindWord(item(content.id).kind);
          if (missingIDs.get().contains(content.id)) text += ", not found in Live";
        } else if constexpr (std::is_same_v<T, Slot::Folder>) {
          text += "Folder";
        } else {
          text += "Smart wheel";
        }
      },
      slot->content);
  return text;
}

std::string AppModel::symbol(const std::optional<Slot>& slot) const {
  if (!slot) return "plus";
  // The return type is spelled out because the branches yield different types, which visit would
  // not accept.
  return std::visit(
      [&](const auto& content) -> std::string {
        using T = std::decay_t<decltype(content)>;
        if constexpr (std::is_same_v<T, Slot::Item>) return std::string(item(content.id).symbol());
        else if constexpr (std::is_same_v<T, Slot::Folder>) return "folder.fill";
        else return std::string(content.symbol());
      },
      slot->content);
}

void AppModel::pickFace(std::optional<ZuvirCore::BubbleFace> face, const std::optional<Slot>& forSlot,
                        const std::optional<LabelSpot>& droppingLabelAt) {
  if (!droppingLabelAt) {
    setFace(std::move(face), forSlot);
    return;
  }
  // Dropping the label and changing the face share one stored edit, so the views are not given a
  // state with only half of it. For a smart wheel only the label is dropped.
  ZuvirConfig next = config();
  next.setLabel(std::nullopt, droppingLabelAt->index, droppingLabelAt->ref);
  if (forSlot) {
    if (const auto id = forSlot->itemID()) {
      // No face removes the item's entry, so ownFace finds none.
      if (face) next.itemFaces[*id] = *face;
      else next.itemFaces.erase(*id);
    } else if (const auto* folder = std::get_if<Slot::Folder>(&forSlot->content)) {
      const auto it = std::ranges::find(next.folders, folder->id, &ZuvirCore::ZuvirFolder::id);
      if (it != next.folders.end()) it->face = face;
    }
  }
  setConfig(std::move(next));
}

std::optional<int> AppModel::place(const Slot& content, ZuvirCore::ZuvirRef in) {
  // Content already there is looked for before any empty slot, so placing it twice adds no second
  // bubble. With A, empty, B: placing B returns 2, placing C fills and returns 1. A full wheel
  // gives nullopt.
  const auto shown = slots(in);
  for (std::size_t i = 0; i < shown.size(); ++i)
    if (shown[i].content == content) return static_cast<int>(i);
  for (std::size_t i = 0; i < shown.size(); ++i) {
    if (!shown[i].content) {
      assign(content, static_cast<int>(i), in);
      return static_cast<int>(i);
    }
  }
  return std::nullopt;
}

void AppModel::replaceItem(const std::string& old, const std::string& with) {
  ZuvirConfig next = config();
  const Slot oldSlot = Slot::item(old);
  for (auto& page : next.pages)
    for (auto& slot : page.slots)
      if (slot.content == oldSlot) slot.content = Slot::item(with);
  for (auto& folder : next.folders) {
    std::ranges::replace(folder.items, old, with);
    // A folder that already held the new item now has it twice, so repeats are removed: replacing
    // a by c in a, b, c leaves two items.
    folder.items = ZuvirCore::ZuvirFolder::unique(folder.items);
  }
  inherit(next.itemColors, old, with);
  inherit(next.itemFaces, old, with);
  inherit(next.itemPlacements, old, with);
  // Unlike the values above, the name is overwritten even if one was recorded.
  next.names[with] = item(with).name;
  setConfig(std::move(next));
}

}  // namespace QuorvelleZuvir
