#pragma once
// The preferences store: ints, floats and strings by key, kept in an SQLite
// database (the player opens "<persistent folder>/prefs.sqlite"; the README
// documents its schema).
//
// A key holds one kind of value: setting a key with another kind replaces it,
// and reading it as a kind it does not hold answers the default. Changes are
// made in memory and reach the database with save(), which commits them in one
// transaction; the player also saves on pause and on quit. A process that dies
// before save() loses only the unsaved changes; the database is never left
// half-written. Before open() (and after close()) the store works in memory only.
// Main thread only.
#include <functional>
#include <string>

namespace engine {

class Prefs {
 public:
  // Opens (creating if needed) the database file and loads it. False with a log line on failure.
  static bool open(const std::string& path);
  // Saves pending changes, then closes. The store starts empty again.
  static void close();
  static const std::string& path();

  static void setInt(const std::string& key, int value);
  static void setFloat(const std::string& key, float value);
  static void setString(const std::string& key, const std::string& value);
  static int getInt(const std::string& key, int defaultValue = 0);
  static float getFloat(const std::string& key, float defaultValue = 0);
  static std::string getString(const std::string& key, const std::string& defaultValue = "");
  static bool hasKey(const std::string& key);
  static void deleteKey(const std::string& key);
  static void deleteAll();
  // Commits every change since the last save. False with a log line on failure.
  static bool save();
  // Runs first in every save() that has changes to commit; when it answers false nothing is
  // committed and the changes stay pending. A value that may only reach the disk after other
  // files do (a release's saved place) makes them durable here. Empty: none.
  static void setBeforeSave(std::function<bool()> guard);
};

}  // namespace engine
