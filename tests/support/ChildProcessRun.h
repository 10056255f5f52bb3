// Runs a two-process test application (a child process of the test) through one scenario and
// collects what its browser ("B:") and renderer ("R:") processes printed, with a deadline.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

struct AppRun {
    int exitCode = -1;
    bool timedOut = false;
    std::vector<std::string> lines;

    bool has(const std::string& line) const;
    // Index of the first line that starts with `prefix`, or -1.
    int find(const std::string& prefix, int from = 0) const;
    // Lines that start with `prefix` and contain every one of `parts`.
    int count(const std::string& prefix, std::initializer_list<std::string> parts = {}) const;
    // The value after `key=` in the first line that starts with `prefix`, up to the next space; ""
    // when there is none.
    std::string field(const std::string& prefix, const std::string& key) const;
    std::string text() const;
};

// Asserts (GoogleTest) that the lines starting with these prefixes appear in this order. Lines of
// the two processes interleave freely, so a list mixes them only where one causes the other.
void expectOrder(const AppRun& run, const std::vector<std::string>& prefixes);

// Kills the application when it has not ended after `deadlineSeconds` (the run is then `timedOut`),
// well within ctest's limit of a test, so that its lines are shown: on a machine with a load
// average of 40 a run of a page took 40 s. With `withErrors`, what it wrote to its standard error
// is among the lines too.
AppRun runTestApp(const std::vector<std::string>& args, const std::string& program, bool withErrors = false,
                  int deadlineSeconds = 100);
