#pragma once
// The fingerprint algorithms by their two names: the fingerprint SDK's ("MicroFAPI-Q" id 0,
// "NanoFAPI-Q" id 1, "Cantametrix-Q" id 2) and the type names the page and the cloud library
// service use ("MICRO", "NANO", "CMX"). Names match exactly, case included.
// Thread: any; no state.

#include <string>

// "MICRO" -> "MicroFAPI-Q", "NANO" -> "NanoFAPI-Q", "CMX" -> "Cantametrix-Q"; "" for any other text.
std::string fingerprintTypeToAlgorithm(const std::string& type);
// The inverse on the three SDK names; "" for any other text.
std::string algorithmToFingerprintType(const std::string& algorithm);
// 0, 1 or 2 for the SDK names, -1 for any other text.
int algorithmId(const std::string& algorithm);
// The SDK name of an id, "" outside 0 to 2.
std::string algorithmName(int id);
