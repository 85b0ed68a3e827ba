// The entry point looked up by name in libkinview.so, which the dynamic loader finds by its
// bare file name (the test sets LD_LIBRARY_PATH). The library stays loaded for the whole run.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "entry_point.hpp"

namespace kinview_test {

GetMatchesC entry_point() {
    static const GetMatchesC function = [] {
        void* library = dlopen("libkinview.so", RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) {
            std::fprintf(stderr, "cannot load libkinview.so: %s\n", dlerror());
            std::abort();
        }
        void* symbol = dlsym(library, "get_matches_c");
        if (symbol == nullptr) {
            std::fprintf(stderr, "no get_matches_c: %s\n", dlerror());
            std::abort();
        }
        GetMatchesC found;
        std::memcpy(&found, &symbol, sizeof found);
        return found;
    }();
    return function;
}

}  // namespace kinview_test
