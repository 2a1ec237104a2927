/*
 * Tests how the fitted model is cached in the library's metadata and how stored suggestions are
 * scored again when the model changes. A cached model is tied to an ExamplesKey computed from the
 * stored examples: model reuses the cache while the key matches and otherwise fits again and
 * saves, whereas model_peek fits without saving. The rerank tests write suggestion rows through
 * Ranked and follow their order, their number and the model version recorded on them.
 */
#include <gtest/gtest.h>

#include <SQLiteCpp/Statement.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "library/bounce_match/store.hpp"
#include "library/store/library.hpp"
#include "library/query/meta.hpp"
#include "testing/match_library.hpp"

namespace {

using namespace library::bounce_match;
using namespace library::bounce_match::store;
using score::Candidate;
using score::Model;
using testing_support::BounceSpec;
using testing_support::MatchLibrary;

library::Library fresh() {
  auto lib = library::Library::in_memory();
  if (!lib) throw std::runtime_error(lib.error().to_string());
  return std::move(*lib);
}

template <class T>
T ok(library::Result<T> r) {
  if (!r) throw std::runtime_error(r.error().to_string());
  return std::move(*r);
}

std::string cache_text(library::Library& lib) {
  return ok(library::query::get_meta(lib, library::query::keys::bounce_match_model)).value_or("<none>");
}
void set_cache(library::Library& lib, const std::string& text) {
  ASSERT_TRUE(library::query::set_meta(lib, library::query::keys::bounce_match_model, text));
}

// Returns the id of the last example added, or 0 when n is 0. The examples are identical apart
// from their ids, and all belong to bounce 1.
std::int64_t add_examples(library::Library& lib, int n, bool label = true) {
  std::int64_t last = 0;
  for (int i = 0; i < n; ++i)
    last = ok(add_example(lib, 1, "/p/a", label, sources::confirm, {{SignalKind::name, 1.0}}, 5));
  return last;
}

// Values that a careless number format would damage: 0.1 has no exact binary form, 1e-300 vanishes
// in fixed notation, and -0.0 can lose its sign, which comparing doubles with == would not show.
Model other_model() {
  Model m = Model::default_model();
  m.bias = 0.1;
  m.weights[3] = 1e-300;
  m.weights[9] = -0.0;
  return m;
}

TEST(BounceMatchModel, EmptyExamplesCacheTheDefaultModelInPinnedForm) {
  auto lib = fresh();
  EXPECT_EQ(ok(examples_key(lib.conn())), (ExamplesKey{0, 0}));
  const Model d = Model::default_model();
  // Reading the model is also what fills the cache, so this call must come before the cached text
  // is checked.
  EXPECT_EQ(ok(model(lib)), d);
  EXPECT_EQ(cache_text(lib), "{\"version\":" + std::to_string(d.version_hash()) +
                                 ",\"bias\":-2.5,\"weights\":[6.0,5.0,1.5,3.0,1.5,3.0,3.0,2.0,2.0,2.5,0.8,0.6,1.2,"
                                 "2.0,0.3,1.0],\"examples\":0,\"hash\":0}");
  // Written and read back, a model keeps its version exactly.
  const CachedModel cached{other_model().version_hash(), other_model(), {3, 99}};
  const auto back = read_cached_model(write_cached_model(cached));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->model.version_hash(), other_model().version_hash());
  EXPECT_EQ(*back, cached);
}

TEST(BounceMatchModel, UnusableCacheIsRefittedAndReplaced) {
  // This is the key of a library without examples, so the cases that use it are rejected for their
  // own defect and not for a key mismatch.
  const std::string key = ",\"examples\":0,\"hash\":0}";
  const std::string w16 = "[1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1]";
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"15 weights", "{\"version\":1,\"bias\":0,\"weights\":[1,1,1,1,1,1,1,1,1,1,1,1,1,1,1]" + key},
      {"17 weights", "{\"version\":1,\"bias\":0,\"weights\":[1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1]" + key},
      {"no bias", "{\"version\":1,\"weights\":" + w16 + key},
      {"no version", "{\"bias\":0,\"weights\":" + w16 + key},
      {"a weight as text", "{\"version\":1,\"bias\":0,\"weights\":[\"1\",1,1,1,1,1,1,1,1,1,1,1,1,1,1,1]" + key},
      {"other key", "{\"version\":1,\"bias\":0,\"weights\":" + w16 + ",\"examples\":1,\"hash\":0}"},
      {"broken text", "{\"version\":"},
      {"the failure marker", "[]"},
  };
  for (const auto& [what, text] : cases) {
    SCOPED_TRACE(what);
    auto lib = fresh();
    set_cache(lib, text);
    EXPECT_EQ(ok(model(lib)), Model::default_model());
    // The cache must now be readable again, which shows that the bad text was replaced and not
    // merely ignored.
    EXPECT_EQ(read_cached_model(cache_text(lib))->model, Model::default_model());
  }
  // A wrong version is only a note: the weights are used as stored.
  auto lib = fresh();
  // The unknown field "extra" does not make the cache unusable either.
  set_cache(lib, "{\"version\":12,\"bias\":0,\"weights\":" + w16 + ",\"extra\":true" + key);
  Model ones;
  ones.weights.fill(1.0);
  EXPECT_EQ(ok(model(lib)), ones);
}

TEST(BounceMatchModel, KeyFollowsTheExamplesAndPeekNeverWrites) {
  auto lib = fresh();
  MatchLibrary(lib).bounce(BounceSpec{.path = "/r/a.wav"});
  add_examples(lib, 3);
  ASSERT_EQ(ok(model(lib)), Model::default_model());  // fewer than 8 examples: the default
  const auto key = ok(examples_key(lib.conn()));
  // The hash sums id * 31 + label over the examples. Ids 1 to 3 with label 1 give 32 + 63 + 94 =
  // 189.
  EXPECT_EQ(key, (ExamplesKey{3, (1 * 31 + 1) + (2 * 31 + 1) + (3 * 31 + 1)}));

  // A fit stored for this key stays in use while the key holds, even when the
  // newest example is replaced by one with the same label and so the same id.
  set_cache(lib, write_cached_model({0, other_model(), key}));
  lib.conn().exec("DELETE FROM bounce_match_examples WHERE id = 3");
  // The new row takes the freed id 3 again, so count and hash stay at {3, 189} and the cached
  // model remains valid.
  EXPECT_EQ(add_examples(lib, 1), 3);
  EXPECT_EQ(ok(model(lib)), other_model());

  // Once the key moves, peeking returns the fresh fit and leaves the cache alone.
  add_examples(lib, 1, false);
  // The fourth example has label 0 and adds 4 * 31 = 124, which moves the key to {4, 313}.
  const auto stored = cache_text(lib);
  EXPECT_EQ(ok(model_peek(lib)), Model::default_model());
  EXPECT_EQ(cache_text(lib), stored);
  // Four examples are still below the minimum of eight, so the fresh fit is the default model.
  // Unlike the peek, this call stores it under the new key.
  EXPECT_EQ(ok(model(lib)), Model::default_model());
  EXPECT_EQ(read_cached_model(cache_text(lib))->key, ok(examples_key(lib.conn())));
}

// Suggestion rows written with reasons whose points the model decides.
struct Ranked {
  // Must stay declared before bounce, whose initialiser already uses the library.
  library::Library lib = fresh();
  std::int64_t bounce = MatchLibrary(lib).bounce(BounceSpec{.path = "/r/a.wav"});

  void write(const std::vector<std::pair<std::string, std::vector<Reason>>>& rows, std::int64_t version) {
    std::vector<Candidate> list;
    for (const auto& [root, reasons] : rows) {
      // Points and confidence come from the default model, whatever version number the caller has
      // stored with the rows.
      Candidate c{root, score::rescore(reasons, Model::default_model())};
      list.push_back(c);
    }
    ASSERT_TRUE(write_suggestions(lib, bounce, list, version, 1));
  }
  std::vector<std::string> roots() {
    std::vector<std::string> out;
    for (const auto& s : ok(suggestion_rows(lib, bounce))) out.push_back(s.project_root);
    return out;
  }
  std::vector<std::int64_t> versions() {
    std::vector<std::int64_t> out;
    for (const auto& s : ok(suggestion_rows(lib, bounce))) out.push_back(s.model_version);
    return out;
  }
};

// Points are left at 0 because rescoring fills them in from the model's weights.
Reason named(SignalKind kind, double f) { return {kind, f, 0.0, {}}; }

TEST(BounceMatchRerank, OrderLeadAndFollowersComeFromTheModel) {
  Ranked r;
  r.write({{"/p/name", {named(SignalKind::name, 1.0)}},
           {"/p/folder", {named(SignalKind::folder_name, 1.0)}},
           {"/p/weak", {named(SignalKind::bars, 0.5)}}},
          5);
  Model m = Model::default_model();
  // At full strength a folder name now brings 4.0 points against 3.0 for a file name, while bars
  // at half strength bring 0.5 * 0.6 = 0.3.
  m.weights[score::slot_of(SignalKind::folder_name)] = 4.0;  // folder names now weigh more than file names
  const auto first = ok(rerank(r.lib, r.bounce, m, 9));
  ASSERT_TRUE(first);
  EXPECT_EQ(first->project_root, "/p/folder");
  EXPECT_EQ(r.roots(), (std::vector<std::string>{"/p/folder", "/p/name"}));  // the weak one falls below 0.4
  // The rows were written with version 5, so both hashes show that the followers are rewritten
  // along with the leader.
  EXPECT_EQ(r.versions(), (std::vector<std::int64_t>{m.version_hash(), m.version_hash()}));

  // A model under which nothing may lead deletes the rows.
  m.weights[score::slot_of(SignalKind::folder_name)] = 0.5;
  m.weights[score::slot_of(SignalKind::name)] = 0.5;
  EXPECT_EQ(ok(rerank(r.lib, r.bounce, m, 9)), std::nullopt);
  EXPECT_TRUE(r.roots().empty());
}

TEST(BounceMatchRerank, RescoringFollowsTheCachedModel) {
  Ranked r;
  r.write({{"/p/name", {named(SignalKind::name, 1.0)}}}, 5);
  // Resetting an empty example set still records the moment and rescores the
  // rows with the refitted default model.
  ASSERT_TRUE(reset_learning(r.lib, 1234));
  EXPECT_EQ(ok(library::query::get_meta(r.lib, library::query::keys::bounce_match_reset_at)), "1234");
  // The version moved from 5 to the default model's hash, although there were no examples to
  // delete.
  EXPECT_EQ(r.versions(), (std::vector<std::int64_t>{Model::default_model().version_hash()}));
  EXPECT_EQ(read_cached_model(cache_text(r.lib))->model, Model::default_model());

  // Equal versions: nothing happens, the rows keep their old version.
  r.lib.conn().exec("UPDATE bounce_suggestions SET model_version = 5");
  // The 5 set by hand acts as a marker: a rewrite would have replaced it with the default model's
  // hash.
  rescore_if_moved(r.lib, Model::default_model(), 9);
  EXPECT_EQ(r.versions(), (std::vector<std::int64_t>{5}));

  // A weight no stored reason uses still makes a new version: rewritten and counted.
  Model m = Model::default_model();
  m.weights[score::slot_of(SignalKind::bpm_token)] = 9.0;
  // The key {0, 0} matches the empty example set, so the library uses this model instead of
  // fitting a new one over it.
  set_cache(r.lib, write_cached_model({0, m, {0, 0}}));
  const auto before = ok(suggestion_rows(r.lib, r.bounce));
  EXPECT_EQ(ok(rescore_open(r.lib, 9)), 1);
  const auto after = ok(suggestion_rows(r.lib, r.bounce));
  ASSERT_EQ(after.size(), 1u);
  // The one stored reason is a name match, so a heavier bpm_token changes neither its points nor
  // the confidence, just the recorded version.
  EXPECT_EQ(after[0].confidence, before[0].confidence);
  EXPECT_EQ(after[0].reasons, before[0].reasons);
  EXPECT_EQ(after[0].model_version, m.version_hash());
  EXPECT_EQ(ok(rescore_open(r.lib, 9)), 0);  // nothing moved since
}

TEST(BounceMatchRerank, ResetDeletesEveryExampleButKeepsRejections) {
  Ranked r;
  // Nine examples are above the minimum for a real fit, so there is learning to undo.
  add_examples(r.lib, 9);
  ASSERT_TRUE(add_rejection(r.lib, r.bounce, "/p/x", 1));
  ASSERT_TRUE(reset_learning(r.lib, 7));
  EXPECT_EQ(ok(examples_key(r.lib.conn())), (ExamplesKey{0, 0}));
  // Rejections are kept apart from the examples, so a project turned down for a bounce stays
  // turned down after a reset.
  EXPECT_EQ(ok(rejected_roots(r.lib, r.bounce)).size(), 1u);
}

}  // namespace
