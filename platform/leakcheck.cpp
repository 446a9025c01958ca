#include "platform/leakcheck.h"

#include <dlfcn.h>
#include <link.h>

#include <cstring>

namespace plat {

namespace {

bool IsDriverModule(const char* path) {
    return path && (std::strstr(path, "_dri.so") != nullptr || std::strstr(path, "libgallium") != nullptr);
}

}  // namespace

void KeepGraphicsDriverLoaded() {
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void*) {
            // RTLD_NOLOAD finds the loaded module; RTLD_NODELETE keeps it past its last dlclose.
            if (IsDriverModule(info->dlpi_name)) dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
            return 0;
        },
        nullptr);
}

const char* DriverLeakSuppressions() { return "leak:_dri.so\nleak:libgallium\n"; }

}  // namespace plat

// Read by the leak check of sanitizer builds; ignored otherwise. Every
// program that makes a GL device links this file through the device; weak,
// so that a program may give suppressions of its own instead.
extern "C" __attribute__((weak)) const char* __lsan_default_suppressions() { return plat::DriverLeakSuppressions(); }

// Read by the thread sanitizer; ignored otherwise. The software GL driver is
// not instrumented and synchronises its own worker threads in ways the
// sanitizer cannot see. Nor are the font libraries: of them the sanitizer
// sees only the C library calls they make, and at start-up (the font found
// and opened on a thread of its own while the device loads its driver) those
// meet the driver's and the dynamic loader's on memory the font library owns,
// their ordering out of its sight. Only the calls the font libraries make
// themselves are left out: the project's code that calls them, and its
// callbacks they call, are still checked. Weak for the same reason as above.
extern "C" __attribute__((weak)) const char* __tsan_default_suppressions() {
    return "called_from_lib:_dri.so\ncalled_from_lib:libgallium\nrace:_dri.so\nrace:libgallium\n"
           "called_from_lib:libfontconfig.so\ncalled_from_lib:libfreetype.so\n";
}
