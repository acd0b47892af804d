// The wide fast path of the chunk decoder: 32 characters a step with AVX2,
// on processors that have it.
#pragma once

namespace kivor {

// Decodes blocks of 32 alphabet characters until a block holds anything else
// or fewer than 44 characters remain (a block's store writes 32 bytes, 24 of
// them decoded); answers where the undecoded rest starts. Without AVX2 it
// decodes nothing.
const unsigned char* decode_wide_blocks(const unsigned char* in, const unsigned char* end, unsigned char*& out);

}  // namespace kivor
