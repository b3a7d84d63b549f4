#pragma once
// What a large piece of work frees (a Run All's candle lists, event lists and log text, freed
// on many threads) stays with the C library's allocator, spread over its per-thread arenas,
// and keeps counting as the process's memory. Handing the free pages back after such work
// lets an idle session shrink to what it still holds.
namespace quillex::platform {

// From here on, blocks of 2 MiB and more (candle lists, event lists, log text) get mappings of
// their own that go back whole when freed. Left to itself the allocator raises that size to
// the largest block freed so far and then carves such blocks out of its arenas, where the
// huge pages advised for them stay with the arena and keep free memory resident. Call it
// first thing in the process.
void keepLargeBlocksOutOfTheArenas();

// Returns the allocator's whole free pages to the system, in every arena. It walks the heap
// (milliseconds on a large one): call it off the main thread.
void releaseFreedMemory();

}  // namespace quillex::platform
