#include "engine/io/prefs.h"

#include <sqlite3.h>

#include <ctime>
#include <filesystem>
#include <limits>
#include <map>
#include <set>
#include <variant>

#include "engine/core/log.h"

namespace engine {

namespace {

// Kinds as stored in the `kind` column (docs/preferences.md).
enum Kind : int { KindInt = 0, KindFloat = 1, KindString = 2 };

using Value = std::variant<int, float, std::string>;

struct Store {
  sqlite3* db = nullptr;
  std::string path;
  std::map<std::string, Value> values;
  std::set<std::string> dirty;    // set since the last save
  std::set<std::string> deleted;  // deleted since the last save
  bool cleared = false;           // deleteAll() since the last save
  bool failed = false;            // open() failed: nothing reaches the device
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

void markChanged(const std::string& key) {
  Store& s = store();
  s.dirty.insert(key);
  s.deleted.erase(key);
}

// Loads the rows from rowid `from` on, in rowid order, into `loaded`, with `last` the rowid
// of the last one. False when the read stopped early; `damage` then says why, or stays
// empty when the table could not be read at all.
bool readRows(sqlite3* db, sqlite3_int64 from, std::map<std::string, Value>& loaded,
              sqlite3_int64& last, std::string& damage) {
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(
          db, "SELECT key, kind, value, rowid FROM prefs WHERE rowid >= ?1 ORDER BY rowid", -1, &st,
          nullptr) != SQLITE_OK)
    return false;
  sqlite3_bind_int64(st, 1, from);
  int rc;
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    last = sqlite3_column_int64(st, 3);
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
        break;  // a kind this version does not know: left alone in the file
    }
  }
  if (rc != SQLITE_DONE) damage = sqlite3_errmsg(db);
  sqlite3_finalize(st);
  return rc == SQLITE_DONE;
}

// Opens the database at `path` and loads its rows into `loaded`. On failure the rows read
// before the damage showed stay in `loaded` and `why` says what was wrong.
sqlite3* openStore(const std::string& path, std::map<std::string, Value>& loaded,
                   std::string& why) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
      SQLITE_OK) {
    why = db ? sqlite3_errmsg(db) : "out of memory";
    sqlite3_close(db);
    return nullptr;
  }
  auto fail = [&](const std::string& reason) -> sqlite3* {
    why = reason;
    sqlite3_close(db);
    return nullptr;
  };
  sqlite3_busy_timeout(db, 2000);
  char* err = nullptr;
  // WAL: a commit is one append to the log; a process killed at any point leaves the last commit.
  if (sqlite3_exec(db,
                   "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; CREATE TABLE IF NOT EXISTS "
                   "prefs(key TEXT PRIMARY KEY NOT NULL, kind INTEGER NOT NULL, value)",
                   nullptr, nullptr, &err) != SQLITE_OK) {
    std::string reason = err ? err : sqlite3_errmsg(db);
    sqlite3_free(err);
    return fail(reason);
  }
  sqlite3_int64 last = 0;  // the rowid of the last row read
  std::string damage;
  if (!readRows(db, std::numeric_limits<sqlite3_int64>::min(), loaded, last, damage)) {
    if (damage.empty()) return fail(sqlite3_errmsg(db));  // not even the table is readable
    // Rows behind a damaged page can still be reached by seeking past it.
    sqlite3_int64 gap = 1;
    std::string ignored;
    while (gap <= (sqlite3_int64(1) << 40) &&
           last <= std::numeric_limits<sqlite3_int64>::max() - gap) {
      const sqlite3_int64 from = last + gap;
      sqlite3_int64 got = from - 1;
      const bool rest = readRows(db, from, loaded, got, ignored);
      if (got >= from) {
        last = got;
        gap = 1;
      } else {
        gap *= 2;
      }
      if (rest) break;
    }
    return fail(damage);
  }
  // Pages the table scan did not touch (an index, the free list) can be damaged too.
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, "PRAGMA quick_check", -1, &st, nullptr) != SQLITE_OK)
    return fail(sqlite3_errmsg(db));
  std::string check;
  if (sqlite3_step(st) == SQLITE_ROW && sqlite3_column_text(st, 0))
    check = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
  sqlite3_finalize(st);
  if (check != "ok") return fail("damaged: " + (check.empty() ? sqlite3_errmsg(db) : check));
  return db;
}

// A time stamp for the name of a file moved aside: local time, to the second.
std::string stamp() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char out[32];
  std::strftime(out, sizeof out, "%Y%m%d-%H%M%S", &local);
  return out;
}

// Moves the store and its log files out of the way; the name of the store's new place.
std::string moveAside(const std::string& path) {
  std::string aside = path + ".damaged-" + stamp();
  std::error_code ec;
  for (int n = 2;
       std::filesystem::symlink_status(aside, ec).type() != std::filesystem::file_type::not_found;
       ++n)
    aside = path + ".damaged-" + stamp() + "-" + std::to_string(n);
  std::filesystem::rename(path, aside, ec);
  if (ec) return {};
  for (const char* suffix : {"-wal", "-shm"}) {
    std::error_code ignored;
    if (std::filesystem::symlink_status(path + suffix, ignored).type() !=
        std::filesystem::file_type::not_found)
      std::filesystem::rename(path + suffix, aside + suffix, ignored);
  }
  return aside;
}

}  // namespace

bool Prefs::open(const std::string& path) {
  close();
  Store& s = store();
  s.path = path;
  std::map<std::string, Value> loaded;
  std::string why;
  sqlite3* db = openStore(path, loaded, why);
  if (!db) {
    std::error_code ec;
    if (std::filesystem::symlink_status(path, ec).type() == std::filesystem::file_type::not_found) {
      // Nothing there, and it cannot be created (no folder, no permission): nothing to replace.
      Log::error("prefs: cannot open " + path + ": " + why);
      s.failed = true;
      return false;
    }
    // A damaged or foreign file: keep what could be read, start a fresh store beside it.
    const std::string aside = moveAside(path);
    std::map<std::string, Value> fresh;
    std::string freshWhy;
    db = aside.empty() ? nullptr : openStore(path, fresh, freshWhy);
    if (!db) {
      Log::error(
          "prefs: cannot use " + path + ": " + why +
          (aside.empty() ? "; it cannot be moved aside" : "; a fresh store fails: " + freshWhy));
      s.failed = true;
      s.values = std::move(loaded);  // this run still has what could be read
      return false;
    }
    Log::error("prefs: " + path + " is unusable (" + why + "); moved to " + aside + ", " +
               std::to_string(loaded.size()) + " entries kept in a fresh store");
    for (const auto& entry : loaded) s.dirty.insert(entry.first);
  }
  s.db = db;
  s.values = std::move(loaded);
  if (!s.dirty.empty()) save();
  return true;
}

void Prefs::close() {
  Store& s = store();
  if (s.db) {
    save();
    sqlite3_close(s.db);
  }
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
  s.deleted.insert(key);
}

void Prefs::deleteAll() {
  Store& s = store();
  s.values.clear();
  s.dirty.clear();
  s.deleted.clear();
  s.cleared = true;
}

namespace {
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
  if (!s.db) return !s.failed;  // in memory only: by design before open(), a failure after it
  if (!s.cleared && s.dirty.empty() && s.deleted.empty()) return true;
  if (BeforeSave() && !BeforeSave()()) return false;
  sqlite3* db = s.db;
  if (!exec(db, "BEGIN IMMEDIATE")) return false;
  bool ok = true;
  if (s.cleared) ok = exec(db, "DELETE FROM prefs");
  sqlite3_stmt* del = nullptr;
  sqlite3_stmt* put = nullptr;
  ok = ok &&
       sqlite3_prepare_v2(db, "DELETE FROM prefs WHERE key = ?1", -1, &del, nullptr) == SQLITE_OK;
  ok = ok &&
       sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO prefs(key, kind, value) VALUES(?1, ?2, ?3)",
                          -1, &put, nullptr) == SQLITE_OK;
  for (auto it = s.deleted.begin(); ok && it != s.deleted.end(); ++it) {
    sqlite3_bind_text(del, 1, it->data(), static_cast<int>(it->size()), SQLITE_TRANSIENT);
    ok = sqlite3_step(del) == SQLITE_DONE;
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
  if (!ok) Log::error(std::string("prefs: save failed: ") + sqlite3_errmsg(db));
  sqlite3_finalize(del);
  sqlite3_finalize(put);
  if (!ok) {
    exec(db, "ROLLBACK");
    return false;  // pending changes stay pending for the next save
  }
  if (!exec(db, "COMMIT")) {
    exec(db, "ROLLBACK");
    return false;
  }
  s.dirty.clear();
  s.deleted.clear();
  s.cleared = false;
  return true;
}

}  // namespace engine
