#include "library/CSVParse.h"

#include <algorithm>

namespace Vorlyn {
namespace CSVParse {

CSVScan::CSVScan(Observe* observer, const char* data, int length, char quote, char delimiter)
    : mObserver(observer),
      mData(data),
      mLength(std::max(length, 0)),
      mQuote(quote),
      mDelimiter(delimiter),
      // One byte more than any field text needs, so that an empty block still has a buffer to point into.
      mScratch(new char[static_cast<size_t>(mLength) + 1]()) {}

void CSVScan::run() {
    for (mPosition = 0; mPosition < mLength; ++mPosition) {
        mCurrent = mData[mPosition];
        mNext = mPosition + 1 < mLength ? mData[mPosition + 1] : static_cast<char>(0xFF);
        if (mState == Idle) {
            mFieldIndex = 0;
            mRecordStart = mPosition;
            mState = RecordStarted;
        }
        step();
    }
    finish();
}

void CSVScan::step() {
    switch (mState) {
    case RecordStarted:
    case AfterDelimiter:
        if (isLineEnd()) {
            if (mCurrent == '\r')
                ++mPosition;
            if (mState == AfterDelimiter) {
                mState = Idle;
                reportEmptyField();
                endRecord(RecordLineEnd);
            }
        } else if (mCurrent == mDelimiter) {
            mState = AfterDelimiter;
            reportEmptyField();
        } else if (mCurrent == mQuote) {
            mState = Quoted;
            startField();
        } else if (!isBlank()) {
            mState = Unquoted;
            startField();
            append(mCurrent);
        }
        break;
    case Unquoted:
        if (mCurrent == mDelimiter) {
            mState = AfterDelimiter;
            trim();
            reportField();
            ++mScratchEnd;
        } else if (isLineEnd()) {
            // A CR's LF is left for the next step, where it reads as an empty line.
            mState = Idle;
            trim();
            reportField();
            endRecord(RecordLineEnd);
            ++mScratchEnd;
        } else {
            append(mCurrent);
        }
        break;
    case Quoted:
        if (mCurrent == mQuote && mNext == mQuote) {
            ++mPosition;
            append(mQuote);
        } else if (mCurrent == mQuote) {
            mState = AfterQuote;
            reportField();
            ++mScratchEnd;
        } else {
            append(mCurrent);
        }
        break;
    case AfterQuote:
        if (mCurrent == mDelimiter) {
            mState = AfterDelimiter;
        } else if (isLineEnd()) {
            mState = Idle;
            endRecord(RecordLineEnd);
        }
        break;
    }
}

void CSVScan::finish() {
    switch (mState) {
    case AfterDelimiter:
        reportEmptyField();
        endRecord(RecordBlockEnd);
        break;
    case Unquoted:
        trim();
        reportField();
        endRecord(RecordBlockEnd);
        break;
    case Quoted:
        mObserver->onError(ErrorOpenQuote);
        endRecord(RecordError);
        break;
    case AfterQuote:
        endRecord(RecordBlockEnd);
        break;
    }
    mState = Idle;
}

void CSVScan::startField() {
    mFieldStart = mScratchEnd;
    mFieldLength = 0;
}

void CSVScan::reportField() {
    mObserver->onField(mScratch.get() + mFieldStart, mFieldLength, mFieldStart, mFieldIndex);
    ++mFieldIndex;
}

void CSVScan::reportEmptyField() {
    mObserver->onField(mScratch.get() + mScratchEnd, 0, mScratchEnd, mFieldIndex);
    ++mFieldIndex;
}

void CSVScan::endRecord(int status) { mObserver->onRecord(mRecordStart, mPosition - mRecordStart, mFieldIndex, status); }

void CSVScan::trim() {
    while (mFieldLength > 0 && (mScratch[static_cast<size_t>(mFieldStart + mFieldLength - 1)] == ' ' ||
                                mScratch[static_cast<size_t>(mFieldStart + mFieldLength - 1)] == '\t')) {
        --mFieldLength;
        mScratchEnd = std::max(mScratchEnd - 1, 0);
    }
}

void Parse::parse(const char* data, int length) {
    CSVScan scan(mObserver, data, length, mQuote, mDelimiter);
    scan.run();
}

}  // namespace CSVParse
}  // namespace Vorlyn
