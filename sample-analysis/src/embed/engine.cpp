/*
 * Loads ONNX Runtime and two model files, then computes embeddings with them. `Engine::load`
 * checks the files and their digests, opens the library through the process-wide `Runtime` and
 * makes a front-end and an encoder session. `Embedder::embed` prepares the audio and calls
 * `Engine::run`, which feeds the waveform to the front end, its `mel` output to the encoder, and
 * the encoder's two outputs to `Embedding::from_mean_max`. Sessions share ownership of the loaded
 * library, so it stays open as long as one of them lives. Runtime statuses become exceptions
 * inside a run and plain error values at the public calls.
 */
#include "sample_analysis/embed/engine.hpp"

#include <dlfcn.h>
#include <fmt/format.h>
#include <sodium.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <tuple>
#include <vector>

#include "ort_api.hpp"
#include "sample_analysis/embed/resample.hpp"

#ifndef QUORVELLE_FRONTEND_SHA256
#define QUORVELLE_FRONTEND_SHA256 ""
#endif
#ifndef QUORVELLE_ENCODER_SHA256
#define QUORVELLE_ENCODER_SHA256 ""
#endif

namespace sample_analysis::embed::engine {

namespace fs = std::filesystem;
using ort::Fns;
using ort::Slots;

// ---- Files ----

namespace {

// Prefers the versioned file and takes the link name only when that alone exists. With neither
// present it still returns the versioned path, so the regular-file check in `load_checked` reports
// the engine as missing.
fs::path runtime_in(const fs::path& folder) {
  std::error_code ec;
  const fs::path versioned = folder / kRuntimeFile;
  if (!fs::exists(versioned, ec) && fs::exists(folder / kRuntimeLinkFile, ec)) return folder / kRuntimeLinkFile;
  return versioned;
}

}  // namespace

EnginePaths EnginePaths::in_models_folder(const fs::path& folder) {
  return {runtime_in(folder / "onnxruntime"), folder / "ced-small"};
}

// Here the library sits directly in the frameworks folder, while a models folder keeps it in its
// own `onnxruntime` subfolder.
EnginePaths EnginePaths::in_bundle(const fs::path& frameworks, const fs::path& resources) {
  return {runtime_in(frameworks), resources / "models" / "ced-small"};
}

std::string Unavailable::message() const {
  switch (kind) {
    case Kind::EngineMissing: return fmt::format("the sound engine is not in this build ({})", detail);
    case Kind::EngineWouldNotOpen: return fmt::format("the sound engine would not open: {}", detail);
    case Kind::ModelMissing: return fmt::format("the sound model is not in this build ({})", detail);
    case Kind::ModelMismatch:
      return fmt::format("the sound model in this build is not the one Quorvelle was measured with ({})", detail);
    // Leaves the switch for the return below it, which also gives the function a result for a
    // value outside the enumeration.
    case Kind::ModelWouldNotLoad: break;
  }
  return fmt::format("the sound model would not load: {}", detail);
}

Digests built_in_digests() { return {QUORVELLE_FRONTEND_SHA256, QUORVELLE_ENCODER_SHA256}; }

// Hashes the file in 64 KiB pieces, so a large model is not held in memory at once. The result is
// 64 lowercase hex digits, and `load_checked` compares it as exact text, so an expected digest
// must be lowercase too.
std::expected<std::string, std::error_code> file_sha256(const fs::path& path) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!file) return std::unexpected(std::error_code(errno, std::generic_category()));
  crypto_hash_sha256_state state;
  crypto_hash_sha256_init(&state);
  std::vector<unsigned char> buffer(65536);
  for (;;) {
    const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), file.get());
    if (n == 0) {
      // A count of zero means either the end of the file or a failed read, and only `ferror` tells
      // them apart. Without this check a read error would yield the digest of a truncated file.
      // EIO stands in when errno was left at zero.
      if (std::ferror(file.get())) return std::unexpected(std::error_code(errno ? errno : EIO, std::generic_category()));
      break;
    }
    crypto_hash_sha256_update(&state, buffer.data(), n);
  }
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256_final(&state, digest);
  std::string hex;
  // The width of two keeps leading zeros: byte 10 becomes "0a", not "a".
  for (const auto b : digest) hex += fmt::format("{:02x}", b);
  return hex;
}

// ---- The runtime ----

namespace {

// An error the runtime answered with; it leaves the sessions usable.
struct RuntimeError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

}  // namespace

struct Runtime::Loaded {
  // These fields are filled in order by `open_library`, so a non-null `env` implies a usable
  // `api`. That lets the destructor clean up after an open that stopped at any step.
  void* handle = nullptr;
  const OrtApiTable* api = nullptr;
  OrtEnv* env = nullptr;

  template <class Fn>
  Fn fn(std::size_t slot) const {
    return ort::entry<Fn>(api, slot);
  }
  // The status's text (and the status released); none for success.
  std::optional<std::string> error(OrtStatus* status) const {
    if (!status) return std::nullopt;
    // The message belongs to the status, so it is copied into a string before the status is
    // released. The status must not be used after this call.
    std::string text = fn<Fns::GetErrorMessage>(Slots::GetErrorMessage)(status);
    fn<Fns::ReleaseStatus>(Slots::ReleaseStatus)(status);
    return text;
  }
  // Throws the status's text; runs return it as their error.
  void check(OrtStatus* status) const {
    if (auto text = error(status)) throw RuntimeError(*text);
  }

  // The environment goes first because the function that releases it lives in the library that
  // `dlclose` may unmap.
  ~Loaded() {
    if (env) fn<Fns::ReleaseEnv>(Slots::ReleaseEnv)(env);
    if (handle) dlclose(handle);
  }
};

namespace {

using LoadedPtr = std::shared_ptr<const Runtime::Loaded>;

// Opens the library, fetches its function table and creates the environment. On each failure
// `loaded` goes out of scope and closes whatever was already opened.
std::expected<LoadedPtr, std::string> open_library(const fs::path& path) {
  auto loaded = std::make_shared<Runtime::Loaded>();
  // RTLD_NOW resolves all undefined symbols here, so a missing dependency fails the load instead
  // of a later call. RTLD_LOCAL keeps the library's symbols out of the resolution of libraries
  // loaded afterwards.
  loaded->handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!loaded->handle) {
    const char* why = dlerror();
    return std::unexpected(std::string(why ? why : "the library could not be opened"));
  }
  const auto entry = reinterpret_cast<OrtGetApiBaseFn>(dlsym(loaded->handle, "OrtGetApiBase"));
  if (!entry) return std::unexpected(std::string("the library has no OrtGetApiBase"));
  const OrtApiBase* base = entry();
  // `GetApi` answers null when the library is too old for the requested version. The slot
  // positions are only meaningful for a table that was granted, so nothing is called through it
  // before the check.
  loaded->api = base ? base->GetApi(ort::kApiVersion) : nullptr;
  if (!loaded->api) return std::unexpected(fmt::format("the library does not offer interface version {}", ort::kApiVersion));
  const std::string name(kEnvironmentName);
  if (auto text = loaded->error(
          loaded->fn<Fns::CreateEnv>(Slots::CreateEnv)(ort::kLoggingWarning, name.c_str(), &loaded->env)))
    return std::unexpected(*text);
  return loaded;
}

Unavailable would_not_open(std::string text) { return {Unavailable::Kind::EngineWouldNotOpen, std::move(text)}; }

}  // namespace

Runtime::Runtime() = default;
Runtime::~Runtime() = default;

// The static is built on the first call, safely even from several threads, and every later call
// gets the same object. `load` uses it, while `load_checked` accepts any `Runtime`.
Runtime& Runtime::process() {
  static Runtime runtime;
  return runtime;
}

// Opens at most one library per `Runtime` and remembers the outcome. After a success the same path
// returns the same library and another path is refused. After a failure each later call repeats
// the first error without trying again, even for another path.
std::expected<std::shared_ptr<const Runtime::Loaded>, Unavailable> Runtime::open(const fs::path& library) {
  std::lock_guard lock(m_);
  if (broken_) return std::unexpected(would_not_open("an earlier load stopped part-way"));
  std::error_code ec;
  // Links are resolved so that the link name and the versioned file it points to count as the same
  // library. If resolving fails, the path is used as given and `dlopen` reports the problem.
  fs::path canonical = fs::canonical(library, ec);
  if (ec) canonical = library;
  if (loaded_) {
    if (canonical == path_) return loaded_;
    return std::unexpected(would_not_open("another engine file is already loaded in this process"));
  }
  if (failed_) return std::unexpected(would_not_open(*failed_));
  std::expected<LoadedPtr, std::string> opened;
  try {
    opened = open_library(canonical);
  } catch (const std::exception& e) {
    // The record is left in an unknown state: no later load trusts it.
    broken_ = true;
    return std::unexpected(would_not_open(e.what()));
  }
  if (!opened) {
    failed_ = opened.error();
    return std::unexpected(would_not_open(opened.error()));
  }
  loaded_ = *opened;
  path_ = canonical;
  return loaded_;
}

// ---- Sessions ----

class Session {
 public:
  // Takes ownership of `session` and shares ownership of the runtime, which must outlive it
  // because the release function is reached through its table.
  Session(LoadedPtr runtime, OrtSession* session) : runtime_(std::move(runtime)), session_(session) {}
  // The members are destroyed after this body, so the library is still open while the session is
  // released.
  ~Session() { runtime_->fn<Fns::ReleaseSession>(Slots::ReleaseSession)(session_); }
  // A copy would release the same session twice.
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  const Runtime::Loaded& rt() const { return *runtime_; }
  OrtSession* get() const { return session_; }

  std::vector<std::string> output_names() const {
    std::size_t count = 0;
    rt().check(rt().fn<Fns::SessionGetOutputCount>(Slots::SessionGetOutputCount)(session_, &count));
    OrtAllocator* allocator = nullptr;
    rt().check(rt().fn<Fns::GetAllocatorWithDefaultOptions>(Slots::GetAllocatorWithDefaultOptions)(&allocator));
    std::vector<std::string> names;
    for (std::size_t i = 0; i < count; ++i) {
      char* name = nullptr;
      rt().check(rt().fn<Fns::SessionGetOutputName>(Slots::SessionGetOutputName)(session_, i, allocator, &name));
      // The name is allocated by the runtime, so it is copied here and then handed back to the
      // same allocator. The allocator is the runtime's shared default and is not released.
      names.emplace_back(name ? name : "");
      rt().check(rt().fn<Fns::AllocatorFree>(Slots::AllocatorFree)(allocator, name));
    }
    return names;
  }

 private:
  LoadedPtr runtime_;
  OrtSession* session_;
};

std::expected<std::shared_ptr<Session>, Unavailable> session(const LoadedPtr& runtime, const fs::path& model) {
  const auto& rt = *runtime;
  OrtSessionOptions* raw = nullptr;
  auto fail = [](std::string text) { return std::unexpected(Unavailable{Unavailable::Kind::ModelWouldNotLoad, std::move(text)}); };
  if (auto text = rt.error(rt.fn<Fns::CreateSessionOptions>(Slots::CreateSessionOptions)(&raw))) return fail(*text);
  // From here on the options are released on every way out, including after the session is made,
  // since they are only needed for its creation.
  std::unique_ptr<OrtSessionOptions, Fns::ReleaseSessionOptions> options(
      raw, rt.fn<Fns::ReleaseSessionOptions>(Slots::ReleaseSessionOptions));
  for (auto* status :
       {rt.fn<Fns::SetIntraOpNumThreads>(Slots::SetIntraOpNumThreads)(options.get(), kIntraOpThreads),
        rt.fn<Fns::SetInterOpNumThreads>(Slots::SetInterOpNumThreads)(options.get(), kInterOpThreads),
        rt.fn<Fns::SetSessionExecutionMode>(Slots::SetSessionExecutionMode)(options.get(), ort::kExecutionSequential),
        rt.fn<Fns::SetSessionGraphOptimizationLevel>(Slots::SetSessionGraphOptimizationLevel)(
            options.get(), ort::kGraphOptimizationAll)})
    if (auto text = rt.error(status)) return fail(*text);
  OrtSession* made = nullptr;
  if (auto text = rt.error(rt.fn<Fns::CreateSession>(Slots::CreateSession)(rt.env, model.c_str(), options.get(), &made)))
    return fail(*text);
  return std::make_shared<Session>(runtime, made);
}

// ---- The engine ----

struct Engine::Sessions {
  // `Engine::run` holds this through both models, so runs on the same sessions take turns. It also
  // guards `broken`.
  std::mutex m;
  bool broken = false;  // an earlier run stopped part-way
  std::shared_ptr<Session> frontend;
  std::shared_ptr<Session> encoder;
};

std::expected<Engine, Unavailable> Engine::load(const EnginePaths& paths) {
  return load_checked(paths, built_in_digests(), Runtime::process());
}

// The order decides which reason is reported: engine file, model files, digests, library,
// sessions. Since `Runtime::open` remembers its first outcome, a missing or mismatched model is
// turned away before it can settle which library the process uses.
std::expected<Engine, Unavailable> Engine::load_checked(const EnginePaths& paths, const Digests& digests,
                                                        Runtime& runtime) {
  using Kind = Unavailable::Kind;
  std::error_code ec;
  if (!fs::is_regular_file(paths.runtime, ec)) return std::unexpected(Unavailable{Kind::EngineMissing, std::string(kRuntimeFile)});
  const fs::path frontend = paths.models / kFrontendFile;
  const fs::path encoder = paths.models / kEncoderFile;
  for (const auto& [file, name] : {std::pair{frontend, kFrontendFile}, std::pair{encoder, kEncoderFile}})
    if (!fs::is_regular_file(file, ec)) return std::unexpected(Unavailable{Kind::ModelMissing, std::string(name)});
  for (const auto& [file, name, expected] :
       {std::tuple{frontend, kFrontendFile, &digests.frontend}, std::tuple{encoder, kEncoderFile, &digests.encoder}}) {
    const auto digest = file_sha256(file);
    // A file that exists but cannot be read is reported as a load failure with the system's text,
    // not as a mismatch.
    if (!digest) return std::unexpected(Unavailable{Kind::ModelWouldNotLoad, digest.error().message()});
    if (*digest != *expected) return std::unexpected(Unavailable{Kind::ModelMismatch, std::string(name)});
  }
  auto loaded = runtime.open(paths.runtime);
  if (!loaded) return std::unexpected(loaded.error());
  auto sessions = std::make_shared<Sessions>();
  auto front = session(*loaded, frontend);
  if (!front) return std::unexpected(front.error());
  auto enc = session(*loaded, encoder);
  if (!enc) return std::unexpected(enc.error());
  // Both sessions are stored only once both exist; if the encoder fails, the front-end session is
  // released on return.
  sessions->frontend = std::move(*front);
  sessions->encoder = std::move(*enc);
  return Engine(std::move(sessions));
}

namespace {

// A float tensor's shape and values, copied out of the runtime.
struct Tensor {
  std::vector<std::int64_t> shape;
  std::vector<float> values;
};

using ValuePtr = std::unique_ptr<OrtValue, Fns::ReleaseValue>;

ValuePtr value_of(const Runtime::Loaded& rt, OrtValue* v) {
  // Null is allowed, because a unique_ptr does not call its deleter on null. `run_session` needs
  // this for outputs that a failed run left unset.
  return ValuePtr(v, rt.fn<Fns::ReleaseValue>(Slots::ReleaseValue));
}

// A tensor the runtime reads in place; `data` must outlive it.
ValuePtr input_tensor(const Runtime::Loaded& rt, std::vector<float>& data, const std::vector<std::int64_t>& shape) {
  OrtMemoryInfo* raw = nullptr;
  rt.check(rt.fn<Fns::CreateCpuMemoryInfo>(Slots::CreateCpuMemoryInfo)(ort::kAllocatorArena, ort::kMemoryDefault, &raw));
  std::unique_ptr<OrtMemoryInfo, Fns::ReleaseMemoryInfo> info(raw, rt.fn<Fns::ReleaseMemoryInfo>(Slots::ReleaseMemoryInfo));
  OrtValue* value = nullptr;
  // The runtime wants the length in bytes: 16000 samples are passed as 64000.
  rt.check(rt.fn<Fns::CreateTensorWithDataAsOrtValue>(Slots::CreateTensorWithDataAsOrtValue)(
      info.get(), data.data(), data.size() * sizeof(float), shape.data(), shape.size(), ort::kElementFloat, &value));
  return value_of(rt, value);
}

// Copies shape and values out, so the result stays valid after the runtime's value is released.
// The value must be a float tensor.
Tensor read_tensor(const Runtime::Loaded& rt, OrtValue* value) {
  OrtTensorTypeAndShapeInfo* raw = nullptr;
  rt.check(rt.fn<Fns::GetTensorTypeAndShape>(Slots::GetTensorTypeAndShape)(value, &raw));
  std::unique_ptr<OrtTensorTypeAndShapeInfo, Fns::ReleaseTensorTypeAndShapeInfo> info(
      raw, rt.fn<Fns::ReleaseTensorTypeAndShapeInfo>(Slots::ReleaseTensorTypeAndShapeInfo));
  Tensor t;
  std::size_t dims = 0, count = 0;
  rt.check(rt.fn<Fns::GetDimensionsCount>(Slots::GetDimensionsCount)(info.get(), &dims));
  // The number of dimensions is asked for first, because the next call writes that many entries
  // into `shape`. A scalar has no dimensions but an element count of 1.
  t.shape.resize(dims);
  rt.check(rt.fn<Fns::GetDimensions>(Slots::GetDimensions)(info.get(), t.shape.data(), dims));
  rt.check(rt.fn<Fns::GetTensorShapeElementCount>(Slots::GetTensorShapeElementCount)(info.get(), &count));
  void* data = nullptr;
  rt.check(rt.fn<Fns::GetTensorMutableData>(Slots::GetTensorMutableData)(value, &data));
  const auto* floats = static_cast<const float*>(data);
  if (count > 0 && floats) t.values.assign(floats, floats + count);
  return t;
}

// Runs a session on one named input; the outputs in the order asked for.
std::vector<ValuePtr> run_session(const Session& s, const char* input_name, OrtValue* input,
                                  const std::vector<const char*>& outputs) {
  const auto& rt = s.rt();
  // Null entries ask the runtime to allocate the outputs itself; the caller then owns them.
  std::vector<OrtValue*> raw(outputs.size(), nullptr);
  const OrtValue* inputs[] = {input};
  const char* input_names[] = {input_name};
  const auto status = rt.fn<Fns::Run>(Slots::Run)(s.get(), nullptr, input_names, inputs, 1, outputs.data(),
                                                  outputs.size(), raw.data());
  std::vector<ValuePtr> out;
  // Outputs are wrapped before the status is checked, because `check` throws and any output
  // already made would otherwise leak.
  for (auto* v : raw) out.push_back(value_of(rt, v));
  rt.check(status);
  return out;
}

bool has(const std::vector<std::string>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

// Returns an error text rather than throwing for a refused run. An error status from the runtime
// leaves the engine usable, but any other standard exception sets `broken` and makes later runs
// fail at once.
std::expected<Embedding, std::string> Engine::run(std::span<const float> input) const {
  std::lock_guard lock(sessions_->m);
  if (sessions_->broken) return std::unexpected(std::string("an earlier run stopped part-way"));
  // `RuntimeError` derives from std::exception, so its handler must stay first. In the other order
  // an ordinary refusal would mark the sessions as broken.
  try {
    const auto& front = *sessions_->frontend;
    const auto& rt = front.rt();
    std::vector<float> wave(input.begin(), input.end());
    // The tensor reads `wave` in place, so `wave` must stay unchanged and in scope until the front
    // end has run. The shape is one row: 16000 samples give {1, 16000}.
    auto wave_value = input_tensor(rt, wave, {1, static_cast<std::int64_t>(wave.size())});
    // Names are checked before the run, so a model with other outputs gets this message instead of
    // the runtime's own.
    if (!has(front.output_names(), "mel")) return std::unexpected(std::string("the front end gave no `mel`"));
    auto mel_out = run_session(front, "waveform", wave_value.get(), {"mel"});
    auto mel = read_tensor(rt, mel_out[0].get());

    const auto& enc = *sessions_->encoder;
    const auto names = enc.output_names();
    for (const char* name : {"emb_mean", "emb_max"})
      if (!has(names, name)) return std::unexpected(fmt::format("the encoder gave no `{}`", name));
    // The front end's shape is passed on unchanged, and `mel` must outlive this tensor for the
    // same reason as `wave`.
    auto windows = input_tensor(enc.rt(), mel.values, mel.shape);
    auto outs = run_session(enc, "windows", windows.get(), {"emb_mean", "emb_max"});
    const auto mean = read_tensor(enc.rt(), outs[0].get());
    const auto max = read_tensor(enc.rt(), outs[1].get());
    if (auto e = Embedding::from_mean_max(mean.values, max.values)) return *e;
    // Also reached when both counts are right but a number is not finite or all are zero, so the
    // two pairs in the message can be equal.
    return std::unexpected(fmt::format("the encoder answered {} + {} numbers, not {} + {} usable ones",
                                       mean.values.size(), max.values.size(), kHalfSize, kHalfSize));
  } catch (const RuntimeError& e) {
    // The runtime said no: the sessions are as they were.
    return std::unexpected(std::string(e.what()));
  } catch (const std::exception& e) {
    // Anything else left a run half done: later runs do not trust the sessions.
    sessions_->broken = true;
    return std::unexpected(std::string(e.what()));
  }
}

// There are three outcomes: an error text, an empty optional for silent input, or an embedding.
std::expected<std::optional<Embedding>, std::string> Embedder::embed(std::span<const float> mono,
                                                                      std::uint32_t sample_rate) {
  auto input = model_input(mono, sample_rate, resample::CONVERTERS);
  if (!input) return std::unexpected(input.error());
  // Silence is a success without an embedding, and the engine is not run for it.
  if (!*input) return std::optional<Embedding>{};
  auto embedding = engine_.run(**input);
  if (!embedding) return std::unexpected(embedding.error());
  return std::optional<Embedding>(std::move(*embedding));
}

}  // namespace sample_analysis::embed::engine
