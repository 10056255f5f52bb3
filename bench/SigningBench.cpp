// Request signing as the program does it, SignRequest (the credentials read through the volatile
// store, the PEM key parsed, the corpus built, signed, Base64 and headers), beside signing the
// same corpus with an OpenSSL key that is ready in memory. Prints the rate ratio. The key is made
// at start and the registry store lies in a temporary folder.
#include <benchmark/benchmark.h>

#include <QDateTime>
#include <QTemporaryDir>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <cstdio>
#include <string>

#include "RatioReporter.h"
#include "net/DeviceCredentials.h"
#include "net/RequestSigning.h"
#include "platform/win32/crypto/DataProtection.h"
#include "platform/win32/registry/Registry.h"

namespace {

// Two timed loops sign the same kind of corpus with one RSA key. main makes the key, writes it out
// as PEM and saves it with the token, so SignRequest reaches it through the credential store while
// BM_OpenSSLSign uses g_key directly. The registry file has to be redirected before anything is
// saved, and both the credentials and g_key must be in place before the benchmarks run. The two
// rates are then looked up by benchmark name and divided.
const std::string kToken = "tsk-device-bench-0123456789abcdef0123456789abcdef";
const std::string kBody(1024, 'b');
EVP_PKEY* g_key = nullptr;

// Called inside the timed loop, so building the request counts in SignRequest's rate; a new one
// each time starts without the previous signing's headers.
CefRefPtr<CefRequest> makeRequest() {
    CefRefPtr<CefRequest> request = CefRequest::Create();
    request->SetURL("https://www.tarsek.com/tamrel/compartments/musicstations/handlers/getStationSections");
    request->SetMethod("POST");
    CefRefPtr<CefPostDataElement> element = CefPostDataElement::Create();
    element->SetToBytes(kBody.size(), kBody.data());
    CefRefPtr<CefPostData> data = CefPostData::Create();
    data->AddElement(element);
    request->SetPostData(data);
    return request;
}

void BM_SignRequest(benchmark::State& state) {
    for (auto _ : state) {
        CefRefPtr<CefRequest> request = makeRequest();
        Vorlyn::RequestSigning::SignRequest(request);
        benchmark::DoNotOptimize(request.get());
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_OpenSSLSign(benchmark::State& state) {
    // Built once, outside the loop: 1163 bytes, of which the body is 1024, with a timestamp that
    // stays fixed for the whole run.
    const std::string corpus = "POST\n/tamrel/compartments/musicstations/handlers/getStationSections\n" +
                               QDateTime::currentDateTimeUtc().toString("yyyy-MM-ddTHH:mm:ss").toStdString() + "Z\n" +
                               kBody + "\n" + kToken;
    unsigned char signature[512];
    for (auto _ : state) {
        EVP_MD_CTX* context = EVP_MD_CTX_new();
        // Goes in as the buffer's capacity, 512, and comes out as the signature's length, 256 for
        // a 2048-bit key.
        size_t length = sizeof signature;
        if (EVP_DigestSignInit(context, nullptr, EVP_sha256(), nullptr, g_key) != 1 ||
            EVP_DigestSign(context, signature, &length, reinterpret_cast<const unsigned char*>(corpus.data()),
                           corpus.size()) != 1) {
            // This does not leave the scope, so the context is still freed below.
            state.SkipWithError("signing failed");
        }
        EVP_MD_CTX_free(context);
        benchmark::DoNotOptimize(signature);
    }
    state.SetItemsProcessed(state.iterations());
}

// UseRealTime adds "/real_time" to the name, which main's lookups must match.
BENCHMARK(BM_SignRequest)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpenSSLSign)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    QTemporaryDir folder;
    Win32::setUserRegistryFile((folder.path() + "/Tarsek/registry").toStdString());
    g_key = EVP_RSA_gen(2048);
    BIO* pem = BIO_new(BIO_s_mem());
    if (!g_key || !PEM_write_bio_PrivateKey_traditional(pem, g_key, nullptr, nullptr, 0, nullptr, nullptr))
        return 1;
    char* text = nullptr;
    // The text belongs to the BIO and has no terminating null, so it is copied by length before
    // BIO_free.
    const long size = BIO_get_mem_data(pem, &text);
    Vorlyn::DeviceCredentials::saveCredentials(kToken, std::string(text, static_cast<size_t>(size)));
    BIO_free(pem);
    Vorlyn::SecureByteArray token, key;
    Vorlyn::DeviceCredentials::getCredentials(token, key);  // fills the volatile store, as the first request does

    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double program = reporter.counter("BM_SignRequest/real_time", "items_per_second");
    const double bare = reporter.counter("BM_OpenSSLSign/real_time", "items_per_second");
    std::printf("signing rate: SignRequest %.0f/s, ready OpenSSL key %.0f/s\n", program, bare);
    // For example, 900/s against 1000/s gives 0.90, which meets the goal of 0.8.
    printRatio("signing", program / bare, ">=", 0.8);
    // Runs while the temporary folder still exists; it is removed when main returns.
    Vorlyn::DeviceCredentials::clearCredentials();
    EVP_PKEY_free(g_key);
    return 0;
}
