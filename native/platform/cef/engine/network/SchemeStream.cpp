/*
 * Carries a body from a feeder thread to a GInputStream reader through a bounded queue of chunks.
 * write() queues and the reader's calls drain, both under one mutex, while an eventfd mirrors
 * whether a read would return at once, so that poll-based waiting works across threads. A feeder
 * told Full is owed one onWritable call, paid when the reader makes room or goes away. The GObject
 * wrapper only forwards to the shared SchemeStream, which lives until both sides have dropped it.
 */
#include "cef/engine/network/SchemeStream.h"

#include <glib-unix.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "cef/engine/runtime/EngineLog.h"

using cef_engine::SchemeStream;

// The GObject side: a GInputStream that is also pollable, so that WebKit's asynchronous reads wait
// in the main loop instead of holding a worker thread each. It holds the shared state; the feeder
// holds the other reference.
struct CefEngineSchemeInputStream {
    // Must stay the first member: GObject casts between this struct and its parent by address.
    GInputStream parent_instance;
    // A pointer, because GObject allocates the instance as plain memory and runs no C++
    // constructor or destructor; finalize deletes it.
    std::shared_ptr<SchemeStream>* state;
};
struct CefEngineSchemeInputStreamClass {
    GInputStreamClass parent_class;
};

static void cef_engine_scheme_input_stream_pollable_init(GPollableInputStreamInterface* iface);

G_DEFINE_TYPE_WITH_CODE(CefEngineSchemeInputStream, cef_engine_scheme_input_stream, G_TYPE_INPUT_STREAM,
                        G_IMPLEMENT_INTERFACE(G_TYPE_POLLABLE_INPUT_STREAM, cef_engine_scheme_input_stream_pollable_init))

static SchemeStream& schemeStreamOf(gpointer stream) {
    return **reinterpret_cast<CefEngineSchemeInputStream*>(stream)->state;
}

static void cef_engine_scheme_input_stream_init(CefEngineSchemeInputStream* self) { self->state = nullptr; }

static void cef_engine_scheme_input_stream_finalize(GObject* object) {
    // Drops the reader's hold on the stream state, which outlives this object while the feeder
    // still has its own.
    delete reinterpret_cast<CefEngineSchemeInputStream*>(object)->state;
    G_OBJECT_CLASS(cef_engine_scheme_input_stream_parent_class)->finalize(object);
}

static gssize cef_engine_scheme_input_stream_read(GInputStream* stream, void* buffer, gsize count,
                                                  GCancellable* cancellable, GError** error) {
    return schemeStreamOf(stream).readBlocking(buffer, count, cancellable, error);
}

// GInputStream's dispose closes a stream nobody closed, so a dropped reader arrives here too.
static gboolean cef_engine_scheme_input_stream_close(GInputStream* stream, GCancellable*, GError**) {
    schemeStreamOf(stream).readerGone();
    return TRUE;
}

static void cef_engine_scheme_input_stream_class_init(CefEngineSchemeInputStreamClass* klass) {
    G_OBJECT_CLASS(klass)->finalize = cef_engine_scheme_input_stream_finalize;
    G_INPUT_STREAM_CLASS(klass)->read_fn = cef_engine_scheme_input_stream_read;
    G_INPUT_STREAM_CLASS(klass)->close_fn = cef_engine_scheme_input_stream_close;
}

static gboolean cef_engine_scheme_input_stream_is_readable(GPollableInputStream* stream) {
    return schemeStreamOf(stream).readable();
}

static GSource* cef_engine_scheme_input_stream_create_source(GPollableInputStream* stream, GCancellable* cancellable) {
    return schemeStreamOf(stream).createSource(G_INPUT_STREAM(stream), cancellable);
}

static gssize cef_engine_scheme_input_stream_read_nonblocking(GPollableInputStream* stream, void* buffer, gsize count,
                                                              GError** error) {
    return schemeStreamOf(stream).readNonBlocking(buffer, count, error);
}

static void cef_engine_scheme_input_stream_pollable_init(GPollableInputStreamInterface* iface) {
    iface->is_readable = cef_engine_scheme_input_stream_is_readable;
    iface->create_source = cef_engine_scheme_input_stream_create_source;
    iface->read_nonblocking = cef_engine_scheme_input_stream_read_nonblocking;
}

namespace cef_engine {

std::shared_ptr<SchemeStream> SchemeStream::create(size_t capacity, std::function<void()> onWritable) {
    // Non-blocking, so the read in updateWake(), which runs under the mutex, can never hang there.
    int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (fd < 0) {
        log(LOGSEVERITY_ERROR, std::string("served load's stream not made: eventfd: ") + std::strerror(errno));
        return nullptr;
    }
    // A capacity of 0 would make every write answer Full, since 0 buffered bytes already reach it;
    // hence at least 1.
    return std::shared_ptr<SchemeStream>(new SchemeStream(std::max<size_t>(capacity, 1), std::move(onWritable), fd));
}

SchemeStream::SchemeStream(size_t capacity, std::function<void()> onWritable, int wakeFd)
    : capacity_(capacity), onWritable_(std::move(onWritable)), wakeFd_(wakeFd) {}

SchemeStream::~SchemeStream() { close(wakeFd_); }

GInputStream* SchemeStream::openReader() {
    {
        MutexLock lock(mutex_);
        if (readerOpened_) return nullptr;
        readerOpened_ = true;
    }
    auto* stream = static_cast<CefEngineSchemeInputStream*>(g_object_new(cef_engine_scheme_input_stream_get_type(), nullptr));
    // shared_from_this() needs an owning shared_ptr, which create() provides.
    stream->state = new std::shared_ptr<SchemeStream>(shared_from_this());
    return G_INPUT_STREAM(stream);
}

SchemeStream::Write SchemeStream::write(const char* data, size_t size) {
    MutexLock lock(mutex_);
    if (readerGone_ || ended_ || failed_) return Write::Gone;
    // The limit is tested before the chunk is added, and a chunk is never split. With capacity 100
    // and 99 bytes waiting, a chunk of 50 is taken whole, making 149, and the next write answers
    // Full.
    if (buffered_ >= capacity_) {
        // Records that a callback is owed; without it the reader would make room and the feeder
        // would never hear of it.
        feederWaiting_ = true;
        return Write::Full;
    }
    // An empty chunk is not queued: buffered_ would stay 0 while chunks_ is not empty, and the two
    // must agree.
    if (size == 0) return Write::Taken;
    chunks_.emplace_back(data, size);
    buffered_ += size;
    updateWake();
    return Write::Taken;
}

void SchemeStream::end() {
    MutexLock lock(mutex_);
    // Whichever of end() and fail() comes first decides the outcome; the later one changes
    // nothing.
    if (failed_) return;
    ended_ = true;
    updateWake();
}

void SchemeStream::fail(GIOErrorEnum code, const std::string& message) {
    MutexLock lock(mutex_);
    if (ended_ || failed_) return;
    failed_ = true;
    errorCode_ = code;
    errorMessage_ = message;
    updateWake();
}

bool SchemeStream::gone() const {
    MutexLock lock(mutex_);
    return readerGone_;
}

// Writing adds 1 to the eventfd's counter and reading resets it to 0. wakeSet_ remembers the
// state, so the counter stays at 0 or 1 and one read clears it. If a system call fails, wakeSet_
// keeps its old value and the next call tries again.
void SchemeStream::updateWake() {
    bool want = buffered_ > 0 || ended_ || failed_;
    uint64_t value = 1;
    if (want && !wakeSet_) {
        wakeSet_ = ::write(wakeFd_, &value, sizeof value) == sizeof value;
    } else if (!want && wakeSet_) {
        wakeSet_ = ::read(wakeFd_, &value, sizeof value) != sizeof value;
    }
}

bool SchemeStream::readable() const {
    MutexLock lock(mutex_);
    return buffered_ > 0 || ended_ || failed_;
}

gssize SchemeStream::readNonBlocking(void* buffer, size_t count, GError** error) {
    size_t copied = 0;
    bool notify = false;
    {
        MutexLock lock(mutex_);
        // Failure and end are looked at only when nothing is buffered, so the bytes queued before
        // them are delivered first.
        if (buffered_ == 0) {
            if (failed_) {
                g_set_error_literal(error, G_IO_ERROR, errorCode_, errorMessage_.c_str());
                return -1;
            }
            if (ended_) return 0;
            g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_WOULD_BLOCK, "no body bytes yet");
            return -1;
        }
        auto* out = static_cast<char*>(buffer);
        while (copied < count && !chunks_.empty()) {
            const std::string& front = chunks_.front();
            // Takes what fits or what is left of the front chunk, whichever is less. With a
            // 10-byte chunk read up to offset 4 and room for 8, n is 6; the chunk is then popped
            // and the last 2 bytes come from the next one.
            size_t n = std::min(count - copied, front.size() - frontOffset_);
            std::memcpy(out + copied, front.data() + frontOffset_, n);
            copied += n;
            frontOffset_ += n;
            if (frontOffset_ == front.size()) {
                chunks_.pop_front();
                frontOffset_ = 0;
            }
        }
        buffered_ -= copied;
        updateWake();
        // Only a feeder that was told Full is notified, and once: the flag is cleared until it
        // meets Full again.
        notify = feederWaiting_ && buffered_ < capacity_;
        if (notify) feederWaiting_ = false;
    }
    // Runs after the lock is released, so that a callback which enters the stream again does not
    // meet a mutex this thread holds.
    if (notify && onWritable_) onWritable_();
    return static_cast<gssize>(copied);
}

// Repeats the non-blocking read and sleeps between tries only for "would block"; any other error
// goes to the caller, who then owns it.
gssize SchemeStream::readBlocking(void* buffer, size_t count, GCancellable* cancellable, GError** error) {
    for (;;) {
        GError* wouldBlock = nullptr;
        gssize n = readNonBlocking(buffer, count, &wouldBlock);
        if (n >= 0) return n;
        if (!g_error_matches(wouldBlock, G_IO_ERROR, G_IO_ERROR_WOULD_BLOCK)) {
            g_propagate_error(error, wouldBlock);
            return -1;
        }
        g_error_free(wouldBlock);
        // The second entry is filled in by the cancellable when it can supply a descriptor;
        // otherwise only the wake-up is polled. Each successful make_pollfd needs its release_fd.
        GPollFD fds[2] = {{wakeFd_, G_IO_IN, 0}, {-1, G_IO_IN, 0}};
        bool withCancel = cancellable && g_cancellable_make_pollfd(cancellable, &fds[1]);
        g_poll(fds, withCancel ? 2 : 1, -1);
        if (withCancel) g_cancellable_release_fd(cancellable);
        if (g_cancellable_set_error_if_cancelled(cancellable, error)) return -1;
    }
}

GSource* SchemeStream::createSource(GInputStream* stream, GCancellable* cancellable) {
    GSource* wake = g_unix_fd_source_new(wakeFd_, G_IO_IN);
    GSource* source = g_pollable_source_new_full(stream, wake, cancellable);
    // The pollable source holds its own reference to the child source.
    g_source_unref(wake);
    return source;
}

void SchemeStream::readerGone() {
    bool notify = false;
    {
        MutexLock lock(mutex_);
        // A repeated call must not notify the feeder a second time.
        if (readerGone_) return;
        readerGone_ = true;
        chunks_.clear();
        frontOffset_ = 0;
        buffered_ = 0;
        // A waiting feeder is woken here too, though no room matters any more: its next write
        // answers Gone, which is how it learns to stop.
        notify = feederWaiting_;
        feederWaiting_ = false;
    }
    if (notify && onWritable_) onWritable_();
}

}  // namespace cef_engine
