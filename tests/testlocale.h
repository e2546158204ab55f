#pragma once

// A German C library locale for tests of locale-independent number reading: made with
// localedef into a folder of its own (LOCPATH), so that the test needs no locale installed
// on the machine, only Debian's locale sources (the `locales` package). The test fails when
// the locale cannot be made or set: a test that quietly ran in "C" would test nothing.

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace voxtrel::test {

// Makes "de_DE.UTF-8" (once per process) and sets it for LC_ALL. Returns an empty string,
// or why it failed. The decimal point is then ','.
inline std::string useGermanLocale()
{
    static const std::string folder = [] {
        char pattern[] = "/tmp/voxtrel-locale-XXXXXX";
        const char* made = ::mkdtemp(pattern);
        if (!made)
            return std::string();
        const std::string dir = made;
        const std::string command = "localedef -i de_DE -f UTF-8 '" + dir + "/de_DE.UTF-8' >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0)
            return std::string();
        return dir;
    }();
    if (folder.empty())
        return "localedef could not make de_DE.UTF-8 (is the locales package installed?)";
    ::setenv("LOCPATH", folder.c_str(), 1);
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8"))
        return "setlocale refused de_DE.UTF-8 from " + folder;
    const std::lconv* conv = std::localeconv();
    if (!conv || std::string(conv->decimal_point) != ",")
        return "de_DE.UTF-8 is set but its decimal point is not a comma";
    return {};
}

// Back to the "C" locale the tests otherwise run in.
inline void useCLocale() { std::setlocale(LC_ALL, "C"); }

} // namespace voxtrel::test
