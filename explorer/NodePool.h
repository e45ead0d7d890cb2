#pragma once
// Storage for the explorer's tree nodes. A national setup has hundreds of
// thousands of them (every sensor of every station), built in one go when the
// desktop connects and dropped in one go when the tree is rebuilt: taking each
// from the general heap costs more than filling it. The pool hands out slots
// of one size from 2 MiB blocks that the kernel may back with huge pages, and
// gives a block back once its last node is gone.
//
// Sanitizer builds use the general heap, so that a node used after it is
// freed is still caught.

#include <cstddef>

namespace qv::nodepool {

// Memory for one object of `size` bytes; throws std::bad_alloc like
// operator new. Sizes other than the pool's slot come from the general heap.
void* Allocate(std::size_t size);
// Gives back what Allocate(size) returned.
void Release(void* p, std::size_t size) noexcept;

// Blocks the pool holds now (for tests and benchmarks).
std::size_t BlockCount();
// False in sanitizer builds, where everything comes from the general heap.
bool Pooling();

} // namespace qv::nodepool
