// The template is linked statically with the C library, and there the user
// database is read through NSS, which loads the reader's NSS modules (and
// with them a shared C library of another version) into the program: a
// static program cannot do that safely. So the template has no user
// database. These definitions take the place of the C library's look-ups
// and find no user: the home folder is $HOME (platform::HomeFolder for the
// reading state and the fonts, libX11 for the reader's resource file), and
// without $HOME there is none.
//
// Only the template links this file; every other program keeps the C
// library's look-ups.

#include <pwd.h>

extern "C" {

int getpwuid_r(uid_t, passwd*, char*, size_t, passwd** result) {
    *result = nullptr;
    return 0;
}

int getpwnam_r(const char*, passwd*, char*, size_t, passwd** result) {
    *result = nullptr;
    return 0;
}

passwd* getpwuid(uid_t) {
    return nullptr;
}

passwd* getpwnam(const char*) {
    return nullptr;
}

} // extern "C"
