#pragma once

// A test seam at each durable write (a key file replaced, a row committed):
// tests install a handler that stops the engine there, as a kill or a power
// cut would, and then reopen everything from disk. Without a handler a
// point costs one test of a pointer.

namespace FaultPoint {

using Handler = void (*)(const char* where);

// The handler for all points; nullptr removes it.
void setHandler(Handler handler);

// Called right after the write named `where` has reached the disk.
void hit(const char* where);

} // namespace FaultPoint
