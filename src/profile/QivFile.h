#pragma once

#include <cstdint>
#include <list>
#include <stdexcept>
#include <string>

#include "profile/QivFileCluster.h"

// The one error of a QivFile, whatever went wrong; it carries the code 1.
class QivFileError : public std::runtime_error {
  public:
    QivFileError() : std::runtime_error("File/Input-output error") {}
    int Code() const { return 1; }
};

// Byte-level random access to an open file descriptor through a few cached
// clusters of 2^k bytes. Reads fill whole clusters; writes change the cache
// and reach the disk when their cluster is evicted (least recently used
// first) or the file is closed, and then only the range that changed. The
// class adds nothing to the file: it holds exactly the bytes written.
//
// Every failure throws QivFileError. The destructor closes the file and
// drops a failure of that close, so that an error already on its way to the
// caller is the one that arrives.
class QivFile {
  public:
    QivFile() = default;
    ~QivFile();
    QivFile(const QivFile&) = delete;
    QivFile& operator=(const QivFile&) = delete;

    // Closes the object first if it is open, then takes over descriptor
    // (which Close will close) with clusterCount clusters of 2^sizeExponent
    // bytes. Sizes out of range (an exponent above 30, no cluster) are
    // refused before the descriptor is taken over.
    void Open(int descriptor, std::int32_t sizeExponent, std::int32_t clusterCount);

    // Writes every cluster's changes back, flushes the file to the disk and
    // closes the descriptor. The descriptor is closed and the clusters are
    // freed even when a write-back fails; the failure is thrown afterwards.
    // Does nothing while not open.
    void Close();

    void Write(const void* bytes, std::int32_t length, std::int64_t position);
    // The byte at position (0..255), or 256 outside the file.
    int ByteAt(std::int64_t position);
    // As ByteAt, then advances position by one.
    int ReadByte(std::int64_t& position);
    // Bytes from position up to the end of the file, a zero byte (left out)
    // or maxLength bytes, whichever comes first.
    std::string ReadString(std::int32_t maxLength, std::int64_t position);
    // Writes the string's bytes, no terminator, and advances position.
    void WriteString(std::int64_t& position, const std::string& text);

    bool IsOpen() const { return descriptor_ >= 0; }
    std::int64_t FileSize() const { return fileSize_; }
    std::int32_t ClusterSize() const { return clusterSize_; }
    // The clusters from the most to the least recently used.
    const std::list<QivFileCluster>& Clusters() const { return clusters_; }

  private:
    QivFileCluster& Fetch(std::int64_t alignedPosition);
    void WriteBack(QivFileCluster& cluster);
    void Seek(std::int64_t position);

    std::list<QivFileCluster> clusters_;
    int descriptor_ = -1;
    std::int32_t clusterSize_ = 0;
    std::int64_t fileSize_ = 0;
    std::int64_t clusterMask_ = 0;
};
