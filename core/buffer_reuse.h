#pragma once
// How the programs ask the C library to treat the large buffers their commands use.
namespace folimo {

// Commands over many documents read, rebuild and write whole files in buffers of hundreds of
// kilobytes to tens of megabytes, one file after another. The C library gives every such buffer
// a mapping of its own and hands it back to the system when it is freed, so each file pays again
// for fresh pages (a fault and a page of zeros every 4 KiB): tagging 400 photos took twice as long
// as with the memory kept. This keeps freed buffers of up to 32 MiB for reuse. Called once at
// the start of each program; it changes nothing but speed and memory held.
void ReuseLargeBuffers();

}  // namespace folimo
