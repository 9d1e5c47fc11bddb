/*
 * Implements QivFile's cluster cache over the POSIX calls read, write, lseek, fsync and close.
 * Fetch is the only way to reach a cluster: it finds the cluster in the list or recycles the least
 * recently used one, writing that one's dirty range back first, and moves it to the front. Write
 * and ByteAt both go through Fetch. fileSize_ grows with writes past the end, so reads see bytes
 * that have not reached the disk yet.
 */
#include "profile/QivFile.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <new>

namespace {

// Reads or writes the whole count, going on after short transfers and
// interruptions; false when the file ends or fails first.
template <typename Transfer>
bool TransferAll(Transfer transfer, std::uint8_t* bytes, std::size_t count) {
    // A return of 0 counts as failure: for read it means the file ended before count bytes, and
    // for write that nothing was taken. After EINTR the same call is retried with the same
    // pointer.
    while (count > 0) {
        const ssize_t done = transfer(bytes, count);
        if (done < 0 && errno == EINTR) {
            continue;
        }
        if (done <= 0) {
            return false;
        }
        bytes += done;
        count -= static_cast<std::size_t>(done);
    }
    return true;
}

}  // namespace

QivFile::~QivFile() {
    try {
        Close();
    } catch (...) {
        // Clean-up after another error: that error is the one to report.
    }
}

void QivFile::Open(int descriptor, std::int32_t sizeExponent, std::int32_t clusterCount) {
    Close();
    // This check runs after Close but before descriptor_ is set, so when it refuses, the
    // descriptor still belongs to the caller.
    if (descriptor < 0 || sizeExponent < 0 || sizeExponent > 30 || clusterCount < 1) {
        throw QivFileError();
    }
    const std::int32_t size = std::int32_t{1} << sizeExponent;
    std::list<QivFileCluster> clusters;
    // The clusters are built in a local list first, so a failed allocation leaves the object
    // closed rather than half set up.
    try {
        for (std::int32_t i = 0; i < clusterCount; ++i) {
            clusters.emplace_back(size);
        }
    } catch (const std::bad_alloc&) {
        throw QivFileError();
    }
    descriptor_ = descriptor;
    clusters_ = std::move(clusters);
    clusterSize_ = size;
    // The negative of a power of two has every bit from the exponent upward set, so position &
    // mask rounds down to a cluster start: with size 4096, 5000 & -4096 is 4096.
    clusterMask_ = -static_cast<std::int64_t>(size);
    fileSize_ = 0;
    // From here the descriptor belongs to the object, so if lseek fails the object stays open and
    // Close or the destructor closes it.
    const off_t end = lseek(descriptor_, 0, SEEK_END);
    if (end < 0) {
        throw QivFileError();
    }
    fileSize_ = end;
}

void QivFile::Close() {
    if (!IsOpen()) {
        return;
    }
    bool failed = false;
    // Every cluster is tried even after one fails, and the descriptor is still closed; only then
    // is the failure thrown.
    for (QivFileCluster& cluster : clusters_) {
        try {
            WriteBack(cluster);
        } catch (const QivFileError&) {
            failed = true;
        }
    }
    clusters_.clear();
    // Devices and pipes cannot be flushed; that is no failure of the data.
    if (fsync(descriptor_) != 0 && errno != EINVAL && errno != EROFS && errno != ENOTSUP) {
        failed = true;
    }
    if (close(descriptor_) != 0 && errno != EINTR) {
        failed = true;
    }
    descriptor_ = -1;
    if (failed) {
        throw QivFileError();
    }
}

void QivFile::Seek(std::int64_t position) {
    if (lseek(descriptor_, static_cast<off_t>(position), SEEK_SET) != position) {
        throw QivFileError();
    }
}

void QivFile::WriteBack(QivFileCluster& cluster) {
    if (cluster.position < 0 || !cluster.Dirty()) {
        return;
    }
    // On failure the cluster keeps its position and changes.
    Seek(cluster.position + cluster.dirtyStart);
    // Only the range dirtyStart..dirtyEnd is written: a cluster at 8192 that is dirty from 10 to
    // 30 writes 20 bytes at 8202.
    const int fd = descriptor_;
    if (!TransferAll([fd](std::uint8_t* p, std::size_t n) { return ::write(fd, p, n); },
                     cluster.buffer.get() + cluster.dirtyStart,
                     static_cast<std::size_t>(cluster.dirtyEnd - cluster.dirtyStart))) {
        throw QivFileError();
    }
    cluster.MarkClean();
}

QivFileCluster& QivFile::Fetch(std::int64_t alignedPosition) {
    if (!IsOpen()) {
        throw QivFileError();
    }
    for (auto it = clusters_.begin(); it != clusters_.end(); ++it) {
        if (it->position == alignedPosition) {
            clusters_.splice(clusters_.begin(), clusters_, it);
            return clusters_.front();
        }
    }
    // On a miss the back cluster, the least recently used, is reused. A write-back failure throws
    // before the cluster is moved or relabelled, so its changes are kept.
    auto last = std::prev(clusters_.end());
    WriteBack(*last);
    clusters_.splice(clusters_.begin(), clusters_, last);
    QivFileCluster& cluster = clusters_.front();
    cluster.position = alignedPosition;
    // Only bytes the file holds are read: with a file size of 5000 and a cluster size of 4096, the
    // cluster at 4096 reads 904 bytes and the one at 8192 reads none.
    cluster.validCount = static_cast<std::int32_t>(
        std::clamp<std::int64_t>(fileSize_ - alignedPosition, 0, clusterSize_));
    if (cluster.validCount > 0) {
        try {
            Seek(alignedPosition);
            const int fd = descriptor_;
            if (!TransferAll([fd](std::uint8_t* p, std::size_t n) { return ::read(fd, p, n); },
                             cluster.buffer.get(), static_cast<std::size_t>(cluster.validCount))) {
                throw QivFileError();
            }
        } catch (...) {
            // A half-read cluster must not pass for the file's contents.
            cluster.Empty();
            throw;
        }
    }
    return cluster;
}

void QivFile::Write(const void* bytes, std::int32_t length, std::int64_t position) {
    if (length > 0 && position < 0) {
        throw QivFileError();
    }
    const auto* source = static_cast<const std::uint8_t*>(bytes);
    // Each pass of the loop copies the part of [position, end) that lies inside one cluster.
    const std::int64_t end = position + length;
    std::int64_t current = position;
    std::int64_t remaining = length;
    while (remaining > 0) {
        QivFileCluster& cluster = Fetch(current & clusterMask_);
        const std::int64_t from = std::max(position, cluster.position);
        const std::int64_t to = std::min(end, cluster.position + clusterSize_);
        if (from < to) {
            const auto start = static_cast<std::int32_t>(from - cluster.position);
            const auto stop = static_cast<std::int32_t>(to - cluster.position);
            // A write past the valid bytes leaves a gap that reads back as
            // zeros from the disk; the cache must say the same.
            if (start > cluster.validCount) {
                std::memset(cluster.buffer.get() + cluster.validCount, 0,
                            static_cast<std::size_t>(start - cluster.validCount));
            }
            std::memcpy(cluster.buffer.get() + start, source + (from - position),
                        static_cast<std::size_t>(stop - start));
            cluster.dirtyStart = std::min(cluster.dirtyStart, start);
            // dirtyEnd never exceeds validCount, so validCount and fileSize_ can only grow when
            // the dirty end moves.
            if (stop > cluster.dirtyEnd) {
                cluster.dirtyEnd = stop;
                cluster.validCount = std::max(cluster.validCount, cluster.dirtyEnd);
                fileSize_ = std::max(fileSize_, cluster.position + cluster.validCount);
            }
        }
        // step carries current to the next cluster start. On the first pass it can be shorter than
        // a cluster, so remaining may end below zero, which also ends the loop.
        const std::int64_t step = (current & clusterMask_) + clusterSize_ - current;
        current += step;
        remaining -= step;
    }
}

int QivFile::ByteAt(std::int64_t position) {
    if (!IsOpen()) {
        throw QivFileError();
    }
    // Negative positions answer without touching the cache; for positions at or past the end, the
    // fetched cluster's validCount leaves them out.
    if (position < 0) {
        return 256;
    }
    const QivFileCluster& cluster = Fetch(position & clusterMask_);
    if (position >= cluster.position && position < cluster.position + cluster.validCount) {
        return cluster.buffer[static_cast<std::size_t>(position - cluster.position)];
    }
    return 256;
}

int QivFile::ReadByte(std::int64_t& position) {
    const int value = ByteAt(position);
    ++position;
    return value;
}

std::string QivFile::ReadString(std::int32_t maxLength, std::int64_t position) {
    std::string text;
    for (std::int32_t i = 0; i < maxLength; ++i) {
        // Stopping at fileSize_ avoids fetching clusters beyond the end; the mask below also turns
        // 256 into 0, which ends the string as well.
        if (position >= fileSize_) {
            break;
        }
        const int value = ReadByte(position);
        if ((value & 0xFF) == 0) {
            break;
        }
        text.push_back(static_cast<char>(value));
    }
    return text;
}

void QivFile::WriteString(std::int64_t& position, const std::string& text) {
    // Write takes an int32 length, so longer text is refused before any byte is written.
    if (text.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
        throw QivFileError();
    }
    const auto length = static_cast<std::int32_t>(text.size());
    Write(text.data(), length, position);
    position += length;
}
