/*
 * Opens libraries from the folder that holds this code, found from the address of one of its own
 * functions, and gives callers the one loader in force for the process.
 */
#include "probe_interface/library_loader.h"

#include <cstdlib>
#include <dlfcn.h>
#include <string>

namespace quordll {
namespace {

class OwnFolderLoader : public LibraryLoader {
public:
    void* Open(const char* fileName) override
    {
        Dl_info info {};
        if (dladdr(reinterpret_cast<void*>(&CurrentLibraryLoader), &info) == 0 ||
            info.dli_fname == nullptr) {
            return nullptr;
        }
        // The reported name may be relative or a symbolic link; realpath allocates its result, so
        // it is copied and freed.
        char* resolved = realpath(info.dli_fname, nullptr);
        if (resolved == nullptr) {
            return nullptr;
        }
        std::string path = resolved;
        std::free(resolved);
        // Keeps the slash: /a/b/libx.so leaves /a/b/.
        path = path.substr(0, path.rfind('/') + 1);
        return dlopen((path + fileName).c_str(), RTLD_NOW | RTLD_LOCAL);
    }
    void* Symbol(void* module, const char* name) override { return dlsym(module, name); }
    void Close(void* module) override { dlclose(module); }
};

OwnFolderLoader g_ownFolder;
LibraryLoader* g_testLoader = nullptr;

}  // namespace

LibraryLoader& CurrentLibraryLoader()
{
    return g_testLoader != nullptr ? *g_testLoader : g_ownFolder;
}

// The loader is borrowed, so it must outlive its use here.
void SetLibraryLoaderForTesting(LibraryLoader* loader)
{
    g_testLoader = loader;
}

}  // namespace quordll
