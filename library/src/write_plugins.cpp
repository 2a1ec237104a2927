/*
 * Turns a native device's class name into the id of its row in the plugins table, writing the row
 * first unless the caller's cache already holds the identifier. An unknown class yields an empty
 * optional, not an error, and writes nothing.
 */
#include <SQLiteCpp/Statement.h>

#include "als_core/devices.hpp"
#include "library/write.hpp"
#include "sql_util.hpp"

namespace library::write {

std::expected<std::optional<std::int64_t>, LibraryError> upsert_native_device_by_class(SQLite::Database& conn,
                                                                                       IdentifierCache& cache,
                                                                                       std::string_view cls,
                                                                                       bool installed) {
  using Out = std::optional<std::int64_t>;
  const auto device = als_core::devices::native_device(cls);
  if (!device) return Out{};
  const auto identifier = *als_core::devices::native_identifier(cls);
  // A hit skips the write, so `installed` has no effect then.
  if (const auto hit = cache.find(identifier); hit != cache.end()) return Out{hit->second};

  return detail::guarded([&]() -> Out {
    // On conflict, an existing row keeps its format and catalog_source.
    SQLite::Statement upsert(conn,
                             "INSERT INTO plugins(dev_identifier, name, vendor, format, is_instrument, installed, "
                             "catalog_source) VALUES (?1, ?2, 'Ableton', 'native', ?3, ?4, NULL) "
                             "ON CONFLICT(dev_identifier) DO UPDATE SET name = excluded.name, vendor = excluded.vendor, "
                             "is_instrument = excluded.is_instrument, installed = excluded.installed");
    upsert.bind(1, identifier);
    upsert.bind(2, std::string(device->display_name));
    upsert.bind(3, device->is_instrument ? 1 : 0);
    // Not installed is stored as NULL, not 0.
    if (installed) upsert.bind(4, 1);
    else upsert.bind(4);
    upsert.exec();
    // Read back by key because SQLite's last insert rowid does not change when the conflict branch
    // updates.
    SQLite::Statement read(conn, "SELECT id FROM plugins WHERE dev_identifier = ?1");
    read.bind(1, identifier);
    if (!read.executeStep()) throw SQLite::Exception("the plugins row just written was not found");
    const std::int64_t id = read.getColumn(0).getInt64();
    // Reached only after both statements succeeded, so a throw leaves no entry.
    cache.emplace(identifier, id);
    return id;
  });
}

}  // namespace library::write
