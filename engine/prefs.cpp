/*
 * Serves preferences from a map in memory and writes changes to an SQLite table only on save() or
 * close(). open() reads the whole table into the map; setters and deletions then alter the map and
 * note which keys changed. save() replays those notes in one transaction and forgets them only
 * once it has committed. Without an open database the same calls work in memory alone. All
 * functions share the one store below.
 */
#include "engine/prefs.h"

#include <sqlite3.h>

#include <map>
#include <set>
#include <variant>

#include "engine/log.h"

namespace engine {

namespace {

// Kinds as stored in the `kind` column (docs/preferences.md).
enum Kind : int { KindInt = 0, KindFloat = 1, KindString = 2 };

using Value = std::variant<int, float, std::string>;

// The three change records describe how the file differs from the values: first the clearing, then
// single deletions, then writes. A key is never in both sets.
struct Store {
  sqlite3* db = nullptr;
  std::string path;
  std::map<std::string, Value> values;
  std::set<std::string> dirty;    // set since the last save
  std::set<std::string> deleted;  // deleted since the last save
  bool cleared = false;           // deleteAll() since the last save
};

Store& store() {
  static Store s;
  return s;
}

bool exec(sqlite3* db, const char* sql) {
  char* err = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
    Log::error(std::string("prefs: ") + sql + ": " + (err ? err : "?"));
    sqlite3_free(err);
    return false;
  }
  return true;
}

// A key deleted and then set again before a save needs only the write, which replaces its old row.
void markChanged(const std::string& key) {
  Store& s = store();
  s.dirty.insert(key);
  s.deleted.erase(key);
}

}  // namespace

bool Prefs::open(const std::string& path) {
  // Saves and drops the previous store first, so if opening fails the store is empty and in memory
  // only.
  close();
  Store& s = store();
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
      SQLITE_OK) {
    Log::error("prefs: cannot open " + path + ": " + (db ? sqlite3_errmsg(db) : "out of memory"));
    // SQLite usually hands out a handle even when opening fails, and it must be closed; closing
    // null does nothing.
    sqlite3_close(db);
    return false;
  }
  // Waits up to 2000 ms for another connection's lock before reporting the database busy.
  sqlite3_busy_timeout(db, 2000);
  // WAL: a commit is one append to the log; a process killed at any point leaves the last commit.
  if (!exec(db, "PRAGMA journal_mode=WAL") || !exec(db, "PRAGMA synchronous=FULL") ||
      !exec(db,
            "CREATE TABLE IF NOT EXISTS prefs(key TEXT PRIMARY KEY NOT NULL, kind INTEGER NOT "
            "NULL, value)")) {
    sqlite3_close(db);
    Log::error("prefs: cannot use " + path);
    return false;
  }
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT key, kind, value FROM prefs", -1, &st, nullptr) != SQLITE_OK) {
    Log::error("prefs: cannot read " + path + ": " + sqlite3_errmsg(db));
    sqlite3_close(db);
    return false;
  }
  // Filled apart from the store, so a read that fails halfway leaves no partial set of values
  // behind.
  std::map<std::string, Value> loaded;
  int rc;
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    auto* k = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    if (!k) continue;
    std::string key(k, static_cast<size_t>(sqlite3_column_bytes(st, 0)));
    switch (sqlite3_column_int(st, 1)) {
      case KindInt:
        loaded[key] = static_cast<int>(sqlite3_column_int64(st, 2));
        break;
      case KindFloat:
        loaded[key] = static_cast<float>(sqlite3_column_double(st, 2));
        break;
      case KindString: {
        auto* v = reinterpret_cast<const char*>(sqlite3_column_text(st, 2));
        loaded[key] =
            v ? std::string(v, static_cast<size_t>(sqlite3_column_bytes(st, 2))) : std::string();
        break;
      }
      default:
        // Such a key is absent from the map, so deleteKey passes over it; setting the key replaces
        // its row, and deleteAll removes it at the next save.
        break;  // a kind this version does not know: left alone in the file
    }
  }
  sqlite3_finalize(st);
  // The loop ends on errors too; only SQLITE_DONE means that every row was read.
  if (rc != SQLITE_DONE) {
    Log::error("prefs: cannot read " + path + ": " + sqlite3_errmsg(db));
    sqlite3_close(db);
    return false;
  }
  s.db = db;
  s.path = path;
  s.values = std::move(loaded);
  return true;
}

void Prefs::close() {
  Store& s = store();
  if (s.db) {
    save();
    sqlite3_close(s.db);
  }
  // Also discards the values, including those set while no database was open.
  s = Store{};
}

const std::string& Prefs::path() {
  return store().path;
}

void Prefs::setInt(const std::string& key, int value) {
  store().values[key] = value;
  markChanged(key);
}

void Prefs::setFloat(const std::string& key, float value) {
  store().values[key] = value;
  markChanged(key);
}

void Prefs::setString(const std::string& key, const std::string& value) {
  store().values[key] = value;
  markChanged(key);
}

// No conversion between kinds: after setFloat("a", 1.5f), getInt("a", 7) returns 7. The other
// getters follow the same rule.
int Prefs::getInt(const std::string& key, int defaultValue) {
  auto it = store().values.find(key);
  if (it == store().values.end()) return defaultValue;
  if (auto* v = std::get_if<int>(&it->second)) return *v;
  return defaultValue;
}

float Prefs::getFloat(const std::string& key, float defaultValue) {
  auto it = store().values.find(key);
  if (it == store().values.end()) return defaultValue;
  if (auto* v = std::get_if<float>(&it->second)) return *v;
  return defaultValue;
}

std::string Prefs::getString(const std::string& key, const std::string& defaultValue) {
  auto it = store().values.find(key);
  if (it == store().values.end()) return defaultValue;
  if (auto* v = std::get_if<std::string>(&it->second)) return *v;
  return defaultValue;
}

bool Prefs::hasKey(const std::string& key) {
  return store().values.count(key) != 0;
}

void Prefs::deleteKey(const std::string& key) {
  Store& s = store();
  if (s.values.erase(key) == 0) return;
  s.dirty.erase(key);
  // Noted even if the key was never saved; deleting a row that does not exist still succeeds.
  s.deleted.insert(key);
}

void Prefs::deleteAll() {
  Store& s = store();
  s.values.clear();
  s.dirty.clear();
  s.deleted.clear();
  // Stands for all earlier deletions, so the sets can start empty. Keys set afterwards become
  // dirty and are written after the table is emptied.
  s.cleared = true;
}

namespace {
// Kept outside the store, so the guard survives close() and a new open().
std::function<bool()>& BeforeSave() {
  static std::function<bool()> guard;
  return guard;
}
}  // namespace

void Prefs::setBeforeSave(std::function<bool()> guard) {
  BeforeSave() = std::move(guard);
}

bool Prefs::save() {
  Store& s = store();
  if (!s.db) return true;  // in memory only
  if (!s.cleared && s.dirty.empty() && s.deleted.empty()) return true;
  // Asked only when there is something to write, and before the transaction starts. A refusal
  // leaves the changes pending.
  if (BeforeSave() && !BeforeSave()()) return false;
  sqlite3* db = s.db;
  // Takes the write lock at once, so a busy database shows up here and not halfway through the
  // changes.
  if (!exec(db, "BEGIN IMMEDIATE")) return false;
  bool ok = true;
  if (s.cleared) ok = exec(db, "DELETE FROM prefs");
  sqlite3_stmt* del = nullptr;
  sqlite3_stmt* put = nullptr;
  // After a failure the remaining steps are skipped and the statements may stay null, which
  // sqlite3_finalize accepts.
  ok = ok &&
       sqlite3_prepare_v2(db, "DELETE FROM prefs WHERE key = ?1", -1, &del, nullptr) == SQLITE_OK;
  ok = ok &&
       sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO prefs(key, kind, value) VALUES(?1, ?2, ?3)",
                          -1, &put, nullptr) == SQLITE_OK;
  for (auto it = s.deleted.begin(); ok && it != s.deleted.end(); ++it) {
    sqlite3_bind_text(del, 1, it->data(), static_cast<int>(it->size()), SQLITE_TRANSIENT);
    ok = sqlite3_step(del) == SQLITE_DONE;
    // A statement must be reset before it can be bound and run for the next key.
    sqlite3_reset(del);
  }
  for (auto it = s.dirty.begin(); ok && it != s.dirty.end(); ++it) {
    auto found = s.values.find(*it);
    if (found == s.values.end()) continue;
    sqlite3_bind_text(put, 1, it->data(), static_cast<int>(it->size()), SQLITE_TRANSIENT);
    const Value& v = found->second;
    if (auto* i = std::get_if<int>(&v)) {
      sqlite3_bind_int(put, 2, KindInt);
      sqlite3_bind_int64(put, 3, *i);
    } else if (auto* f = std::get_if<float>(&v)) {
      sqlite3_bind_int(put, 2, KindFloat);
      sqlite3_bind_double(put, 3, *f);
    } else {
      const auto& str = std::get<std::string>(v);
      sqlite3_bind_int(put, 2, KindString);
      sqlite3_bind_text(put, 3, str.data(), static_cast<int>(str.size()), SQLITE_TRANSIENT);
    }
    ok = sqlite3_step(put) == SQLITE_DONE;
    sqlite3_reset(put);
  }
  // Logged before the rollback, which would replace the connection's error message.
  if (!ok) Log::error(std::string("prefs: save failed: ") + sqlite3_errmsg(db));
  sqlite3_finalize(del);
  sqlite3_finalize(put);
  if (!ok) {
    exec(db, "ROLLBACK");
    return false;  // pending changes stay pending for the next save
  }
  if (!exec(db, "COMMIT")) {
    // A failed commit can leave the transaction open, and the next BEGIN would then fail.
    exec(db, "ROLLBACK");
    return false;
  }
  // Reached only after the commit, so a failure on the way never loses a change record.
  s.dirty.clear();
  s.deleted.clear();
  s.cleared = false;
  return true;
}

}  // namespace engine
