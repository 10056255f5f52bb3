#pragma once
// The metrics of an upload session: started (with its track count), and at its end completed or,
// when any of its tracks was canceled, aborted, with the same twelve counts and times.
// Thread: built and reported on the renderer thread.

#include "net/Metric.h"

class UploadSessionStarted : public Metric {
public:
    explicit UploadSessionStarted(int32_t trackCount);
};

class UploadSessionCompleted : public Metric {
public:
    UploadSessionCompleted() : Metric(L"uploadSessionCompleted") {}
};

class UploadSessionAborted : public Metric {
public:
    UploadSessionAborted() : Metric(L"uploadSessionAborted") {}
};
