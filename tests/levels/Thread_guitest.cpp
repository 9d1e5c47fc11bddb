#include "levels/Thread.h"

#include <QCoreApplication>
#include <QSemaphore>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <vector>

#include "../picture/QivPictureFiles.h"
#include "color/QivColor.h"
#include "mapping/QivPoints.h"

namespace {

constexpr int kTimeout = 10000;  // ms; only reached when something hangs

const QivColor& Color() {
    static const QivColor color;
    return color;
}

QivBitmap Picture(int width, int height) {
    QivBitmap bitmap(width, height);
    for (int i = 0; i < height; ++i) {
        for (int j = 0; j < 3 * width; ++j) {
            bitmap.ScanLine(i)[j] = static_cast<std::uint8_t>((7 * i + 13 * j) % 256);
        }
    }
    return bitmap;
}

using qivtest::SamePixels;

QivGradientRequest RgbPlane(long double red) {
    QivGradientRequest request;
    Color().GetChannelRanges(request.ranges, ColorSpace::RGB);
    request.fixedChannel = 0;
    request.fixedValue = red;
    return request;
}

// Red, green, blue of pixel (row, column).
std::array<int, 3> Rgb(const QivBitmap& bitmap, int row, int column) {
    const std::uint8_t* p = bitmap.ScanLine(row) + 3 * column;
    return {p[2], p[1], p[0]};
}

// A started thread whose deliveries are recorded as copies.
class ThreadTest : public ::testing::Test {
  protected:
    ThreadTest() {
        thread_ = std::make_unique<TThrCalc>(Color());
        thread_->OnAfterPicture = [this](const QivBitmap& after) {
            after_.push_back(after.Clone());
        };
        thread_->OnGradientReadyS = [this](const QivBitmap& plane) {
            planesS_.push_back(plane.Clone());
        };
        thread_->OnGradientReadyD = [this](const QivBitmap& plane) {
            planesD_.push_back(plane.Clone());
        };
        thread_->Start();
    }

    bool WaitFor(const std::function<bool()>& condition) {
        return QTest::qWaitFor(condition, kTimeout);
    }

    std::vector<QivBitmap> after_;
    std::vector<QivBitmap> planesS_;
    std::vector<QivBitmap> planesD_;
    // Last, so that it stops before the rest goes.
    std::unique_ptr<TThrCalc> thread_;
};

TEST_F(ThreadTest, EachSideGetsItsOwnPlane) {
    thread_->RequestGradientS(RgbPlane(255.0L));
    thread_->RequestGradientD(RgbPlane(10.0L));
    ASSERT_TRUE(WaitFor([&] { return planesS_.size() == 1 && planesD_.size() == 1; }));
    EXPECT_EQ(thread_->StateOf(TThrCalc::SourceGradient), TThrCalc::kFinished);
    for (int i = 0; i < 256; i += 15) {
        for (int j = 0; j < 256; j += 15) {
            ASSERT_EQ(Rgb(planesS_[0], i, j), (std::array<int, 3>{255, i, j}));
            ASSERT_EQ(Rgb(planesD_[0], i, j), (std::array<int, 3>{10, i, j}));
        }
    }
}

TEST_F(ThreadTest, IdentityLevelsGiveTheBeforePicture) {
    const QivBitmap before = Picture(40, 30);
    thread_->RequestAfterPicture(before, LevelSettings{});
    ASSERT_TRUE(WaitFor([&] { return after_.size() == 1; }));
    EXPECT_TRUE(SamePixels(after_[0], before));
}

TEST_F(ThreadTest, ALevelRequestPostedDuringAComputationSupersedesIt) {
    // The first request is held just after the thread took it, until the
    // second has been posted; only the second may reach the dialog.
    std::atomic<bool> first{true};
    std::atomic<int> handedOver{0};
    QSemaphore taken;
    QSemaphore resume;
    thread_->OnTaken = [&](TThrCalc::Request kind) {
        if (kind == TThrCalc::LevelRequest && first.exchange(false)) {
            taken.release();
            resume.acquire();
        }
    };
    thread_->OnDelivering = [&](TThrCalc::Request) { ++handedOver; };
    thread_->RequestAfterPicture(Picture(10, 10), LevelSettings{});
    taken.acquire();
    EXPECT_EQ(thread_->StateOf(TThrCalc::LevelRequest), TThrCalc::kComputing);
    thread_->RequestAfterPicture(Picture(20, 10), LevelSettings{});
    resume.release();
    ASSERT_TRUE(WaitFor([&] { return after_.size() == 1; }));
    EXPECT_EQ(after_[0].Width(), 20);
    EXPECT_EQ(handedOver, 1);
}

TEST_F(ThreadTest, APlaneSupersededWhileWaitingForTheGuiIsNotShown) {
    // The thread has finished plane A and waits for the GUI thread; plane B
    // is posted before the GUI thread runs the delivery, which must then drop
    // A and show B only.
    std::atomic<bool> first{true};
    QSemaphore delivering;
    thread_->OnDelivering = [&](TThrCalc::Request) {
        if (first.exchange(false)) {
            delivering.release();
        }
    };
    thread_->RequestGradientS(RgbPlane(0.0L));
    delivering.acquire();
    thread_->RequestGradientS(RgbPlane(255.0L));
    ASSERT_TRUE(WaitFor([&] { return !planesS_.empty(); }));
    ASSERT_TRUE(WaitFor([&] { return thread_->Idle(); }));
    QCoreApplication::processEvents();
    ASSERT_EQ(planesS_.size(), 1u);
    EXPECT_EQ(Rgb(planesS_[0], 0, 0)[0], 255);
}

TEST_F(ThreadTest, FailingRequestsLeaveTheThreadServing) {
    // inMaxR 0 makes the red control colour coincide with black: the fit
    // fails and the dialog gets an empty After picture.
    LevelSettings coinciding;
    coinciding.inMaxR = 0;
    const QivBitmap before = Picture(12, 8);
    thread_->RequestAfterPicture(before, coinciding);
    ASSERT_TRUE(WaitFor([&] { return after_.size() == 1; }));
    EXPECT_TRUE(after_[0].Empty());
    LevelSettings zeroGamma;
    zeroGamma.gammaG = 0.0L;
    thread_->RequestAfterPicture(before, zeroGamma);
    ASSERT_TRUE(WaitFor([&] { return after_.size() == 2; }));
    EXPECT_TRUE(after_[1].Empty());
    thread_->RequestAfterPicture(before, LevelSettings{});
    ASSERT_TRUE(WaitFor([&] { return after_.size() == 3; }));
    EXPECT_TRUE(SamePixels(after_[2], before));

    // A plane that cannot be drawn is not delivered; the side keeps its
    // previous one and the next request is served.
    QivGradientRequest bad = RgbPlane(0.0L);
    bad.fixedChannel = 3;
    thread_->RequestGradientS(bad);
    ASSERT_TRUE(
        WaitFor([&] { return thread_->StateOf(TThrCalc::SourceGradient) == TThrCalc::kNothing; }));
    thread_->RequestGradientS(RgbPlane(255.0L));
    ASSERT_TRUE(WaitFor([&] { return planesS_.size() == 1; }));
    EXPECT_EQ(Rgb(planesS_[0], 3, 4), (std::array<int, 3>{255, 3, 4}));
}

TEST_F(ThreadTest, StoppingWhileIdleEndsTheThread) {
    ASSERT_TRUE(WaitFor([&] { return thread_->Idle(); }));
    thread_->Stop();
    EXPECT_TRUE(thread_->isFinished());
    EXPECT_TRUE(thread_->Idle());
    // A request after the stop is refused rather than left pending.
    thread_->RequestGradientS(RgbPlane(1.0L));
    EXPECT_EQ(thread_->StateOf(TThrCalc::SourceGradient), TThrCalc::kNothing);
}

// Stopping at the moment the thread took a request, or when it is about to
// hand a finished picture to the GUI thread that is the one stopping it: the
// stop completes and nothing is delivered.
struct StopCase {
    const char* name;
    TThrCalc::Request kind;
    bool whileDelivering;
};

void PrintTo(const StopCase& c, std::ostream* os) {
    *os << c.name;
}

class ThreadStopTest : public ThreadTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(ThreadStopTest, StopCompletesAndDeliversNothing) {
    const StopCase c = GetParam();
    QSemaphore reached;
    std::atomic<bool> first{true};
    const auto signal = [&](TThrCalc::Request kind) {
        if (kind == c.kind && first.exchange(false)) {
            reached.release();
        }
    };
    (c.whileDelivering ? thread_->OnDelivering : thread_->OnTaken) = signal;
    switch (c.kind) {
        case TThrCalc::LevelRequest:
            // Large enough to be still computing when the stop comes.
            thread_->RequestAfterPicture(Picture(600, 400), LevelSettings{});
            break;
        case TThrCalc::SourceGradient:
            thread_->RequestGradientS(RgbPlane(128.0L));
            break;
        case TThrCalc::DestinationGradient:
            thread_->RequestGradientD(RgbPlane(128.0L));
            break;
    }
    reached.acquire();
    thread_->Stop();
    EXPECT_TRUE(thread_->isFinished());
    EXPECT_EQ(thread_->StateOf(TThrCalc::LevelRequest), TThrCalc::kNothing);
    QCoreApplication::processEvents();
    EXPECT_TRUE(after_.empty());
    EXPECT_TRUE(planesS_.empty());
    EXPECT_TRUE(planesD_.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Moments, ThreadStopTest,
    ::testing::Values(StopCase{"LevelComputing", TThrCalc::LevelRequest, false},
                      StopCase{"LevelDelivering", TThrCalc::LevelRequest, true},
                      StopCase{"SourceGradientComputing", TThrCalc::SourceGradient, false},
                      StopCase{"SourceGradientDelivering", TThrCalc::SourceGradient, true},
                      StopCase{"DestinationGradientDelivering", TThrCalc::DestinationGradient,
                               true}),
    [](const ::testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

}  // namespace
