#pragma once
// The few entries of ONNX Runtime's C interface that the embedding engine
// calls. The runtime is opened at run time by path and hands out one table of
// function pointers; each entry used here is reached by its fixed position in
// that table, so nothing is linked against the runtime.

#include <cstddef>
#include <cstdint>

extern "C" {

struct OrtStatus;
struct OrtEnv;
struct OrtSession;
struct OrtSessionOptions;
struct OrtValue;
struct OrtMemoryInfo;
struct OrtRunOptions;
struct OrtTensorTypeAndShapeInfo;
struct OrtAllocator;

struct OrtApiTable;

struct OrtApiBase {
  const OrtApiTable*(*GetApi)(std::uint32_t version);
  const char*(*GetVersionString)();
};

using OrtGetApiBaseFn = const OrtApiBase* (*)();

}  // extern "C"

namespace sample_analysis::embed::ort {

// The interface version asked for: every entry below exists since then.
inline constexpr std::uint32_t kApiVersion = 16;

inline constexpr int kLoggingWarning = 2;
inline constexpr int kExecutionSequential = 0;
inline constexpr int kGraphOptimizationAll = 99;
inline constexpr int kElementFloat = 1;
inline constexpr int kAllocatorArena = 1;  // OrtArenaAllocator
inline constexpr int kMemoryDefault = 0;   // OrtMemTypeDefault

// The entries used, with their positions in the runtime's table.
struct Slots {
  using Status = OrtStatus*;
  enum : std::size_t {
    GetErrorMessage = 2,
    CreateEnv = 3,
    CreateSession = 7,
    Run = 9,
    CreateSessionOptions = 10,
    SetSessionExecutionMode = 13,
    SetSessionGraphOptimizationLevel = 23,
    SetIntraOpNumThreads = 24,
    SetInterOpNumThreads = 25,
    SessionGetOutputCount = 31,
    SessionGetOutputName = 37,
    CreateTensorWithDataAsOrtValue = 49,
    GetTensorMutableData = 51,
    GetDimensionsCount = 61,
    GetDimensions = 62,
    GetTensorShapeElementCount = 64,
    GetTensorTypeAndShape = 65,
    CreateCpuMemoryInfo = 69,
    AllocatorFree = 76,
    GetAllocatorWithDefaultOptions = 78,
    ReleaseEnv = 92,
    ReleaseStatus = 93,
    ReleaseMemoryInfo = 94,
    ReleaseSession = 95,
    ReleaseValue = 96,
    ReleaseTensorTypeAndShapeInfo = 99,
    ReleaseSessionOptions = 100,
    Count = 101,  // entries a table must at least hold
  };
};

// The signatures of those entries.
struct Fns {
  using GetErrorMessage = const char* (*)(const OrtStatus*);
  using CreateEnv = OrtStatus* (*)(int log_level, const char* name, OrtEnv** out);
  using CreateSession = OrtStatus* (*)(const OrtEnv*, const char* model_path, const OrtSessionOptions*,
                                       OrtSession** out);
  using Run = OrtStatus* (*)(OrtSession*, const OrtRunOptions*, const char* const* input_names,
                             const OrtValue* const* inputs, std::size_t input_count, const char* const* output_names,
                             std::size_t output_count, OrtValue** outputs);
  using CreateSessionOptions = OrtStatus* (*)(OrtSessionOptions** out);
  using SetSessionExecutionMode = OrtStatus* (*)(OrtSessionOptions*, int mode);
  using SetSessionGraphOptimizationLevel = OrtStatus* (*)(OrtSessionOptions*, int level);
  using SetIntraOpNumThreads = OrtStatus* (*)(OrtSessionOptions*, int threads);
  using SetInterOpNumThreads = OrtStatus* (*)(OrtSessionOptions*, int threads);
  using SessionGetOutputCount = OrtStatus* (*)(const OrtSession*, std::size_t* out);
  using SessionGetOutputName = OrtStatus* (*)(const OrtSession*, std::size_t index, OrtAllocator*, char** out);
  using CreateTensorWithDataAsOrtValue = OrtStatus* (*)(const OrtMemoryInfo*, void* data, std::size_t data_bytes,
                                                        const std::int64_t* shape, std::size_t shape_len,
                                                        int element_type, OrtValue** out);
  using GetTensorMutableData = OrtStatus* (*)(OrtValue*, void** out);
  using GetDimensionsCount = OrtStatus* (*)(const OrtTensorTypeAndShapeInfo*, std::size_t* out);
  using GetDimensions = OrtStatus* (*)(const OrtTensorTypeAndShapeInfo*, std::int64_t* values, std::size_t count);
  using GetTensorShapeElementCount = OrtStatus* (*)(const OrtTensorTypeAndShapeInfo*, std::size_t* out);
  using GetTensorTypeAndShape = OrtStatus* (*)(const OrtValue*, OrtTensorTypeAndShapeInfo** out);
  using CreateCpuMemoryInfo = OrtStatus* (*)(int allocator_type, int mem_type, OrtMemoryInfo** out);
  using AllocatorFree = OrtStatus* (*)(OrtAllocator*, void* p);
  using GetAllocatorWithDefaultOptions = OrtStatus* (*)(OrtAllocator** out);
  using ReleaseEnv = void (*)(OrtEnv*);
  using ReleaseStatus = void (*)(OrtStatus*);
  using ReleaseMemoryInfo = void (*)(OrtMemoryInfo*);
  using ReleaseSession = void (*)(OrtSession*);
  using ReleaseValue = void (*)(OrtValue*);
  using ReleaseTensorTypeAndShapeInfo = void (*)(OrtTensorTypeAndShapeInfo*);
  using ReleaseSessionOptions = void (*)(OrtSessionOptions*);
};

// The entry at `slot` of a table, typed.
template <class Fn>
Fn entry(const OrtApiTable* table, std::size_t slot) {
  return reinterpret_cast<Fn const*>(table)[slot];
}

}  // namespace sample_analysis::embed::ort
