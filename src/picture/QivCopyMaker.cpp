#include "picture/QivCopyMaker.h"

#include <utility>
#include <vector>

#include "base/QivProgressCallbacks.h"
#include "picture/QivPictureBitmap.h"
#include "picture/QivPictureBitmapOne.h"

struct QivCopyMaker::Job {
    std::atomic<bool> stop{false};
    // Only the receiver's thread reads or writes it.
    bool wanted = true;
    std::vector<std::pair<std::int32_t, std::unique_ptr<QivPictureBitmapOne>>> made;
};

QivCopyMaker::QivCopyMaker(QObject* receiver) : receiver_(receiver) {}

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
    if (busy_ || receiver_ == nullptr || k <= 0 || ladder.Has(k)) {
        return;
    }
    busy_ = true;
    const std::weak_ptr<bool> alive = alive_;
    QMetaObject::invokeMethod(
        receiver_,
        [this, alive, &ladder, k, done = std::move(done)]() mutable {
            if (!alive.expired()) {
                Start(ladder, k, std::move(done));
            }
        },
        Qt::QueuedConnection);
}

void QivCopyMaker::Start(QivPictureBitmap& ladder, std::int32_t k, std::function<void()> done) {
    if (thread_.joinable()) {
        thread_.join();
    }
    if (ladder.Has(k)) {
        busy_ = false;
        return;
    }
    auto job = std::make_shared<Job>();
    job_ = job;
    // The copies read here never change once made, whatever the receiver's
    // thread does to the ladder meanwhile.
    const QivPictureBitmapOne* full = &ladder.Copy(0);
    const QivPictureBitmapOne* one = ladder.Has(1) ? &ladder.Copy(1) : nullptr;
    QObject* receiver = receiver_;
    thread_ = std::thread([this, job, full, one, k, &ladder, receiver, done = std::move(done)] {
        const QivReductionProgress poll = [&job](double) {
            if (job->stop) {
                throw QivCancelled();
            }
        };
        try {
            const QivPictureBitmapOne* base = full;
            if (k % 2 == 1) {
                base = one;
                if (base == nullptr) {
                    job->made.emplace_back(1, QivPictureBitmap::Reduce(*full, *full, 1, poll));
                    base = job->made.back().second.get();
                }
            }
            if (k > 1) {
                job->made.emplace_back(k, QivPictureBitmap::Reduce(*full, *base, k, poll));
            }
        } catch (...) {
            // Stopped, or out of memory: the view makes the copy itself
            // when it next needs it, and says so if it cannot.
            job->made.clear();
        }
        // The job, not this object, is what the call holds: it knows whether
        // the maker still wants what was made.
        QMetaObject::invokeMethod(
            receiver,
            [this, job, &ladder, done] {
                if (!job->wanted) {
                    return;
                }
                busy_ = false;
                for (auto& [index, copy] : job->made) {
                    ladder.Adopt(index, std::move(copy));
                }
                if (done) {
                    done();
                }
            },
            Qt::QueuedConnection);
    });
}
