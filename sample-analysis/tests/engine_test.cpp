// The sorter's platform check and the embedding engine: the version reader,
// the check's order, the engine's file checks in their order, the runtime
// record that stays failed or refuses a second library, the session settings
// and the run's errors, against a stand-in runtime library; and, when a real
// runtime is at hand, two tiny models run through it.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <string_view>
#include <vector>

#include "sample_analysis/embed/engine.hpp"
#include "sample_analysis/embed/platform.hpp"
#include "testing/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
namespace engine = sample_analysis::embed::engine;
namespace platform = sample_analysis::embed::platform;
using Kind = engine::Unavailable::Kind;

std::string plist(std::string_view version) {
  return "<?xml version=\"1.0\"?>\n<plist><dict>\n<key>ProductName</key>\n<string>macOS</string>\n"
         "<key>ProductVersion</key>\n<string>" + std::string(version) + "</string>\n</dict></plist>\n";
}

TEST(SorterPlatform, ProductVersion) {
  using V = std::optional<std::pair<std::uint32_t, std::uint32_t>>;
  const std::vector<std::pair<std::string, V>> cases = {
      {plist("14.5"), V{{14, 5}}},          {plist("15"), V{{15, 0}}},
      {plist("13.6.1"), V{{13, 6}}},        {plist("  14.2\n "), V{{14, 2}}},
      {plist("14.x"), std::nullopt},         {plist("x.1"), std::nullopt},
      {plist("+14"), V{{14, 0}}},            {plist("4294967295.1"), V{{4294967295u, 1}}},
      {plist("4294967296.1"), std::nullopt}, {plist(""), std::nullopt},
      {"<key>ProductName</key><string>14.5</string>", std::nullopt},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(platform::product_version(text), want) << text;

  testing_support::TempDir dir;
  EXPECT_EQ(platform::read_product_version(dir.write("SystemVersion.plist", plist("14.4.1"))), (V{{14, 4}}));
  EXPECT_EQ(platform::read_product_version(dir / "none.plist"), std::nullopt);
}

TEST(SorterPlatform, CheckOrder) {
  using Os = platform::MacInfo::Os;
  using U = platform::Unsupported;
  struct Case {
    platform::MacInfo mac;
    std::optional<U> want;
  };
  const std::vector<Case> cases = {
      {{"aarch64", Os::macos, 14, 0}, std::nullopt},
      {{"aarch64", Os::macos, 13, 6}, U::NeedsMacos14},
      {{"x86_64", Os::macos, 15, 0}, U::NeedsAppleSilicon},
      {{"x86_64", Os::macos_unknown_version, 0, 0}, U::NeedsAppleSilicon},
      {{"aarch64", Os::macos_unknown_version, 0, 0}, U::NeedsMacos14},
      {{"aarch64", Os::not_macos, 0, 0}, U::NotMacos},
  };
  for (const auto& c : cases) {
    const auto r = platform::sorter_support(c.mac);
    EXPECT_EQ(r ? std::nullopt : std::optional<U>(r.error()), c.want) << c.mac.arch << " " << c.mac.major;
  }
  // Off a Mac every reason reads as the one that holds there.
  for (const auto u : {U::NeedsAppleSilicon, U::NeedsMacos14, U::NotMacos})
    EXPECT_EQ(platform::text(u), "the sound sorter doesn't run on this system");
  // This build runs on Linux: the sorter never loads outside tests.
  EXPECT_EQ(platform::sorter_support(platform::this_mac()).error(), U::NotMacos);
}

TEST(EmbeddingEngine, PathsTextsAndDigest) {
  const auto models = engine::EnginePaths::in_models_folder("/m");
  EXPECT_EQ(models.runtime, "/m/onnxruntime/libonnxruntime.so.1");
  EXPECT_EQ(models.models, "/m/ced-small");
  const auto bundle = engine::EnginePaths::in_bundle("/A/Frameworks", "/A/Resources");
  EXPECT_EQ(bundle.runtime, "/A/Frameworks/libonnxruntime.so.1");
  EXPECT_EQ(bundle.models, "/A/Resources/models/ced-small");
  // A folder holding only the unversioned link name gives that file.
  testing_support::TempDir tmp;
  EXPECT_EQ(engine::EnginePaths::in_bundle(tmp.path(), "/R").runtime, tmp.path() / "libonnxruntime.so.1");
  tmp.write("libonnxruntime.so", "x");
  EXPECT_EQ(engine::EnginePaths::in_bundle(tmp.path(), "/R").runtime, tmp.path() / "libonnxruntime.so");
  tmp.write("libonnxruntime.so.1", "x");
  EXPECT_EQ(engine::EnginePaths::in_bundle(tmp.path(), "/R").runtime, tmp.path() / "libonnxruntime.so.1");

  const std::vector<std::pair<engine::Unavailable, std::string>> texts = {
      {{Kind::EngineMissing, "x"}, "the sound engine is not in this build (x)"},
      {{Kind::EngineWouldNotOpen, "x"}, "the sound engine would not open: x"},
      {{Kind::ModelMissing, "x"}, "the sound model is not in this build (x)"},
      {{Kind::ModelMismatch, "x"}, "the sound model in this build is not the one Quorvelle was measured with (x)"},
      {{Kind::ModelWouldNotLoad, "x"}, "the sound model would not load: x"},
  };
  for (const auto& [u, text] : texts) EXPECT_EQ(u.message(), text);

  testing_support::TempDir dir;
  EXPECT_EQ(*engine::file_sha256(dir.write("abc", "abc")),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // More than one read's worth.
  EXPECT_EQ(engine::file_sha256(dir.write("big", std::string(200000, 'q')))->size(), 64u);
  EXPECT_FALSE(engine::file_sha256(dir / "missing"));
}

// The stand-in runtime, kept open for the whole test program so its knobs
// and counters outlive every engine.
void* fake() {
  static void* h = dlopen(FAKE_ONNXRUNTIME, RTLD_NOW | RTLD_LOCAL);
  return h;
}
void knob(const char* key, long value) {
  reinterpret_cast<void (*)(const char*, long)>(dlsym(fake(), "fake_ort_set"))(key, value);
}
long counter(const char* key) { return reinterpret_cast<long (*)(const char*)>(dlsym(fake(), "fake_ort_get"))(key); }

struct EngineFiles : ::testing::Test {
  testing_support::TempDir dir;
  engine::EnginePaths paths{FAKE_ONNXRUNTIME, dir / "models"};
  engine::Digests digests;
  engine::Runtime runtime;  // each test its own record

  void SetUp() override {
    for (const char* k : {"fail_env", "throw_env", "throw_run", "no_mel", "bad_session"}) knob(k, 0);
    knob("enc_count", 384);
    digests.frontend = model("ced-small-frontend.onnx", "front end weights");
    digests.encoder = model("ced-small-encoder.int8.onnx", "encoder weights");
  }
  std::string model(const std::string& name, const std::string& bytes) {
    return *engine::file_sha256(dir.write(fs::path("models") / name, bytes));
  }
  std::expected<engine::Engine, engine::Unavailable> load() {
    return engine::Engine::load_checked(paths, digests, runtime);
  }
  static std::vector<float> sine(std::size_t n) {
    std::vector<float> x(n);
    for (std::size_t i = 0; i < n; ++i) x[i] = 0.5f * static_cast<float>(std::sin(0.05 * static_cast<double>(i)));
    return x;
  }
};

TEST_F(EngineFiles, ChecksRunInOrder) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    engine::Unavailable want;
  };
  const std::vector<Case> cases = {
      {"one byte changed", [&] { model("ced-small-encoder.int8.onnx", "encoder weightz"); },
       {Kind::ModelMismatch, "ced-small-encoder.int8.onnx"}},
      {"encoder missing", [&] { fs::remove(dir / "models" / "ced-small-encoder.int8.onnx"); },
       {Kind::ModelMissing, "ced-small-encoder.int8.onnx"}},
      {"both missing names the front end", [&] { fs::remove(dir / "models" / "ced-small-frontend.onnx"); },
       {Kind::ModelMissing, "ced-small-frontend.onnx"}},
      {"no runtime", [&] { paths.runtime = dir / "libonnxruntime.so.1"; },
       {Kind::EngineMissing, "libonnxruntime.so.1"}},
  };
  const long opened = counter("create_env_calls");
  // Each case adds its fault to the ones before; the earliest check answers.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    auto r = load();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.want);
  }
  EXPECT_EQ(counter("create_env_calls"), opened);
  // The build's own digests are empty: no model file passes them.
  paths.runtime = FAKE_ONNXRUNTIME;
  model("ced-small-frontend.onnx", "front end weights");
  model("ced-small-encoder.int8.onnx", "encoder weights");
  EXPECT_EQ(engine::Engine::load(paths).error().kind, Kind::ModelMismatch);
}

TEST_F(EngineFiles, SessionSettingsAndRuns) {
  auto e = load();
  ASSERT_TRUE(e) << e.error().message();
  EXPECT_EQ(counter("intra"), 4);
  EXPECT_EQ(counter("inter"), 1);
  EXPECT_EQ(counter("mode"), 0);
  EXPECT_EQ(counter("level"), 99);

  const auto wave = sine(16000);
  ASSERT_TRUE(e->run(wave));
  EXPECT_EQ(counter("waveform_samples"), 16000);
  EXPECT_EQ(counter("windows_dims"), 3);  // "mel" reaches the encoder in its own shape

  knob("enc_count", 512);
  EXPECT_EQ(e->run(wave).error(), "the encoder answered 512 + 512 numbers, not 384 + 384 usable ones");
  knob("enc_count", 384);
  knob("no_mel", 1);
  EXPECT_EQ(e->run(wave).error(), "the front end gave no `mel`");
  knob("no_mel", 0);
  EXPECT_TRUE(e->run(wave));

  // The Embed side: silence gives none, a tone one embedding.
  engine::Embedder embedder(*e);
  EXPECT_EQ(*embedder.embed(std::vector<float>(8000, 0.0f), 8000), std::nullopt);
  EXPECT_TRUE(embedder.embed(sine(22050), 22050)->has_value());

  // A run that throws part-way leaves every later run refused.
  knob("throw_run", 1);
  EXPECT_EQ(e->run(wave).error(), "the run threw");
  knob("throw_run", 0);
  EXPECT_EQ(e->run(wave).error(), "an earlier run stopped part-way");
}

TEST_F(EngineFiles, RuntimeRecord) {
  // A failed open stays failed without asking the library again.
  knob("fail_env", 1);
  const long before = counter("create_env_calls");
  const engine::Unavailable failed{Kind::EngineWouldNotOpen, "no environment today"};
  EXPECT_EQ(load().error(), failed);
  knob("fail_env", 0);
  EXPECT_EQ(load().error(), failed);
  EXPECT_EQ(counter("create_env_calls"), before + 1);

  // Loaded once, the same file is reused and another refused.
  engine::Runtime fresh;
  ASSERT_TRUE(engine::Engine::load_checked(paths, digests, fresh));
  ASSERT_TRUE(engine::Engine::load_checked(paths, digests, fresh));
  EXPECT_EQ(counter("create_env_calls"), before + 2);
  fs::copy_file(FAKE_ONNXRUNTIME, dir / "other.so");
  auto other = paths;
  other.runtime = dir / "other.so";
  EXPECT_EQ(engine::Engine::load_checked(other, digests, fresh).error(),
            (engine::Unavailable{Kind::EngineWouldNotOpen, "another engine file is already loaded in this process"}));

  // A session the runtime refuses.
  engine::Runtime third;
  knob("bad_session", 1);
  EXPECT_EQ(engine::Engine::load_checked(paths, digests, third).error(),
            (engine::Unavailable{Kind::ModelWouldNotLoad, "the model file is not a model"}));
  knob("bad_session", 0);

  // An open that throws part-way leaves the record refused for good.
  engine::Runtime broken;
  knob("throw_env", 1);
  EXPECT_EQ(engine::Engine::load_checked(paths, digests, broken).error(),
            (engine::Unavailable{Kind::EngineWouldNotOpen, "the environment step threw"}));
  knob("throw_env", 0);
  EXPECT_EQ(engine::Engine::load_checked(paths, digests, broken).error(),
            (engine::Unavailable{Kind::EngineWouldNotOpen, "an earlier load stopped part-way"}));
}

// ---- A real runtime, when one is given ----

// The real runtime keeps a few bytes its environment allocates after the
// environment is released and the library closed, and its frames cannot be
// traced past its own code: what it allocates is passed over. That the engine
// releases each object it makes is checked with the stand-in above, whose
// objects the leak check still sees.
extern "C" const char* __lsan_default_suppressions() { return "leak:libonnxruntime.so\n"; }

// The protocol-buffer encoding of an ONNX model, just what two tiny graphs need.
struct Pb {
  std::string out;
  Pb& varint(std::uint64_t v) {
    while (v >= 0x80) {
      out.push_back(static_cast<char>((v & 0x7f) | 0x80));
      v >>= 7;
    }
    out.push_back(static_cast<char>(v));
    return *this;
  }
  Pb& num(int field, std::uint64_t v) { return varint(static_cast<std::uint64_t>(field) << 3).varint(v); }
  Pb& bytes(int field, const std::string& b) {
    varint((static_cast<std::uint64_t>(field) << 3) | 2).varint(b.size());
    out += b;
    return *this;
  }
};

// A float tensor input or output named `name` of shape [1, ?].
std::string value_info(const std::string& name) {
  const auto dim1 = Pb().num(1, 1).out;
  const auto dimn = Pb().bytes(2, "n").out;
  const auto shape = Pb().bytes(1, dim1).bytes(1, dimn).out;
  const auto tensor = Pb().num(1, 1).bytes(2, shape).out;
  return Pb().bytes(1, name).bytes(2, Pb().bytes(1, tensor).out).out;
}
std::string node(const std::vector<std::string>& in, const std::string& out, const std::string& op) {
  Pb p;
  for (const auto& i : in) p.bytes(1, i);
  return p.bytes(2, out).bytes(4, op).out;
}
std::string int64_tensor(const std::string& name, std::int64_t v) {
  return Pb().num(1, 1).num(2, 7).bytes(7, Pb().varint(static_cast<std::uint64_t>(v)).out).bytes(8, name).out;
}
std::string model_bytes(const std::string& graph) {
  return Pb().num(1, 8).bytes(7, graph).bytes(8, Pb().bytes(1, "").num(2, 13).out).out;
}

TEST(EmbeddingEngineReal, TinyModelsRun) {
  const char* named = std::getenv("QUORVELLE_TEST_ONNXRUNTIME");
  const fs::path runtime = named && *named ? fs::path(named) : fs::path(INSTALLED_ONNXRUNTIME);
  if (!fs::is_regular_file(runtime)) {
    // CI installs the runtime through scripts/setup: there a missing library
    // is a broken setup, not a reason to pass without running anything.
    const char* ci = std::getenv("CI");
    if (ci && std::string_view(ci) == "true")
      FAIL() << "no ONNX Runtime library at " << runtime << " under CI=true (scripts/setup installs it)";
    GTEST_SKIP() << "no ONNX Runtime library at " << runtime << " (scripts/setup installs it)";
  }
  testing_support::TempDir dir;
  // "waveform" [1, N] → "mel": its first 384 values.
  const auto front = model_bytes(Pb().bytes(1, node({"waveform", "starts", "ends", "axes"}, "mel", "Slice"))
                                     .bytes(2, "front")
                                     .bytes(5, int64_tensor("starts", 0))
                                     .bytes(5, int64_tensor("ends", 384))
                                     .bytes(5, int64_tensor("axes", 1))
                                     .bytes(11, value_info("waveform"))
                                     .bytes(12, value_info("mel"))
                                     .out);
  // "windows" → "emb_mean" (the values) and "emb_max" (their magnitudes).
  const auto enc = model_bytes(Pb().bytes(1, node({"windows"}, "emb_mean", "Identity"))
                                   .bytes(1, node({"windows"}, "emb_max", "Abs"))
                                   .bytes(2, "enc")
                                   .bytes(11, value_info("windows"))
                                   .bytes(12, value_info("emb_mean"))
                                   .bytes(12, value_info("emb_max"))
                                   .out);
  dir.write("models/ced-small-frontend.onnx", front);
  dir.write("models/ced-small-encoder.int8.onnx", enc);
  const engine::Digests digests{*engine::file_sha256(dir / "models/ced-small-frontend.onnx"),
                                *engine::file_sha256(dir / "models/ced-small-encoder.int8.onnx")};
  engine::Runtime rt;
  auto e = engine::Engine::load_checked({runtime, dir / "models"}, digests, rt);
  ASSERT_TRUE(e) << e.error().message();
  std::vector<float> wave(16000);
  for (std::size_t i = 0; i < wave.size(); ++i) wave[i] = static_cast<float>(std::sin(0.1 * static_cast<double>(i)));
  auto embedding = e->run(wave);
  ASSERT_TRUE(embedding) << embedding.error();
  // The first value is sin(0) = 0 in both halves; the next ones follow the input.
  const auto v = embedding->values();
  EXPECT_EQ(v[0], 0.0f);
  EXPECT_GT(v[1], 0.0f);
  EXPECT_FLOAT_EQ(v[1] / v[2], static_cast<float>(std::sin(0.1) / std::sin(0.2)));
}

}  // namespace
