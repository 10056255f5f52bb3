/*
 * Translates between algorithm names, type names and ids by linear search in one table, whose row
 * positions are the ids, so reordering rows changes every id.
 */
#include "cloud/FingerprintAlgorithms.h"

#include <iterator>

namespace {

// By id.
const struct {
    const char* algorithm;
    const char* type;
} kAlgorithms[] = {{"MicroFAPI-Q", "MICRO"}, {"NanoFAPI-Q", "NANO"}, {"Cantametrix-Q", "CMX"}};

}  // namespace

std::string fingerprintTypeToAlgorithm(const std::string& type) {
    for (const auto& algorithm : kAlgorithms) {
        if (type == algorithm.type)
            return algorithm.algorithm;
    }
    return std::string();
}

std::string algorithmToFingerprintType(const std::string& algorithm) {
    const int id = algorithmId(algorithm);
    // The sign check keeps -1 from being used as an index; "NanoFAPI-Q" gives id 1 and so "NANO".
    return id < 0 ? std::string() : kAlgorithms[id].type;
}

int algorithmId(const std::string& algorithm) {
    for (size_t id = 0; id < std::size(kAlgorithms); ++id) {
        if (algorithm == kAlgorithms[id].algorithm)
            return static_cast<int>(id);
    }
    return -1;
}

std::string algorithmName(int id) {
    return id >= 0 && id < static_cast<int>(std::size(kAlgorithms)) ? kAlgorithms[id].algorithm : std::string();
}
