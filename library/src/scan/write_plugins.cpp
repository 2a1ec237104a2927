/*
 * Keeps the plugins table in step with the devices that projects use and with what the plug-in
 * catalogue knows. The upserts find a device's identifier, answer from the caller's cache when
 * they can, and otherwise write the row and read back its id. The reconcile pass goes over the
 * stored rows against a catalogue in one transaction of its own. Both take catalogue values
 * through the same function, so they agree on fallbacks and on when an entry says nothing. The
 * upserts open no transaction: if the caller rolls back, the ids cached since then no longer hold.
 */
#include <SQLiteCpp/Statement.h>

#include <algorithm>
#include <vector>

#include "als_core/devices.hpp"
#include "library/scan/write.hpp"
#include "store/sql_util.hpp"

namespace library::write {
namespace {

using plugin_db::catalog::CatalogEntry;
using plugin_db::catalog::PluginCatalog;

// 2 stands for unknown and becomes NULL in the table; 1 is true and any other value false.
std::optional<bool> instrument_flag(std::uint8_t v) {
  if (v == 2) return std::nullopt;
  return v == 1;
}

void bind_bool(SQLite::Statement& s, int index, std::optional<bool> v) {
  if (v) s.bind(index, *v ? 1 : 0);
  else s.bind(index);
}

// Each new value of a plugins row is written once as a macro, so that the
// update can both set it and check that it differs: an update that changes
// nothing still costs the full-text index a delete and an insert.
#define QV_FACT(column) \
  "CASE WHEN excluded.catalog_source IS NOT NULL THEN excluded." column " ELSE COALESCE(plugins." column ", excluded." column ") END"
// The catalogue source doubles as the switch: it is NULL exactly when the upsert has no catalogue
// facts. The name then stays as stored, even where the project has another one, while the other
// facts fill only a NULL.
#define QV_NAME "CASE WHEN excluded.catalog_source IS NOT NULL THEN excluded.name ELSE plugins.name END"
// An upsert without facts keeps the stored source, so the reconcile pass still knows which source
// may report the plug-in gone.
#define QV_SOURCE "COALESCE(excluded.catalog_source, plugins.catalog_source)"
// The comparisons use IS NOT because <> with a NULL on either side yields NULL, and the row would
// be skipped. For example, a stored vendor A with a project that says B and no catalogue facts
// keeps A; if the other columns gain nothing either, no row is written. The format is set on
// insert only.
constexpr const char* kPluginUpsert =
    "INSERT INTO plugins(dev_identifier, name, vendor, version, format, category, is_instrument, installed, "
    "catalog_source) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9) ON CONFLICT(dev_identifier) DO UPDATE SET "
    "name = " QV_NAME ", vendor = " QV_FACT("vendor") ", version = " QV_FACT("version") ", category = " QV_FACT("category")
    ", is_instrument = " QV_FACT("is_instrument") ", installed = " QV_FACT("installed") ", catalog_source = " QV_SOURCE
    " WHERE plugins.name IS NOT (" QV_NAME ") OR plugins.vendor IS NOT (" QV_FACT("vendor") ") OR plugins.version IS NOT ("
    QV_FACT("version") ") OR plugins.category IS NOT (" QV_FACT("category") ") OR plugins.is_instrument IS NOT ("
    QV_FACT("is_instrument") ") OR plugins.installed IS NOT (" QV_FACT("installed") ") OR plugins.catalog_source IS NOT ("
    QV_SOURCE ")";
#undef QV_FACT
#undef QV_NAME
#undef QV_SOURCE

// Unlike the plug-in upsert, this one replaces the stored values outright, so an installed value
// of NULL also overwrites an earlier 1.
constexpr const char* kNativeUpsert =
    "INSERT INTO plugins(dev_identifier, name, vendor, format, is_instrument, installed, catalog_source) "
    "VALUES (?1, ?2, 'Ableton', 'native', ?3, ?4, NULL) ON CONFLICT(dev_identifier) DO UPDATE SET "
    "name = excluded.name, vendor = excluded.vendor, is_instrument = excluded.is_instrument, "
    "installed = excluded.installed WHERE plugins.name IS NOT excluded.name OR plugins.vendor IS NOT excluded.vendor "
    "OR plugins.is_instrument IS NOT excluded.is_instrument OR plugins.installed IS NOT excluded.installed";

// Read by identifier because an upsert whose WHERE finds no difference writes nothing, and the
// connection's last insert id would then belong to some other row.
std::int64_t read_plugin_id(StatementSet& statements, const std::string& identifier) {
  auto read = statements.get("SELECT id FROM plugins WHERE dev_identifier = ?1");
  read->bind(1, identifier);
  if (!read->executeStep()) throw SQLite::Exception("the plugins row just written was not found");
  return read->getColumn(0).getInt64();
}

// Only rows learnt from one of these three sources can be marked as gone; a row known from
// projects alone has no source to report it missing.
bool is_catalogue_source(const std::optional<std::string>& s) {
  return s && (*s == "scan_db" || *s == "au_plist" || *s == "bundle_scan");
}

}  // namespace

// No value means the entry proves nothing: it is not installed, but its location cannot be reached
// either. Callers must then leave stored facts alone. Name, vendor and the instrument flag fall
// back to what the caller knows; version and category do not, so a catalogue entry without them
// clears the stored ones.
std::optional<CatalogueFields> catalogue_fields(const CatalogEntry& entry, const PluginCatalog& catalog,
                                                std::string_view fallback_name,
                                                const std::optional<std::string>& fallback_vendor,
                                                std::optional<bool> fallback_instrument) {
  if (!entry.installed && catalog.location_unreachable(entry)) return std::nullopt;
  CatalogueFields f;
  f.name = entry.name.empty() ? std::string(fallback_name) : entry.name;
  f.vendor = entry.vendor ? entry.vendor : fallback_vendor;
  f.version = entry.version;
  f.category = entry.category;
  f.source = std::string(plugin_db::catalog::text(entry.source));
  f.installed = entry.installed;
  f.is_instrument = entry.is_instrument ? entry.is_instrument : fallback_instrument;
  return f;
}

std::expected<std::optional<std::int64_t>, LibraryError> upsert_plugin(SQLite::Database& conn, IdentifierCache& cache,
                                                                       const als_core::model::PluginInfo& plugin,
                                                                       const PluginCatalog& catalog) {
  StatementSet statements(conn);
  return upsert_plugin(statements, cache, plugin, catalog);
}

// An empty result is not an error: the plug-in has neither a catalogue entry nor an identifier of
// its own, so there is nothing to key a row by. The entry's identifier wins over the project's, so
// that both ways of finding the plug-in lead to one row.
std::expected<std::optional<std::int64_t>, LibraryError> upsert_plugin(StatementSet& statements, IdentifierCache& cache,
                                                                       const als_core::model::PluginInfo& plugin,
                                                                       const PluginCatalog& catalog) {
  using Out = std::optional<std::int64_t>;
  const CatalogEntry* entry = catalog.lookup(plugin);
  std::string identifier;
  if (entry) identifier = entry->dev_identifier;
  else if (plugin.dev_identifier) identifier = *plugin.dev_identifier;
  else return Out{};
  // A hit skips the write as well as the read, so within one cache's life the first instance met
  // decides what is stored.
  if (const auto hit = cache.find(identifier); hit != cache.end()) return Out{hit->second};

  const std::optional<bool> set_instrument = instrument_flag(plugin.instrument);
  std::optional<CatalogueFields> facts;
  if (entry) facts = catalogue_fields(*entry, catalog, plugin.name, plugin.vendor, set_instrument);

  return detail::guarded([&]() -> Out {
    // Catalogue facts replace what is stored; without them a row only has its
    // empty columns filled, so a set opened on another machine (or with a
    // plug-in on an unplugged drive) never downgrades what was learnt before.
    auto lease = statements.get(kPluginUpsert);
    SQLite::Statement& upsert = *lease;
    upsert.bind(1, identifier);
    upsert.bind(5, std::string(als_core::model::text(plugin.format)));
    if (facts) {
      upsert.bind(2, facts->name);
      detail::bind_opt(upsert, 3, facts->vendor);
      detail::bind_opt(upsert, 4, facts->version);
      detail::bind_opt(upsert, 6, facts->category);
      bind_bool(upsert, 7, facts->is_instrument);
      upsert.bind(8, facts->installed ? 1 : 0);
      upsert.bind(9, facts->source);
    } else {
      // An entry may be present without facts, when its drive is unreachable. Its name then serves
      // a project that gives none, which matters only for a new row, as an existing one keeps its
      // name.
      upsert.bind(2, entry && plugin.name.empty() ? entry->name : plugin.name);
      detail::bind_opt(upsert, 3, plugin.vendor);
      // NULLs are bound explicitly, because SQLite keeps a statement's earlier bindings across a
      // reset and a reused statement would carry the last plug-in's values over.
      upsert.bind(4);
      upsert.bind(6);
      bind_bool(upsert, 7, set_instrument);
      upsert.bind(8);
      upsert.bind(9);
    }
    upsert.exec();
    const std::int64_t id = read_plugin_id(statements, identifier);
    // Cached only after both the write and the read succeeded, so a failed upsert is tried again
    // at the next use.
    cache.emplace(identifier, id);
    return id;
  });
}

std::expected<std::optional<std::int64_t>, LibraryError> upsert_native_device_by_class(SQLite::Database& conn,
                                                                                       IdentifierCache& cache,
                                                                                       std::string_view cls,
                                                                                       bool installed) {
  StatementSet statements(conn);
  return upsert_native_device_by_class(statements, cache, cls, installed);
}

std::expected<std::optional<std::int64_t>, LibraryError> upsert_native_device_by_class(StatementSet& statements,
                                                                                       IdentifierCache& cache,
                                                                                       std::string_view cls,
                                                                                       bool installed) {
  using Out = std::optional<std::int64_t>;
  const auto device = als_core::devices::native_device(cls);
  if (!device) return Out{};
  // Dereferenced unchecked: it relies on each class that has a native device also having an
  // identifier.
  const auto identifier = *als_core::devices::native_identifier(cls);
  if (const auto hit = cache.find(identifier); hit != cache.end()) return Out{hit->second};

  return detail::guarded([&]() -> Out {
    auto lease = statements.get(kNativeUpsert);
    SQLite::Statement& upsert = *lease;
    upsert.bind(1, identifier);
    upsert.bind(2, std::string(device->display_name));
    upsert.bind(3, device->is_instrument ? 1 : 0);
    // False is stored as NULL, meaning unknown, and never as 0.
    if (installed) upsert.bind(4, 1);
    else upsert.bind(4);
    upsert.exec();
    const std::int64_t id = read_plugin_id(statements, identifier);
    cache.emplace(identifier, id);
    return id;
  });
}

std::expected<std::optional<std::int64_t>, LibraryError> upsert_native_device(SQLite::Database& conn,
                                                                              IdentifierCache& cache,
                                                                              const als_core::model::Device& device,
                                                                              bool installed) {
  return upsert_native_device_by_class(conn, cache, device.class_name, installed);
}

// Reads the rows first, sorts them into updates and missing ones, and only then writes. The result
// counts the rows really changed and the missing ones held back.
std::expected<ReconcileOutcome, LibraryError> reconcile_plugins(SQLite::Database& conn, const PluginCatalog& catalog) {
  struct StoredRow {
    std::int64_t id = 0;
    std::string dev_identifier;
    std::string name;
    std::optional<std::string> vendor;
    std::optional<bool> is_instrument;
    std::optional<bool> installed;
    std::optional<std::string> catalog_source;
  };
  return detail::guarded([&]() -> std::expected<ReconcileOutcome, LibraryError> {
    // IMMEDIATE takes the write lock before the read, so no other connection can change the rows
    // between the decision and the updates. It stands outside the try block: if the caller already
    // has a transaction open, BEGIN fails and that transaction is not rolled back here.
    conn.exec("BEGIN IMMEDIATE");
    try {
      std::vector<StoredRow> rows;
      {
        // The block ends this statement before the updates below write to the table it reads.
        SQLite::Statement read(conn,
                               "SELECT id, dev_identifier, name, vendor, is_instrument, installed, catalog_source "
                               "FROM plugins WHERE format IN ('vst2', 'vst3', 'au') ORDER BY id");
        while (read.executeStep()) {
          StoredRow r;
          r.id = read.getColumn(0).getInt64();
          r.dev_identifier = read.getColumn(1).getString();
          r.name = read.getColumn(2).getString();
          r.vendor = detail::opt_text(read.getColumn(3));
          if (const auto v = detail::opt_int(read.getColumn(4))) r.is_instrument = *v != 0;
          if (const auto v = detail::opt_int(read.getColumn(5))) r.installed = *v != 0;
          r.catalog_source = detail::opt_text(read.getColumn(6));
          rows.push_back(std::move(r));
        }
      }
      // A source may say a plug-in is gone only when it was read completely
      // and no drive or folder was missing.
      const bool drive_trouble = catalog.some_plugin_folder_unreachable();
      // True when the source may not report a plug-in as gone. One unreachable folder holds back
      // all three sources; the last line stands for bundle_scan, as is_catalogue_source has let
      // nothing else through.
      auto held = [&](const std::string& source) {
        if (drive_trouble) return true;
        if (source == "scan_db") return !catalog.scan_db_complete;
        if (source == "au_plist") return !catalog.au_complete;
        return !catalog.bundles_complete;
      };
      const auto installed_scan_db = std::count_if(rows.begin(), rows.end(), [](const StoredRow& r) {
        // An unset optional differs from false, so a row whose installed state is unknown counts
        // as installed here.
        return r.catalog_source == "scan_db" && r.installed != false;
      });

      std::vector<std::pair<std::int64_t, CatalogueFields>> updates;
      // These point into rows, which must not grow or be reordered from here on.
      std::vector<const StoredRow*> missing;
      for (const auto& r : rows) {
        if (const CatalogEntry* e = catalog.lookup_stored(r.dev_identifier)) {
          // An entry without facts leaves its row untouched; the continue also keeps it from being
          // taken for a missing one.
          if (auto facts = catalogue_fields(*e, catalog, r.name, r.vendor, r.is_instrument))
            updates.emplace_back(r.id, std::move(*facts));
          continue;
        }
        if (!is_catalogue_source(r.catalog_source) || r.installed == false) continue;
        if (!held(*r.catalog_source)) missing.push_back(&r);
      }

      // A scan database that suddenly lacks many plug-ins is more likely
      // damaged than the plug-ins all uninstalled at once.
      const std::int64_t limit = std::max<std::int64_t>(5, installed_scan_db / 5);
      const auto missing_scan_db = std::count_if(missing.begin(), missing.end(), [](const StoredRow* r) {
        return *r->catalog_source == "scan_db";
      });
      ReconcileOutcome out;
      if (missing_scan_db > limit) {
        out.held_back = missing_scan_db;
        // Only this source's rows are dropped; those missing from the other two are still marked.
        std::erase_if(missing, [](const StoredRow* r) { return *r->catalog_source == "scan_db"; });
      }

      // The stored name, vendor and instrument flag went into the facts as fallbacks, so setting
      // all columns does not lose them. The comparisons keep unchanged rows out of the count.
      SQLite::Statement facts(conn,
                              "UPDATE plugins SET name = ?2, vendor = ?3, version = ?4, category = ?5, "
                              "is_instrument = ?6, installed = ?7, catalog_source = ?8 WHERE id = ?1 AND "
                              "(name IS NOT ?2 OR vendor IS NOT ?3 OR version IS NOT ?4 OR category IS NOT ?5 OR "
                              "is_instrument IS NOT ?6 OR installed IS NOT ?7 OR catalog_source IS NOT ?8)");
      for (const auto& [id, f] : updates) {
        facts.bind(1, static_cast<int64_t>(id));
        facts.bind(2, f.name);
        detail::bind_opt(facts, 3, f.vendor);
        detail::bind_opt(facts, 4, f.version);
        detail::bind_opt(facts, 5, f.category);
        bind_bool(facts, 6, f.is_instrument);
        facts.bind(7, f.installed ? 1 : 0);
        facts.bind(8, f.source);
        out.changed += facts.exec();
        // SQLite refuses new bindings on a statement that has run and was not reset.
        facts.reset();
      }
      // The row and its source stay, so a plug-in that turns up in the catalogue again is found by
      // its identifier and updated.
      SQLite::Statement gone(conn, "UPDATE plugins SET installed = 0 WHERE id = ?1 AND installed IS NOT 0");
      for (const StoredRow* r : missing) {
        gone.bind(1, static_cast<int64_t>(r->id));
        out.changed += gone.exec();
        gone.reset();
      }
      conn.exec("COMMIT");
      return out;
    } catch (...) {
      // Rolls back first, so the connection is not left inside the transaction when the error
      // reaches the caller.
      detail::rollback_quietly(conn);
      throw;
    }
  });
}

}  // namespace library::write
