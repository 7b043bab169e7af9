// The kit's two memory routines: freeing a heap block and the size of the
// largest free block of memory.
#pragma once
#include <cstdint>

void far_free(void *p);          // frees a heap block; null is ignored
uint32_t largest_free_block();   // bytes, in whole paragraphs of 16
