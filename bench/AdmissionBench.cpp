// Admission decisions of the page's https loads: the resource filter's allow list, then whether
// the load needs signing (the signing itself is not part of a decision), over a mix of loads that
// are signed, admitted and refused, with the service's patterns compiled once; beside an "https"
// filter that admits everything, the least a decision can cost. Prints both rates as absolute
// figures: a filter that decides nothing is no peer, so no ratio is printed.
// Logging stays at its default level: a refused load writes its WARNING record as it would.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "RatioReporter.h"
#include "Util/src/Globalization.h"
#include "app/HTTPResourceFilter.h"

namespace {

// A third each of signed, admitted and refused loads, as a page of the service mixes them.
const char* const kUrls[] = {
    "https://www.tarsek.com/tamrel/compartments/getTrackList",
    "https://www.tarsek.co.uk/wendax/2011-06-01/searchLibrary?limit=50",
    "https://api.tarsek.de/customer/preferences",
    "https://www.tarsek.com/auth/token",
    "https://www.tarsek.com/gp/tonvik/cloud/mp3/webapp/app.js",
    "https://tsk-cdn.eu-1.tarsek.co.uk/static/styles/main.css",
    "https://images.tarsekimg.com/images/I/41x8Zq3.jpg?vorlyn-width=300",
    "https://s3.eu-1.tarsekcloud.com/bucket/upload/part-0001",
    "https://www.tarsekmirror.com/gp/tonvik/cloud/mp3/webapp",
    "https://tracker.example.org/pixel.gif?page=webapp",
    "https://images.tarsekimg.eu/images/I/41x8Zq3.jpg",
    "https://www.tarsek.cn/wendax/searchLibrary",
};

std::vector<CefRefPtr<CefRequest>> requests() {
    std::vector<CefRefPtr<CefRequest>> list;
    for (const char* url : kUrls) {
        CefRefPtr<CefRequest> request = CefRequest::Create();
        request->SetURL(url);
        list.push_back(request);
    }
    return list;
}

class AdmitAll : public Vorlyn::ResourceLoadFilter {
public:
    QString scheme() override { return QStringLiteral("https"); }
    bool allowResourceRequest(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, CefRefPtr<CefRequest>) override {
        return true;
    }
    void modifyResourceRequest(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, CefRefPtr<CefRequest>) override {}
    IMPLEMENT_REFCOUNTING(AdmitAll);
};

void BM_HTTPResourceFilter(benchmark::State& state) {
    CefRefPtr<Vorlyn::HTTPResourceFilter> filter = new Vorlyn::HTTPResourceFilter;
    filter->setSigningPatterns(Vorlyn::HTTPResourceFilter::serviceSigningPatterns());
    const std::vector<CefRefPtr<CefRequest>> list = requests();
    int64_t decisions = 0;
    for (auto _ : state) {
        for (const auto& request : list) {
            const bool admitted = filter->allowResourceRequest(nullptr, nullptr, request);
            benchmark::DoNotOptimize(admitted && filter->needsSigning(request));
        }
        decisions += int64_t(list.size());
    }
    state.SetItemsProcessed(decisions);
}
BENCHMARK(BM_HTTPResourceFilter);

void BM_AdmitAll(benchmark::State& state) {
    CefRefPtr<Vorlyn::ResourceLoadFilter> filter = new AdmitAll;
    const std::vector<CefRefPtr<CefRequest>> list = requests();
    int64_t decisions = 0;
    for (auto _ : state) {
        for (const auto& request : list)
            benchmark::DoNotOptimize(filter->allowResourceRequest(nullptr, nullptr, request));
        decisions += int64_t(list.size());
    }
    state.SetItemsProcessed(decisions);
}
BENCHMARK(BM_AdmitAll);

}  // namespace

int main(int argc, char** argv) {
    Vorlyn::Globalization::UseServiceHosts(Vorlyn::Globalization::ServiceHosts::builtIn());
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double filtered = reporter.counter("BM_HTTPResourceFilter", "items_per_second");
    const double baseline = reporter.counter("BM_AdmitAll", "items_per_second");
    std::printf("admission decisions per second: filter %.0f (%.2f us each); admit-all %.0f (absolute, no peer)\n",
                filtered, filtered > 0 ? 1e6 / filtered : 0.0, baseline);
    benchmark::Shutdown();
    return 0;
}
