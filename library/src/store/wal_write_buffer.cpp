#include "store/wal_write_buffer.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "store/change_log.hpp"
#include "store/index_room.hpp"
#include "library/store/diagnostics.hpp"

namespace library::detail {
namespace {

constexpr int kFrameHeader = 24;
constexpr sqlite3_int64 kLogHeader = 32;
// The log's write lock is the first of the shared-memory locks: every write
// to the log happens while its connection holds it.
constexpr int kWriteLock = 0;
// Gathered bytes go down at the latest at this size (a large transaction,
// such as one that rewrites every sample's labels, still writes in pieces).
constexpr std::size_t kMaxGathered = std::size_t{8} << 20;
// The default file system keeps only the low 17 bits of a write's length
// (a write of exactly 128 KiB writes nothing and reports a full disk), as
// SQLite itself never writes more than a page at once: gathered bytes go
// down in pieces below that.
constexpr std::size_t kMaxPiece = 31 * 4096;
constexpr std::size_t kKeptRoom = std::size_t{1} << 20;
// The log index begins with its header, whose third 32-bit word counts the
// transactions committed to the log (and its restarts).
constexpr std::size_t kIndexCounterWord = 2;
// A file control of our own: hands the layer the connection's record of changes.
constexpr int kWatchChangesOp = 0x51ab0001;

std::atomic<bool> g_enabled{true};

struct Layer {
  sqlite3_vfs vfs;
  sqlite3_vfs* below;
  std::string name;
};

sqlite3_vfs* below_of(sqlite3_vfs* v) { return static_cast<Layer*>(v->pAppData)->below; }

struct LogFile;

// A database file: the default's own object, watched for the end of the
// connection's write transactions.
struct DbFile {
  sqlite3_file base;
  sqlite3_file* below;
  LogFile* log;  // the connection's log while it is open through this layer
  const char* name;  // SQLite's full name of the file, valid until it closes
  volatile void* index;  // the log index's first region once mapped
  PendingChanges* pending;  // what the connection changes, when it is watched
  std::uint32_t counter_at_lock;  // the index's transaction counter when the write lock was taken
  sqlite3_int64 index_room;  // bytes of the log index this connection has seen given real room
  bool holds_write_lock;
};

// A log file that gathers: the writes of the transaction under way that
// continue one another, from `start` on.
struct LogFile {
  sqlite3_file base;
  sqlite3_file* below;
  DbFile* db;
  std::vector<unsigned char>* bytes;
  sqlite3_int64 start;
  // Set from the last frame of a transaction until the next one begins:
  // every write goes down at once.
  bool through;
};

// The default's file object lives right after ours.
constexpr std::size_t kHeadSize = (std::max(sizeof(DbFile), sizeof(LogFile)) + 15) & ~std::size_t{15};

sqlite3_file* below_file(sqlite3_file* f) {
  return reinterpret_cast<sqlite3_file*>(reinterpret_cast<unsigned char*>(f) + kHeadSize);
}

DbFile* db_of(sqlite3_file* f) { return reinterpret_cast<DbFile*>(f); }
LogFile* log_of(sqlite3_file* f) { return reinterpret_cast<LogFile*>(f); }

sqlite3_int64 gathered_end(const LogFile& f) { return f.start + static_cast<sqlite3_int64>(f.bytes->size()); }

void forget(LogFile& f) {
  // Room kept for the next transaction, unless a large one left much of it.
  if (f.bytes->capacity() > kKeptRoom) *f.bytes = {};
  else f.bytes->clear();
}

int hand_down(LogFile& f) {
  if (f.bytes->empty()) return SQLITE_OK;
  int rc = SQLITE_OK;
  for (std::size_t at = 0; at < f.bytes->size() && rc == SQLITE_OK; at += kMaxPiece) {
    const std::size_t n = std::min(kMaxPiece, f.bytes->size() - at);
    rc = f.below->pMethods->xWrite(f.below, f.bytes->data() + at, static_cast<int>(n),
                                   f.start + static_cast<sqlite3_int64>(at));
  }
  // Whatever happened, these bytes are no longer ours: a failed write fails
  // the transaction, and SQLite writes its frames again if it retries.
  forget(f);
  return rc;
}

// The write transaction ended without a commit: SQLite has already
// forgotten the frames it wrote, and so do we. Were they handed down later,
// they would land where the next writer (maybe another connection) has put
// its own frames in the meantime.
void drop(LogFile& f) {
  forget(f);
  f.through = false;
}

// ---- the log ----

int log_close(sqlite3_file* file) {
  LogFile& f = *log_of(file);
  // Whatever is still gathered belongs to a transaction that never committed.
  if (f.db && f.db->log == &f) f.db->log = nullptr;
  delete f.bytes;
  f.bytes = nullptr;
  return f.below->pMethods->xClose(f.below);
}

int log_read(sqlite3_file* file, void* out, int amount, sqlite3_int64 offset) {
  LogFile& f = *log_of(file);
  if (!f.bytes->empty()) {
    const sqlite3_int64 end = offset + amount;
    if (offset >= f.start && end <= gathered_end(f)) {
      // A frame this transaction wrote and reads again: served from here.
      std::memcpy(out, f.bytes->data() + (offset - f.start), static_cast<std::size_t>(amount));
      return SQLITE_OK;
    }
    if (offset < gathered_end(f) && end > f.start) {
      // Straddles the gathered bytes (SQLite reads whole headers and pages,
      // so this does not happen): they go down first. The connection holds
      // the write lock, so no other writer's frames are where they land.
      if (const int rc = hand_down(f); rc != SQLITE_OK) {
        diagnostics::note(fmt::format("The library's log could not be written before a read: {}", sqlite3_errstr(rc)));
        return rc;
      }
    }
  }
  return f.below->pMethods->xRead(f.below, out, amount, offset);
}

int log_write(sqlite3_file* file, const void* data, int amount, sqlite3_int64 offset) {
  LogFile& f = *log_of(file);
  const auto* p = static_cast<const unsigned char*>(data);
  const bool frame_header = amount == kFrameHeader && offset >= kLogHeader;
  const bool commit = frame_header && (p[4] | p[5] | p[6] | p[7]) != 0;
  // The log's own header starts it over; a frame header without the commit
  // field begins (or continues) a transaction.
  if (offset == 0 || (frame_header && !commit)) f.through = false;
  if (commit) f.through = true;

  if (!f.bytes->empty()) {
    const sqlite3_int64 end = gathered_end(f);
    if (offset >= f.start && offset + amount <= end) {
      // A frame of this transaction written again in place.
      std::memcpy(f.bytes->data() + (offset - f.start), p, static_cast<std::size_t>(amount));
      return f.through ? hand_down(f) : SQLITE_OK;
    }
    if (offset != end) {
      if (const int rc = hand_down(f); rc != SQLITE_OK) return rc;
    }
  }
  if (f.bytes->empty()) {
    if (f.through) return f.below->pMethods->xWrite(f.below, data, amount, offset);
    f.start = offset;
  }
  try {
    f.bytes->insert(f.bytes->end(), p, p + amount);
  } catch (const std::bad_alloc&) {
    if (const int rc = hand_down(f); rc != SQLITE_OK) return rc;
    return f.below->pMethods->xWrite(f.below, data, amount, offset);
  }
  if (f.through || f.bytes->size() >= kMaxGathered) return hand_down(f);
  return SQLITE_OK;
}

// Truncation, syncs and file controls come while the connection holds the
// write lock, at a commit or before the first frame: what is gathered goes
// down first so that each acts on the file as SQLite left it.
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

int log_file_control(sqlite3_file* file, int op, void* arg) {
  LogFile& f = *log_of(file);
  if (const int rc = hand_down(f); rc != SQLITE_OK) return rc;
  return f.below->pMethods->xFileControl(f.below, op, arg);
}

int log_file_size(sqlite3_file* file, sqlite3_int64* size) {
  LogFile& f = *log_of(file);
  const int rc = f.below->pMethods->xFileSize(f.below, size);
  if (rc == SQLITE_OK && !f.bytes->empty()) *size = std::max(*size, gathered_end(f));
  return rc;
}

int log_lock(sqlite3_file* file, int level) { return log_of(file)->below->pMethods->xLock(log_of(file)->below, level); }
int log_unlock(sqlite3_file* file, int level) {
  return log_of(file)->below->pMethods->xUnlock(log_of(file)->below, level);
}
int log_check_reserved(sqlite3_file* file, int* out) {
  return log_of(file)->below->pMethods->xCheckReservedLock(log_of(file)->below, out);
}
int log_sector_size(sqlite3_file* file) { return log_of(file)->below->pMethods->xSectorSize(log_of(file)->below); }
int log_device_characteristics(sqlite3_file* file) {
  return log_of(file)->below->pMethods->xDeviceCharacteristics(log_of(file)->below);
}

// No shared memory and no memory mapping: SQLite asks those of the database
// file only, never of its log.
const sqlite3_io_methods kLogMethods = {
    1,           log_close,      log_read,          log_write,          log_truncate,
    log_sync,    log_file_size,  log_lock,          log_unlock,         log_check_reserved,
    log_file_control, log_sector_size, log_device_characteristics, nullptr, nullptr,
    nullptr,     nullptr,        nullptr,           nullptr,
};

// ---- the database file: the default's own, watched at its locks ----

sqlite3_file* dbb(sqlite3_file* f) { return db_of(f)->below; }

std::uint32_t index_counter(const DbFile& d) {
  const auto* words = static_cast<const std::uint32_t*>(const_cast<const void*>(d.index));
  return __atomic_load_n(words + kIndexCounterWord, __ATOMIC_ACQUIRE);
}

int db_close(sqlite3_file* file) {
  DbFile& d = *db_of(file);
  if (d.log) d.log->db = nullptr;
  if (d.name) file_closed(d.name);
  d.name = nullptr;
  return d.below->pMethods->xClose(d.below);
}
int db_read(sqlite3_file* f, void* out, int n, sqlite3_int64 at) { return dbb(f)->pMethods->xRead(dbb(f), out, n, at); }
int db_write(sqlite3_file* f, const void* in, int n, sqlite3_int64 at) {
  return dbb(f)->pMethods->xWrite(dbb(f), in, n, at);
}
int db_truncate(sqlite3_file* f, sqlite3_int64 size) { return dbb(f)->pMethods->xTruncate(dbb(f), size); }
int db_sync(sqlite3_file* f, int flags) { return dbb(f)->pMethods->xSync(dbb(f), flags); }
int db_file_size(sqlite3_file* f, sqlite3_int64* size) { return dbb(f)->pMethods->xFileSize(dbb(f), size); }
int db_lock(sqlite3_file* f, int level) { return dbb(f)->pMethods->xLock(dbb(f), level); }
int db_unlock(sqlite3_file* f, int level) { return dbb(f)->pMethods->xUnlock(dbb(f), level); }
int db_check_reserved(sqlite3_file* f, int* out) { return dbb(f)->pMethods->xCheckReservedLock(dbb(f), out); }
int db_file_control(sqlite3_file* f, int op, void* arg) {
  if (op == kWatchChangesOp) {
    db_of(f)->pending = static_cast<PendingChanges*>(arg);
    return SQLITE_OK;
  }
  return dbb(f)->pMethods->xFileControl(dbb(f), op, arg);
}
int db_sector_size(sqlite3_file* f) { return dbb(f)->pMethods->xSectorSize(dbb(f)); }
int db_device_characteristics(sqlite3_file* f) { return dbb(f)->pMethods->xDeviceCharacteristics(dbb(f)); }
// A file system below without shared memory or memory mapping answers as
// SQLite expects of such a one.
bool has_shm(sqlite3_file* f) { return dbb(f)->pMethods->iVersion >= 2; }
int db_shm_map(sqlite3_file* f, int region, int size, int extend, void volatile** out) {
  if (!has_shm(f)) return SQLITE_IOERR_SHMMAP;
  DbFile& d = *db_of(f);
  sqlite3_file* below = d.below;
  *out = nullptr;
  // The default maps whole memory pages: where a page holds several regions,
  // it grows the file to the end of the page that holds this one.
  static const sqlite3_int64 kPage = std::max<long>(::sysconf(_SC_PAGESIZE), 1);
  const sqlite3_int64 per_map = kPage > size ? kPage / size : 1;
  const sqlite3_int64 need = (region + per_map) / per_map * per_map * size;
  if (need > d.index_room && d.name) {
    // Opens the index (making it when it is new) and maps the region only
    // when it is there already: its room is made before the default grows it.
    if (const int rc = below->pMethods->xShmMap(below, region, size, 0, out); rc != SQLITE_OK) return rc;
    if (*out || extend) {
      const int room = give_index_room(d.name, need, extend != 0);
      if (room == 0) {
        d.index_room = need;
      } else if (extend && (room == ENOSPC || room == EDQUOT || room == EIO)) {
        // A writer that needs room it cannot have is answered, and keeps no
        // mapping (SQLite keeps whatever comes back, even with an error). A
        // reader keeps what is there: only a writer grows the index.
        *out = nullptr;
        return room == EIO ? SQLITE_IOERR_SHMSIZE : SQLITE_FULL;
      }
      // Anything else (no index file beside the database, a file system
      // that cannot give room ahead) leaves growing to the default.
    }
  }
  if (!*out)
    if (const int rc = below->pMethods->xShmMap(below, region, size, extend, out); rc != SQLITE_OK) return rc;
  if (region == 0 && *out) d.index = *out;
  return SQLITE_OK;
}
int db_shm_lock(sqlite3_file* f, int offset, int n, int flags) {
  DbFile& d = *db_of(f);
  // Giving up the write lock ends the write transaction. A commit handed
  // its frames down with its last one, so whatever is still gathered was
  // rolled back.
  const bool write_lock = (flags & SQLITE_SHM_EXCLUSIVE) && offset <= kWriteLock && kWriteLock < offset + n;
  if (write_lock && (flags & SQLITE_SHM_UNLOCK)) {
    if (d.log) drop(*d.log);
    // Still held here: no other writer has moved the counter since it was
    // taken, so the step between the two readings is this connection's.
    if (d.holds_write_lock && d.index && d.name) {
      const auto now = index_counter(d);
      if (now != d.counter_at_lock) note_commit(d.name, d.counter_at_lock, now, d.pending);
    }
    if (d.pending) d.pending->clear();
    d.holds_write_lock = false;
  }
  if (!has_shm(f)) return SQLITE_IOERR_SHMLOCK;
  const int rc = d.below->pMethods->xShmLock(d.below, offset, n, flags);
  if (rc == SQLITE_OK && write_lock && (flags & SQLITE_SHM_LOCK)) {
    // Only the write lock alone begins a write transaction; a wider lock
    // rebuilds the index, whose steps are nobody's known commit.
    d.holds_write_lock = offset == kWriteLock && n == 1;
    if (d.index) d.counter_at_lock = index_counter(d);
    else d.holds_write_lock = false;
  }
  return rc;
}
void db_shm_barrier(sqlite3_file* f) {
  if (has_shm(f)) dbb(f)->pMethods->xShmBarrier(dbb(f));
}
int db_shm_unmap(sqlite3_file* f, int delete_flag) {
  db_of(f)->index = nullptr;
  db_of(f)->index_room = 0;
  return has_shm(f) ? dbb(f)->pMethods->xShmUnmap(dbb(f), delete_flag) : SQLITE_OK;
}
int db_fetch(sqlite3_file* f, sqlite3_int64 at, int n, void** out) {
  if (dbb(f)->pMethods->iVersion < 3) {
    *out = nullptr;
    return SQLITE_OK;
  }
  return dbb(f)->pMethods->xFetch(dbb(f), at, n, out);
}
int db_unfetch(sqlite3_file* f, sqlite3_int64 at, void* p) {
  return dbb(f)->pMethods->iVersion < 3 ? SQLITE_OK : dbb(f)->pMethods->xUnfetch(dbb(f), at, p);
}

const sqlite3_io_methods kDbMethods = {
    3,           db_close,      db_read,          db_write,          db_truncate,
    db_sync,     db_file_size,  db_lock,          db_unlock,         db_check_reserved,
    db_file_control, db_sector_size, db_device_characteristics, db_shm_map, db_shm_lock,
    db_shm_barrier, db_shm_unmap, db_fetch,        db_unfetch,
};

// ---- opening ----

int open_db(sqlite3_vfs* below, const char* name, sqlite3_file* file, int flags, int* out_flags) {
  auto* d = db_of(file);
  d->base.pMethods = nullptr;
  d->below = below_file(file);
  d->log = nullptr;
  d->name = nullptr;
  d->index = nullptr;
  d->pending = nullptr;
  d->counter_at_lock = 0;
  d->index_room = 0;
  d->holds_write_lock = false;
  std::memset(d->below, 0, static_cast<std::size_t>(below->szOsFile));
  const int rc = below->xOpen(below, name, d->below, flags, out_flags);
  // SQLite closes a file that failed to open only when it has methods.
  if (d->below->pMethods) {
    d->base.pMethods = &kDbMethods;
    d->name = name;
    file_opened(name);
  }
  return rc;
}

int open_log(sqlite3_vfs* below, DbFile* db, const char* name, sqlite3_file* file, int flags, int* out_flags) {
  auto* f = log_of(file);
  f->base.pMethods = nullptr;
  f->below = below_file(file);
  f->db = nullptr;
  f->start = 0;
  f->through = false;
  f->bytes = new (std::nothrow) std::vector<unsigned char>;
  if (!f->bytes) return SQLITE_NOMEM;
  std::memset(f->below, 0, static_cast<std::size_t>(below->szOsFile));
  const int rc = below->xOpen(below, name, f->below, flags, out_flags);
  if (!f->below->pMethods) {
    delete f->bytes;
    f->bytes = nullptr;
    return rc;
  }
  f->base.pMethods = &kLogMethods;
  if (rc == SQLITE_OK) {
    f->db = db;
    db->log = f;
  }
  return rc;
}

int layer_open(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags, int* out_flags) {
  sqlite3_vfs* below = below_of(vfs);
  // The database file is watched for the end of write transactions; the log
  // gathers only when its database is watched, since only then is a
  // rolled-back transaction's gathered tail known to be dead. Every other
  // file is the default's own, in the same memory.
  if (name && (flags & SQLITE_OPEN_MAIN_DB) != 0) return open_db(below, name, file, flags, out_flags);
  if (name && (flags & SQLITE_OPEN_WAL) != 0 && g_enabled.load(std::memory_order_relaxed)) {
    sqlite3_file* db = sqlite3_database_file_object(name);
    if (db && db->pMethods == &kDbMethods && !db_of(db)->log)
      return open_log(below, db_of(db), name, file, flags, out_flags);
  }
  return below->xOpen(below, name, file, flags, out_flags);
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
  v.szOsFile = static_cast<int>(kHeadSize) + below->szOsFile;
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
    if (below) watch_index_descriptors(below);
    return below && register_wal_write_buffer(kName, below) == SQLITE_OK ? kName : nullptr;
  }();
  return registered;
}

std::optional<LogPosition> log_position(sqlite3* db) {
  sqlite3_file* file = nullptr;
  if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || !file ||
      file->pMethods != &kDbMethods)
    return std::nullopt;
  const DbFile& d = *db_of(file);
  if (!d.index || !d.name) return std::nullopt;
  return LogPosition{d.name, index_counter(d)};
}

bool watch_log_changes(sqlite3* db, PendingChanges* pending) {
  return sqlite3_file_control(db, "main", kWatchChangesOp, pending) == SQLITE_OK;
}

void set_log_write_gathering(bool on) { g_enabled.store(on, std::memory_order_relaxed); }

}  // namespace library::detail
