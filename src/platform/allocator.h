#pragma once
// How the C library's allocator holds memory for this program. By default
// glibc gives each thread that allocates while another does an arena of its
// own (up to eight per core), and keeps what is freed there for reuse; it
// also raises the size above which a block is mapped on its own every time
// such a block is freed, so that later frames of video come from those
// arenas too. A player runs dozens of threads (two mpv cores, each with its
// decoder's, demuxer's and outputs' threads), and each arena ends up holding
// a few freed frames of every size played: tens of megabytes resident that
// nothing uses.

namespace kestrovane {

// Two arenas, and blocks of a megabyte or more (a frame of video, a
// decoder's buffers) mapped on their own and given back when freed. Call
// before any thread is started.
void KeepAllocatorCompact();

}  // namespace kestrovane
