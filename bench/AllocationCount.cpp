// malloc, calloc and realloc of this executable take precedence over the C
// library's for every caller, the shared libraries included; they count and
// hand on to the C library's own entry points, so free stays the library's.
// No standard header here: their declarations of malloc would clash.
#include "bench/AllocationCount.h"

#include <cstddef>

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);
}

namespace {
long allocations = 0;
void Count() { __atomic_fetch_add(&allocations, 1, __ATOMIC_RELAXED); }
}  // namespace

extern "C" {
void* malloc(std::size_t size) {
  Count();
  return __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size) {
  Count();
  return __libc_calloc(count, size);
}
void* realloc(void* block, std::size_t size) {
  Count();
  return __libc_realloc(block, size);
}
}

namespace twocountry::bench {

long Allocations() { return __atomic_load_n(&allocations, __ATOMIC_RELAXED); }

}  // namespace twocountry::bench
