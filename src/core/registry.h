// The program's string settings (display, texture filter, volumes, flags, data
// and sound-bank paths, the action bindings) over the platform settings
// store: the user's value first, the machine-wide one as fallback.
#pragma once

namespace core {

// Copies the value into buffer (size bytes, size >= 1), cut to size - 1 bytes
// and always terminated. 1 when read, else 0 with the buffer unchanged.
int ReadRegistryString(const char* valueName, char* buffer, int size);
// Stores the text for the current user. 1 when written, else 0.
int WriteRegistryString(const char* valueName, const char* text);

}  // namespace core
