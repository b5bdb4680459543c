/*
 * Fills in a failure when it is constructed: the place it was raised, as an offset in its module
 * that holds wherever the module is loaded, and for a system error the message that its number
 * selects.
 */
#include "common/exception.h"

#include <dlfcn.h>

#include <utility>

#include "common/system_error.h"

namespace {

// Offset of a code address from the start of the module that holds it.
std::uintptr_t ModuleOffset(void* code) {
  Dl_info info{};
  auto address = reinterpret_cast<std::uintptr_t>(code);
  if (dladdr(code, &info) != 0 && info.dli_fbase != nullptr) {
    return address - reinterpret_cast<std::uintptr_t>(info.dli_fbase);
  }
  return address;
}

Bytes InOutMessage(int code) {
  if (code & kUnmappedErrno) return "I/O error " + std::to_string(code & ~kUnmappedErrno);
  switch (code) {
    case 2: return "File not found";
    case 3: return "Invalid filename";
    case 4: return "Too many open files";
    case 5: return "File access denied";
    case 100: return "Read beyond end of file";
    case 101: return "Disk full";
    case 106: return "Invalid numeric input";
    default: return "I/O error " + std::to_string(code);
  }
}

}  // namespace

// Were this inlined, __builtin_return_address(0) would give the return address of the function
// around it, not the place that called the constructor.
__attribute__((noinline)) Exception::Exception(Bytes message)
    : message_(std::move(message)),
      address_(ModuleOffset(__builtin_return_address(0))) {}

EInOutError::EInOutError(int code) : Exception(InOutMessage(code)), code_(code) {}
