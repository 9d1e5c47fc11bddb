#pragma once

#include <QObject>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

#include "base/QivBitmap.h"

class QivPictureBitmap;

// Makes a reduced copy of a picture on a thread of its own, so that a view of
// a large picture can show a quick stand-in at once and the copy when it is
// done, instead of keeping the window blank while the copy is made.
class QivCopyMaker {
  public:
    // Copies are handed over, and done called, on receiver's thread; the
    // receiver outlives this object.
    explicit QivCopyMaker(QObject* receiver);
    // Stops a copy being made and waits for its thread; nothing is handed over.
    ~QivCopyMaker();
    QivCopyMaker(const QivCopyMaker&) = delete;
    QivCopyMaker& operator=(const QivCopyMaker&) = delete;

    // Makes copy k of ladder (after copy 1 when k is odd and copy 1 is
    // missing) unless a copy is being made already; the ladder adopts the
    // copies, then done is called. The work starts once the receiver's
    // thread is back in its event loop, so that a paint asking for the copy
    // reaches the screen first. The ladder must outlive this object, as a
    // view's own ladder does.
    void Make(QivPictureBitmap& ladder, std::int32_t k, std::function<void()> done);
    // Makes the side x side thumbnail of copy 0, the same way, unless a copy
    // is being made; done receives it (an empty one when it could not be
    // made).
    void MakeThumbnail(const QivPictureBitmap& ladder, std::int32_t side,
                       std::function<void(QivBitmap)> done);
    bool Busy() const { return busy_; }

  private:
    struct Job;
    void Start(QivPictureBitmap& ladder, std::int32_t k, std::function<void()> done);
    // Runs work on the thread, then deliver on the receiver's thread unless
    // this object has gone by then.
    void Launch(std::function<void(Job&)> work, std::function<void(Job&)> deliver);
    // Gone with this object, so that a start still waiting does nothing.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    QObject* receiver_;
    std::shared_ptr<Job> job_;
    std::thread thread_;
    bool busy_ = false;
};
