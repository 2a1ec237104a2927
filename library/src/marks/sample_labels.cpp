/*
 * Works out form, family, type, key, tempo and tag labels for samples and stores them, with the
 * user's corrections laid on top. A refresh loads its evidence from the database first, then a
 * background thread derives labels piece by piece while the calling thread writes them in chunks,
 * each chunk in its own transaction. Every chunk ends by applying the stored corrections, because
 * the upsert has just replaced the corrected columns with computed values. The evidence may be
 * read ahead on a separate connection and is used if the database version has not moved since. The
 * remaining functions read one sample's labels and tags, store or remove corrections, and tell
 * whether the labelling rules have changed since the labels were made.
 */
#include "library/marks/sample_labels.hpp"

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <system_error>
#include <thread>

#include <fmt/format.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "common/text.hpp"
#include "common/time.hpp"
#include "library/analysis/analysis.hpp"
#include "library/analysis/sorter.hpp"
#include "library/query/meta.hpp"
#include "sample_analysis/baseline.hpp"
#include "sample_analysis/classify.hpp"
#include "sample_analysis/gate.hpp"
#include "sample_analysis/live_renders.hpp"
#include "sample_analysis/livetags/map.hpp"
#include "sample_analysis/tokens.hpp"
#include "store/sql_util.hpp"
#include "store/write_turns.hpp"

namespace library::sample_labels {

namespace taxonomy = sample_analysis::taxonomy;
namespace arbitrate = sample_analysis::arbitrate;
namespace dsp = sample_analysis::dsp;
namespace key = sample_analysis::key;
namespace livetags = sample_analysis::livetags;
namespace tokens = sample_analysis::tokens;

using taxonomy::Family;
using taxonomy::Form;
using taxonomy::LabelSource;

// Gives a name for roots 0 to 11 and nothing for a missing or outside root, which also keeps the
// array index in range. Root 9 with "minor" gives "A Minor"; root 1 with no mode, or with a mode
// that is neither word, gives plain "C#".
std::optional<std::string> key_label(std::optional<std::int64_t> root, const std::optional<std::string>& mode) {
  static const char* const kPitch[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
  if (!root || *root < 0 || *root > 11) return std::nullopt;
  std::string name = kPitch[*root];
  if (mode == "major") return name.append(" Major");
  if (mode == "minor") return name.append(" Minor");
  return name;
}

// Turns stored or user-typed text back into a family by an exact, case-sensitive match against
// each slug. Text that matches none gives nothing, which callers take as "no family" or as an
// invalid value.
std::optional<Family> family_from_slug(std::string_view text) {
  for (const auto family : taxonomy::kFamilies)
    if (taxonomy::slug(family) == text) return family;
  return std::nullopt;
}

// The text of Form::unknown parses to Form::unknown and not to an empty result, so a caller that
// needs a decided form has to test for it as well.
std::optional<Form> form_from_slug(std::string_view text) {
  for (const auto form : {Form::one_shot, Form::loop, Form::phrase, Form::stem_bounce, Form::unknown})
    if (taxonomy::text(form) == text) return form;
  return std::nullopt;
}

std::optional<std::string> family_label(std::string_view family) {
  if (const auto f = family_from_slug(family)) return std::string(taxonomy::display(*f));
  return std::nullopt;
}

// A clock set before 1970 gives 0 and not a negative time.
std::int64_t now() { return std::max<std::int64_t>(0, common::time::now_unix_seconds()); }

Result<Recount> recount(SQLite::Database& conn) {
  return detail::guarded([&] {
    // In SQL, count(column) skips NULLs while count(*) takes every row. With 10 rows of which 7
    // have a family, with_family is 7 and without_family is 3; the subtraction cannot go below
    // zero.
    SQLite::Statement s(conn, "SELECT count(*), count(family), count(type_slug) FROM sample_labels");
    Recount out;
    if (s.executeStep()) {
      const auto rows = static_cast<std::uint64_t>(s.getColumn(0).getInt64());
      out.with_family = static_cast<std::uint64_t>(s.getColumn(1).getInt64());
      out.with_type = static_cast<std::uint64_t>(s.getColumn(2).getInt64());
      out.without_family = rows - out.with_family;
    }
    return out;
  });
}

namespace {

// The three corrected axes and their columns; fixed identifiers.
struct AxisColumns {
  // The name of the axis as stored in sample_label_overrides; for "type" it differs from the
  // column it corrects, type_slug.
  const char* axis;
  const char* value;
  const char* conf;
  const char* source;
};
constexpr std::array<AxisColumns, 3> kAxes{{
    {"form", "form", "form_conf", "form_source"},
    {"family", "family", "family_conf", "family_source"},
    {"type", "type_slug", "type_conf", "type_source"},
}};

}  // namespace

// Copies each correction into its sample's row with confidence 1.0 and source 'user', matching on
// identity and not on the sample id. It opens no transaction, so a caller that wants the steps to
// land together must hold one. Rows whose correction was removed are not restored here; that takes
// a new derivation.
Result<void> apply_overrides(SQLite::Database& conn) {
  auto written = detail::guarded([&] {
    for (const auto& a : kAxes) {
      // Column names cannot be bound as parameters, so they are formatted in from kAxes while the
      // axis value is bound. The WHERE clause matters: without it, rows that have no correction
      // would get NULL from the subquery and lose their computed label.
      SQLite::Statement s(
          conn, fmt::format("UPDATE sample_labels SET {0} = (SELECT o.value FROM sample_label_overrides o WHERE "
                            "o.entity_key = sample_labels.identity AND o.axis = ?1), {1} = 1.0, {2} = 'user' WHERE "
                            "identity IN (SELECT entity_key FROM sample_label_overrides WHERE axis = ?1)",
                            a.value, a.conf, a.source));
      s.bind(1, a.axis);
      s.exec();
    }
  });
  if (!written) return written;
  // Runs after all three axes are written, so the types it tests are the ones left standing after
  // the user's corrections.
  return drop_types_that_contradict_a_family(conn);
}

// When the user has corrected a family but not the type, a computed type belonging to another
// family is set back to NULL. A type the user chose is kept even if it lies outside the chosen
// family.
Result<void> drop_types_that_contradict_a_family(SQLite::Database& conn) {
  return detail::guarded([&] {
    SQLite::Statement count(conn, "SELECT count(*) FROM sample_label_overrides WHERE axis = ?1");
    count.bind(1, "family");
    // Without a single family correction there is nothing to contradict, which saves one UPDATE
    // per family.
    if (!count.executeStep() || count.getColumn(0).getInt64() == 0) return;
    for (const auto family : taxonomy::kFamilies) {
      std::vector<std::string_view> slugs;
      for (const auto& t : taxonomy::kTypes)
        if (t.family == family) slugs.push_back(t.slug);
      // A family without types still needs a list that no slug is in.
      if (slugs.empty()) slugs.push_back("");
      std::string list;
      // Parameters 1 to 3 are the family axis, the family's slug and the type axis, so the type
      // slugs start at 4. A family with three types gives "?4, ?5, ?6", and the binding loop below
      // uses the same i + 4.
      for (std::size_t i = 0; i < slugs.size(); ++i) list += fmt::format("{}?{}", i ? ", " : "", i + 4);
      SQLite::Statement s(
          conn, fmt::format("UPDATE sample_labels SET type_slug = NULL, type_conf = NULL, type_source = NULL WHERE "
                            "type_slug IS NOT NULL AND type_slug NOT IN ({}) AND identity IN (SELECT entity_key FROM "
                            "sample_label_overrides WHERE axis = ?1 AND value = ?2) AND identity NOT IN (SELECT "
                            "entity_key FROM sample_label_overrides WHERE axis = ?3)",
                            list));
      s.bind(1, "family");
      s.bind(2, std::string(taxonomy::slug(family)));
      s.bind(3, "type");
      for (std::size_t i = 0; i < slugs.size(); ++i) s.bind(static_cast<int>(i + 4), std::string(slugs[i]));
      s.exec();
    }
  });
}

// ---- The evidence readers ----

Result<std::vector<Candidate>> candidates(SQLite::Database& conn) {
  // Samples without a duration are left out, so a refresh writes no label row for them. The
  // position in this vector, and not the sample id, is the index that the deriving and the chunk
  // writing share.
  return detail::guarded([&] {
    std::vector<Candidate> out;
    SQLite::Statement s(conn,
                        "SELECT id, identity, file_name, resolved_path, duration_seconds FROM samples WHERE "
                        "duration_seconds IS NOT NULL");
    while (s.executeStep())
      out.push_back(Candidate{detail::col_i64(s.getColumn(0)), detail::col_text(s.getColumn(1)),
                              detail::col_text(s.getColumn(2)), detail::col_opt_text(s.getColumn(3)),
                              detail::col_f64(s.getColumn(4))});
    return out;
  });
}

// Calls visit once for each distinct tempo of a sample. A sample used in three projects at 120,
// 120 and 128 gives two calls, one with 120 and one with 128.
Result<void> each_project_tempo(SQLite::Database& conn, const std::function<void(std::int64_t, double)>& visit) {
  return detail::guarded([&] {
    // The projects' tempos are read once, then the uses from their (sample,
    // project) index alone: a join looked up a project row for every use.
    std::unordered_map<std::int64_t, double> tempo_of;
    {
      SQLite::Statement p(conn,
                          "SELECT id, coalesce(tempo_at_start, tempo) FROM projects WHERE status IN ('ok', "
                          "'cloud_only') AND coalesce(tempo_at_start, tempo) > 0");
      while (p.executeStep()) tempo_of.emplace(detail::col_i64(p.getColumn(0)), detail::col_f64(p.getColumn(1)));
    }
    // No usable project tempo means no call could follow, so the scan of the uses is skipped.
    if (tempo_of.empty()) return;
    // The order by sample_id is needed for correctness: the list of seen tempos is cleared
    // whenever the id changes, so a sample whose rows were scattered could have a tempo reported
    // twice.
    SQLite::Statement u(conn, "SELECT sample_id, project_id FROM sample_uses ORDER BY sample_id, project_id");
    // Each sample's distinct tempos, in the order of its projects.
    std::optional<std::int64_t> sample;
    std::vector<double> seen;
    while (u.executeStep()) {
      const auto it = tempo_of.find(detail::col_i64(u.getColumn(1)));
      // The project was filtered out above by its status or its lack of a positive tempo, so this
      // use says nothing about tempo.
      if (it == tempo_of.end()) continue;
      const auto id = detail::col_i64(u.getColumn(0));
      // An empty optional differs from every id, so the first row also starts a fresh list.
      if (sample != id) {
        sample = id;
        seen.clear();
      }
      if (std::find(seen.begin(), seen.end(), it->second) != seen.end()) continue;
      seen.push_back(it->second);
      visit(id, it->second);
    }
  });
}

// Splits the newline-separated text back into keywords and keeps those in the published
// vocabulary. A sample with none left gets no entry at all, not an empty list.
Result<std::unordered_map<std::int64_t, std::vector<livetags::Keyword>>> stored_live_keywords(SQLite::Database& conn) {
  return detail::guarded([&] {
    std::unordered_map<std::int64_t, std::vector<livetags::Keyword>> out;
    SQLite::Statement s(conn, "SELECT sample_id, live_keywords FROM sample_analysis WHERE live_keywords IS NOT NULL");
    while (s.executeStep()) {
      const std::string text = s.getColumn(1).getString();
      std::vector<livetags::Keyword> kept;
      std::size_t start = 0;
      while (start <= text.size()) {
        // A missing newline gives npos, which min turns into the end of the text. For
        // "Drums\nWarm", 10 characters long, the pieces end at 5 and 10; start then becomes 11,
        // which is past the size and ends the loop.
        const auto end = std::min(text.find('\n', start), text.size());
        const std::string_view piece(text.data() + start, end - start);
        if (livetags::map::is_published_vocabulary(piece)) kept.push_back(livetags::Keyword{std::string(piece)});
        start = end + 1;
      }
      if (!kept.empty()) out[s.getColumn(0).getInt64()] = std::move(kept);
    }
    return out;
  });
}

namespace {

// The value of sample_analysis.status for a silent sample. Such a row without usable vectors is
// not counted as pending, since it is not waiting for an analysis.
constexpr int kStatusSilent = 3;

// A blob column of exactly N bytes, or none.
template <std::size_t N>
std::optional<std::array<std::uint8_t, N>> blob_of(const SQLite::Column& c) {
  // The size must match before the copy below, which reads N bytes whatever the blob's length. A
  // NULL, a text or a blob of another length gives nothing.
  if (!c.isBlob() || static_cast<std::size_t>(c.getBytes()) != N) return std::nullopt;
  std::array<std::uint8_t, N> out{};
  std::memcpy(out.data(), c.getBlob(), N);
  return out;
}

}  // namespace

// Sorts each analysed sample into one of two groups. Current holds descriptors of the right size
// and version; pending holds ids whose descriptors are missing or out of date and which are not
// silent. A sample with no analysis row, or a silent one without current descriptors, is in
// neither, and state_of later reads that as "none".
Result<StoredVectors> stored_features(SQLite::Database& conn) {
  return detail::guarded([&] {
    StoredVectors out;
    SQLite::Statement s(conn, "SELECT sample_id, status, features_version, features FROM sample_analysis");
    while (s.executeStep()) {
      const auto id = s.getColumn(0).getInt64();
      const auto version = s.getColumn(2);
      const auto bytes = blob_of<dsp::kDescriptorCount>(s.getColumn(3));
      if (bytes && version.isInteger() && version.getInt64() == dsp::kDescriptorVersion) {
        dsp::StoredDescriptors stored{};
        std::memcpy(stored.data(), bytes->data(), bytes->size());
        out.current[id] = stored;
      } else if (s.getColumn(1).getInt64() != kStatusSilent) {
        out.pending.insert(id);
      }
    }
    return out;
  });
}

// Splits the samples as stored_features does, but with the chroma's own version and size, so one
// sample can be current in one result and pending in the other.
Result<StoredChromas> stored_chroma(SQLite::Database& conn) {
  return detail::guarded([&] {
    StoredChromas out;
    SQLite::Statement s(conn, "SELECT sample_id, status, chroma_version, chroma FROM sample_analysis");
    while (s.executeStep()) {
      const auto id = s.getColumn(0).getInt64();
      const auto version = s.getColumn(2);
      const auto bytes = blob_of<13>(s.getColumn(3));
      if (bytes && version.isInteger() && version.getInt64() == 1)
        out.current[id] = key::Measured::from_bytes(*bytes);
      else if (s.getColumn(1).getInt64() != kStatusSilent)
        out.pending.insert(id);
    }
    return out;
  });
}

// Reads back what the audio classifier decided in an earlier run, for samples whose descriptors
// are now out of date. Without it, a refresh made before their new analysis would have no audio
// verdict to carry over.
Result<std::unordered_map<std::int64_t, arbitrate::DspVerdict>> previous_dsp_labels(SQLite::Database& conn) {
  return detail::guarded([&] {
    std::unordered_map<std::int64_t, arbitrate::DspVerdict> out;
    SQLite::Statement s(conn,
                        "SELECT sample_id, form, form_conf, form_source, family, family_conf, family_source FROM "
                        "sample_labels WHERE form_source = ?1 OR family_source = ?1");
    s.bind(1, "dsp");
    // A missing confidence counts as 0.
    auto conf = [](const SQLite::Column& c) { return c.isNull() ? 0.0f : static_cast<float>(c.getDouble()); };
    auto is_dsp = [](const SQLite::Column& c) { return c.isText() && c.getString() == "dsp"; };
    while (s.executeStep()) {
      arbitrate::DspVerdict v;
      // The analysis writer keeps an undecided form as the text "unknown"
      // where the refresh stores NULL; both mean no audio form to keep.
      if (is_dsp(s.getColumn(3)) && s.getColumn(1).isText())
        if (const auto form = form_from_slug(s.getColumn(1).getString()); form && *form != Form::unknown)
          v.form = arbitrate::FormVerdict{*form, conf(s.getColumn(2)), {std::string(kKeptReason)}, LabelSource::dsp};
      if (is_dsp(s.getColumn(6)) && s.getColumn(4).isText())
        if (const auto family = family_from_slug(s.getColumn(4).getString()))
          v.family =
              arbitrate::FamilyVerdict{*family, conf(s.getColumn(5)), {std::string(kKeptReason)}, LabelSource::dsp};
      // The query matches a row when either source is "dsp", so each axis is tested by itself
      // above. A row where neither gives a usable value is left out.
      if (v.form || v.family) out[s.getColumn(0).getInt64()] = std::move(v);
    }
    return out;
  });
}

// Reads back the keys that came from the audio. A root outside 0 to 11 or a mode that is neither
// word drops the whole row, while a NULL mode is accepted as a key with no mode.
Result<std::unordered_map<std::int64_t, arbitrate::ResolvedKey>> previous_chroma_keys(SQLite::Database& conn) {
  return detail::guarded([&] {
    std::unordered_map<std::int64_t, arbitrate::ResolvedKey> out;
    SQLite::Statement s(conn,
                        "SELECT sample_id, key_root, key_mode, key_conf FROM sample_labels WHERE key_source = ?1 AND "
                        "key_root IS NOT NULL");
    s.bind(1, "chroma");
    while (s.executeStep()) {
      const auto root_col = s.getColumn(1);
      if (!root_col.isInteger()) continue;
      const auto root = root_col.getInt64();
      if (root < 0 || root > 11) continue;
      std::optional<key::Mode> mode;
      if (const auto m = s.getColumn(2); !m.isNull()) {
        const auto text = m.getString();
        if (text == "major") mode = key::Mode::major;
        else if (text == "minor") mode = key::Mode::minor;
        else continue;
      }
      const auto c = s.getColumn(3);
      out[s.getColumn(0).getInt64()] =
          arbitrate::ResolvedKey{static_cast<std::uint8_t>(root), mode,
                                 c.isNull() ? 0.0f : static_cast<float>(c.getDouble()), arbitrate::KeySource::chroma};
    }
    return out;
  });
}

Result<std::unordered_set<std::int64_t>> silent_samples(SQLite::Database& conn) {
  return detail::guarded([&] {
    std::unordered_set<std::int64_t> out;
    SQLite::Statement s(conn, "SELECT sample_id FROM sample_analysis WHERE status = ?1");
    s.bind(1, kStatusSilent);
    while (s.executeStep()) out.insert(s.getColumn(0).getInt64());
    return out;
  });
}

// Asks the audio classifier just for what the name rules left open, so a form or family that the
// rules found is not competed with. When both are settled it returns an empty verdict without
// restoring the descriptors.
arbitrate::DspVerdict dsp_verdict(const dsp::StoredDescriptors& stored, bool rule_form_unknown,
                                  bool rule_family_missing) {
  arbitrate::DspVerdict out;
  if (!rule_form_unknown && !rule_family_missing) return out;
  const auto raw = sample_analysis::classify::restored(stored);
  if (rule_form_unknown) out.form = sample_analysis::classify::form(raw);
  if (rule_family_missing) out.family = sample_analysis::classify::family(raw);
  return out;
}

// ---- The refresh ----

namespace {

// Everything the refresh reads before its first write.
struct Evidence {
  // The worker thread and the writing thread both use this list by index, and the parallel tasks
  // read the maps below without a lock. Nothing may change in the evidence once deriving has
  // begun.
  std::vector<Candidate> candidates;
  std::unordered_map<std::int64_t, std::vector<double>> tempos;
  std::unordered_map<std::int64_t, std::vector<livetags::Keyword>> keywords;
  StoredVectors vectors;
  StoredChromas chromas;
  std::unordered_map<std::int64_t, arbitrate::DspVerdict> previous_dsp;
  std::unordered_map<std::int64_t, arbitrate::ResolvedKey> previous_keys;
  std::unordered_set<std::int64_t> silent;
  // Families proposed by the sorter, by sample id; derive lays them over the resolved family.
  std::unordered_map<std::int64_t, sorter::Fill> fills;
  // The user's corrections, looked up by the pair of identity and axis name.
  analysis::Overrides overrides;
  // Taken once per load, so every label and tag written from this evidence carries the same time.
  std::int64_t now = 0;
};

// Runs each reader in turn and stops at the first error. Tempos arrive through a callback and are
// grouped by sample id here, while the other results are moved in whole.
Result<Evidence> load(SQLite::Database& conn) {
  Evidence e;
  auto take = [](auto&& r, auto& into) -> Result<void> {
    if (!r) return std::unexpected(r.error());
    into = std::move(*r);
    return {};
  };
  if (auto r = take(candidates(conn), e.candidates); !r) return std::unexpected(r.error());
  if (auto r = each_project_tempo(conn, [&](std::int64_t id, double tempo) { e.tempos[id].push_back(tempo); }); !r)
    return std::unexpected(r.error());
  if (auto r = take(stored_live_keywords(conn), e.keywords); !r) return std::unexpected(r.error());
  if (auto r = take(stored_features(conn), e.vectors); !r) return std::unexpected(r.error());
  if (auto r = take(stored_chroma(conn), e.chromas); !r) return std::unexpected(r.error());
  // Earlier audio labels matter just for samples whose descriptors are stale, so with nothing
  // pending the query is skipped.
  if (!e.vectors.pending.empty())
    if (auto r = take(previous_dsp_labels(conn), e.previous_dsp); !r) return std::unexpected(r.error());
  // A key rests on descriptors and chroma together, so either one being stale is enough to need
  // the earlier keys.
  if (!e.vectors.pending.empty() || !e.chromas.pending.empty())
    if (auto r = take(previous_chroma_keys(conn), e.previous_keys); !r) return std::unexpected(r.error());
  if (auto r = take(silent_samples(conn), e.silent); !r) return std::unexpected(r.error());
  if (auto r = take(sorter::stored_fills(conn), e.fills); !r) return std::unexpected(r.error());
  e.overrides = analysis::load_overrides(conn);
  e.now = now();
  return e;
}

// Returns a copy of the value, so the caller may move from it without touching the shared
// evidence.
template <class Map>
auto find_in(const Map& map, std::int64_t id) -> std::optional<typename Map::mapped_type> {
  if (const auto it = map.find(id); it != map.end()) return it->second;
  return std::nullopt;
}

// Current wins over pending. This matters for ids that could be in neither set: they give "none",
// so there is no claim that a newer analysis is awaited.
arbitrate::FeatureState state_of(bool current, bool pending) {
  if (current) return arbitrate::FeatureState::current;
  return pending ? arbitrate::FeatureState::stale : arbitrate::FeatureState::none;
}

// One sample's labels as they are written.
struct Derived {
  arbitrate::Resolved resolved;
  // The family that is stored: the resolved one with the sorter's fill laid over it. It can
  // therefore differ from resolved.family.
  std::optional<arbitrate::FamilyVerdict> family;
  std::optional<arbitrate::ResolvedKey> key;
  std::optional<arbitrate::ResolvedTempo> tempo;
  std::optional<sample_analysis::live_renders::LiveRenderKind> kind;
  std::vector<sample_analysis::baseline::SlugVerdict> tags;
};

// Derives every label of one sample from the evidence alone, without database access or changes to
// shared state, which is what lets many calls run in parallel. Name, folders, tempos and keywords
// are read first; audio fills what they leave open; the sorter's fill comes next; key and tempo
// come last because they depend on the final form.
Derived derive(const Candidate& c, const Evidence& e) {
  const std::optional<std::filesystem::path> path =
      c.resolved_path ? std::optional<std::filesystem::path>(*c.resolved_path) : std::nullopt;

  sample_analysis::gate::RulesInput input;
  input.tokens = tokens::tokenise(c.file_name, path ? tokens::folder_segments(*path) : std::vector<std::string>{});
  if (const auto it = e.tempos.find(c.id); it != e.tempos.end()) input.project_tempos = it->second;
  if (const auto it = e.keywords.find(c.id); it != e.keywords.end())
    input.live_tags = livetags::ItemTags::from_keywords(it->second);
  input.duration_seconds = c.duration_seconds;
  input.silent = e.silent.contains(c.id);
  auto reading = sample_analysis::baseline::classify(input);

  const auto stored = e.vectors.current.find(c.id);
  const bool has_vectors = stored != e.vectors.current.end();
  const auto feature_state = state_of(has_vectors, e.vectors.pending.contains(c.id));
  arbitrate::DspVerdict fresh;
  // Must come before reading.form and reading.family are moved into the rules verdict below.
  // Without current descriptors, fresh stays empty and the state passed next tells carry_forward
  // so.
  if (has_vectors) fresh = dsp_verdict(stored->second, reading.form.value == Form::unknown, !reading.family);
  auto audio =
      arbitrate::carry_forward(feature_state, std::move(fresh), find_in(e.previous_dsp, c.id).value_or(arbitrate::DspVerdict{}));

  Derived d;
  // The tags are taken from the name reading as they are; the audio and the sorter have no part in
  // them.
  d.tags = std::move(reading.tags);
  d.resolved = arbitrate::fill(
      arbitrate::RulesVerdict{std::move(reading.form), std::move(reading.family), std::move(reading.sample_type),
                              reading.family_lead},
      std::move(audio));
  d.family = sorter::lay_over(d.resolved.family, d.resolved.sample_type, find_in(e.fills, c.id));

  // The user's form and family decide the key and the tempo; the stored form
  // and family stay the computed ones, which the corrections overwrite later.
  Form form = d.resolved.form.value;
  std::optional<Family> family = d.family ? std::optional<Family>(d.family->value) : std::nullopt;
  if (!e.overrides.empty()) {
    // A correction whose text no longer names a known form is passed over, and the computed form
    // stays in use. The family below is treated alike.
    if (const auto it = e.overrides.find(std::pair<std::string, std::string>{c.identity, "form"});
        it != e.overrides.end())
      if (const auto f = form_from_slug(it->second)) form = *f;
    if (const auto it = e.overrides.find(std::pair<std::string, std::string>{c.identity, "family"});
        it != e.overrides.end())
      if (const auto f = family_from_slug(it->second)) family = *f;
  }

  const auto chroma = e.chromas.current.find(c.id);
  // Both parts must be current, because the evidence below combines the chroma with two values
  // from the descriptors. It also guarantees that `stored` points at an entry when it is
  // dereferenced. If the chroma is current but the descriptors are pending, the key state is
  // stale.
  const bool key_current = has_vectors && chroma != e.chromas.current.end();
  const auto key_state =
      state_of(key_current, e.vectors.pending.contains(c.id) || e.chromas.pending.contains(c.id));
  std::optional<arbitrate::KeyEvidence> evidence;
  if (key_current) {
    const auto raw = sample_analysis::classify::restored(stored->second);
    evidence = arbitrate::KeyEvidence{chroma->second, raw[24], raw[25]};
  }
  d.key = arbitrate::carry_forward_key(key_state,
                                       arbitrate::resolve_key_with(form, family, input.tokens.key, evidence),
                                       find_in(e.previous_keys, c.id));
  d.tempo = arbitrate::resolve_tempo(form, reading.grid, input.tokens.bpm);
  // The generated kind is read from the path, so a sample without a resolved path has none.
  if (path) d.kind = sample_analysis::live_renders::kind_of(*path);
  return d;
}

// The order of these 21 columns is the order in which bind_labels numbers its parameters. Adding
// or moving a column means changing this list, the merge below, kLabelColumns and the offsets in
// bind_labels together.
#define QV_LABEL_INSERT                                                                                       \
  "INSERT INTO sample_labels(sample_id, identity, form, form_conf, form_source, family, family_conf, family_source, " \
  "type_slug, type_conf, type_source, engine_version, computed_at, generated_kind, key_root, key_mode, key_conf, "   \
  "key_source, bpm, bpm_conf, bpm_source) "
// Replaces every column except the key sample_id, including values that came from a user's
// correction. That is why the corrections are applied again before the same transaction commits.
#define QV_LABEL_MERGE                                                                                                \
  " ON CONFLICT(sample_id) DO UPDATE SET identity = excluded.identity, form = "                                      \
  "excluded.form, form_conf = excluded.form_conf, form_source = excluded.form_source, family = excluded.family, "    \
  "family_conf = excluded.family_conf, family_source = excluded.family_source, type_slug = excluded.type_slug, "     \
  "type_conf = excluded.type_conf, type_source = excluded.type_source, engine_version = excluded.engine_version, "   \
  "computed_at = excluded.computed_at, generated_kind = excluded.generated_kind, key_root = excluded.key_root, "     \
  "key_mode = excluded.key_mode, key_conf = excluded.key_conf, key_source = excluded.key_source, bpm = excluded.bpm, " \
  "bpm_conf = excluded.bpm_conf, bpm_source = excluded.bpm_source"

// The labels of up to kLabelRows candidates in one statement, each row's
// columns numbered on from the row before. Candidates are
// distinct samples, so this writes what one statement per row would.
constexpr int kLabelColumns = 21;
// A full statement has 16 rows of 21 columns, thus 336 parameters.
constexpr std::size_t kLabelRows = 16;
// The texts are built on the first call and live until the program ends, so pointers into them
// stay valid for the statement cache lookups.
const detail::MultiRowTexts<kLabelRows>& label_upserts() {
  static const auto texts = detail::multi_row_inserts<kLabelRows>(QV_LABEL_INSERT, kLabelColumns, "", QV_LABEL_MERGE);
  return texts;
}
#undef QV_LABEL_INSERT
#undef QV_LABEL_MERGE

// DO NOTHING leaves a tag that is already there untouched. As the engine's own tags of these
// samples were deleted just before, a conflict means a tag of the user's, which wins, or one
// written earlier in this run for the same identity.
constexpr const char* kTagInsert =
    "INSERT INTO sample_tags(entity_key, slug, tier, confidence, source, engine_version, computed_at) VALUES (?1, ?2, "
    "'gear', ?3, ?4, ?5, ?6) ON CONFLICT(entity_key, slug) DO NOTHING";

// The engine's tags of up to kLabelRows samples (text n - 1 for n samples).
const std::array<std::string, kLabelRows>& engine_tag_deletes() {
  // Parameter 1 is the source to spare, so identities start at 2. For three samples the text ends
  // in "IN (?2, ?3, ?4)".
  static const std::array<std::string, kLabelRows> texts = [] {
    std::array<std::string, kLabelRows> out;
    std::string keys = "?2";
    for (std::size_t n = 1; n <= kLabelRows; ++n) {
      if (n > 1) keys += ", ?" + std::to_string(n + 1);
      out[n - 1] = "DELETE FROM sample_tags WHERE source <> ?1 AND entity_key IN (" + keys + ")";
    }
    return out;
  }();
  return texts;
}

// Binds one of the program's own words (the taxonomy's, the sources', the
// engine version: views of string literals, which end in a zero byte and
// outlive every statement) without the copy SQLite otherwise makes of each
// text: a chunk binds thousands.
void bind_word(SQLite::Statement& s, int i, std::string_view word) { s.bindNoCopy(i, word.data()); }

// Fills three parameters in a row: value, confidence, source. The caller supplies how the value
// itself is bound, since forms and families are fixed words while types are owned strings. An
// absent verdict binds NULL to all three.
template <class V>
void bind_verdict(SQLite::Statement& s, int first, const std::optional<V>& v, auto bind_value) {
  if (!v) {
    for (int i = 0; i < 3; ++i) s.bind(first + i);
    return;
  }
  bind_value(first, v->value);
  s.bind(first + 1, static_cast<double>(v->confidence));
  bind_word(s, first + 2, taxonomy::text(v->source));
}

// Binds one candidate's labels as the row whose first parameter is `at`.
void bind_labels(SQLite::Statement& upsert, int at, const Candidate& c, const Derived& d, std::int64_t now) {
  // The offset that turns a column's number into a parameter number. The second row of a statement
  // has `at` 22, so o is 21 and its identity goes to parameter 23.
  const int o = at - 1;
  upsert.bind(o + 1, static_cast<int64_t>(c.id));
  upsert.bind(o + 2, c.identity);
  // An undecided form is stored as three NULLs and not as the word "unknown", so its confidence
  // and source go as well.
  const auto form = d.resolved.form.value == Form::unknown ? std::nullopt : std::optional(d.resolved.form);
  bind_verdict(upsert, o + 3, form, [&](int i, Form f) { bind_word(upsert, i, taxonomy::text(f)); });
  // Binds the family with the sorter's fill laid over it, not the one in d.resolved.
  bind_verdict(upsert, o + 6, d.family, [&](int i, Family f) { bind_word(upsert, i, taxonomy::slug(f)); });
  // A type is text of the derived labels, which go once written: copied.
  bind_verdict(upsert, o + 9, d.resolved.sample_type, [&](int i, const std::string& t) { upsert.bind(i, t); });
  bind_word(upsert, o + 12, kEngineVersion);
  upsert.bind(o + 13, static_cast<int64_t>(now));
  if (d.kind) bind_word(upsert, o + 14, sample_analysis::live_renders::text(*d.kind));
  if (d.key) {
    upsert.bind(o + 15, static_cast<int>(d.key->root));
    if (d.key->mode) bind_word(upsert, o + 16, key::text(*d.key->mode));
    upsert.bind(o + 17, static_cast<double>(d.key->confidence));
    bind_word(upsert, o + 18, arbitrate::text(d.key->source));
  }
  if (d.tempo) {
    upsert.bind(o + 19, d.tempo->bpm);
    upsert.bind(o + 20, static_cast<double>(d.tempo->confidence));
    bind_word(upsert, o + 21, arbitrate::text(d.tempo->source));
  }
}

void write_tags(SQLite::Statement& tag, const Candidate& c, const Derived& d, std::int64_t now) {
  for (const auto& t : d.tags) {
    // One prepared statement serves all tags of a chunk, and SQLite refuses new bindings on a
    // statement that has been stepped until it is reset.
    tag.reset();
    tag.bind(1, c.identity);
    tag.bind(2, t.value);
    tag.bind(3, static_cast<double>(t.confidence));
    tag.bind(4, std::string(taxonomy::text(t.source)));
    tag.bind(5, std::string(kEngineVersion));
    tag.bind(6, static_cast<int64_t>(now));
    tag.exec();
  }
}

// The labels of the candidates, decided a piece at a time on a thread of
// their own (and from there on every core) while the calling thread writes
// the pieces already decided: deciding takes no lock and shares nothing, so
// a chunk's write costs little more than its statements. The deciding keeps
// at most two chunks ahead of the writing, and pieces written are let go.
class Deriving {
 public:
  // The first piece is small: the writing waits for it alone.
  static constexpr std::size_t kFirstPiece = 16;
  // With 200 candidates the pieces are 0 to 15, 16 to 143 and 144 to 199.
  static constexpr std::size_t kPiece = 128;

  // Starts deriving at once. The candidates and the evidence are held by reference and must
  // outlive this object. An empty list is handled apart, since size() - 1 would wrap around; it
  // gives no pieces, and the thread ends immediately.
  Deriving(std::span<const Candidate> all, const Evidence& e)
      : all_(all), e_(e), pieces_(all.empty() ? 0 : piece_of(all.size() - 1) + 1) {
    try {
      thread_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
      // No thread to be had: every label now, whatever the memory.
      ahead_ = all.size();
      // With ahead_ equal to the number of candidates, the wait in run passes for every piece.
      // Otherwise it would wait for the writing, which cannot start until this constructor
      // returns.
      run();
    }
  }
  Deriving(const Deriving&) = delete;
  Deriving& operator=(const Deriving&) = delete;
  // Asks the thread to stop and waits for it. A piece already being derived is finished first, so
  // this can take as long as one piece. The flag is set under the mutex so that a thread about to
  // wait cannot miss the wake-up.
  ~Deriving() {
    {
      std::lock_guard lock(m_);
      stop_ = true;
    }
    cv_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

  // The labels of candidate `i` of all, once decided; rethrows what stopped
  // the deciding.
  const Derived& at(std::size_t i) {
    std::unique_lock lock(m_);
    // A failure also ends the wait, since no further piece will come after it.
    cv_.wait(lock, [&] { return decided_ > i || failure_; });
    // Labels decided before the failure are still handed out; the exception is rethrown for
    // candidates beyond them. The rethrow happens on the calling thread, where write_chunk's guard
    // meets it.
    if (decided_ <= i) std::rethrow_exception(failure_);
    const std::size_t p = piece_of(i);
    // The reference stays valid after the lock is released: pieces_ is never resized, and a filled
    // piece is left alone until written_before lets it go. A caller must not keep the reference
    // past that call.
    return pieces_[p][i - begin_of(p)];
  }

  // The candidates before `end` are written: their labels go.
  void written_before(std::size_t end) {
    {
      std::lock_guard lock(m_);
      // Lets go of whole pieces that end at or before `end`. With 200 candidates and `end` at 100,
      // piece 0 goes while piece 1, which runs to 144, stays. The min gives the shorter last piece
      // its true end of 200; its nominal end of 272 would never be reached. Swapping with an empty
      // vector frees the memory, which clear() need not do.
      while (kept_ < pieces_.size() && std::min(all_.size(), begin_of(kept_ + 1)) <= end)
        std::vector<Derived>().swap(pieces_[kept_++]);
    }
    cv_.notify_all();
  }

 private:
  // Candidates 0 to 15 are in piece 0, 16 to 143 in piece 1, and 144 starts piece 2.
  static std::size_t piece_of(std::size_t i) { return i < kFirstPiece ? 0 : 1 + (i - kFirstPiece) / kPiece; }
  // The inverse of piece_of for a piece's first candidate: begin_of(2) is 16 + 128 = 144. For the
  // last piece, begin_of(p + 1) may lie past the end, so callers cap it.
  static std::size_t begin_of(std::size_t piece) { return piece == 0 ? 0 : kFirstPiece + (piece - 1) * kPiece; }

  void run() {
    try {
      for (std::size_t p = 0; p < pieces_.size(); ++p) {
        const std::size_t start = begin_of(p);
        {
          std::unique_lock lock(m_);
          // Holds back while the next piece starts too far ahead of the first piece still kept,
          // which bounds the memory in use. written_before moves kept_ on and wakes this wait.
          cv_.wait(lock, [&] { return stop_ || start < begin_of(kept_) + ahead_; });
          if (stop_) return;
        }
        const std::size_t end = std::min(all_.size(), begin_of(p + 1));
        // Sized in full beforehand, so each parallel task writes to its own elements and needs no
        // lock. The piece stays private to this thread until it is complete.
        std::vector<Derived> piece(end - start);
        tbb::parallel_for(tbb::blocked_range<std::size_t>(start, end, 16), [&](const tbb::blocked_range<std::size_t>& r) {
          for (std::size_t i = r.begin(); i != r.end(); ++i) piece[i - start] = derive(all_[i], e_);
        });
        {
          std::lock_guard lock(m_);
          // The piece is stored and decided_ raised under one lock, so a reader that sees the new
          // count also finds the labels.
          pieces_[p] = std::move(piece);
          decided_ = end;
        }
        cv_.notify_all();
      }
    } catch (...) {
      {
        std::lock_guard lock(m_);
        // Also catches what a parallel task threw, as parallel_for passes it on to this thread. An
        // exception leaving the thread function would end the program.
        failure_ = std::current_exception();
      }
      cv_.notify_all();
    }
  }

  std::span<const Candidate> all_;
  const Evidence& e_;
  // Sized once in the constructor; afterwards pieces are filled and emptied in place.
  std::vector<std::vector<Derived>> pieces_;
  std::mutex m_;
  std::condition_variable cv_;
  std::size_t decided_ = 0;   // every candidate before it has its labels
  std::size_t kept_ = 0;      // the first piece not let go (every one before it is)
  // Counted in candidates, not pieces.
  std::size_t ahead_ = 2 * kChunkSize;
  bool stop_ = false;
  std::exception_ptr failure_;
  std::thread thread_;
};

// Writes the candidates [first, first + n) of all in one transaction.
Result<void> write_chunk(Library& lib, std::span<const Candidate> all, std::size_t first, std::size_t n,
                         Deriving& deriving, const Evidence& e) {
  auto& conn = lib.conn();
  const auto chunk = all.subspan(first, n);
  return detail::guarded([&]() -> Result<void> {
    // The lock is taken once the first labels are decided.
    if (n) (void)deriving.at(first);
    // IMMEDIATE takes the write lock at the start, so a busy database shows up here and not at the
    // first write in the middle of the chunk. Leaving before the commit, by an error result or an
    // exception, rolls back everything below.
    SQLite::Transaction tx(conn, SQLite::TransactionBehavior::IMMEDIATE);
    // Engine tags are few (only some words of a file name make one), and a
    // first scan finds none stored: then every delete below would find
    // nothing, each at a statement's cost.
    const bool engine_tags = [&] {
      auto any = lib.cached("SELECT EXISTS (SELECT 1 FROM sample_tags WHERE source <> ?1)");
      any->bind(1, "user");
      return !any->executeStep() || any->getColumn(0).getInt() != 0;
    }();
    // Works in batches of 16, the last one possibly shorter: 20 candidates make one of 16 and one
    // of 4. All deletes come before the first tag insert, so none of the new tags is removed
    // again.
    for (std::size_t start = 0; engine_tags && start < n; start += kLabelRows) {
      const std::size_t rows = std::min(kLabelRows, n - start);
      auto del = lib.cached(engine_tag_deletes()[rows - 1].c_str());
      del->bind(1, "user");
      // Parameter 1 holds "user", so the first identity is parameter 2.
      for (std::size_t r = 0; r < rows; ++r) del->bind(static_cast<int>(r) + 2, chunk[start + r].identity);
      del->exec();
    }
    SQLite::Statement tag(conn, kTagInsert);
    for (std::size_t start = 0; start < n; start += kLabelRows) {
      const std::size_t rows = std::min(kLabelRows, n - start);
      const std::size_t k = detail::rows_text(rows);
      auto upsert = lib.cached(label_upserts()[k].c_str());
      for (std::size_t r = 0; r < rows; ++r)
        bind_labels(*upsert, static_cast<int>(r) * kLabelColumns + 1, chunk[start + r], deriving.at(first + start + r),
                    e.now);
      detail::bind_rows_taken(*upsert, k, kLabelColumns, rows);
      upsert->exec();
      for (std::size_t r = 0; r < rows; ++r) write_tags(tag, chunk[start + r], deriving.at(first + start + r), e.now);
    }
    // Works on the whole table and not just this chunk. It has to run before the commit, or other
    // connections could see computed values in place of the user's.
    if (auto r = apply_overrides(conn); !r) return r;
    tx.commit();
    // Called after the commit, when no statement needs the derived labels any more. It also makes
    // room for the deriving to go on.
    deriving.written_before(first + n);
    return {};
  });
}

// The evidence and the deciding of its labels, started together.
struct Decided {
  // The deriving is given the member and not the parameter, which has been moved from by then.
  explicit Decided(Evidence e) : evidence(std::move(e)), deriving(evidence.candidates, evidence) {}
  // Must be declared before `deriving`, which refers to it: members are built in this order and
  // destroyed in reverse, so the thread has been joined before the evidence goes.
  Evidence evidence;
  Deriving deriving;
};

}  // namespace

struct EvidenceAhead::State {
  // The data version noted before reading; empty if it could not be read, in which case no reading
  // is started.
  std::optional<std::int64_t> version;
  std::mutex m;
  std::condition_variable cv;
  // Set once the reading has ended, whether or not it produced anything.
  bool done = false;
  bool taken = false;
  // Tells the reading thread to drop its result in place of starting to derive labels from it.
  bool abandoned = false;
  std::unique_ptr<Decided> decided;  // none when the reading failed
  std::thread thread;
};

EvidenceAhead::EvidenceAhead(SQLite::Database& conn, const std::filesystem::path& file)
    : state_(std::make_unique<State>()) {
  if (auto version = detail::guarded([&] { return detail::data_version(conn); })) state_->version = *version;
  // Read after the version is noted: a commit of another connection between
  // the two shows in the caller's version when the evidence is taken.
  State* state = state_.get();
  // The file path is captured by copy, since the thread can outlive the constructor's argument.
  // The raw state pointer holds as long as the destructor joins the thread before the state is
  // freed.
  const auto read = [state, file] {
    try {
      // A connection of its own, opened without SQLite's internal mutex, because it is used by
      // this one thread. Locked tables are retried for up to 1000 milliseconds.
      SQLite::Database db(file, SQLite::OPEN_READONLY | SQLite::OPEN_NOMUTEX, 1000);
      detail::reader_settings(db);
      if (auto e = load(db)) {
        std::lock_guard lock(state->m);
        // Building Decided starts the deriving straight away, so labels can be ready before anyone
        // asks for them.
        if (!state->abandoned) state->decided = std::make_unique<Decided>(std::move(*e));
      }
    } catch (const std::exception&) {
      // Nothing is offered: the caller reads the evidence itself.
    }
    {
      std::lock_guard lock(state->m);
      // Reached after a failed read too; otherwise a refresh waiting for the evidence would not
      // wake.
      state->done = true;
    }
    state->cv.notify_all();
  };
  if (!state_->version) return;
  try {
    state_->thread = std::thread(read);
  } catch (const std::system_error&) {
    // No thread will set the flag, so it is set here to keep a later refresh from waiting. No lock
    // is needed, as nothing else has the state yet.
    state_->done = true;
  }
}

EvidenceAhead::~EvidenceAhead() {
  if (state_->thread.joinable()) state_->thread.join();
}

bool EvidenceAhead::taken() const { return state_->taken; }

void EvidenceAhead::abandon() {
  // Declared outside the locked block, so the deriving is destroyed, and its thread waited for,
  // after the mutex is free again.
  std::unique_ptr<Decided> dropped;
  {
    std::lock_guard lock(state_->m);
    state_->abandoned = true;
    dropped = std::move(state_->decided);
  }
}

// Takes over the evidence read ahead if it is still valid, or else loads it now, and then writes
// chunk after chunk. If a chunk fails, the earlier ones stay committed, and the error is returned
// without counts.
Result<LabelCounts> refresh_in_chunks(Library& lib, EvidenceAhead* ahead) {
  std::unique_ptr<Decided> decided;
  if (ahead && ahead->state_->version) {
    auto& state = *ahead->state_;
    {
      std::unique_lock lock(state.m);
      state.cv.wait(lock, [&] { return state.done || state.abandoned; });
    }
    // SQLite's data version can be compared just between readings made on one connection, so the
    // object must have been created with this library's connection.
    const auto version = detail::guarded([&] { return detail::data_version(lib.conn()); });
    // Declared before the lock and therefore destroyed after it is released, so stopping the
    // deriving does not hold the mutex.
    std::unique_ptr<Decided> refused;
    std::lock_guard lock(state.m);
    // A different version means another connection has committed since the evidence was started,
    // so labels made from it could be out of date.
    if (!state.abandoned && state.decided && version && *version == *state.version) {
      decided = std::move(state.decided);
      state.taken = true;
    } else {
      refused = std::move(state.decided);  // stops deciding as the block ends
      state.abandoned = true;
    }
  }
  if (!decided) {
    auto evidence = load(lib.conn());
    if (!evidence) return std::unexpected(evidence.error());
    decided = std::make_unique<Decided>(std::move(*evidence));
  }
  // The references point into the heap object held by `decided`, which must stay alive until the
  // last chunk is written.
  const Evidence& evidence = decided->evidence;
  Deriving& deriving = decided->deriving;
  const std::span<const Candidate> all(evidence.candidates);
  // An empty library still runs one chunk, so the corrections are applied.
  std::size_t start = 0;
  do {
    const auto n = std::min(kChunkSize, all.size() - start);
    if (auto r = write_chunk(lib, all, start, n, deriving, evidence); !r) return std::unexpected(r.error());
    start += n;
    // Each chunk commits on its own: a producer's write waiting for the lock
    // goes before the next.
    detail::give_way(lib.conn().getHandle());
  } while (start < all.size());

  // The family and type counts cover the whole label table, while the first number is the
  // candidates of this run. Rows of samples that are no longer candidates can make the two
  // disagree.
  auto counts = recount(lib.conn());
  if (!counts) return std::unexpected(counts.error());
  return LabelCounts{all.size(), counts->with_family, counts->with_type, counts->without_family};
}

Result<LabelCounts> refresh(Library& lib) { return refresh_in_chunks(lib); }

namespace {

// What each note names, and which rows a library from before the note holds
// that were made another way.
struct LabelRule {
  // The meta key under which the identity of the rule last used is noted.
  std::string_view key;
  // Computes the identity of the rule as it is in this program; a changed identity makes the
  // stored labels due.
  std::string_view (*identity)();
  // A query giving nonzero if the library already holds rows made by the rule. It is asked just
  // when there is no note.
  const char* made_before_note;
};

const LabelRule kLabelRules[] = {
    // Only stored descriptors carry verdicts of an earlier table.
    {query::keys::classifier_table, sample_analysis::classify::table_identity,
     "SELECT EXISTS (SELECT 1 FROM sample_analysis WHERE features IS NOT NULL)"},
    // Every stored label was read from a name.
    {query::keys::name_reading, tokens::reading_identity, "SELECT EXISTS (SELECT 1 FROM sample_labels)"},
};

}  // namespace

// Says whether the labels must be derived again, without writing anything. A note that differs
// from the current identity means yes. With no note, existing rows mean yes, as nothing tells
// which rules made them, while a library without such rows has nothing to redo.
Result<bool> labels_due(SQLite::Database& conn) {
  for (const auto& rule : kLabelRules) {
    auto noted = query::get_meta_conn(conn, rule.key);
    if (!noted) return std::unexpected(noted.error());
    if (*noted) {
      if (**noted != rule.identity()) return true;
      continue;
    }
    auto made = detail::guarded([&] { return conn.execAndGet(rule.made_before_note).getInt() != 0; });
    if (!made) return std::unexpected(made.error());
    if (*made) return true;
  }
  return false;
}

// Call this once the labels have been brought up to date: from then on labels_due answers false
// until a rule changes, so noting too early would leave old labels in place.
Result<void> note_label_rules(SQLite::Database& conn) {
  for (const auto& rule : kLabelRules) {
    const auto identity = rule.identity();
    auto noted = query::get_meta_conn(conn, rule.key);
    if (!noted) return std::unexpected(noted.error());
    // An unchanged note is not written again, which spares a write on every call.
    if (*noted && **noted == identity) continue;
    if (auto r = query::set_meta_conn(conn, rule.key, identity); !r) return r;
  }
  return {};
}

Result<std::optional<std::string>> identity_of(Library& lib, std::int64_t sample_id) {
  // The return type is spelled out because the two returns differ. An unknown id gives a
  // successful but empty result, not an error.
  return detail::guarded([&]() -> std::optional<std::string> {
    auto s = lib.cached("SELECT identity FROM samples WHERE id = ?1");
    s->bind(1, static_cast<int64_t>(sample_id));
    if (!s->executeStep()) return std::nullopt;
    return s->getColumn(0).getString();
  });
}

}  // namespace library::sample_labels

// ---- Reading one sample's labels, and the user's corrections ----

namespace library::sample_labels {

std::optional<std::string> type_label(std::string_view type_slug) {
  if (const auto def = taxonomy::type_by_slug(type_slug)) return std::string(def->label);
  return std::nullopt;
}

bool is_known_family(std::string_view text) { return family_from_slug(text).has_value(); }

std::vector<FamilyTypes> families_with_types() {
  std::vector<FamilyTypes> out;
  for (const auto family : taxonomy::kFamilies) {
    // Left out of the list offered here, though is_known_family still accepts its slug. A family
    // without types is listed with an empty type list.
    if (family == Family::other) continue;
    FamilyTypes f{std::string(taxonomy::slug(family)), std::string(taxonomy::display(family)), {}};
    for (const auto& t : taxonomy::kTypes)
      if (t.family == family) f.types.emplace_back(std::string(t.slug), std::string(t.label));
    out.push_back(std::move(f));
  }
  return out;
}

Result<std::optional<SampleLabel>> get(Library& lib, std::int64_t sample_id) {
  return detail::guarded([&]() -> std::optional<SampleLabel> {
    // The number of neighbours is looked up just for a family that came from the sorter; for any
    // other source the CASE gives NULL.
    auto s = lib.cached(
        "SELECT l.sample_id, l.identity, l.form, l.form_conf, l.form_source, l.family, l.family_conf, l.family_source, "
        "l.type_slug, l.type_conf, l.type_source, l.engine_version, l.computed_at, l.key_root, l.key_mode, l.key_conf, "
        "l.key_source, l.bpm, l.bpm_conf, l.bpm_source, CASE WHEN l.family_source = 'sorter' THEN (SELECT f.neighbours "
        "FROM sorter_fills f WHERE f.sample_id = l.sample_id) END FROM sample_labels l WHERE l.sample_id = ?1");
    s->bind(1, static_cast<int64_t>(sample_id));
    if (!s->executeStep()) return std::nullopt;
    auto c = [&](int i) { return s->getColumn(i); };
    // The fields are filled by position, so the order of the SELECT list and the field order of
    // SampleLabel must change together.
    return SampleLabel{detail::col_i64(c(0)),          detail::col_text(c(1)),        detail::col_opt_text(c(2)),
                       detail::col_opt_f64(c(3)),      detail::col_opt_text(c(4)),    detail::col_opt_text(c(5)),
                       detail::col_opt_f64(c(6)),      detail::col_opt_text(c(7)),    detail::col_opt_text(c(8)),
                       detail::col_opt_f64(c(9)),      detail::col_opt_text(c(10)),   detail::col_text(c(11)),
                       detail::col_i64(c(12)),         detail::col_opt_i64(c(13)),    detail::col_opt_text(c(14)),
                       detail::col_opt_f64(c(15)),     detail::col_opt_text(c(16)),   detail::col_opt_f64(c(17)),
                       detail::col_opt_f64(c(18)),     detail::col_opt_text(c(19)),   detail::col_opt_i64(c(20))};
  });
}

// True for a correction on any axis, not a particular one.
Result<bool> has_override(Library& lib, std::string_view entity_key) {
  return detail::guarded([&] {
    auto s = lib.cached("SELECT 1 FROM sample_label_overrides WHERE entity_key = ?1 LIMIT 1");
    s->bind(1, std::string(entity_key));
    return s->executeStep();
  });
}

Result<std::vector<SampleTag>> tags_for(Library& lib, std::string_view entity_key) {
  return detail::guarded([&] {
    std::vector<SampleTag> out;
    auto s = lib.cached(
        "SELECT slug, tier, confidence, source, engine_version, computed_at FROM sample_tags WHERE entity_key = ?1 "
        "ORDER BY slug");
    s->bind(1, std::string(entity_key));
    while (s->executeStep())
      out.push_back(SampleTag{detail::col_text(s->getColumn(0)), detail::col_text(s->getColumn(1)),
                              detail::col_opt_f64(s->getColumn(2)), detail::col_text(s->getColumn(3)),
                              detail::col_text(s->getColumn(4)), detail::col_i64(s->getColumn(5))});
    return out;
  });
}

namespace {

// A value that is missing or blank once trimmed counts as absent.
std::optional<std::string> present(std::optional<std::string_view> v) {
  if (!v) return std::nullopt;
  // Trimming turns " kick " into "kick", and a string of spaces becomes absent, which set_override
  // treats as a request to remove the correction.
  const auto t = common::text::trim_view(*v);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

// Stores or removes one axis's correction inside the caller's transaction.
void write_axis(SQLite::Database& conn, std::string_view key, const char* axis, const std::optional<std::string>& value,
                std::int64_t at) {
  // The pair of entity and axis is unique, so a second correction of the same axis replaces the
  // value and the time of the first.
  if (value) {
    SQLite::Statement s(conn,
                        "INSERT INTO sample_label_overrides(entity_key, axis, value, updated_at) VALUES (?1, ?2, ?3, ?4) "
                        "ON CONFLICT(entity_key, axis) DO UPDATE SET value = excluded.value, updated_at = "
                        "excluded.updated_at");
    s.bind(1, std::string(key));
    s.bind(2, axis);
    s.bind(3, *value);
    s.bind(4, static_cast<int64_t>(at));
    s.exec();
    return;
  }
  // No value means no correction: the row is deleted, and deleting one that does not exist does
  // nothing.
  SQLite::Statement s(conn, "DELETE FROM sample_label_overrides WHERE entity_key = ?1 AND axis = ?2");
  s.bind(1, std::string(key));
  s.bind(2, axis);
  s.exec();
}

// Runs `steps` in one transaction of the library's connection; any failure rolls it back.
template <class F>
Result<void> in_transaction(Library& lib, F&& steps) {
  return detail::guarded([&]() -> Result<void> {
    SQLite::Transaction tx(lib.conn(), SQLite::TransactionBehavior::IMMEDIATE);
    // Errors arrive here as values and not as exceptions; returning before the commit lets the
    // transaction's destructor roll back.
    if (auto r = steps(lib.conn()); !r) return r;
    tx.commit();
    return {};
  });
}

}  // namespace

// Sets family and type together to exactly what is given: an absent or blank argument removes that
// axis's correction. To change the family and keep a corrected type, pass both. The form
// correction is not touched.
Result<void> set_override(Library& lib, std::string_view entity_key, std::optional<std::string_view> family,
                          std::optional<std::string_view> type_slug) {
  const auto fam = present(family);
  const auto type = present(type_slug);
  // Both values are checked before the transaction starts, so a bad one changes nothing. The type
  // is not checked against the family.
  if (fam && !is_known_family(*fam))
    return std::unexpected(LibraryError::message(fmt::format("unknown family \"{}\"", *fam)));
  if (type && !taxonomy::type_by_slug(*type))
    return std::unexpected(LibraryError::message(fmt::format("unknown sample type \"{}\"", *type)));
  const std::int64_t at = now();
  return in_transaction(lib, [&](SQLite::Database& conn) -> Result<void> {
    write_axis(conn, entity_key, "family", fam, at);
    write_axis(conn, entity_key, "type", type, at);
    // The sorter is told in the same transaction, so its examples and the stored corrections
    // cannot drift apart if a later step fails. An absent family is passed on too.
    if (auto r = sorter::learn_filing(conn, entity_key, fam, at); !r) return r;
    if (!fam)
      if (auto r = sorter::relearn_refusals(conn, entity_key); !r) return std::unexpected(r.error());
    // Shows the new corrections in the label rows at once, without waiting for a refresh.
    return apply_overrides(conn);
  });
}

// Removes the corrections of all axes, including form, and tells the sorter that the family is no
// longer the user's. No statement here rewrites sample_labels, and apply_overrides is not called,
// as it has no computed values to put back; a refresh derives them again.
Result<void> clear_override(Library& lib, std::string_view entity_key) {
  return in_transaction(lib, [&](SQLite::Database& conn) -> Result<void> {
    SQLite::Statement del(conn, "DELETE FROM sample_label_overrides WHERE entity_key = ?1");
    del.bind(1, std::string(entity_key));
    del.exec();
    if (auto r = sorter::learn_filing(conn, entity_key, std::nullopt, now()); !r) return r;
    if (auto r = sorter::relearn_refusals(conn, entity_key); !r) return std::unexpected(r.error());
    return {};
  });
}

}  // namespace library::sample_labels
