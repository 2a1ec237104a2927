#pragma once
// The embedding engine: finds the ONNX Runtime library and the two model
// files, refuses model files other than the ones this build was measured
// with, opens the runtime at run time by path (nothing links against it) and
// runs the front end and the encoder, one embedding at a time.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

#include "sample_analysis/embed.hpp"

namespace sample_analysis::embed::engine {

// Linux names the library by its ABI version; a folder holding only the
// unversioned link name is taken too.
inline constexpr std::string_view kRuntimeFile = "libonnxruntime.so.1";
inline constexpr std::string_view kRuntimeLinkFile = "libonnxruntime.so";
inline constexpr std::string_view kFrontendFile = "ced-small-frontend.onnx";
inline constexpr std::string_view kEncoderFile = "ced-small-encoder.int8.onnx";
inline constexpr std::string_view kEnvironmentName = "quorvelle-sorter";

// Session settings.
inline constexpr int kIntraOpThreads = 4;
inline constexpr int kInterOpThreads = 1;

struct EnginePaths {
  std::filesystem::path runtime;  // the runtime library file
  std::filesystem::path models;   // the folder holding both model files

  // folder/"onnxruntime"/<runtime file> and folder/"ced-small"; the runtime
  // file is kRuntimeFile unless only kRuntimeLinkFile is there.
  static EnginePaths in_models_folder(const std::filesystem::path& folder);
  // frameworks/<runtime file> and resources/"models"/"ced-small".
  static EnginePaths in_bundle(const std::filesystem::path& frameworks, const std::filesystem::path& resources);
};

// Why the engine cannot run.
struct Unavailable {
  enum class Kind { EngineMissing, EngineWouldNotOpen, ModelMissing, ModelMismatch, ModelWouldNotLoad };
  Kind kind = Kind::EngineMissing;
  std::string detail;  // a file name or a failure text

  std::string message() const;
  friend bool operator==(const Unavailable&, const Unavailable&) = default;
};

// The SHA-256 digests (64 lower-case hexadecimal digits) the model files must have.
struct Digests {
  std::string frontend;
  std::string encoder;
};
// The digests this build was made with (empty when it was made without models,
// so that no model file passes).
Digests built_in_digests();

// 64 lower-case hexadecimal digits of the file's SHA-256.
std::expected<std::string, std::error_code> file_sha256(const std::filesystem::path& path);

// The loaded runtime: one per process (`Runtime::process`); a runtime that
// failed to open stays failed, and a second library path is refused.
class Runtime {
 public:
  Runtime();
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;
  static Runtime& process();

  struct Loaded;
  // The runtime opened from `library`, opening it on first use.
  std::expected<std::shared_ptr<const Loaded>, Unavailable> open(const std::filesystem::path& library);

 private:
  std::mutex m_;
  bool broken_ = false;  // an earlier open stopped part-way
  std::optional<std::string> failed_;
  std::filesystem::path path_;
  std::shared_ptr<const Loaded> loaded_;
};

class Session;
// A session of the runtime for one model file, with the engine's settings.
std::expected<std::shared_ptr<Session>, Unavailable> session(const std::shared_ptr<const Runtime::Loaded>& runtime,
                                                             const std::filesystem::path& model);

class Engine {
 public:
  // With the built-in digests and the process's runtime.
  static std::expected<Engine, Unavailable> load(const EnginePaths& paths);
  static std::expected<Engine, Unavailable> load_checked(const EnginePaths& paths, const Digests& digests,
                                                         Runtime& runtime);

  // The embedding of a prepared model input (16000 to 161919 samples at 16 kHz).
  std::expected<Embedding, std::string> run(std::span<const float> input) const;

 private:
  struct Sessions;
  explicit Engine(std::shared_ptr<Sessions> sessions) : sessions_(std::move(sessions)) {}
  std::shared_ptr<Sessions> sessions_;
};

// The engine behind the analysis threads' Embed interface.
class Embedder : public Embed {
 public:
  explicit Embedder(Engine engine) : engine_(std::move(engine)) {}
  std::expected<std::optional<Embedding>, std::string> embed(std::span<const float> mono,
                                                              std::uint32_t sample_rate) override;

 private:
  Engine engine_;
};

}  // namespace sample_analysis::embed::engine
