#include "library/RemoteLibraryScanMetadataParse.h"

#include <QString>

#include <algorithm>

namespace Vorlyn {

RemoteLibraryScanMetadataParse::RemoteLibraryScanMetadataParse() : mParser(this) {}

int RemoteLibraryScanMetadataParse::parseChunk(std::vector<char>& chunk, int length, QVariantList* output,
                                               bool endOfStream) {
    mEndOfStream = endOfStream;
    mOutput = output;
    mStatus = Complete;
    mLastRecordComplete = false;
    mLastRecordStart = 0;
    mLastRecordLength = 0;

    const size_t taken = std::min(static_cast<size_t>(std::max(length, 0)), chunk.size());
    mPending.insert(mPending.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(taken));
    // Nothing kept and nothing new (the end of a stream whose last record came whole before): no
    // record is unfinished.
    if (mPending.empty())
        return mStatus;
    mParser.parse(mPending.data(), static_cast<int>(mPending.size()));

    if (mLastRecordComplete) {
        mPending.clear();
        return mStatus;
    }
    if (mStatus == Complete || mStatus == CSVParse::ErrorOpenQuote)
        mStatus = Unfinished;
    mPending.erase(mPending.begin(), mPending.begin() + mLastRecordStart);
    mPending.resize(static_cast<size_t>(mLastRecordLength));
    if (mPending.size() > kMaxPendingBytes) {
        mPending.clear();
        mStatus = ExtraFields;
    }
    return mStatus;
}

void RemoteLibraryScanMetadataParse::onField(const char* text, int length, int, int fieldIndex) {
    const QString value = QString::fromUtf8(text, length);
    if (!mHeaderRead) {
        mHeader.append(value);
        return;
    }
    if (fieldIndex < mHeader.size())
        mRecord.insert(mHeader.at(fieldIndex), value);
    else
        mRecordHasExtraFields = true;
}

void RemoteLibraryScanMetadataParse::onRecord(int start, int length, int fieldCount, int status) {
    if (!mHeaderRead) {
        mHeaderRead = status == CSVParse::RecordLineEnd;
        mLastRecordComplete = mHeaderRead;
        if (!mHeaderRead)
            mHeader.clear();
    } else {
        const bool complete = status == CSVParse::RecordLineEnd ||
                              (status == CSVParse::RecordBlockEnd && fieldCount == mHeader.size() && mEndOfStream);
        // A record cut by the chunk's end is judged when it is scanned whole: a quote as the chunk's
        // last byte reads as a closing quote here, though it may be the first of a doubled pair.
        if (mRecordHasExtraFields && (complete || mEndOfStream))
            onError(ExtraFields);
        mRecordHasExtraFields = false;
        if (complete)
            mOutput->append(QVariant(mRecord));
        mRecord.clear();
        mLastRecordComplete = complete;
    }
    mLastRecordStart = start;
    mLastRecordLength = length;
}

void RemoteLibraryScanMetadataParse::onError(int code) {
    // An extra field anywhere in the chunk fails it, whatever the scanner reports after it.
    if (mStatus != ExtraFields)
        mStatus = code;
}

}  // namespace Vorlyn
