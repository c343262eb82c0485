#include "sdk/MosselSDKNative.h"

#include <cstring>

#include "engine/platform/native_library.h"
#include "sdk/MosselSDKUtil.h"

void* MosselSDKNative::resolve(const char* name) {
  return engine::NativeLibrary::load(MosselSDKUtil::MOSSELSDK_PLATFORM).symbol(name);
}

bool MosselSDKNative::libraryLoaded() {
  return engine::NativeLibrary::isLoaded(MosselSDKUtil::MOSSELSDK_PLATFORM);
}

MosselSDKNative::CString::CString(const std::optional<std::string>& s) {
  // Leaves get() null, whereas an empty string gets a one-byte buffer holding its NUL.
  if (!s) return;
  data_ = std::make_unique<char[]>(s->size() + 1);
  std::memcpy(data_.get(), s->c_str(), s->size() + 1);
}
