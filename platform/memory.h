#pragma once
// Allocator settings for programs that compress.

namespace platform {

// The archive writer starts a fresh compressor for every 16 KiB chunk, and
// each one asks for a few hundred KiB. With the allocator's defaults every
// chunk would map that memory anew or return it to the system and fault it
// back in; keeping blocks of that size in the heap makes the writer several
// times faster. Call once at the start of a program.
void KeepCompressorMemory();

} // namespace platform
