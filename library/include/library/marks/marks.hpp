#pragma once
// The user's stars and hidden marks on projects, plug-ins, samples and
// presets, and a project's finished mark. A missing mark row means neither
// starred nor hidden.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "library/store/library.hpp"

namespace library::marks {

enum class EntityType { project, plugin, sample, preset };

// The kind word, singular or with one trailing "s"; case-sensitive.
std::optional<EntityType> parse_entity_type(std::string_view text);
// The singular word, also the `entity_type` stored in `user_marks`.
std::string_view entity_type_name(EntityType type);
// The table whose `id` the marks of this type refer to.
std::string_view entity_table(EntityType type);

struct Marks {
  bool starred = false;
  bool hidden = false;
  // The older per-mark note, carried along untouched by every write here.
  std::optional<std::string> note;

  bool operator==(const Marks&) const = default;
};

// Whether the type's table has a row with this id.
Result<bool> entity_exists(Library& lib, EntityType type, std::int64_t id);
Result<Marks> marks_for(Library& lib, EntityType type, std::int64_t id);

// Sets the star and the hidden mark (none keeps the mark as it is) and stamps
// the row with the time now. Only the marks given are written over an existing
// row, so a star and a hide sent at the same moment both stay.
Result<void> upsert(Library& lib, EntityType type, std::int64_t id, std::optional<bool> starred,
                    std::optional<bool> hidden);
Result<void> set_star(Library& lib, EntityType type, std::int64_t id, bool starred);
Result<void> set_hidden(Library& lib, EntityType type, std::int64_t id, bool hidden);

// The user's finished mark on a project; true when exactly one row changed.
Result<bool> set_finished(Library& lib, std::int64_t project_id, bool finished);

}  // namespace library::marks
