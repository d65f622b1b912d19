// What the static template says when an exception leaves the program.
//
// The C++ library's own handler writes the exception's type by its
// readable name, and for that links in the whole demangler. This one takes
// its place in the template: it writes the type as the compiler names it
// (for instance "St13runtime_error") and the exception's message, as the
// library's does, and ends the program the same way.
#include <cstdio>
#include <cstdlib>
#include <cxxabi.h>
#include <exception>
#include <typeinfo>

namespace __gnu_cxx {

void __verbose_terminate_handler() {
    static bool terminating = false;
    if (terminating) {
        std::fputs("terminate called recursively\n", stderr);
        std::abort();
    }
    terminating = true;
    const std::type_info* type = abi::__cxa_current_exception_type();
    if (type == nullptr) {
        std::fputs("terminate called without an active exception\n", stderr);
        std::abort();
    }
    std::fprintf(stderr, "terminate called after throwing an instance of '%s'\n", type->name());
    try {
        throw;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "  what():  %s\n", error.what());
    } catch (...) {
    }
    std::abort();
}

} // namespace __gnu_cxx
