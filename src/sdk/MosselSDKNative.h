#pragma once
// Entry points of the native SDK library, looked up by exact name on first
// use. An address is cached once found; a lookup that failed (missing library
// or entry) throws engine::NativeLibraryError and is tried again next time.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class MosselSDKNative {
 public:
  // One exported function, declared once per call site as a static.
  struct Entry {
    const char* name;
    std::atomic<void*> address{nullptr};
    explicit Entry(const char* n) : name(n) {}
  };

  template <class Fn>
  static Fn get(Entry& entry) {
    void* p = entry.address.load(std::memory_order_acquire);
    if (!p) {
      p = resolve(entry.name);
      entry.address.store(p, std::memory_order_release);
    }
    return reinterpret_cast<Fn>(p);
  }

  static bool libraryLoaded();

  // A NUL-terminated UTF-8 copy of a string argument, freed when it goes out of scope (right after
  // the call); null for a null string.
  class CString {
   public:
    explicit CString(const std::optional<std::string>& s);
    const char* get() const { return data_.get(); }

   private:
    std::unique_ptr<char[]> data_;
  };

  static std::int32_t fromBool(bool b) { return b ? 1 : 0; }
  // Only the low byte of a native boolean result counts.
  static bool toBool(std::int32_t r) { return (r & 0xFF) != 0; }
  // Copies a native string result; the memory stays the library's.
  static std::optional<std::string> toString(const char* p) {
    return p ? std::optional<std::string>(p) : std::nullopt;
  }

 private:
  static void* resolve(const char* name);
};
