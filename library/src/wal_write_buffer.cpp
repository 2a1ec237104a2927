#include "wal_write_buffer.hpp"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

namespace library::detail {
namespace {

constexpr int kFrameHeader = 24;
constexpr sqlite3_int64 kLogHeader = 32;
// Gathered bytes go down at the latest at this size (a large transaction,
// such as one that rewrites every sample's labels, still writes in pieces).
constexpr std::size_t kMaxGathered = std::size_t{8} << 20;
// The default file system takes at most 128 KiB less a byte per write (a
// page is at most 64 KiB): gathered bytes go down in pieces of this size.
constexpr std::size_t kMaxPiece = 31 * 4096;
constexpr std::size_t kKeptRoom = std::size_t{1} << 20;

struct Layer {
  sqlite3_vfs vfs;
  sqlite3_vfs* below;
  std::string name;
};

sqlite3_vfs* below_of(sqlite3_vfs* v) { return static_cast<Layer*>(v->pAppData)->below; }

struct Gathered {
  std::vector<unsigned char> bytes;
  sqlite3_int64 start = 0;
  // Set from the last frame of a transaction until the next one begins:
  // every write goes down at once.
  bool through = false;
};

// A log file: the default's file object lives right after this one.
struct LogFile {
  sqlite3_file base;
  sqlite3_file* below;
  Gathered* gathered;
};

constexpr std::size_t kLogFileSize = (sizeof(LogFile) + 15) & ~std::size_t{15};

LogFile* log_of(sqlite3_file* f) { return reinterpret_cast<LogFile*>(f); }

int hand_down(LogFile& f) {
  Gathered& g = *f.gathered;
  if (g.bytes.empty()) return SQLITE_OK;
  int rc = SQLITE_OK;
  for (std::size_t at = 0; at < g.bytes.size() && rc == SQLITE_OK; at += kMaxPiece) {
    const std::size_t n = std::min(kMaxPiece, g.bytes.size() - at);
    rc = f.below->pMethods->xWrite(f.below, g.bytes.data() + at, static_cast<int>(n),
                                   g.start + static_cast<sqlite3_int64>(at));
  }
  // Whatever happened, these bytes are no longer ours: a failed write fails
  // the transaction, and SQLite writes its frames again if it retries.
  // Room kept for the next transaction, unless a large one left much of it.
  if (g.bytes.capacity() > kKeptRoom) g.bytes = {};
  else g.bytes.clear();
  return rc;
}

int log_close(sqlite3_file* file) {
  LogFile& f = *log_of(file);
  const int written = hand_down(f);
  const int closed = f.below->pMethods->xClose(f.below);
  delete f.gathered;
  f.gathered = nullptr;
  return written != SQLITE_OK ? written : closed;
}

int log_read(sqlite3_file* file, void* out, int amount, sqlite3_int64 offset) {
  LogFile& f = *log_of(file);
  if (const int rc = hand_down(f); rc != SQLITE_OK) return rc;
  return f.below->pMethods->xRead(f.below, out, amount, offset);
}

int log_write(sqlite3_file* file, const void* data, int amount, sqlite3_int64 offset) {
  LogFile& f = *log_of(file);
  Gathered& g = *f.gathered;
  const auto* p = static_cast<const unsigned char*>(data);
  const bool frame_header = amount == kFrameHeader && offset >= kLogHeader;
  const bool commit = frame_header && (p[4] | p[5] | p[6] | p[7]) != 0;
  // The log's own header starts it over; a frame header without the commit
  // field begins (or continues) a transaction.
  if (offset == 0 || (frame_header && !commit)) g.through = false;
  if (commit) g.through = true;

  if (!g.bytes.empty() && offset != g.start + static_cast<sqlite3_int64>(g.bytes.size())) {
    if (const int rc = hand_down(f); rc != SQLITE_OK) return rc;
  }
  if (g.bytes.empty()) {
    if (g.through) return f.below->pMethods->xWrite(f.below, data, amount, offset);
    g.start = offset;
  }
  try {
    g.bytes.insert(g.bytes.end(), p, p + amount);
  } catch (const std::bad_alloc&) {
    if (const int rc = hand_down(f); rc != SQLITE_OK) return rc;
    return f.below->pMethods->xWrite(f.below, data, amount, offset);
  }
  if (g.through || g.bytes.size() >= kMaxGathered) return hand_down(f);
  return SQLITE_OK;
}

int log_truncate(sqlite3_file* file, sqlite3_int64 size) {
  LogFile& f = *log_of(file);
  if (const int rc = hand_down(f); rc != SQLITE_OK) return rc;
  return f.below->pMethods->xTruncate(f.below, size);
}

int log_sync(sqlite3_file* file, int flags) {
  LogFile& f = *log_of(file);
  if (const int rc = hand_down(f); rc != SQLITE_OK) return rc;
  return f.below->pMethods->xSync(f.below, flags);
}

int log_file_size(sqlite3_file* file, sqlite3_int64* size) {
  LogFile& f = *log_of(file);
  if (const int rc = hand_down(f); rc != SQLITE_OK) return rc;
  return f.below->pMethods->xFileSize(f.below, size);
}

int log_lock(sqlite3_file* file, int level) {
  LogFile& f = *log_of(file);
  return f.below->pMethods->xLock(f.below, level);
}

int log_unlock(sqlite3_file* file, int level) {
  LogFile& f = *log_of(file);
  return f.below->pMethods->xUnlock(f.below, level);
}

int log_check_reserved(sqlite3_file* file, int* out) {
  LogFile& f = *log_of(file);
  return f.below->pMethods->xCheckReservedLock(f.below, out);
}

int log_file_control(sqlite3_file* file, int op, void* arg) {
  LogFile& f = *log_of(file);
  if (const int rc = hand_down(f); rc != SQLITE_OK) return rc;
  return f.below->pMethods->xFileControl(f.below, op, arg);
}

int log_sector_size(sqlite3_file* file) {
  LogFile& f = *log_of(file);
  return f.below->pMethods->xSectorSize(f.below);
}

int log_device_characteristics(sqlite3_file* file) {
  LogFile& f = *log_of(file);
  return f.below->pMethods->xDeviceCharacteristics(f.below);
}

// No shared memory and no memory mapping: SQLite asks those of the database
// file only, never of its log.
const sqlite3_io_methods kLogMethods = {
    1,           log_close,      log_read,          log_write,          log_truncate,
    log_sync,    log_file_size,  log_lock,          log_unlock,         log_check_reserved,
    log_file_control, log_sector_size, log_device_characteristics, nullptr, nullptr,
    nullptr,     nullptr,        nullptr,           nullptr,
};

int layer_open(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags, int* out_flags) {
  sqlite3_vfs* below = below_of(vfs);
  // Every file but a log is the default's own, in the same memory.
  if ((flags & SQLITE_OPEN_WAL) == 0) return below->xOpen(below, name, file, flags, out_flags);

  auto* f = log_of(file);
  f->base.pMethods = nullptr;
  f->below = reinterpret_cast<sqlite3_file*>(reinterpret_cast<unsigned char*>(file) + kLogFileSize);
  f->gathered = new (std::nothrow) Gathered;
  if (!f->gathered) return SQLITE_NOMEM;
  std::memset(f->below, 0, static_cast<std::size_t>(below->szOsFile));
  const int rc = below->xOpen(below, name, f->below, flags, out_flags);
  // SQLite closes a file that failed to open only when it has methods.
  if (f->below->pMethods) {
    f->base.pMethods = &kLogMethods;
  } else {
    delete f->gathered;
    f->gathered = nullptr;
  }
  return rc;
}

int layer_delete(sqlite3_vfs* v, const char* name, int sync_dir) {
  return below_of(v)->xDelete(below_of(v), name, sync_dir);
}
int layer_access(sqlite3_vfs* v, const char* name, int flags, int* out) {
  return below_of(v)->xAccess(below_of(v), name, flags, out);
}
int layer_full_pathname(sqlite3_vfs* v, const char* name, int n, char* out) {
  return below_of(v)->xFullPathname(below_of(v), name, n, out);
}
void* layer_dl_open(sqlite3_vfs* v, const char* name) { return below_of(v)->xDlOpen(below_of(v), name); }
void layer_dl_error(sqlite3_vfs* v, int n, char* out) { below_of(v)->xDlError(below_of(v), n, out); }
void (*layer_dl_sym(sqlite3_vfs* v, void* handle, const char* symbol))(void) {
  return below_of(v)->xDlSym(below_of(v), handle, symbol);
}
void layer_dl_close(sqlite3_vfs* v, void* handle) { below_of(v)->xDlClose(below_of(v), handle); }
int layer_randomness(sqlite3_vfs* v, int n, char* out) { return below_of(v)->xRandomness(below_of(v), n, out); }
int layer_sleep(sqlite3_vfs* v, int micros) { return below_of(v)->xSleep(below_of(v), micros); }
int layer_current_time(sqlite3_vfs* v, double* out) { return below_of(v)->xCurrentTime(below_of(v), out); }
int layer_last_error(sqlite3_vfs* v, int n, char* out) {
  return below_of(v)->xGetLastError ? below_of(v)->xGetLastError(below_of(v), n, out) : 0;
}
int layer_current_time64(sqlite3_vfs* v, sqlite3_int64* out) {
  return below_of(v)->xCurrentTimeInt64(below_of(v), out);
}
int layer_set_system_call(sqlite3_vfs* v, const char* name, sqlite3_syscall_ptr call) {
  return below_of(v)->xSetSystemCall(below_of(v), name, call);
}
sqlite3_syscall_ptr layer_get_system_call(sqlite3_vfs* v, const char* name) {
  return below_of(v)->xGetSystemCall(below_of(v), name);
}
const char* layer_next_system_call(sqlite3_vfs* v, const char* name) {
  return below_of(v)->xNextSystemCall(below_of(v), name);
}

}  // namespace

int register_wal_write_buffer(const char* name, sqlite3_vfs* below) {
  if (!name || !below) return SQLITE_MISUSE;
  // Registered once for the life of the process: open connections point at it.
  auto* layer = new (std::nothrow) Layer{};
  if (!layer) return SQLITE_NOMEM;
  layer->below = below;
  layer->name = name;
  sqlite3_vfs& v = layer->vfs;
  v.iVersion = std::min(below->iVersion, 3);
  v.szOsFile = std::max(below->szOsFile, static_cast<int>(kLogFileSize) + below->szOsFile);
  v.mxPathname = below->mxPathname;
  v.zName = layer->name.c_str();
  v.pAppData = layer;
  v.xOpen = layer_open;
  v.xDelete = layer_delete;
  v.xAccess = layer_access;
  v.xFullPathname = layer_full_pathname;
  v.xDlOpen = below->xDlOpen ? layer_dl_open : nullptr;
  v.xDlError = below->xDlError ? layer_dl_error : nullptr;
  v.xDlSym = below->xDlSym ? layer_dl_sym : nullptr;
  v.xDlClose = below->xDlClose ? layer_dl_close : nullptr;
  v.xRandomness = layer_randomness;
  v.xSleep = layer_sleep;
  v.xCurrentTime = layer_current_time;
  v.xGetLastError = layer_last_error;
  if (v.iVersion >= 2) v.xCurrentTimeInt64 = below->xCurrentTimeInt64 ? layer_current_time64 : nullptr;
  if (v.iVersion >= 3) {
    v.xSetSystemCall = below->xSetSystemCall ? layer_set_system_call : nullptr;
    v.xGetSystemCall = below->xGetSystemCall ? layer_get_system_call : nullptr;
    v.xNextSystemCall = below->xNextSystemCall ? layer_next_system_call : nullptr;
  }
  const int rc = sqlite3_vfs_register(&v, 0);
  if (rc != SQLITE_OK) delete layer;
  return rc;
}

const char* wal_write_buffer_vfs() {
  static constexpr const char* kName = "quorvelle-log";
  static const char* registered = [] {
    sqlite3_vfs* below = sqlite3_vfs_find(nullptr);
    return below && register_wal_write_buffer(kName, below) == SQLITE_OK ? kName : nullptr;
  }();
  return registered;
}

}  // namespace library::detail
