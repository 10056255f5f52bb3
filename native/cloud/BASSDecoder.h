#pragma once
// The decoder over the audio library's decode-only streams (IDecoder.h). A start offset is reached
// by decoding and discarding, never by seeking. Each step allocates one zero-filled second of PCM
// and swaps it into the caller's buffer, so the data reaches the caller without a copy.
// Thread: as IDecoder. The destructor frees an open stream.

#include "cloud/IDecoder.h"

class BASSDecoder : public IDecoder {
public:
    BASSDecoder();
    ~BASSDecoder() override;
    BASSDecoder(const BASSDecoder&) = delete;
    BASSDecoder& operator=(const BASSDecoder&) = delete;

    bool StartDecode(const std::wstring& path, int32_t startSeconds, Vorlyn::AudioFormat& format) override;
    bool StepDecode(std::vector<unsigned char>& buffer, bool& finished) override;
    bool EndDecode() override;
    std::set<std::string> getSupportedExtensions() const override { return m_supportedExtensions; }
    bool isSupportedExtension(int unused, const std::string& extension) const override;

private:
    // The stream reports itself stopped, or the position has reached the length.
    bool isFinished() const;

    Vorlyn::AudioFormat m_format;
    QWORD m_totalLength = 0;
    QWORD m_startPosition = 0;
    QWORD m_currentPosition = 0;
    int32_t m_startTime = 0;
    HSTREAM m_stream = 0;
    const std::set<std::string> m_supportedExtensions;
};
