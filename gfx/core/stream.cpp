#include "stream.h"

#include <cstring>

namespace gfx {

// Makes a memory stream over data; kCopy duplicates the bytes into the pool.
// Returns null on a null buffer with a size or when memory runs out.
MemoryStream *MemoryStream::Create(const void *data, size_t size, Ownership ownership) {
  if (data == nullptr && size != 0) return nullptr;
  MemoryStream *stream = new MemoryStream();
  if (stream == nullptr) return nullptr;
  if (ownership == kCopy && size != 0) {
    uint8_t *copy = static_cast<uint8_t *>(RuntimeAllocZeroed(size));
    if (copy == nullptr) {
      stream->unref();
      return nullptr;
    }
    memcpy(copy, data, size);
    stream->data_ = copy;
    stream->owned_ = true;
  } else {
    stream->data_ = static_cast<const uint8_t *>(data);
    stream->owned_ = ownership != kBorrow;
  }
  stream->size_ = size;
  return stream;
}

// Frees the bytes when the stream owns them.
MemoryStream::~MemoryStream() {
  if (owned_) RuntimeFree(const_cast<uint8_t *>(data_));
}

// Copies (or skips, for a null buffer) up to size bytes from the position;
// returns the count, short at the end.
size_t MemoryStream::read(void *buffer, size_t size) {
  size_t left = size_ - position_;
  if (size > left) size = left;
  if (buffer != nullptr && size != 0) memcpy(buffer, data_ + position_, size);
  position_ += size;
  return size;
}

// A memory stream always rewinds.
bool MemoryStream::rewind() {
  position_ = 0;
  return true;
}

// Wraps an open file; the stream owns it from here on, also on failure.
FileStream *FileStream::Create(const FileStreamOps *ops, void *context, size_t length) {
  if (ops == nullptr || ops->read == nullptr || ops->seek == nullptr) return nullptr;
  FileStream *stream = new FileStream();
  if (stream == nullptr) {
    if (ops->close != nullptr) ops->close(context);
    return nullptr;
  }
  stream->ops_ = ops;
  stream->context_ = context;
  stream->length_ = length;
  return stream;
}

FileStream::~FileStream() { closeFile(); }

// Closes the file once; later reads and rewinds fail.
void FileStream::closeFile() {
  if (ops_ != nullptr && ops_->close != nullptr) ops_->close(context_);
  ops_ = nullptr;
  context_ = nullptr;
}

// Reads through the callback, clamped to the length: the file layer reads
// all or nothing, so asking past the end would return nothing at all. A
// null buffer seeks forward instead.
size_t FileStream::read(void *buffer, size_t size) {
  if (ops_ == nullptr) return 0;
  size_t left = length_ > position_ ? length_ - position_ : 0;
  if (size > left) size = left;
  if (size == 0) return 0;
  if (buffer == nullptr) {
    if (!ops_->seek(context_, int64_t(size), 1)) return 0;
    position_ += size;
    return size;
  }
  size_t done = 0;
  uint8_t *out = static_cast<uint8_t *>(buffer);
  while (done < size) {
    size_t chunk = size - done;
    if (chunk > 0x40000000u) chunk = 0x40000000u;
    uint32_t got = ops_->read(context_, out + done, uint32_t(chunk));
    if (got == 0 || got > chunk) break;
    done += got;
  }
  position_ += done;
  return done;
}

// Seeks to the start; a file that cannot seek back is closed.
bool FileStream::rewind() {
  if (ops_ == nullptr) return false;
  if (!ops_->seek(context_, 0, 0)) {
    closeFile();
    return false;
  }
  position_ = 0;
  return true;
}

}  // namespace gfx
