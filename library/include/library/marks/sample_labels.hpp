#pragma once
// Sample labels: the form, family, type, key and tempo the library settled on
// for a sample, the refresh that recomputes them for every sample from the
// evidence already stored, the user's corrections written over them, and
// their display forms.

#include <SQLiteCpp/Database.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "library/store/library.hpp"
#include "sample_analysis/arbitrate.hpp"
#include "sample_analysis/dsp.hpp"
#include "sample_analysis/key.hpp"
#include "sample_analysis/livetags.hpp"
#include "sample_analysis/taxonomy.hpp"

namespace library::sample_labels {

// The labelling engine's version, stored with every row and engine tag it writes.
inline constexpr std::string_view kEngineVersion = "0.1.0";
// Samples written per transaction by the refresh.
inline constexpr std::size_t kChunkSize = 2000;
// The reason a kept audio verdict carries into the merge.
inline constexpr std::string_view kKeptReason = "audio verdict kept while a re-analysis is pending";

// "C", "C#" ... "B" for roots 0 to 11, with " Major" or " Minor" for exactly
// "major" or "minor"; none without a root or with one outside 0 to 11.
std::optional<std::string> key_label(std::optional<std::int64_t> root, const std::optional<std::string>& mode);

// The display label of a sample family: "drums" gives "Drums", "fx" "FX", and
// so on for the seven families; none for any other text.
std::optional<std::string> family_label(std::string_view family);

// The family or form whose slug is exactly `text`; none for any other text.
std::optional<sample_analysis::taxonomy::Family> family_from_slug(std::string_view text);
std::optional<sample_analysis::taxonomy::Form> form_from_slug(std::string_view text);

// Unix time in whole seconds; 0 when the clock reads before 1970.
std::int64_t now();

// The display label of a sample type ("eight_oh_eight" gives "808"); none for
// a text that names no type.
std::optional<std::string> type_label(std::string_view type_slug);
// Whether the text is exactly one of the seven family slugs.
bool is_known_family(std::string_view text);

// One family with its types, as the pickers list them.
struct FamilyTypes {
  std::string slug;
  std::string label;
  std::vector<std::pair<std::string, std::string>> types;  // (slug, label) in the type table's order
};
// The six families a user can file a sample under ("other" left out), in
// display order, each with its types.
std::vector<FamilyTypes> families_with_types();

// One sample's stored labels.
struct SampleLabel {
  std::int64_t sample_id = 0;
  std::string identity;
  std::optional<std::string> form;
  std::optional<double> form_conf;
  std::optional<std::string> form_source;
  std::optional<std::string> family;
  std::optional<double> family_conf;
  std::optional<std::string> family_source;
  std::optional<std::string> type_slug;
  std::optional<double> type_conf;
  std::optional<std::string> type_source;
  std::string engine_version;
  std::int64_t computed_at = 0;
  std::optional<std::int64_t> key_root;
  std::optional<std::string> key_mode;
  std::optional<double> key_conf;
  std::optional<std::string> key_source;
  std::optional<double> bpm;
  std::optional<double> bpm_conf;
  std::optional<std::string> bpm_source;
  // The sorter fill's neighbour count, only while the family came from the sorter.
  std::optional<std::int64_t> sorter_neighbours;

  friend bool operator==(const SampleLabel&, const SampleLabel&) = default;
};

// One row of `sample_tags`, the user's or the engine's.
struct SampleTag {
  std::string slug;
  std::string tier;
  std::optional<double> confidence;
  std::string source;
  std::string engine_version;
  std::int64_t computed_at = 0;

  friend bool operator==(const SampleTag&, const SampleTag&) = default;
};

// The sample's stored labels; none when it has no label row.
Result<std::optional<SampleLabel>> get(Library& lib, std::int64_t sample_id);
// Whether the user corrected any label of the sample.
Result<bool> has_override(Library& lib, std::string_view entity_key);
// Every tag of the sample, whoever wrote it, by slug.
Result<std::vector<SampleTag>> tags_for(Library& lib, std::string_view entity_key);

// Stores the user's family and type for the sample (a blank or absent value
// removes that axis's correction), tells the sorter, and writes the
// corrections over the stored labels, in one transaction. A family or type
// outside its vocabulary is refused before anything is written.
Result<void> set_override(Library& lib, std::string_view entity_key, std::optional<std::string_view> family,
                          std::optional<std::string_view> type_slug);
// Removes every correction of the sample and its filings for the sorter, and
// restores its refusals made since the sorter's last reset, in one
// transaction. The labels are left for the next refresh to recompute.
Result<void> clear_override(Library& lib, std::string_view entity_key);

// Counts over the whole label table.
struct Recount {
  std::uint64_t with_family = 0;
  std::uint64_t with_type = 0;
  std::uint64_t without_family = 0;
};
Result<Recount> recount(SQLite::Database& conn);

// Writes every stored correction (axes form, family, type) over the label
// rows of its sample, with confidence 1.0 and source "user", then drops the
// types that contradict a corrected family. Runs inside the caller's
// transaction; creates no label row.
Result<void> apply_overrides(SQLite::Database& conn);
// Clears a type the user did not choose from a row whose family the user
// corrected to another family than the type's.
Result<void> drop_types_that_contradict_a_family(SQLite::Database& conn);

// One sample the refresh labels.
struct Candidate {
  std::int64_t id = 0;
  std::string identity;
  std::string file_name;
  std::optional<std::string> resolved_path;
  double duration_seconds = 0.0;
};

// Current stored descriptors by sample id, and the samples whose descriptors
// wait for a re-analysis.
struct StoredVectors {
  std::unordered_map<std::int64_t, sample_analysis::dsp::StoredDescriptors> current;
  std::unordered_set<std::int64_t> pending;
};
// The same for the stored chroma.
struct StoredChromas {
  std::unordered_map<std::int64_t, sample_analysis::key::Measured> current;
  std::unordered_set<std::int64_t> pending;
};

// What one refresh did: samples labelled, and counts over the whole table.
struct LabelCounts {
  std::uint64_t processed = 0;
  std::uint64_t with_family = 0;
  std::uint64_t with_type = 0;
  std::uint64_t without_family = 0;

  friend bool operator==(const LabelCounts&, const LabelCounts&) = default;
};

// A refresh's evidence read on a read-only connection of its own, and the
// labels decided from it, while the caller's connection goes on with writes
// that no label reads. The caller's refresh takes them when no other
// connection has committed since they began; it must pass them only when its
// own writes in between left the labels' evidence as it was.
class EvidenceAhead {
 public:
  EvidenceAhead(SQLite::Database& conn, const std::filesystem::path& file);
  ~EvidenceAhead();
  EvidenceAhead(const EvidenceAhead&) = delete;
  EvidenceAhead& operator=(const EvidenceAhead&) = delete;
  // Whether a refresh has taken what was read.
  bool taken() const;
  // What was read will not be taken: the deciding stops, and a reading still
  // under way decides nothing, without waiting for either.
  void abandon();

  struct State;

 private:
  std::unique_ptr<State> state_;
  friend Result<LabelCounts> refresh_in_chunks(Library& lib, EvidenceAhead* ahead);
};

// Recomputes the labels and engine tags of every sample with a known
// duration, 2,000 samples per transaction, and re-applies the corrections;
// with `ahead`, from what it read when it may be taken.
Result<LabelCounts> refresh_in_chunks(Library& lib, EvidenceAhead* ahead = nullptr);
// The same refresh under the name its other callers use.
Result<LabelCounts> refresh(Library& lib);

// Whether the stored labels may hold verdicts of a classifier table or a
// reading of file names other than this build's: the one last noted differs,
// or none was noted and some sample has stored descriptors (for the table)
// or a stored label (for the names). The labels are then due once more, from
// the same stored bytes and names.
Result<bool> labels_due(SQLite::Database& conn);
// Notes this build's classifier table and reading of names as the ones every
// label was made with; only after a refresh that succeeded.
Result<void> note_label_rules(SQLite::Database& conn);

// The identity of the sample with this row id; none when there is no such sample.
Result<std::optional<std::string>> identity_of(Library& lib, std::int64_t sample_id);

// The evidence readers, in the order the refresh runs them.
Result<std::vector<Candidate>> candidates(SQLite::Database& conn);
// Hands each (sample id, tempo) of a project that uses the sample to `visit`.
Result<void> each_project_tempo(SQLite::Database& conn, const std::function<void(std::int64_t, double)>& visit);
// Live's keywords per sample, only those of Live's published vocabulary.
Result<std::unordered_map<std::int64_t, std::vector<sample_analysis::livetags::Keyword>>> stored_live_keywords(
    SQLite::Database& conn);
Result<StoredVectors> stored_features(SQLite::Database& conn);
Result<StoredChromas> stored_chroma(SQLite::Database& conn);
// The audio verdicts ("dsp" form or family) the last refresh stored.
Result<std::unordered_map<std::int64_t, sample_analysis::arbitrate::DspVerdict>> previous_dsp_labels(
    SQLite::Database& conn);
// The keys measured from the chroma that the last refresh stored.
Result<std::unordered_map<std::int64_t, sample_analysis::arbitrate::ResolvedKey>> previous_chroma_keys(
    SQLite::Database& conn);
// Samples whose analysis found them silent.
Result<std::unordered_set<std::int64_t>> silent_samples(SQLite::Database& conn);

// The audio classifier's reading of stored descriptors: a form only when the
// rules left the form unknown, a family only when they gave none.
sample_analysis::arbitrate::DspVerdict dsp_verdict(const sample_analysis::dsp::StoredDescriptors& stored,
                                                   bool rule_form_unknown, bool rule_family_missing);

}  // namespace library::sample_labels
