// A stand-in for the ONNX Runtime library in the engine's tests. It exports
// OrtGetApiBase with the entries the engine calls, answers with simple tensors
// (the front end passes the waveform on as "mel"; the encoder answers the
// first values of its input as "emb_mean" and "emb_max"), and records what it
// was asked. `fake_ort_set` and `fake_ort_get` steer and read it.
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "embed/ort_api.hpp"

// Errors travel as heap objects: fail() allocates one, a null pointer means success, and whoever
// receives a non-null status gives it back through ReleaseStatus.
struct OrtStatus {
  std::string message;
};
struct OrtEnv {};
// mode and level start at -1, so a setter that was not called shows up as -1 in what CreateSession
// records.
struct OrtSessionOptions {
  int intra = 0, inter = 0, mode = -1, level = -1;
};
// The flag is fixed when the session is created and decides both the output names and the branch
// that Run takes.
struct OrtSession {
  bool frontend = false;
};
struct OrtMemoryInfo {};
struct OrtAllocator {};
// data points either into owned, for results of Run, or into a buffer that the caller of
// CreateTensor keeps and must not free before its last use here. count is in floats, not bytes.
struct OrtValue {
  std::vector<std::int64_t> shape;
  std::vector<float> owned;
  float* data = nullptr;
  std::size_t count = 0;
};
struct OrtTensorTypeAndShapeInfo {
  std::vector<std::int64_t> shape;
  std::size_t count = 0;
};

namespace {

// Guards knobs. Each helper below takes it for one access and it is not recursive, so no helper
// may call another while holding it.
std::mutex m;
// Settings written by a test and values recorded by the fake share this map. Entries last as long
// as the library stays loaded, so one test's switches remain on for the next unless it sets them
// back.
std::map<std::string, long> knobs;

// Looks up with find, so that reading a key does not create it. A key that was never written gives
// the fallback.
long knob(const std::string& key, long fallback = 0) {
  std::lock_guard l(m);
  const auto it = knobs.find(key);
  return it == knobs.end() ? fallback : it->second;
}
// A new key starts at 0, so the first call leaves 1.
void bump(const std::string& key) {
  std::lock_guard l(m);
  ++knobs[key];
}
void record(const std::string& key, long value) {
  std::lock_guard l(m);
  knobs[key] = value;
}

OrtStatus* fail(std::string text) { return new OrtStatus{std::move(text)}; }

// The text belongs to the status, so the pointer is good only until ReleaseStatus.
const char* GetErrorMessage(const OrtStatus* s) { return s->message.c_str(); }
void ReleaseStatus(OrtStatus* s) { delete s; }

OrtStatus* CreateEnv(int, const char* name, OrtEnv** out) {
  // Counted before the switches are read, so attempts that throw or fail are counted too.
  bump("create_env_calls");
  // Leaves as a C++ exception instead of a status, and is tested first, so it wins when both
  // switches are on.
  if (knob("throw_env")) throw std::logic_error("the environment step threw");
  if (knob("fail_env")) return fail("no environment today");
  if (std::string(name) != "quorvelle-sorter") return fail("unexpected environment name");
  *out = new OrtEnv;
  return nullptr;
}
void ReleaseEnv(OrtEnv* e) { delete e; }

OrtStatus* CreateSessionOptions(OrtSessionOptions** out) {
  *out = new OrtSessionOptions;
  return nullptr;
}
void ReleaseSessionOptions(OrtSessionOptions* o) { delete o; }
OrtStatus* SetIntra(OrtSessionOptions* o, int n) {
  o->intra = n;
  return nullptr;
}
OrtStatus* SetInter(OrtSessionOptions* o, int n) {
  o->inter = n;
  return nullptr;
}
OrtStatus* SetMode(OrtSessionOptions* o, int n) {
  o->mode = n;
  return nullptr;
}
OrtStatus* SetLevel(OrtSessionOptions* o, int n) {
  o->level = n;
  return nullptr;
}

OrtStatus* CreateSession(const OrtEnv*, const char* path, const OrtSessionOptions* o, OrtSession** out) {
  // Recorded ahead of the bad_session check, so the options can be read even when creation fails.
  // A later session overwrites them.
  record("intra", o->intra);
  record("inter", o->inter);
  record("mode", o->mode);
  record("level", o->level);
  if (knob("bad_session")) return fail("the model file is not a model");
  *out = new OrtSession{std::strstr(path, "frontend") != nullptr};
  return nullptr;
}
void ReleaseSession(OrtSession* s) { delete s; }

// Serves both the count and the name query, which keeps the two in step. no_mel is read on each
// call, so it also affects sessions that already exist.
std::vector<std::string> outputs_of(const OrtSession* s) {
  if (s->frontend) return {knob("no_mel") ? "other" : "mel"};
  return {"emb_mean", "emb_max"};
}
OrtStatus* SessionGetOutputCount(const OrtSession* s, std::size_t* out) {
  *out = outputs_of(s).size();
  return nullptr;
}
// The one allocator handed out; it is static, so callers must not delete it.
OrtAllocator allocator;
OrtStatus* GetAllocator(OrtAllocator** out) {
  *out = &allocator;
  return nullptr;
}
// strdup allocates with malloc, which is why AllocatorFree must release the name with std::free
// and not delete.
OrtStatus* SessionGetOutputName(const OrtSession* s, std::size_t i, OrtAllocator*, char** out) {
  *out = strdup(outputs_of(s).at(i).c_str());
  return nullptr;
}
OrtStatus* AllocatorFree(OrtAllocator*, void* p) {
  std::free(p);
  return nullptr;
}

OrtStatus* CreateCpuMemoryInfo(int, int, OrtMemoryInfo** out) {
  *out = new OrtMemoryInfo;
  return nullptr;
}
void ReleaseMemoryInfo(OrtMemoryInfo* i) { delete i; }

// Wraps the caller's buffer without copying it. The length arrives in bytes: 64 bytes make a count
// of 16.
OrtStatus* CreateTensor(const OrtMemoryInfo*, void* data, std::size_t bytes, const std::int64_t* shape,
                        std::size_t shape_len, int type, OrtValue** out) {
  if (type != 1) return fail("only float tensors here");
  auto* v = new OrtValue;
  v->shape.assign(shape, shape + shape_len);
  v->data = static_cast<float*>(data);
  v->count = bytes / sizeof(float);
  *out = v;
  return nullptr;
}
OrtValue* owned_tensor(std::vector<float> values, std::vector<std::int64_t> shape) {
  auto* v = new OrtValue;
  v->owned = std::move(values);
  // Taken after the move, because it must point at the buffer that v->owned now holds. Copying an
  // OrtValue would leave data aimed at the original's buffer.
  v->data = v->owned.data();
  v->count = v->owned.size();
  v->shape = std::move(shape);
  return v;
}
void ReleaseValue(OrtValue* v) { delete v; }
OrtStatus* GetTensorMutableData(OrtValue* v, void** out) {
  *out = v->data;
  return nullptr;
}
// The info holds its own copy of the shape, so it stays usable after the value is released.
OrtStatus* GetTensorTypeAndShape(const OrtValue* v, OrtTensorTypeAndShapeInfo** out) {
  *out = new OrtTensorTypeAndShapeInfo{v->shape, v->count};
  return nullptr;
}
void ReleaseInfo(OrtTensorTypeAndShapeInfo* i) { delete i; }
OrtStatus* GetDimensionsCount(const OrtTensorTypeAndShapeInfo* i, std::size_t* out) {
  *out = i->shape.size();
  return nullptr;
}
OrtStatus* GetDimensions(const OrtTensorTypeAndShapeInfo* i, std::int64_t* values, std::size_t n) {
  // Stops at the shorter of the two lengths: with n = 4 and a rank of 2, the last two entries of
  // values stay untouched.
  for (std::size_t k = 0; k < n && k < i->shape.size(); ++k) values[k] = i->shape[k];
  return nullptr;
}
OrtStatus* GetElementCount(const OrtTensorTypeAndShapeInfo* i, std::size_t* out) {
  *out = i->count;
  return nullptr;
}

OrtStatus* Run(OrtSession* s, const OrtRunOptions*, const char* const* input_names, const OrtValue* const* inputs,
               std::size_t input_count, const char* const* output_names, std::size_t output_count,
               OrtValue** outputs) {
  bump("runs");
  if (knob("throw_run")) throw std::logic_error("the run threw");
  if (input_count != 1) return fail("one input expected");
  const OrtValue* in = inputs[0];
  // A copy, so that no output shares memory with the caller's input.
  const std::vector<float> values(in->data, in->data + in->count);
  if (s->frontend) {
    if (std::string(input_names[0]) != "waveform" || in->shape.size() != 2 || in->shape[0] != 1)
      return fail("the front end takes waveform [1, N]");
    record("waveform_samples", static_cast<long>(in->count));
    // With 16 samples each output holds the same 16 values in shape {1, 4, 4}.
    for (std::size_t i = 0; i < output_count; ++i) outputs[i] = owned_tensor(values, {1, 4, static_cast<std::int64_t>(in->count / 4)});
    return nullptr;
  }
  if (std::string(input_names[0]) != "windows") return fail("the encoder takes windows");
  record("windows_dims", static_cast<long>(in->shape.size()));
  // Lets a test choose the embedding width. An explicit 0 counts as set and gives empty outputs,
  // not 384 values.
  const auto n = static_cast<std::size_t>(knob("enc_count", 384));
  for (std::size_t i = 0; i < output_count; ++i) {
    std::vector<float> out(n);
    // Input values repeat when the output is longer: with 3 inputs, k = 4 reads values[1]. The
    // offset tells the outputs apart: an input of 0.25 becomes 1.25 in emb_max and 0.75 in
    // emb_mean.
    for (std::size_t k = 0; k < n; ++k) out[k] = values[k % values.size()] + (std::strcmp(output_names[i], "emb_max") == 0 ? 1.0f : 0.5f);
    outputs[i] = owned_tensor(std::move(out), {1, static_cast<std::int64_t>(n)});
  }
  return nullptr;
}

using Slots = sample_analysis::embed::ort::Slots;

// Lays out the function pointers by slot number and presents the array as the API table. The array
// is filled once, even with concurrent callers; slots without a put stay null.
const OrtApiTable* table() {
  static void* entries[Slots::Count] = {};
  static std::once_flag once;
  std::call_once(once, [] {
    // The cast drops the function's type, so the compiler cannot notice a signature that differs
    // from the one the engine calls through that slot.
    auto put = [](std::size_t slot, auto fn) { entries[slot] = reinterpret_cast<void*>(fn); };
    put(Slots::GetErrorMessage, &GetErrorMessage);
    put(Slots::CreateEnv, &CreateEnv);
    put(Slots::CreateSession, &CreateSession);
    put(Slots::Run, &Run);
    put(Slots::CreateSessionOptions, &CreateSessionOptions);
    put(Slots::SetSessionExecutionMode, &SetMode);
    put(Slots::SetSessionGraphOptimizationLevel, &SetLevel);
    put(Slots::SetIntraOpNumThreads, &SetIntra);
    put(Slots::SetInterOpNumThreads, &SetInter);
    put(Slots::SessionGetOutputCount, &SessionGetOutputCount);
    put(Slots::SessionGetOutputName, &SessionGetOutputName);
    put(Slots::CreateTensorWithDataAsOrtValue, &CreateTensor);
    put(Slots::GetTensorMutableData, &GetTensorMutableData);
    put(Slots::GetDimensionsCount, &GetDimensionsCount);
    put(Slots::GetDimensions, &GetDimensions);
    put(Slots::GetTensorShapeElementCount, &GetElementCount);
    put(Slots::GetTensorTypeAndShape, &GetTensorTypeAndShape);
    put(Slots::CreateCpuMemoryInfo, &CreateCpuMemoryInfo);
    put(Slots::AllocatorFree, &AllocatorFree);
    put(Slots::GetAllocatorWithDefaultOptions, &GetAllocator);
    put(Slots::ReleaseEnv, &ReleaseEnv);
    put(Slots::ReleaseStatus, &ReleaseStatus);
    put(Slots::ReleaseMemoryInfo, &ReleaseMemoryInfo);
    put(Slots::ReleaseSession, &ReleaseSession);
    put(Slots::ReleaseValue, &ReleaseValue);
    put(Slots::ReleaseTensorTypeAndShapeInfo, &ReleaseInfo);
    put(Slots::ReleaseSessionOptions, &ReleaseSessionOptions);
  });
  return reinterpret_cast<const OrtApiTable*>(entries);
}

// Version 30 gets the table and 31 gets null, which is how ONNX Runtime refuses an API version it
// does not support.
const OrtApiTable* GetApi(std::uint32_t version) { return version <= 30 ? table() : nullptr; }
const char* GetVersionString() { return "1.30.0-fake"; }

}  // namespace

extern "C" {

// C linkage keeps the name unmangled and default visibility keeps it exported, so it can be looked
// up by name at run time.
__attribute__((visibility("default"))) const OrtApiBase* OrtGetApiBase() {
  static const OrtApiBase base{&GetApi, &GetVersionString};
  return &base;
}

__attribute__((visibility("default"))) void fake_ort_set(const char* key, long value) { record(key, value); }

// A key nobody wrote reads as 0, the same as one recorded as 0.
__attribute__((visibility("default"))) long fake_ort_get(const char* key) { return knob(key); }

}  // extern "C"
