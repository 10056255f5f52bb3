// A library opened at run time: its functions bound by name, one by one or as a table made from a
// list, and a clear reason when the library or a function is missing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "loader/SharedLibrary.h"
#include "support/UnboundFunctions.h"

// Declared for its type alone: no library has it.
extern "C" int tarsek_no_such_function(const char*);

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

#define TARSEK_TEST_LIBC_FUNCTIONS(F) F(strlen) F(atoi)
struct LibcFunctions {
    TARSEK_LOADED_FUNCTIONS(TARSEK_TEST_LIBC_FUNCTIONS)
};

TEST(LoadedFunctions, ATableBindsEveryFunctionOfItsListByName) {
    const loader::Loaded<LibcFunctions> table = loader::loadFunctions<LibcFunctions>("libc.so.6", "libc");
    EXPECT_EQ(table.error, "");
    EXPECT_EQ(TestSupport::unboundFunctions<LibcFunctions>(table), "");
    EXPECT_EQ(table.strlen("four"), 4u);
    EXPECT_EQ(table.atoi("42"), 42);
}

// What a load leaves null is found: a function of the list the library lacks fails the load by its
// name, and a member added beside the list is bound by nothing (the check of every layer's table).
#define TARSEK_TEST_MISSING_FUNCTIONS(F) F(strlen) F(tarsek_no_such_function) F(atoi)
struct WithAMissingFunction {
    TARSEK_LOADED_FUNCTIONS(TARSEK_TEST_MISSING_FUNCTIONS)
};
struct WithAMemberBesideTheList {
    TARSEK_LOADED_FUNCTIONS(TARSEK_TEST_LIBC_FUNCTIONS)
    decltype(&::atol) atol = nullptr;
};

TEST(LoadedFunctions, WhatALoadLeavesNullIsFound) {
    const loader::Loaded<WithAMissingFunction> missing = loader::loadFunctions<WithAMissingFunction>("libc.so.6", "libc");
    EXPECT_EQ(missing.error, "libc could not be loaded: libc.so.6 has no function tarsek_no_such_function");
    EXPECT_EQ(TestSupport::unboundFunctions<WithAMissingFunction>(missing), "1");

    const loader::Loaded<WithAMemberBesideTheList> beside =
        loader::loadFunctions<WithAMemberBesideTheList>("libc.so.6", "libc");
    EXPECT_EQ(beside.error, "");
    EXPECT_EQ(TestSupport::unboundFunctions<WithAMemberBesideTheList>(beside), "2");
}

}  // namespace
