/*
 * Makes reduced copies of a picture ladder, and thumbnails, on one worker thread at a time, and
 * hands the results back on the receiver's thread through queued calls. Make queues Start onto the
 * receiver's thread. Start and MakeThumbnail give Launch a work function, which runs on the
 * worker, and a deliver function, which runs on the receiver. busy_ refuses new requests until the
 * current delivery runs. The shared Job tells a running reduction to stop, and a late delivery to
 * be dropped, once the maker is destroyed.
 */
#include "picture/QivCopyMaker.h"

#include <utility>
#include <vector>

#include "base/QivProgressCallbacks.h"
#include "picture/QivPictureBitmap.h"
#include "picture/QivPictureBitmapOne.h"

// Shared by the worker thread and the queued delivery, so it outlives the maker.
struct QivCopyMaker::Job {
    std::atomic<bool> stop{false};
    // Only the receiver's thread reads or writes it.
    bool wanted = true;
    std::vector<std::pair<std::int32_t, std::unique_ptr<QivPictureBitmapOne>>> made;
    QivBitmap thumbnail;

    // Thrown out of a reduction once the maker has gone.
    void Poll() const {
        if (stop) {
            throw QivCancelled();
        }
    }
};

QivCopyMaker::QivCopyMaker(QObject* receiver) : receiver_(receiver) {}

// Expiring alive_ makes a Start still queued by Make do nothing, clearing wanted drops a pending
// delivery, and stop makes a running reduction throw so the join returns soon.
QivCopyMaker::~QivCopyMaker() {
    alive_.reset();
    if (job_) {
        job_->wanted = false;
        job_->stop = true;
    }
    if (thread_.joinable()) {
        thread_.join();
    }
}

void QivCopyMaker::Make(QivPictureBitmap& ladder, std::int32_t k, std::function<void()> done) {
    // A refused request never calls done, whereas MakeThumbnail answers a refusal with an empty
    // bitmap.
    if (busy_ || receiver_ == nullptr || k <= 0 || ladder.Has(k)) {
        return;
    }
    busy_ = true;
    const std::weak_ptr<bool> alive = alive_;
    // Start runs later on the receiver's thread, and only if the weak pointer shows the maker
    // still alive; ladder is held by reference and must outlive the call.
    QMetaObject::invokeMethod(
        receiver_,
        [this, alive, &ladder, k, done = std::move(done)]() mutable {
            if (!alive.expired()) {
                Start(ladder, k, std::move(done));
            }
        },
        Qt::QueuedConnection);
}

void QivCopyMaker::MakeThumbnail(const QivPictureBitmap& ladder, std::int32_t side,
                                 std::function<void(QivBitmap)> done) {
    if (busy_ || receiver_ == nullptr) {
        done(QivBitmap());
        return;
    }
    busy_ = true;
    const QivPictureBitmapOne* full = &ladder.Copy(0);
    Launch(
        [full, side](Job& job) {
            const QivReductionProgress poll = [&job](double) { job.Poll(); };
            try {
                job.thumbnail = QivReduceBlocks(full->Pixels(), side, side, poll);
            } catch (...) {
                job.thumbnail = QivBitmap();
            }
        },
        [this, done = std::move(done)](Job& job) {
            busy_ = false;
            done(std::move(job.thumbnail));
        });
}

void QivCopyMaker::Start(QivPictureBitmap& ladder, std::int32_t k, std::function<void()> done) {
    // The copy may have arrived while the call waited in the queue; busy_ is released and done is
    // not called.
    if (ladder.Has(k)) {
        busy_ = false;
        return;
    }
    // The copies read here never change once made, whatever the receiver's
    // thread does to the ladder meanwhile.
    const QivPictureBitmapOne* full = &ladder.Copy(0);
    const QivPictureBitmapOne* one = ladder.Has(1) ? &ladder.Copy(1) : nullptr;
    Launch(
        [full, one, k](Job& job) {
            const QivReductionProgress poll = [&job](double) { job.Poll(); };
            try {
                const QivPictureBitmapOne* base = full;
                // Odd k reduces from copy 1, which is made first from the full copy if it is
                // missing: k = 3 with no copy 1 makes 1 and then 3. Even k reduces from the full
                // copy.
                if (k % 2 == 1) {
                    base = one;
                    if (base == nullptr) {
                        job.made.emplace_back(1, QivPictureBitmap::Reduce(*full, *full, 1, poll));
                        base = job.made.back().second.get();
                    }
                }
                if (k > 1) {
                    job.made.emplace_back(k, QivPictureBitmap::Reduce(*full, *base, k, poll));
                }
            } catch (...) {
                // Stopped, or out of memory: the view makes the copy itself
                // when it next needs it, and says so if it cannot.
                job.made.clear();
            }
        },
        [this, &ladder, done = std::move(done)](Job& job) {
            busy_ = false;
            // Copies are adopted on the receiver's thread in the order made, so copy 1 comes
            // before k.
            for (auto& [index, copy] : job.made) {
                ladder.Adopt(index, std::move(copy));
            }
            if (done) {
                done();
            }
        });
}

void QivCopyMaker::Launch(std::function<void(Job&)> work, std::function<void(Job&)> deliver) {
    // busy_ stays set until the previous delivery runs, and the worker queues that delivery as its
    // last step, so this join waits at most for that thread to return.
    if (thread_.joinable()) {
        thread_.join();
    }
    auto job = std::make_shared<Job>();
    job_ = job;
    QObject* receiver = receiver_;
    thread_ = std::thread(
        [job, receiver, work = std::move(work), deliver = std::move(deliver)]() mutable {
            work(*job);
            // The job, not the maker, is what the call holds: it knows
            // whether the maker still wants what was made.
            QMetaObject::invokeMethod(
                receiver,
                [job, deliver = std::move(deliver)] {
                    if (job->wanted) {
                        deliver(*job);
                    }
                },
                Qt::QueuedConnection);
        });
}
