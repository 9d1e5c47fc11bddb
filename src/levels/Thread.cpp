#include "levels/Thread.h"

#include <QCoreApplication>
#include <chrono>

#include "levels/QivLevelPreview.h"

namespace {
constexpr std::int32_t kPlaneSize = 256;
constexpr auto kPassPause = std::chrono::milliseconds(20);
constexpr unsigned long kStopStep = 10;  // ms
}  // namespace

TThrCalc::TThrCalc(const QivColor& color, QObject* parent)
    : QThread(parent),
      color_(color),
      gradientBitmap_{QivBitmap(kPlaneSize, kPlaneSize), QivBitmap(kPlaneSize, kPlaneSize)} {
    for (int side = 0; side < 2; ++side) {
        gradientMatrix_[side] = QivMatrix(gradientBitmap_[side]);
    }
}

TThrCalc::~TThrCalc() {
    Stop();
}

void TThrCalc::Start() {
    start(QThread::LowPriority);
}

void TThrCalc::Stop() {
    {
        std::lock_guard lock(mutex_);
        states_[LevelRequest] = kNothing;
        stopping_ = true;
    }
    requestInterruption();
    wake_.notify_all();
    // The thread may be blocked handing a picture to the GUI thread, which is
    // this one. Running that queued call here lets it go on; the call delivers
    // nothing once stopping is set.
    while (!wait(kStopStep)) {
        QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    }
    idle_ = true;
}

void TThrCalc::RequestAfterPicture(const QivBitmap& before, const LevelSettings& settings) {
    // Copied outside the lock: the thread never waits for a copy.
    QivBitmap copy = before.Clone();
    Post(LevelRequest, [&] {
        levelStaging_ = settings;
        levelSourceStaging_ = std::move(copy);
    });
}

void TThrCalc::RequestGradientS(const QivGradientRequest& request) {
    Post(SourceGradient, [&] { gradientStaging_[0] = request; });
}

void TThrCalc::RequestGradientD(const QivGradientRequest& request) {
    Post(DestinationGradient, [&] { gradientStaging_[1] = request; });
}

int TThrCalc::StateOf(Request kind) const {
    std::lock_guard lock(mutex_);
    return states_[kind];
}

void TThrCalc::Post(Request kind, const std::function<void()>& writeStaging) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_) {
            return;
        }
        writeStaging();
        states_[kind] = kRequested;
    }
    wake_.notify_one();
}

bool TThrCalc::Pending() const {
    for (const int state : states_) {
        if (state == kRequested) {
            return true;
        }
    }
    return false;
}

void TThrCalc::run() {
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (stopping_ || isInterruptionRequested()) {
                idle_ = true;
                return;
            }
        }
        if (Take(LevelRequest)) {
            ComputeLevel();
            Finish(LevelRequest, true);
        } else if (Take(SourceGradient)) {
            Finish(SourceGradient, ComputeGradient(SourceGradient));
        } else if (Take(DestinationGradient)) {
            Finish(DestinationGradient, ComputeGradient(DestinationGradient));
        }
        // The pause keeps the loop from spinning; a new request or the stop
        // ends it early, so a dragged marker is answered at once.
        std::unique_lock lock(mutex_);
        idle_ = true;
        wake_.wait_for(lock, kPassPause, [this] { return stopping_ || Pending(); });
        idle_ = false;
    }
}

bool TThrCalc::Take(Request kind) {
    {
        std::lock_guard lock(mutex_);
        if (states_[kind] != kRequested) {
            return false;
        }
        if (kind == LevelRequest) {
            level_ = levelStaging_;
            levelSource_ = std::move(levelSourceStaging_);
        } else {
            gradient_[kind - SourceGradient] = gradientStaging_[kind - SourceGradient];
        }
        states_[kind] = kComputing;
    }
    if (OnTaken) {
        OnTaken(kind);
    }
    return true;
}

void TThrCalc::ComputeLevel() {
    try {
        QivRenderLevels(levelSource_, levelOutput_, level_);
    } catch (...) {
        // Settings that cannot be rendered (coinciding control colours, a
        // gamma of 0) show no After picture; the thread serves on.
        levelOutput_ = QivBitmap();
    }
}

bool TThrCalc::ComputeGradient(Request kind) {
    const int side = kind - SourceGradient;
    try {
        RenderGradient(gradientMatrix_[side], gradient_[side], color_);
        return true;
    } catch (...) {
        // The side keeps its previous plane.
        return false;
    }
}

void TThrCalc::Finish(Request kind, bool computed) {
    bool deliver = false;
    {
        std::lock_guard lock(mutex_);
        if (states_[kind] == kComputing) {
            states_[kind] = computed ? kFinished : kNothing;
            deliver = computed && !stopping_;
        }
    }
    if (deliver) {
        Deliver(kind);
    }
}

void TThrCalc::Deliver(Request kind) {
    if (OnDelivering) {
        OnDelivering(kind);
    }
    QMetaObject::invokeMethod(
        this, [this, kind] { Handle(kind); }, Qt::BlockingQueuedConnection);
}

void TThrCalc::Handle(Request kind) {
    {
        std::lock_guard lock(mutex_);
        // A newer request (state 1 again) or the stop makes this picture
        // stale; the state is checked here, on the GUI thread, where every
        // newer request is posted.
        if (stopping_ || states_[kind] != kFinished) {
            return;
        }
    }
    const std::function<void(const QivBitmap&)>& handler = kind == LevelRequest ? OnAfterPicture
                                                           : kind == SourceGradient
                                                               ? OnGradientReadyS
                                                               : OnGradientReadyD;
    if (handler) {
        handler(kind == LevelRequest ? levelOutput_ : gradientBitmap_[kind - SourceGradient]);
    }
}
