/*
 * Runs plain INSERT statements over the connection of a library the caller has already opened. The
 * ids that project returns go into set_file, track and sample_use, so a project has to be inserted
 * first; a bounce instead names its project by root path text, which is stored unchecked. Spec
 * fields left unset reach the tables as SQL NULL through the private bind. No transaction is
 * opened here, so each insert commits on its own unless the caller begins one through db().
 */
#pragma once
// Fills a library with what the bounce matcher reads: projects with their set
// files, tracks and sample uses, and recorded bounces, inserted straight into
// the tables. For tests and benchmarks of the match index.

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>

#include "library/store/library.hpp"

namespace testing_support {

struct ProjectSpec {
  std::string root = {};
  std::string name = "Project";
  std::optional<std::string> main_set = std::nullopt;
  std::optional<double> tempo = std::nullopt;
  bool tempo_automated = false;
  std::optional<std::string> time_signature = std::nullopt;
  std::optional<double> length_seconds = std::nullopt;
  std::optional<std::int64_t> creation_date = std::nullopt;
};

// Two specs left at their defaults share size 1000 and head hash "hash", so bounces that must
// differ in those columns need their own values.
struct BounceSpec {
  std::string path = {};
  std::int64_t size = 1000;
  std::string head_hash = "hash";
  std::int64_t mtime = 0;
  std::optional<std::string> project_root = std::nullopt;
  std::string state = "present";
  std::int64_t session = 0;  // the export session's id; 0 puts every bounce in one
  std::optional<std::string> link_kind = std::nullopt;
  std::optional<std::string> link_route = std::nullopt;
  double confidence = 0.0;
};

class MatchLibrary {
 public:
  // Keeps a reference to the library's connection, not a connection of its own, so the library
  // must outlive this object.
  explicit MatchLibrary(library::Library& lib) : db_(lib.conn()) {}

  // The new project's id.
  std::int64_t project(const ProjectSpec& p) {
    SQLite::Statement q(db_,
                        "INSERT INTO projects (root_path, name, main_set_path, status, tempo, tempo_automated, "
                        "time_signature, length_seconds, creation_date, scanned_at, engine_version) "
                        "VALUES (?, ?, ?, 'ok', ?, ?, ?, ?, ?, 0, 'test')");
    q.bind(1, p.root);
    q.bind(2, p.name);
    bind(q, 3, p.main_set);
    bind(q, 4, p.tempo);
    q.bind(5, p.tempo_automated ? 1 : 0);
    bind(q, 6, p.time_signature);
    bind(q, 7, p.length_seconds);
    bind(q, 8, p.creation_date);
    q.exec();
    // SQLite keeps this rowid per connection and the next insert replaces it, so it is read
    // straight after exec.
    return db_.getLastInsertRowid();
  }

  // backup_stamp fills two columns: its presence sets is_backup to 1 and its value is stored as
  // the stamp. Even an empty string marks a backup; only nullopt gives is_backup 0 and a NULL
  // stamp.
  void set_file(std::int64_t project, const std::string& path, std::optional<std::int64_t> mtime,
                std::optional<std::string> backup_stamp = std::nullopt) {
    SQLite::Statement q(db_,
                        "INSERT INTO set_files (project_id, path, file_name, is_backup, size, mtime, status, "
                        "backup_stamp) VALUES (?, ?, ?, ?, 0, ?, 'ok', ?)");
    q.bind(1, static_cast<std::int64_t>(project));
    q.bind(2, path);
    // For "/a/b/Song.als" the last slash is at 4, so substr(5) gives "Song.als". Without a slash,
    // npos + 1 wraps to 0 and the whole path is the name.
    q.bind(3, path.substr(path.find_last_of('/') + 1));
    q.bind(4, backup_stamp ? 1 : 0);
    bind(q, 5, mtime);
    bind(q, 6, backup_stamp);
    q.exec();
  }

  void track(std::int64_t project, const std::string& name) {
    SQLite::Statement q(db_,
                        "INSERT INTO tracks (project_id, idx, kind, name, device_count, clip_count) "
                        "VALUES (?, 0, 'audio', ?, 0, 0)");
    q.bind(1, static_cast<std::int64_t>(project));
    q.bind(2, name);
    q.exec();
  }

  void sample_use(std::int64_t project, const std::string& resolved_path) {
    // The path doubles as the sample's identity. OR IGNORE lets a second use of the same path pass
    // over a uniqueness conflict and keep the row that is there.
    SQLite::Statement s(db_, "INSERT OR IGNORE INTO samples (identity, file_name, resolved_path) VALUES (?, ?, ?)");
    s.bind(1, resolved_path);
    s.bind(2, resolved_path.substr(resolved_path.find_last_of('/') + 1));
    s.bind(3, resolved_path);
    s.exec();
    // The sample's id is looked up by identity, because an ignored insert leaves the last rowid
    // pointing at some earlier row.
    SQLite::Statement u(db_,
                        "INSERT INTO sample_uses (sample_id, project_id, role, exists_on_disk, resolve_method) "
                        "SELECT id, ?, 'clip', 1, 'absolute' FROM samples WHERE identity = ?");
    u.bind(1, static_cast<std::int64_t>(project));
    u.bind(2, resolved_path);
    u.exec();
  }

  // The new bounce's id.
  std::int64_t bounce(const BounceSpec& b) {
    SQLite::Statement q(db_,
                        "INSERT INTO bounces (path, file_name, format, size, mtime, head_hash, exported_at, "
                        "session_id, project_root, state, link_kind, link_route, confidence, created_at, updated_at) "
                        "VALUES (?, ?, 'wav', ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0, 0)");
    q.bind(1, b.path);
    q.bind(2, b.path.substr(b.path.find_last_of('/') + 1));
    // The literal 'wav' takes no placeholder, so size is parameter 3 although it is the fourth
    // column.
    q.bind(3, static_cast<std::int64_t>(b.size));
    q.bind(4, static_cast<std::int64_t>(b.mtime));
    q.bind(5, b.head_hash);
    // The one mtime of the spec also serves as exported_at.
    q.bind(6, static_cast<std::int64_t>(b.mtime));
    q.bind(7, static_cast<std::int64_t>(b.session));
    bind(q, 8, b.project_root);
    q.bind(9, b.state);
    bind(q, 10, b.link_kind);
    bind(q, 11, b.link_route);
    q.bind(12, b.confidence);
    q.exec();
    return db_.getLastInsertRowid();
  }

  SQLite::Database& db() { return db_; }

 private:
  template <class T>
  static void bind(SQLite::Statement& q, int i, const std::optional<T>& v) {
    if (!v) {
      q.bind(i);
    } else if constexpr (std::is_same_v<T, std::int64_t>) {
      q.bind(i, static_cast<std::int64_t>(*v));
    } else {
      q.bind(i, *v);
    }
  }

  SQLite::Database& db_;
};

}  // namespace testing_support
