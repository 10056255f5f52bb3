/*
 * Turns one audio file into fingerprint texts by decoding it and pushing the PCM into one SDK
 * feature per algorithm. A call checks its arguments, opens the decoder, begins the features,
 * feeds them and closes the decoder, and only then asks the features for results. The three
 * feature slots are indexed by algorithm id, which ties the begin, write and read stages together.
 * A failing call leaves through one helper that sets the error code and the log event together.
 */
#include "cloud/GNSDKFingerprinter.h"

#include <QByteArray>

#include <vector>

#include "Util/src/LogStream.h"
#include "cloud/GNSDKSingleton.h"

using Vorlyn::Logging;

namespace {

const char kCantametrix[] = "Cantametrix-Q";
// Looks a DSP function up by ordinal. The cast is unchecked, so the type named at the call must be
// the one belonging to the ordinal; a null result is turned into kMissingDspFunction by the
// callers.
template <class Function>
Function* dspFunction(uint32_t ordinal) {
    return reinterpret_cast<Function*>(gnsdk_dsp_get_proc(ordinal));
}

// Sets the call's error code, which is also the event name of its record.
bool fail(std::string& error, const char* code, Logging::LogStream&& record) {
    error = code;
    record.setEventName(QLatin1String(code));
    return false;
}

}  // namespace

// A refused release is only logged, so the remaining handles still get their turn. Slots that no
// algorithm used stay null and are skipped.
FeatureHandles::~FeatureHandles() {
    for (gnsdk_feature_handle_t handle : m_handles) {
        if (!handle)
            continue;
        if (const gnsdk_error_t error = gnsdk_dsp_feature_release(handle))
            VORLYN_LOG(Logging::Warning, "Fingerprinter")
                .setEventName(QStringLiteral("FeatureReleaseFailed"))
                .addMetadata(QStringLiteral("error"), gnsdkErrorHex(error))
                << "gnsdk_dsp_feature_release";
    }
}

// Without a user, getUserHandle leaves m_userHandle at its null default, which Fingerprint reports
// later.
GNSDKFingerprinter::GNSDKFingerprinter() { GNSDKSingleton::Instance().getUserHandle(m_userHandle); }

bool GNSDKFingerprinter::isValidAlgorithm(const std::string& name) const { return algorithmId(name) >= 0; }

bool GNSDKFingerprinter::Fingerprint(boost::shared_ptr<IDecoder> decoder, const std::wstring& path,
                                     const std::set<std::string>& algorithms,
                                     std::map<std::string, std::string>& fingerprints, std::string& error) {
    fingerprints.clear();
    if (!decoder)
        return fail(error, "InvalidDecoder", VORLYN_LOG(Logging::Error, "Fingerprinter"));
    // Checked before an id serves as an index: an unknown name has a negative id, which would fall
    // outside the slots. Nothing is open yet, so these returns need no EndDecode.
    for (const std::string& name : algorithms) {
        if (!isValidAlgorithm(name))
            return fail(error, "InvalidAlgorithm",
                        std::move(VORLYN_LOG(Logging::Error, "Fingerprinter")
                                      .addMetadata(QStringLiteral("algorithm"), QString::fromStdString(name))));
    }
    if (!m_userHandle)
        return fail(error, "BadUserHandle", VORLYN_LOG(Logging::Error, "Fingerprinter"));

    Vorlyn::AudioFormat format;
    if (!decoder->StartDecode(path, 0, format)) {
        decoder->EndDecode();
        return fail(error, "StartDecodeFailed", VORLYN_LOG(Logging::Error, "Fingerprinter"));
    }
    // From here on every feature begun is released when `features` goes, on every path.
    FeatureHandles features;
    auto* begin = dspFunction<gnsdk_dsp_feature_begin_fn>(GNSDK_DSP_FEATURE_BEGIN);
    for (const std::string& name : algorithms) {
        // A reference into the holder, so a handle the SDK writes is released even when the same
        // call reports an error.
        gnsdk_feature_handle_t& slot = features[algorithmId(name)];
        const gnsdk_error_t code =
            begin ? begin(m_userHandle, name.c_str(), static_cast<uint32_t>(format.sampleRate),
                          static_cast<uint32_t>(8 * format.bytesPerSample), static_cast<uint32_t>(format.channels), &slot)
                  : kMissingDspFunction;
        if (code || !slot) {
            decoder->EndDecode();
            return fail(error, "AudioBeginFailed",
                        std::move(VORLYN_LOG(Logging::Error, "Fingerprinter")
                                      .addMetadata(QStringLiteral("handle"), slot == nullptr)
                                      .addMetadata(QStringLiteral("error"), gnsdkErrorHex(code))));
        }
    }

    // Feed one chunk at a time until every feature has enough audio or the file ends. The decoder
    // hands the file's last piece over with the end: it is audio like any other, and a file
    // shorter than a chunk has no other.
    auto* write = dspFunction<gnsdk_dsp_feature_write_fn>(GNSDK_DSP_FEATURE_WRITE);
    std::vector<unsigned char> chunk;
    bool finished = false;
    bool complete = false;
    for (bool more = true; more;) {
        // Once every feature has enough, one more step is decoded and its chunk dropped, because
        // `complete` is tested only after the step. If the features keep wanting audio, a 2.5
        // second file can give two full chunks, then half a second with `more` false and
        // `finished` true; that half is still written before the loop ends.
        more = decoder->StepDecode(chunk, finished);
        if (complete || chunk.empty() || (!more && !finished))
            break;
        // Starts true for each chunk and is cleared by a feature that wants more, so one feature
        // short of audio keeps them all being fed.
        complete = true;
        for (int id = 0; id < 3; ++id) {
            if (!features[id])
                continue;
            uint8_t enough = 0;
            const gnsdk_error_t code = write ? write(features[id], chunk.data(), chunk.size(), &enough) : kMissingDspFunction;
            if (code) {
                decoder->EndDecode();
                return fail(error, "AudioWriteError",
                            std::move(VORLYN_LOG(Logging::Error, "Fingerprinter")
                                          .addMetadata(QStringLiteral("error"), gnsdkErrorHex(code))));
            }
            complete = complete && enough != 0;
        }
    }
    // The stream is freed before the outcome is judged, so an incomplete result also leaves the
    // decoder idle.
    if (!decoder->EndDecode())
        return fail(error, "DecodeEndFailure", VORLYN_LOG(Logging::Error, "Fingerprinter"));
    // Reaching the end of the file is accepted even if a feature wanted more; a failed step is
    // accepted only when every feature already had enough.
    if (!finished && !complete)
        return fail(error, "IncompleteFingerprint", VORLYN_LOG(Logging::Error, "Fingerprinter"));

    auto* endOfAudio = dspFunction<gnsdk_dsp_feature_end_of_audio_fn>(GNSDK_DSP_FEATURE_END_OF_AUDIO);
    auto* data = dspFunction<gnsdk_dsp_feature_data_fn>(GNSDK_DSP_FEATURE_DATA);
    for (const std::string& name : algorithms) {
        gnsdk_feature_handle_t feature = features[algorithmId(name)];
        if (const gnsdk_error_t code = endOfAudio ? endOfAudio(feature) : kMissingDspFunction)
            return fail(error, "WriteFingerprintFailed",
                        std::move(VORLYN_LOG(Logging::Error, "Fingerprinter")
                                      .addMetadata(QStringLiteral("error"), gnsdkErrorHex(code))));
        const bool cantametrix = name == kCantametrix;
        // Requested for Cantametrix-Q alone; for the others it stays 0, so the test of its lowest
        // bit below cannot refuse them.
        uint32_t quality = 0;
        const char* text = nullptr;
        const gnsdk_error_t code = data ? data(feature, cantametrix ? &quality : nullptr, &text) : kMissingDspFunction;
        if (code || !text)
            return fail(error, "RetrieveDataFailed",
                        std::move(VORLYN_LOG(Logging::Error, "Fingerprinter")
                                      .addMetadata(QStringLiteral("handle"), text == nullptr)
                                      .addMetadata(QStringLiteral("error"), gnsdkErrorHex(code))));
        // The text belongs to the feature: copied before the features are released.
        const QByteArray bytes(text);
        if (bytes.isEmpty())
            return fail(error, "FingerprintInvalid",
                        std::move(VORLYN_LOG(Logging::Error, "Fingerprinter")
                                      .addMetadata(QStringLiteral("reason"), QStringLiteral("empty"))));
        // Only the lowest bit counts: 1 or 3 is refused, 2 passes.
        if (quality & 1)
            return fail(error, "FingerprintInvalid",
                        std::move(VORLYN_LOG(Logging::Error, "Fingerprinter")
                                      .addMetadata(QStringLiteral("reason"), QStringLiteral("short"))));
        VORLYN_LOG(Logging::Info, "Fingerprinter").setEventName(QStringLiteral("FingerprintComplete"));
        // Without padding, 4 bytes become 6 characters instead of 8.
        fingerprints[name] = cantametrix ? bytes.toStdString() : bytes.toBase64(QByteArray::OmitTrailingEquals).toStdString();
    }
    return true;
}
