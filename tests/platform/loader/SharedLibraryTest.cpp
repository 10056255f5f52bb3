// A library opened at run time: its functions bound by name, and a clear reason when the library or
// a function is missing.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "loader/SharedLibrary.h"

namespace {

TEST(SharedLibrary, BindsTheFunctionsOfALibraryByName) {
    loader::SharedLibrary libm("libm.so.6");
    double (*cosine)(double) = nullptr;
    libm.bind(cosine, "cos");
    ASSERT_NE(cosine, nullptr);
    EXPECT_EQ(libm.error(), "");
    EXPECT_DOUBLE_EQ(cosine(0.5), std::cos(0.5));
}

TEST(SharedLibrary, NamesWhatIsMissing) {
    struct Case {
        const char* soname;
        const char* function;
        const char* named;  // what the error must name
    };
    for (const Case& c : {Case{"libtarsek-no-such-library.so.1", "cos", "libtarsek-no-such-library.so.1"},
                          Case{"libm.so.6", "tarsek_no_such_function", "libm.so.6 has no function tarsek_no_such_function"}}) {
        SCOPED_TRACE(c.soname);
        loader::SharedLibrary library(c.soname);
        void (*function)() = reinterpret_cast<void (*)()>(1);
        library.bind(function, c.function);
        EXPECT_EQ(function, nullptr);
        EXPECT_NE(library.error().find(c.named), std::string::npos) << library.error();
    }
}

TEST(SharedLibrary, KeepsTheFirstFailure) {
    loader::SharedLibrary libm("libm.so.6");
    double (*function)(double) = nullptr;
    libm.bind(function, "tarsek_first");
    libm.bind(function, "cos");
    libm.bind(function, "tarsek_second");
    EXPECT_EQ(libm.error(), "libm.so.6 has no function tarsek_first");
}

}  // namespace
