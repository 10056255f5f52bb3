#include "Endpoints.h"

#include "StartPage.h"

namespace Standin {

std::vector<std::unique_ptr<Endpoint>> makeEndpoints(const Options& options) {
    std::vector<std::unique_ptr<Endpoint>> endpoints;
    // One line per endpoint (README.md, "Adding an endpoint").
    endpoints.push_back(std::make_unique<StartPage>(
        StartPage::Behaviour{options.startPageStatus, options.startPageDelayMs, options.startPageNoAnswer}));
    return endpoints;
}

}  // namespace Standin
