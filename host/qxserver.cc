// The host's exports: its heap and one forwarding function per engine export.
#include "host/qxserver.h"

#include <cstdio>
#include <cstdlib>

#include "common/port/system.h"
#include "host/engine_binding.h"

namespace {

constexpr char kCaption[] = "Quellix";

// Records reach the host only from the engine, which allocates them here;
// without an engine the host can still release them.
int32_t FreeInHost(PEST_INFORMATION* info) {
  if (info != nullptr) {
    HostFree(info->path);
    HostFree(info->name);
    HostFree(info);
  }
  return 1;
}

int32_t FreeInHost(DETAILED_PEST_INFORMATION* info) {
  if (info != nullptr) {
    for (char* text : {info->extraText, info->category, info->author, info->description, info->releaseDate}) {
      HostFree(text);
    }
    HostFree(info);
  }
  return 1;
}

}  // namespace

extern "C" {

void* QX_CDECL HostAlloc(size_t size) {
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) {
    // The engine writes every block at once and never checks for null:
    // handing one out would crash later in a place that hides the cause.
    char text[96];
    std::snprintf(text, sizeof(text), "Out of memory: cannot allocate %llu bytes.",
                  static_cast<unsigned long long>(size));
    try {
      qx::port::ShowMessage(kCaption, text, qx::port::MessageIcon::kError);
    } catch (...) {
      // Too little memory even for the message: end all the same.
    }
    std::abort();
  }
  return block;
}

void QX_CDECL HostFree(void* block) { std::free(block); }

#define QX_HOST_FUNCTION(result, engine_name, host_name, params, args, failure) \
  result QX_CDECL host_name params {                                            \
    const qx::host::EngineFunctions* engine = qx::host::Engine();               \
    return engine != nullptr ? engine->engine_name args : (failure);            \
  }
QX_ENGINE_FUNCTIONS(QX_HOST_FUNCTION)
#undef QX_HOST_FUNCTION

}  // extern "C"
