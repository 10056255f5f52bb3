#pragma once
// Every endpoint the stand-in serves, made from the command line's options. The one list of
// them is in Endpoints.cpp.
// Thread: the main thread, before the server starts.

#include <memory>
#include <vector>

#include "Endpoint.h"
#include "Options.h"

namespace Standin {

std::vector<std::unique_ptr<Endpoint>> makeEndpoints(const Options& options);

}  // namespace Standin
