// The body of a page load the engine serves itself (a resource handler's answer, a custom scheme,
// a request with a body), as the GInputStream that webkit_uri_scheme_response_new reads. The
// load runs on TID_IO and feeds the stream there; WebKit reads it on TID_UI without blocking
// (the stream is pollable). The reader gets the chunks in order, then the end or the error.
//
// Buffering is bounded: once `capacity` bytes wait unread, write() takes nothing and answers
// Full, and `onWritable` runs when the reader has made room. The feeder then writes the same chunk
// again (libcurl's pause hands it back whole), so at most `capacity` plus one chunk is held.
// A reader that goes away (WebKit cancels the load and drops the stream) makes every later write
// answer Gone, so the feeder can stop its load.
//
// Thread: write/end/fail/gone from the feeder's thread (any one thread); the stream from the
// reader's. `onWritable` runs on the reader's thread, without the stream's lock: it should post to
// the feeder's thread and return.
#pragma once

#include <gio/gio.h>

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "cef/engine/runtime/Mutex.h"

namespace cef_engine {

class SchemeStream : public std::enable_shared_from_this<SchemeStream> {
public:
    enum class Write { Taken, Full, Gone };

    // Null (and a logged error) when the process has no file descriptor left for the wake-up.
    static std::shared_ptr<SchemeStream> create(size_t capacity, std::function<void()> onWritable);
    ~SchemeStream();
    SchemeStream(const SchemeStream&) = delete;
    SchemeStream& operator=(const SchemeStream&) = delete;

    // The reader's end, a new reference for webkit_uri_scheme_response_new; one per stream (a
    // second call returns null). The feeder keeps no reference to it, so that dropping it is how
    // the reader goes away.
    GInputStream* openReader();

    // Feeds one chunk: Taken when it was appended whole, Full when the buffer is full (nothing
    // taken; `onWritable` follows), Gone when the reader went away or the stream already ended.
    Write write(const char* data, size_t size);
    // The body is complete: the reader gets 0 once the buffered bytes are read.
    void end();
    // The body fails: the reader gets the buffered bytes, then this error.
    void fail(GIOErrorEnum code, const std::string& message);
    // True once the reader closed or dropped the stream.
    bool gone() const;

    // The reader's side, called by the GInputStream on the reader's thread.
    gssize readNonBlocking(void* buffer, size_t count, GError** error);
    gssize readBlocking(void* buffer, size_t count, GCancellable* cancellable, GError** error);
    bool readable() const;
    GSource* createSource(GInputStream* stream, GCancellable* cancellable);
    void readerGone();

private:
    SchemeStream(size_t capacity, std::function<void()> onWritable, int wakeFd);
    // Keeps the wake-up readable exactly while a read would not block.
    void updateWake() REQUIRES(mutex_);

    const size_t capacity_;
    const std::function<void()> onWritable_;
    // An eventfd that WebKit's main loop polls: the feeder's thread cannot touch the reader's
    // GSources safely, but the kernel can wake them.
    const int wakeFd_;

    mutable Mutex mutex_;
    std::deque<std::string> chunks_ GUARDED_BY(mutex_);
    size_t frontOffset_ GUARDED_BY(mutex_) = 0;
    size_t buffered_ GUARDED_BY(mutex_) = 0;
    bool ended_ GUARDED_BY(mutex_) = false;
    bool failed_ GUARDED_BY(mutex_) = false;
    GIOErrorEnum errorCode_ GUARDED_BY(mutex_) = G_IO_ERROR_FAILED;
    std::string errorMessage_ GUARDED_BY(mutex_);
    bool readerOpened_ GUARDED_BY(mutex_) = false;
    bool readerGone_ GUARDED_BY(mutex_) = false;
    bool feederWaiting_ GUARDED_BY(mutex_) = false;
    bool wakeSet_ GUARDED_BY(mutex_) = false;
};

}  // namespace cef_engine
