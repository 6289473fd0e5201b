// Byte streams the fonts and image decoders read from: a memory stream over
// a buffer (borrowed, copied or adopted) and a file stream over a read/seek
// callback table, so that the GUI file layer can plug in.
#pragma once

#include <cstddef>
#include <cstdint>

#include "driver_runtime.h"
#include "paint.h"

namespace gfx {

// A readable stream. Streams are reference counted (created with one
// reference); the last unref deletes the stream.
class Stream : public RefCounted {
 public:
  // Reads up to size bytes into buffer and returns the count read; a null
  // buffer skips that many bytes instead. 0 at the end or on failure.
  virtual size_t read(void *buffer, size_t size) = 0;
  // Back to the first byte; false when the stream cannot rewind.
  virtual bool rewind() = 0;
  // Total length in bytes.
  virtual size_t getLength() const = 0;
  // Bytes before the read position.
  virtual size_t getPosition() const = 0;
  // The whole content when it sits in memory, null otherwise; lets a font
  // use the bytes in place.
  virtual const void *getMemoryBase() const { return nullptr; }

  size_t skip(size_t size) { return read(nullptr, size); }
};

class MemoryStream : public Stream {
 public:
  // What a new memory stream does with the caller's buffer.
  enum Ownership : uint8_t {
    kBorrow,  // uses it in place; the caller keeps it alive and frees it
    kCopy,    // takes a pool copy
    kAdopt,   // uses it in place and frees it (a RuntimeAllocZeroed buffer)
  };

  // A stream over size bytes at data; null when a copy cannot get memory
  // or data is null with a size.
  static MemoryStream *Create(const void *data, size_t size, Ownership ownership);

  size_t read(void *buffer, size_t size) override;
  bool rewind() override;
  size_t getLength() const override { return size_; }
  size_t getPosition() const override { return position_; }
  const void *getMemoryBase() const override { return data_; }

 protected:
  ~MemoryStream() override;

 private:
  MemoryStream() = default;
  const uint8_t *data_ = nullptr;
  size_t size_ = 0;
  size_t position_ = 0;
  bool owned_ = false;
};

// The callbacks a file stream stands on; `context` is the caller's file.
struct FileStreamOps {
  // Reads count bytes into buffer: count on success, 0 on failure (all or
  // nothing, like the GUI file layer).
  uint32_t (*read)(void *context, void *buffer, uint32_t count);
  // Moves the position: origin 0 start, 1 current, 2 end; false on failure.
  bool (*seek)(void *context, int64_t offset, int origin);
  // Releases the file; may be null.
  void (*close)(void *context);
};

class FileStream : public Stream {
 public:
  // A stream over an open file of the given length; the stream owns the
  // file and closes it through ops->close when it is deleted or a rewind
  // fails. Null when ops lacks read or seek, or memory runs out (the file
  // is then closed).
  static FileStream *Create(const FileStreamOps *ops, void *context, size_t length);

  size_t read(void *buffer, size_t size) override;
  bool rewind() override;
  size_t getLength() const override { return length_; }
  size_t getPosition() const override { return position_; }
  bool isOpen() const { return ops_ != nullptr; }

 protected:
  ~FileStream() override;

 private:
  FileStream() = default;
  void closeFile();
  const FileStreamOps *ops_ = nullptr;
  void *context_ = nullptr;
  size_t length_ = 0;
  size_t position_ = 0;
};

}  // namespace gfx
