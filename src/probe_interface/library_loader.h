#pragma once

namespace quordll {

// Loads the transport libraries. The default one opens them by absolute path from the
// folder of libquordll.so itself, never through the search path or the current directory.
class LibraryLoader {
public:
    virtual ~LibraryLoader() = default;
    // fileName is a plain file name such as "libquorusb.so"; null when it cannot be loaded.
    virtual void* Open(const char* fileName) = 0;
    virtual void* Symbol(void* module, const char* name) = 0;
    virtual void Close(void* module) = 0;
};

LibraryLoader& CurrentLibraryLoader();
// Tests put their own transports in place; null restores the default.
void SetLibraryLoaderForTesting(LibraryLoader* loader);

}  // namespace quordll
