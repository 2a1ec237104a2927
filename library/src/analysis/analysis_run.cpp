// The analysis run: measures the queued files on a few worker threads and
// stores their rows in batches from the calling thread, the run's only writer.
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>

#include "als_core/cloud.hpp"
#include "library/analysis/analysis.hpp"
#include "library/marks/sample_labels.hpp"
#include "library/scan/scan.hpp"
#include "library/analysis/sorter.hpp"
#include "platform/fs.hpp"
#include "sample_analysis/classify.hpp"
#include "sample_analysis/decode.hpp"
#include "sample_analysis/dsp.hpp"
#include "sample_analysis/gate.hpp"
#include "sample_analysis/key.hpp"
#include "sample_analysis/live_renders.hpp"
#include "sample_analysis/livetags/map.hpp"
#include "store/sql_util.hpp"

namespace library::analysis {

namespace {

namespace arbitrate = sample_analysis::arbitrate;
namespace taxonomy = sample_analysis::taxonomy;
namespace dsp = sample_analysis::dsp;
using taxonomy::Family;
using taxonomy::Form;

// Compared with the peak, not the average, and strictly: a linear peak of 0.001 is exactly -60
// dBFS and still counts as sound.
constexpr double kSilentBelowDbfs = -60.0;
// Stored in place of minus infinity, which is the level of a peak of zero. The silence test uses
// the raw level, so this value never decides a status.
constexpr double kNoLevelDbfs = -160.0;

// Systems report a denied file under either code, so both count. Other errors are left to the
// caller, which picks a different status.
bool refused(const std::error_code& e) {
  return e == std::errc::permission_denied || e == std::errc::operation_not_permitted;
}

// The name rules alone, merged with no audio evidence.
void rules_only(Analysed& out, sample_analysis::gate::RulesInput input) {
  // The input is judged as it stands at the call, so a duration or silent flag set beforehand
  // still counts. The empty audio verdict leaves the merge with nothing but the rules' reading.
  auto reading = sample_analysis::baseline::classify(input);
  out.tags = std::move(reading.tags);
  out.grid = reading.grid;
  out.merged = arbitrate::fill(arbitrate::RulesVerdict{std::move(reading.form), std::move(reading.family),
                                                       std::move(reading.sample_type), reading.family_lead},
                               arbitrate::DspVerdict{});
}

// Seconds to whole milliseconds: 1.2346 s gives 1234.6 and is stored as 1235. NaN becomes 0 and
// values out of range are clamped, because casting such a double to an integer is undefined. The
// upper test uses >= since the largest int64 rounds up to 2^63 as a double.
std::int64_t rounded_ms(double seconds) {
  const double ms = std::round(seconds * 1000.0);
  if (std::isnan(ms)) return 0;
  if (ms >= static_cast<double>(std::numeric_limits<std::int64_t>::max())) return std::numeric_limits<std::int64_t>::max();
  if (ms <= static_cast<double>(std::numeric_limits<std::int64_t>::min())) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(ms);
}

}  // namespace

// Fills the rows in place on the calling thread, before the workers start, with one reader for the
// whole list. A stop leaves the remaining rows without tags, so the caller must test the flag
// again before it uses them.
void resolve_live_tags(std::vector<QueueRow>& rows, const std::optional<std::filesystem::path>& user_library,
                       const std::atomic<bool>& stop) {
  auto reader = sample_analysis::livetags::LiveTagReader(user_library).with_file_gate(sidecar_is_not_a_placeholder);
  for (auto& row : rows) {
    if (stop.load()) return;
    if (const auto found = reader.tags_for(row.resolved_path)) row.live_tags = *found->tags;
  }
}

// Gives a result for every outcome: a file that can't be measured still carries its status and the
// labels its name supports. It works from the row and the options without a database connection,
// which lets the workers run it in parallel.
Analysed analyse_one(const QueueRow& row, const AnalysisOptions& options) {
  Analysed out;
  out.sample_id = row.sample_id;
  out.identity = row.identity;
  const std::filesystem::path path(row.resolved_path);
  if (row.live_tags) {
    std::string joined;
    // Keywords without a published spelling are skipped and the rest are joined by newlines, so
    // two known ones give "first\nsecond". When none is known the field stays empty and is stored
    // as NULL.
    for (const auto& k : row.live_tags->keywords)
      if (const auto spelling = sample_analysis::livetags::map::published_spelling(k)) {
        if (!joined.empty()) joined += '\n';
        joined += *spelling;
      }
    if (!joined.empty()) out.live_keywords = std::move(joined);
  }
  // Taken from the path alone and before the first early return, so files that can't be read get
  // it too.
  if (const auto kind = sample_analysis::live_renders::kind_of(path))
    out.generated_kind = std::string(sample_analysis::live_renders::text(*kind));

  sample_analysis::gate::RulesInput input;
  input.project_tempos = row.project_tempos;
  input.tokens = sample_analysis::tokens::tokenise(row.file_name, sample_analysis::tokens::folder_segments(path));
  input.live_tags = row.live_tags;
  // Copied out now because the input is moved away when the rules run on an early return. The
  // writer needs both tokens later for the key and the tempo.
  out.bpm_token = input.tokens.bpm;
  out.key_token = input.tokens.key;

  // Ends the analysis early with name-based labels. It moves from both the input and the result,
  // so it may run once and its value must be returned at once. The explicit move is needed because
  // the result is captured by reference and would otherwise be copied.
  auto not_measured = [&](int status) {
    out.status = status;
    rules_only(out, std::move(input));
    return std::move(out);
  };

  const auto meta = platform::fs::stat(path);
  // Only a refusal counts as no access. Every other stat error is reported as missing.
  if (!meta) return not_measured(refused(meta.error()) ? kStatusNoAccess : kStatusMissing);
  // Tested before any read: opening a placeholder would download it.
  if (als_core::cloud::is_cloud_placeholder(path, *meta)) return not_measured(kStatusCloudPlaceholder);
  // Folders and other things that are not regular files stop here, before the decoder is asked to
  // open them.
  if (!meta->is_file()) return not_measured(kStatusUndecodable);

  auto decoded = sample_analysis::decode::decode_capped(path, options.max_decode_seconds);
  if (!decoded) {
    // Both conditions are needed: the failure must come from opening the file and be a refusal. A
    // file that opens but can't be decoded is undecodable.
    const bool no_access =
        decoded.error().kind == sample_analysis::decode::DecodeError::Kind::Open && refused(decoded.error().error);
    return not_measured(no_access ? kStatusNoAccess : kStatusUndecodable);
  }

  // Set before the silence test, so a silent file also stores its duration, rate, channels and
  // peak.
  out.duration_ms = rounded_ms(decoded->duration_seconds);
  out.sample_rate = decoded->sample_rate;
  out.channels = decoded->channels;
  out.truncated = decoded->truncated;
  // A peak of 1.0 gives 0 dBFS and 0.5 gives about -6.02. Zero, and NaN because it fails the
  // comparison, take the minus infinity branch, so no logarithm of zero is taken.
  const double level = decoded->peak > 0.0f ? 20.0 * std::log10(static_cast<double>(decoded->peak))
                                            : -std::numeric_limits<double>::infinity();
  out.peak_dbfs = std::isfinite(level) ? level : kNoLevelDbfs;
  // Known only after decoding, so the rules judge files that failed earlier without a duration.
  input.duration_seconds = decoded->duration_seconds;

  if (!std::isfinite(level) || level < kSilentBelowDbfs) {
    // Must be set before the call below, which hands the input to the rules. The result then has
    // no features, chroma or embedding.
    input.silent = true;
    return not_measured(kStatusSilent);
  }

  out.status = kStatusOk;
  if (options.sorter) {
    // Set before the outcome is known, since it tells the writer to replace the stored embedding.
    // If embedding then fails or yields nothing, the old one is overwritten with NULL.
    out.engine_loaded = true;
    auto embedded = options.sorter->embed(decoded->samples, decoded->sample_rate);
    // There are three outcomes: an error sets the flag, an empty value leaves both fields alone,
    // and a real embedding is stored as bytes.
    if (!embedded) out.embedding_failed = true;
    else if (*embedded) out.embedding = (*embedded)->to_bytes();
  }

  const auto measured = dsp::analyse(decoded->samples, decoded->sample_rate);
  const auto stored = dsp::quantise(sample_analysis::classify::features_for_storage(measured.descriptors));
  out.features = std::vector<std::uint8_t>(stored.size());
  // The size counts elements while memcpy counts bytes, so this copy relies on each quantised
  // element being one byte wide.
  std::memcpy(out.features->data(), stored.data(), stored.size());
  const auto chroma = measured.key.to_bytes();
  out.chroma = std::vector<std::uint8_t>(chroma.begin(), chroma.end());

  // Everything below reads the stored bytes back, as the label refresh does.
  const auto raw = sample_analysis::classify::restored(stored);
  // Positions 24 and 25 follow the order of the stored descriptors, so reordering those means
  // changing these indexes too.
  out.key_evidence = arbitrate::KeyEvidence{sample_analysis::key::Measured::from_bytes(chroma), raw[24], raw[25]};

  auto reading = sample_analysis::baseline::classify(input);
  // The two flags tell the audio side whether the rules left the form unknown and the family
  // empty. This must come before the merge below, which moves both out of the reading.
  auto audio = sample_labels::dsp_verdict(stored, reading.form.value == Form::unknown, !reading.family);
  out.tags = std::move(reading.tags);
  out.grid = reading.grid;
  out.merged = arbitrate::fill(arbitrate::RulesVerdict{std::move(reading.form), std::move(reading.family),
                                                       std::move(reading.sample_type), reading.family_lead},
                               std::move(audio));
  return out;
}

// ---- The writer ----

namespace {

// Builds an upsert in which bare column names mean the row already stored and "excluded" means the
// new values. There are 17 parameters for 16 columns: ?16 is no column but the engine flag, which
// decides whether the embedding pair is written.
std::string analysis_upsert_sql() {
  std::string sql =
      "INSERT INTO sample_analysis (sample_id, analysis_version, analysed_at, status, duration_ms, sample_rate, "
      "channels, peak_dbfs, truncated, features, features_version, live_keywords, chroma, chroma_version, embedding, "
      "embedding_version) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, CASE WHEN ?16 = 1 "
      "THEN ?17 ELSE 0 END) ON CONFLICT(sample_id) DO UPDATE SET analysis_version = excluded.analysis_version, "
      "analysed_at = excluded.analysed_at, status = excluded.status, live_keywords = excluded.live_keywords, ";
  std::vector<std::string> sets;
  // Measurements stay unless the file was measured again.
  const auto measured = fmt::format("excluded.status IN ({}, {})", kStatusOk, kStatusSilent);
  // Each column becomes a CASE on the new status. A file measured last month and missing today
  // gets the missing status but keeps its old duration and features, while a silent one has its
  // features replaced by NULL.
  for (const char* column : {"duration_ms", "sample_rate", "channels", "peak_dbfs", "truncated", "features",
                             "features_version", "chroma", "chroma_version"})
    sets.push_back(fmt::format("{0} = CASE WHEN {1} THEN excluded.{0} ELSE {0} END", column, measured));
  // The embedding stays unless the engine took part.
  for (const char* column : {"embedding", "embedding_version"})
    sets.push_back(fmt::format("{0} = CASE WHEN ?16 = 1 THEN excluded.{0} ELSE {0} END", column));
  return sql + fmt::format("{}", fmt::join(sets, ", "));
}

// The trailing space matters, because one of the two conflict clauses below is appended directly.
// The parameter numbers are bound by position in write_labels, so the column order and those binds
// must change together.
constexpr const char* kLabelInsert =
    "INSERT INTO sample_labels (sample_id, identity, form, form_conf, form_source, family, family_conf, family_source, "
    "type_slug, type_conf, type_source, engine_version, computed_at, generated_kind, key_root, key_mode, key_conf, "
    "key_source, bpm, bpm_conf, bpm_source) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, "
    "?16, ?17, ?18, ?19, ?20, ?21) ";
// For files that were not measured: a label already stored survives, and a sample without one gets
// the name-based label.
constexpr const char* kKeepLabel = "ON CONFLICT(sample_id) DO NOTHING";
// For measured files. The identity is not in the update list, so an existing row keeps the one it
// was stored with.
constexpr const char* kReplaceLabel =
    "ON CONFLICT(sample_id) DO UPDATE SET form = excluded.form, form_conf = excluded.form_conf, form_source = "
    "excluded.form_source, family = excluded.family, family_conf = excluded.family_conf, family_source = "
    "excluded.family_source, type_slug = excluded.type_slug, type_conf = excluded.type_conf, type_source = "
    "excluded.type_source, engine_version = excluded.engine_version, computed_at = excluded.computed_at, "
    "generated_kind = excluded.generated_kind, key_root = excluded.key_root, key_mode = excluded.key_mode, key_conf = "
    "excluded.key_conf, key_source = excluded.key_source, bpm = excluded.bpm, bpm_conf = excluded.bpm_conf, "
    "bpm_source = excluded.bpm_source";
// The second parameter is the source to spare. It is bound to "user", so tags set by the user
// survive each rewrite.
constexpr const char* kTagDelete = "DELETE FROM sample_tags WHERE entity_key = ?1 AND source <> ?2";
// Because user tags are still there when this runs, a computed tag with the same slug is dropped
// in favour of the user's. A slug repeated within one result keeps its first entry.
constexpr const char* kTagInsert =
    "INSERT INTO sample_tags(entity_key, slug, tier, confidence, source, engine_version, computed_at) VALUES (?1, ?2, "
    "?3, ?4, ?5, ?6, ?7) ON CONFLICT(entity_key, slug) DO NOTHING";

// A stored label triple: value, confidence and source.
struct Triple {
  std::string value;
  double confidence = 0.0;
  std::string source;
};

// Turns a verdict into text for storage, with the caller supplying how its value is spelled. An
// empty verdict stays empty and ends up as NULLs.
template <class V>
std::optional<Triple> triple_of(const std::optional<V>& v, auto value_text) {
  if (!v) return std::nullopt;
  return Triple{std::string(value_text(v->value)), static_cast<double>(v->confidence),
                std::string(taxonomy::text(v->source))};
}

// Looks up the user's choice by identity and axis and gives it full confidence. Callers fall back
// to the computed verdict only when this is empty.
std::optional<Triple> user_value(const Overrides& overrides, const std::string& identity, const char* axis) {
  if (overrides.empty()) return std::nullopt;
  const auto it = overrides.find(std::pair<std::string, std::string>{identity, axis});
  if (it == overrides.end()) return std::nullopt;
  return Triple{it->second, 1.0, "user"};
}

// Fills three consecutive parameters starting at the given one. For an empty triple it binds
// nothing, which means NULL only if the bindings were cleared first.
void bind_triple(SQLite::Statement& s, int first, const std::optional<Triple>& t) {
  if (!t) return;
  s.bind(first, t->value);
  s.bind(first + 1, t->confidence);
  s.bind(first + 2, t->source);
}

void bind_blob(SQLite::Statement& s, int index, const std::optional<std::vector<std::uint8_t>>& bytes) {
  if (bytes) s.bind(index, bytes->data(), static_cast<int>(bytes->size()));
}

template <class T>
void bind_opt(SQLite::Statement& s, int index, const std::optional<T>& v) {
  if (v) s.bind(index, *v);
}

}  // namespace

// Opens no transaction of its own; write_batch calls it inside one, so a failure here also undoes
// the analysis rows. Each axis is settled in order: the user's value first, then the computed
// verdict.
Result<void> write_labels(SQLite::Database& conn, std::span<const Analysed> batch, std::int64_t now,
                          const Overrides& overrides, AnalysisReport& report) {
  // Read once for the whole batch and then looked up by sample id, rather than queried for each
  // row.
  auto fills = sorter::stored_fills(conn);
  if (!fills) return std::unexpected(fills.error());
  return detail::guarded([&]() -> Result<void> {
    SQLite::Statement keep(conn, std::string(kLabelInsert) + kKeepLabel);
    SQLite::Statement replace(conn, std::string(kLabelInsert) + kReplaceLabel);
    SQLite::Statement tag_delete(conn, kTagDelete);
    SQLite::Statement tag_insert(conn, kTagInsert);
    for (const auto& r : batch) {
      const auto form = user_value(overrides, r.identity, "form")
                            .or_else([&] { return triple_of(std::optional(r.merged.form), [](Form f) { return taxonomy::text(f); }); });
      std::optional<sorter::Fill> fill;
      if (const auto it = fills->find(r.sample_id); it != fills->end()) fill = it->second;
      // Worked out even when the user has set the family, because the key step below may fall back
      // on it.
      const auto family_verdict = sorter::lay_over(r.merged.family, r.merged.sample_type, fill);
      const auto family = user_value(overrides, r.identity, "family")
                              .or_else([&] { return triple_of(family_verdict, [](Family f) { return taxonomy::slug(f); }); });
      const auto type = user_value(overrides, r.identity, "type").or_else([&] {
        return triple_of(r.merged.sample_type, [](const std::string& t) { return std::string_view(t); });
      });

      // The stored form and family (the user's when given) decide the key and the tempo.
      const Form key_form = form ? sample_labels::form_from_slug(form->value).value_or(r.merged.form.value)
                                 : r.merged.form.value;
      std::optional<Family> key_family = family ? sample_labels::family_from_slug(family->value) : std::nullopt;
      // Reached when there is no stored family or its slug is not recognised. The computed family
      // then stands in, if there is one.
      if (!key_family && family_verdict) key_family = family_verdict->value;
      // Audio evidence is passed only for files with the ok status. For the others the key can
      // come only from the name token.
      const auto key = arbitrate::resolve_key_with(key_form, key_family, r.key_token,
                                                   r.status == kStatusOk ? r.key_evidence : std::nullopt);
      const auto tempo = arbitrate::resolve_tempo(key_form, r.grid, r.bpm_token);

      // Silent counts as measured here, as it does in the analysis upsert, so it replaces the old
      // label. Missing, refused, undecodable and placeholder files use the keeping statement.
      auto& s = (r.status == kStatusOk || r.status == kStatusSilent) ? replace : keep;
      s.reset();
      // Resetting a SQLite statement keeps its bindings. Without this line, a row with no key
      // would be stored with the key of the row before it.
      s.clearBindings();
      s.bind(1, static_cast<int64_t>(r.sample_id));
      s.bind(2, r.identity);
      bind_triple(s, 3, form);
      bind_triple(s, 6, family);
      bind_triple(s, 9, type);
      s.bind(12, std::string(sample_labels::kEngineVersion));
      s.bind(13, static_cast<int64_t>(now));
      bind_opt(s, 14, r.generated_kind);
      if (key) {
        s.bind(15, static_cast<int>(key->root));
        // A key may have a root without a mode. The mode column then stays NULL while the root is
        // still stored.
        if (key->mode) s.bind(16, std::string(sample_analysis::key::text(*key->mode)));
        s.bind(17, static_cast<double>(key->confidence));
        s.bind(18, std::string(arbitrate::text(key->source)));
      }
      if (tempo) {
        s.bind(19, tempo->bpm);
        s.bind(20, static_cast<double>(tempo->confidence));
        s.bind(21, std::string(arbitrate::text(tempo->source)));
      }
      s.exec();

      // Unlike the label row, computed tags are rewritten whatever the status, because they come
      // from the rules. Both parameters are bound on every pass, so no clearing is needed.
      tag_delete.reset();
      tag_delete.bind(1, r.identity);
      tag_delete.bind(2, "user");
      tag_delete.exec();
      for (const auto& t : r.tags) {
        tag_insert.reset();
        tag_insert.bind(1, r.identity);
        tag_insert.bind(2, t.value);
        tag_insert.bind(3, "gear");
        tag_insert.bind(4, static_cast<double>(t.confidence));
        tag_insert.bind(5, std::string(taxonomy::text(t.source)));
        tag_insert.bind(6, std::string(sample_labels::kEngineVersion));
        tag_insert.bind(7, static_cast<int64_t>(now));
        tag_insert.exec();
      }
      // Counts rows handled, including those where the keeping statement left an existing label
      // untouched.
      ++report.labels_written;
    }
    // Looks at all overrides, not just those for this batch. The cleanup runs once after the loop,
    // when the new types are in the table.
    const bool family_corrected =
        std::any_of(overrides.begin(), overrides.end(), [](const auto& o) { return o.first.second == "family"; });
    if (family_corrected) return sample_labels::drop_types_that_contradict_a_family(conn);
    return {};
  });
}

// Stores one batch as a unit: analysis rows first, then labels if their table exists. Leaving the
// block without a commit, by exception or returned error, rolls everything back, so those samples
// are not left half written.
Result<void> write_batch(SQLite::Database& conn, std::span<const Analysed> batch, bool labels_present,
                         AnalysisReport& report) {
  // One timestamp for the batch, shared by its analysis rows, labels and tags.
  const std::int64_t now = sample_labels::now();
  const Overrides overrides = labels_present ? load_overrides(conn) : Overrides{};
  // Counts are added to a copy and kept only when the batch commits.
  AnalysisReport counted = report;
  auto written = detail::guarded([&]() -> Result<void> {
    // Takes the write lock at the start. A deferred transaction would ask for it at the first
    // write and could fail there if another connection held it.
    SQLite::Transaction tx(conn, SQLite::TransactionBehavior::IMMEDIATE);
    SQLite::Statement upsert(conn, analysis_upsert_sql());
    for (const auto& r : batch) {
      upsert.reset();
      upsert.clearBindings();
      upsert.bind(1, static_cast<int64_t>(r.sample_id));
      upsert.bind(2, kAnalysisVersion);
      upsert.bind(3, static_cast<int64_t>(now));
      upsert.bind(4, r.status);
      bind_opt(upsert, 5, r.duration_ms.transform([](auto v) { return static_cast<int64_t>(v); }));
      bind_opt(upsert, 6, r.sample_rate.transform([](auto v) { return static_cast<int64_t>(v); }));
      bind_opt(upsert, 7, r.channels.transform([](auto v) { return static_cast<int64_t>(v); }));
      bind_opt(upsert, 8, r.peak_dbfs);
      upsert.bind(9, r.truncated ? 1 : 0);
      bind_blob(upsert, 10, r.features);
      upsert.bind(11, kFeaturesVersion);
      bind_opt(upsert, 12, r.live_keywords);
      bind_blob(upsert, 13, r.chroma);
      // Version 0 goes with a missing chroma, so a silent file stores NULL and 0 together.
      upsert.bind(14, r.chroma ? kChromaVersion : 0);
      bind_blob(upsert, 15, r.embedding);
      // With 0 here an existing embedding and its version stay as they are, and a new row gets
      // version 0.
      upsert.bind(16, r.engine_loaded ? 1 : 0);
      upsert.bind(17, kEmbeddingVersion);
      upsert.exec();
      switch (r.status) {
        case kStatusOk: ++counted.ok; break;
        case kStatusUndecodable: ++counted.undecodable; break;
        case kStatusMissing: ++counted.missing; break;
        case kStatusSilent: ++counted.silent; break;
        case kStatusCloudPlaceholder: ++counted.cloud_placeholder; break;
        // Catches the no-access status and any status not named above, so a new status needs its
        // own case to be counted apart.
        default: ++counted.no_access; break;
      }
    }
    if (labels_present)
      if (auto r = write_labels(conn, batch, now, overrides, counted); !r) return r;
    tx.commit();
    return {};
  });
  // On failure the caller's report is untouched, so progress never includes rows that were rolled
  // back.
  if (written) report = counted;
  return written;
}

// ---- The run ----

namespace {

// Results from the workers to the writer; never blocks a sender.
struct Channel {
  // Guards both the results and the worker count. The writer must see the two together to know
  // that nothing more will come.
  std::mutex m;
  std::condition_variable ready;
  std::deque<Analysed> results;
  std::size_t workers = 0;  // still running
};

// The shared queue: each row is taken once.
struct Queue {
  std::mutex m;
  std::vector<QueueRow> rows;
  std::size_t next = 0;
  // Hands out rows in order and moves each one out, leaving an emptied row behind the index.
  // Returns nothing once the list is used up, which ends the worker.
  std::optional<QueueRow> take() {
    std::lock_guard l(m);
    if (next >= rows.size()) return std::nullopt;
    return std::move(rows[next++]);
  }
};

std::uint64_t ms_since(std::chrono::steady_clock::time_point start) {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
}

// What the workers and the writer share.
struct Handover {
  Queue queue;
  Channel channel;
  // Set by the writer when it ends early (a failed write, a stop), so the
  // workers leave instead of measuring results nobody stores.
  std::atomic<bool> writer_done{false};
};

// One run on an opened library: its report, the progress it gives, and the
// steps that take, measure and store the queued rows.
class AnalysisRun {
 public:
  // Keeps references to everything but the start time, so the library, options, stop flag,
  // callback and report must all outlive the run.
  AnalysisRun(Library& lib, const AnalysisOptions& options, const std::atomic<bool>& stop, const ProgressFn& progress,
              std::chrono::steady_clock::time_point start, AnalysisReport& report)
      : lib_(lib), conn_(lib.conn()), options_(options), stop_(stop), progress_(progress), start_(start),
        report_(report) {}

  // The callback may be empty. It is called on the calling thread only, so it needs no locking
  // against the workers.
  void report_progress(AnalysisPhase phase) {
    if (progress_) progress_(AnalysisProgress{report_.written(), report_.queued, report_.total, phase});
  }

  AnalysisReport stopped() {
    report_.stopped = true;
    report_.elapsed_ms = ms_since(start_);
    return report_;
  }

  // The rows due, with the tempos of the projects that use each sample, and
  // the counts of the report.
  Result<std::vector<QueueRow>> read_due() {
    // A sample can be used by several projects, so the tempos are gathered into a list per sample
    // before being attached to the rows.
    std::map<std::int64_t, std::vector<double>> tempos;
    if (auto r = sample_labels::each_project_tempo(conn_, [&](std::int64_t id, double t) { tempos[id].push_back(t); });
        !r)
      return std::unexpected(r.error());
    auto rows = read_queue(conn_, with_sorter_,
                           options_.limit.transform([](std::size_t n) { return static_cast<std::int64_t>(n); }));
    if (!rows) return std::unexpected(rows.error());
    for (auto& row : *rows)
      if (const auto it = tempos.find(row.sample_id); it != tempos.end()) row.project_tempos = it->second;
    report_.queued = rows->size();
    report_.total = report_.queued;
    // A limit shortens the queue but not the total: with 1000 rows due and a limit of 100, queued
    // is 100 and total is 1000. Without a limit the two are equal.
    if (options_.limit) {
      auto due = outstanding_count(conn_, with_sorter_);
      if (!due) return std::unexpected(due.error());
      report_.total = static_cast<std::uint64_t>(*due);
    }
    return rows;
  }

  // Does nothing without a sorter. Otherwise it works on what is stored, so it must run after the
  // last batch is committed.
  Result<void> finish_with_sorter() {
    if (!with_sorter_) return {};
    auto sorted = sorter::sort_if_inputs_changed(lib_);
    if (!sorted) return std::unexpected(sorted.error());
    report_.sorter_changes = sorted->changed;
    return {};
  }

  // Measures the rows on the workers and stores their results here.
  Result<void> measure(std::vector<QueueRow> rows) {
    // At least one worker is forced. With none, the writer would find no results and no workers,
    // and end at once with the queue untouched.
    const std::size_t jobs = std::max<std::size_t>(1, options_.jobs.value_or(static_cast<std::size_t>(default_jobs())));
    const std::size_t batch_size = std::max<std::size_t>(1, options_.batch_size.value_or(kDefaultBatchSize));
    const bool labels_present = labels_table_present(conn_);

    // The workers hold a reference to this local, so every path below must join them before the
    // function returns.
    Handover shared;
    shared.queue.rows = std::move(rows);
    std::vector<std::thread> threads;
    std::optional<LibraryError> failure = start_workers(shared, threads, jobs);
    if (!failure) failure = store_results(shared.channel, batch_size, labels_present);
    // Must come before the joins. After a stop or failed write the workers would otherwise go on
    // through the queue while this thread waits for them. After a normal end it changes nothing.
    shared.writer_done = true;
    for (auto& t : threads) t.join();
    if (failure) return std::unexpected(*failure);
    return {};
  }

 private:
  void work(Handover& shared) {
    // Called on the worker itself and before its first file, so the setting is in place for all of
    // its measuring.
    scan::apply_priority(options_.priority);
    const Sorter engine = options_.sorter;  // this worker's own reference for the run
    AnalysisOptions mine = options_;
    mine.sorter = engine;
    Channel& channel = shared.channel;
    // Both flags are checked between files only, so a file already being measured is finished and
    // its result still delivered.
    while (!stop_.load() && !shared.writer_done.load()) {
      auto row = shared.queue.take();
      if (!row) break;
      auto result = analyse_one(*row, mine);
      // Locked only after the measuring is done, so workers wait for each other just for the push.
      // One notification is enough because the writer is the only one waiting.
      std::lock_guard l(channel.m);
      channel.results.push_back(std::move(result));
      channel.ready.notify_one();
    }
    // The count drops under the same lock and after this worker's last push. A writer that sees
    // zero workers and no results can therefore be sure that nothing is on its way.
    std::lock_guard l(channel.m);
    --channel.workers;
    channel.ready.notify_one();
  }

  std::optional<LibraryError> start_workers(Handover& shared, std::vector<std::thread>& threads, std::size_t jobs) {
    Channel& channel = shared.channel;
    {
      std::lock_guard l(channel.m);
      // Set to the full number before the first thread starts. A quick worker could otherwise
      // finish and lower the count before it had been set.
      channel.workers = jobs;
    }
    for (std::size_t i = 0; i < jobs; ++i) {
      try {
        threads.emplace_back([this, &shared] { work(shared); });
      } catch (const std::system_error& e) {
        shared.writer_done = true;
        std::lock_guard l(channel.m);
        // Takes off the threads that never ran. With 4 jobs and a failure at index 2, 2 are
        // subtracted and the 2 running workers count themselves down.
        channel.workers -= jobs - i;
        return LibraryError::message(fmt::format("could not start an analysis worker: {}", e.what()));
      }
    }
    return std::nullopt;
  }

  // The workers' results, written in batches until the workers end, a stop
  // or a failed write.
  std::optional<LibraryError> store_results(Channel& channel, std::size_t batch_size, bool labels_present) {
    // With a batch size of 4, ten results are written as 4, 4 and 2, the last by the write after
    // the loop.
    std::vector<Analysed> batch;
    batch.reserve(batch_size);
    for (;;) {
      std::unique_lock l(channel.m);
      // Wakes for a result or for the end of the last worker. Testing results first means anything
      // left in the queue is drained before the loop ends.
      channel.ready.wait(l, [&] { return !channel.results.empty() || channel.workers == 0; });
      if (channel.results.empty()) break;
      auto record = std::move(channel.results.front());
      channel.results.pop_front();
      // Released before the database work, so workers can deliver results while a batch is being
      // written.
      l.unlock();
      if (stop_.load()) break;  // this record and every later one stay due
      batch.push_back(std::move(record));
      if (batch.size() < batch_size) continue;
      if (auto r = write_batch(conn_, batch, labels_present, report_); !r) return r.error();
      batch.clear();
      report_progress(AnalysisPhase::analysing);
    }
    // Also reached after a stop, so results collected before it are kept. No progress is given
    // here; analyse reports once more at the end.
    if (!batch.empty())
      if (auto r = write_batch(conn_, batch, labels_present, report_); !r) return r.error();
    return std::nullopt;
  }

  Library& lib_;
  SQLite::Database& conn_;
  const AnalysisOptions& options_;
  const std::atomic<bool>& stop_;
  const ProgressFn& progress_;
  const std::chrono::steady_clock::time_point start_;
  AnalysisReport& report_;
  // Initialised from options_, so it must stay declared after it: members are initialised in order
  // of declaration.
  const bool with_sorter_ = options_.sorter != nullptr;
};

}  // namespace

// Opens the library, prepares the queue, measures and then sorts. A stop is not an error: the
// report comes back marked as stopped, with the batches already committed counted in it.
Result<AnalysisReport> analyse(const std::filesystem::path& path, const AnalysisOptions& options,
                               const std::atomic<bool>& stop, const ProgressFn& progress) {
  const auto start = std::chrono::steady_clock::now();
  AnalysisReport report;
  auto opened = Library::open(path);
  if (!opened) return std::unexpected(opened.error());
  Library& lib = *opened;
  auto& conn = lib.conn();
  // Both calls come before the queue is read, so that whatever they change is seen by this run and
  // not only by the next.
  if (auto r = reread_legacy_undecodable(conn); !r) return std::unexpected(r.error());
  if (auto r = reoffer_readable(conn); !r) return std::unexpected(r.error());

  AnalysisRun run(lib, options, stop, progress, start, report);
  auto rows = run.read_due();
  if (!rows) return std::unexpected(rows.error());
  // Comes after the queue is read, since the queued and total counts are set there.
  run.report_progress(AnalysisPhase::preparing);
  if (stop.load()) return run.stopped();
  resolve_live_tags(*rows, options.user_library, stop);
  if (stop.load()) return run.stopped();
  run.report_progress(AnalysisPhase::analysing);

  // With nothing to measure the sorter still gets its turn, because its inputs may have changed
  // since the last run. No workers are started.
  if (rows->empty()) {
    if (auto r = run.finish_with_sorter(); !r) return std::unexpected(r.error());
    report.elapsed_ms = ms_since(start);
    return report;
  }
  if (auto r = run.measure(std::move(*rows)); !r) return std::unexpected(r.error());

  // measure also returns success after a stop, so the flag is tested here to skip sorting a partly
  // measured library.
  if (!stop.load())
    if (auto r = run.finish_with_sorter(); !r) return std::unexpected(r.error());
  report.elapsed_ms = ms_since(start);
  run.report_progress(AnalysisPhase::analysing);
  // Read once more at the end, so a stop that arrives during the sorting also marks the report.
  report.stopped = stop.load();
  return report;
}

}  // namespace library::analysis
