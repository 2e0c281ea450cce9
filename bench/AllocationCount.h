// Heap allocations of the whole process, counted so that a benchmark can show
// that its measured loop allocates nothing (C++ new goes through malloc too).
#pragma once

namespace twocountry::bench {

long Allocations();

}  // namespace twocountry::bench
