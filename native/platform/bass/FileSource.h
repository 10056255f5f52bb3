#pragma once
// A local file as a byte source, read with pread so that readers of one file never share an offset.
// Thread: one reader at a time per FileSource; readers made by reopen() may run on other threads.

#include <memory>
#include <string>

#include "bass/ByteSource.h"

namespace bass {

class FileSource : public ByteSource {
public:
    // Null with `error` BASS_ERROR_FILEOPEN when the path is missing, unreadable or not a plain file.
    static std::unique_ptr<FileSource> open(const std::string& path, int& error);

    int read(uint8_t* buffer, int size) override;
    bool seek(int64_t offset) override;
    int64_t offset() const override { return offset_; }
    int64_t size() const override { return size_; }
    bool failed() const override { return failed_; }
    bool whole() const override { return true; }
    std::unique_ptr<ByteSource> another() const override;

private:
    FileSource(std::shared_ptr<const int> fd, int64_t size) : fd_(std::move(fd)), size_(size) {}

    std::shared_ptr<const int> fd_;   // closed with the last reader
    int64_t size_;
    int64_t offset_ = 0;
    bool failed_ = false;
};

}  // namespace bass
