#include "library/BufferedFileStream.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "Util/src/FileSystemUtility.h"

namespace Vorlyn {

namespace {

// Held from the start: a tag, the first audio frames and their headers of most files, and all of
// a short file.
constexpr long kHeadBytes = 64 * 1024;
// Read at a time past the head, aligned, so that a walk backwards from the end (TagLib's search
// for an Ogg page) reads each block once.
constexpr long kBlockBytes = 16 * 1024;

}  // namespace

BufferedFileStream::BufferedFileStream(const QString& path) : m_name(QFile::encodeName(path)) {
    m_fd = ::open(m_name.constData(), O_RDONLY | O_CLOEXEC);
    struct stat status {};
    if (m_fd >= 0 && (::fstat(m_fd, &status) != 0 || S_ISDIR(status.st_mode))) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (m_fd < 0)
        return;
    m_length = S_ISREG(status.st_mode) ? static_cast<long>(std::min<off_t>(status.st_size, LONG_MAX)) : 0;
    const long head = std::min(m_length, kHeadBytes);
    m_head.bytes.reset(new char[static_cast<size_t>(head)]);
    m_head.size = std::max<long>(FileSystemUtility::ReadAt(m_fd, m_head.bytes.get(), head, 0), 0);
}

BufferedFileStream::~BufferedFileStream() {
    if (m_fd >= 0)
        ::close(m_fd);
}

TagLib::FileName BufferedFileStream::name() const { return m_name.constData(); }

TagLib::ByteVector BufferedFileStream::readBlock(unsigned long length) {
    if (m_fd < 0 || length == 0 || m_position >= m_length)
        return TagLib::ByteVector();
    // TagLib's sizes are unsigned ints: a tag that claims more than the file holds gets what it holds.
    const long wanted = static_cast<long>(std::min<unsigned long>({length, static_cast<unsigned long>(m_length - m_position), UINT_MAX}));
    long available = 0;
    if (const char* held = heldAt(m_position, available); held && available >= wanted) {
        m_position += wanted;
        return TagLib::ByteVector(held, static_cast<unsigned int>(wanted));
    }
    TagLib::ByteVector bytes(static_cast<unsigned int>(wanted), '\0');
    long done = 0;
    while (done < wanted) {
        const long at = m_position + done;
        if (const char* held = heldAt(at, available)) {
            const long count = std::min(available, wanted - done);
            std::memcpy(bytes.data() + done, held, static_cast<size_t>(count));
            done += count;
            continue;
        }
        // A long read (a tag with a picture) goes straight into its bytes.
        if (wanted - done >= kBlockBytes) {
            done += std::max<long>(FileSystemUtility::ReadAt(m_fd, bytes.data() + done, wanted - done, at), 0);
            break;
        }
        if (!readBlockAround(at))
            break;
    }
    bytes.resize(static_cast<unsigned int>(done));
    m_position += done;
    return bytes;
}

void BufferedFileStream::writeBlock(const TagLib::ByteVector&) {}

void BufferedFileStream::insert(const TagLib::ByteVector&, unsigned long, unsigned long) {}

void BufferedFileStream::removeBlock(unsigned long, unsigned long) {}

bool BufferedFileStream::readOnly() const { return true; }

bool BufferedFileStream::isOpen() const { return m_fd >= 0; }

void BufferedFileStream::seek(long offset, Position p) {
    if (m_fd < 0)
        return;
    const long base = p == Current ? m_position : p == End ? m_length : 0;
    if (offset < 0 && base < -offset)
        return;
    if (offset > 0 && base > LONG_MAX - offset)
        return;
    m_position = base + offset;
}

long BufferedFileStream::tell() const { return m_position; }

long BufferedFileStream::length() { return m_length; }

void BufferedFileStream::truncate(long) {}

const char* BufferedFileStream::heldAt(long at, long& available) const {
    for (const Held* held : {&m_head, &m_block}) {
        if (at >= held->start && at < held->start + held->size) {
            available = held->start + held->size - at;
            return held->bytes.get() + (at - held->start);
        }
    }
    return nullptr;
}

bool BufferedFileStream::readBlockAround(long at) {
    if (!m_block.bytes)
        m_block.bytes.reset(new char[kBlockBytes]);
    m_block.start = at - at % kBlockBytes;
    m_block.size = std::max<long>(FileSystemUtility::ReadAt(m_fd, m_block.bytes.get(), kBlockBytes, m_block.start), 0);
    return m_block.start + m_block.size > at;
}

}  // namespace Vorlyn
