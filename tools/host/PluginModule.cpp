/*
 * Loads a plug-in shared library with LoadLibraryA on Windows or dlopen elsewhere, fills the five
 * public function-pointer members from its exports, and releases it again. Load always calls
 * Unload first and keeps the module only when every export resolves, so the pointers are either
 * all set or all null. The same file supplies host-side helpers for memory blocks returned by the
 * module, the running program's folder and the platform's default module file name.
 */
#include "tools/host/PluginModule.h"

#include <cstdlib>

#ifndef _WIN32
#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#endif

namespace ifzvk::tools {

CPluginModule::~CPluginModule() { Unload(); }

bool CPluginModule::Load(const std::string& path) {
  // Releases any earlier module and nulls its pointers, so calling Load twice on one object does
  // not leak the first handle.
  Unload();
#ifdef _WIN32
  handle_ = reinterpret_cast<void*>(LoadLibraryA(path.c_str()));
  if (handle_ == nullptr) {
    error_ = "LoadLibrary failed with error " + std::to_string(GetLastError());
    return false;
  }
#else
  // RTLD_NOW resolves all of the module's symbols at open time, so a missing dependency fails here
  // rather than at a later call.
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    const char* why = dlerror();
    // dlerror can return null, hence the fixed fallback text.
    error_ = why != nullptr ? why : "dlopen failed";
    return false;
  }
#endif
  GetPluginInfo = reinterpret_cast<GetPluginInfoFn>(Symbol("GetPluginInfo"));
  IsSupported = reinterpret_cast<IsSupportedFn>(Symbol("IsSupported"));
  GetPictureInfo = reinterpret_cast<GetPictureInfoFn>(Symbol("GetPictureInfo"));
  GetPicture = reinterpret_cast<GetPictureFn>(Symbol("GetPicture"));
  GetPreview = reinterpret_cast<GetPictureFn>(Symbol("GetPreview"));
  if (!GetPluginInfo || !IsSupported || !GetPictureInfo || !GetPicture || !GetPreview) {
    // A module with only some of the exports is not kept half-loaded.
    Unload();
    error_ = "the module lacks one of the five plug-in exports";
    return false;
  }
  return true;
}

void CPluginModule::Unload() {
  if (handle_ != nullptr) {
#ifdef _WIN32
    FreeLibrary(reinterpret_cast<HMODULE>(handle_));
#else
    dlclose(handle_);
#endif
  }
  // Runs even without a handle, so after Unload no pointer refers into a released module.
  handle_ = nullptr;
  GetPluginInfo = nullptr;
  IsSupported = nullptr;
  GetPictureInfo = nullptr;
  GetPicture = nullptr;
  GetPreview = nullptr;
}

void* CPluginModule::Symbol(const char* name) {
#ifdef _WIN32
  return reinterpret_cast<void*>(GetProcAddress(reinterpret_cast<HMODULE>(handle_), name));
#else
  return dlsym(handle_, name);
#endif
}

const void* LockBlock(HLOCAL block) {
#ifdef _WIN32
  return LocalLock(block);
#else
  // Here the handle is the block's own address, so locking returns it unchanged and FreeBlock
  // pairs it with free().
  return block;
#endif
}

void UnlockBlock(HLOCAL block) {
#ifdef _WIN32
  LocalUnlock(block);
#else
  (void)block;
#endif
}

void FreeBlock(HLOCAL block) {
#ifdef _WIN32
  if (block != nullptr) LocalFree(block);
#else
  std::free(block);
#endif
}

std::string ExecutableDirectory() {
  std::string path;
#ifdef _WIN32
  char buffer[MAX_PATH];
  const DWORD length = GetModuleFileNameA(nullptr, buffer, MAX_PATH);
  // GetModuleFileNameA returns MAX_PATH when it truncates, so only a shorter result is kept;
  // otherwise path stays empty and the function returns an empty string.
  if (length > 0 && length < MAX_PATH) path.assign(buffer, length);
  const auto slash = path.find_last_of("\\/");
#else
  char buffer[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer);
  if (length > 0) path.assign(buffer, static_cast<std::size_t>(length));
  const auto slash = path.find_last_of('/');
#endif
  // Keeps everything up to and including the last separator, e.g. "/opt/app/bin/tool" gives
  // "/opt/app/bin/".
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

const char* DefaultModuleName() {
#if defined(_WIN64)
  return "ifzvk.sph";
#elif defined(_WIN32)
  return "ifzvk.spi";
#else
  return "ifzvk.so";
#endif
}

}  // namespace ifzvk::tools
