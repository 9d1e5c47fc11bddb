#include "apply/QivApplyStream.h"

#include "color/QivIccTransform.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <new>
#include <thread>
#include <utility>

#include "apply/QivApplyOutputs.h"
#include "apply/QivApplyProgress.h"
#include "apply/QivApplyTransform.h"
#include "base/QivSafeSave.h"
#include "mapping/QivColorStream.h"
#include "picture/QivFileFormat.h"
#include "picture/QivLoadPicture.h"
#include "picture/QivOpenPicture.h"
#include "picture/QivPictureMetadata.h"
#include "picture/QivRowSink.h"
#include "picture/QivSavePicture.h"

namespace {

constexpr std::int32_t kRingRows = QivApplyStream::kRingRows;
// The encoders take rows in batches of up to sixteen (libjpeg's); the
// decoder is told of free rows as often.
constexpr std::int32_t kBatchRows = 16;
static_assert(kRingRows % kBatchRows == 0);

// The decoding ended before the row the encoder asked for.
struct LoadStopped {};

bool Turned(int orientation) {
    return orientation >= 2 && orientation <= 8;
}

}  // namespace

std::shared_ptr<const QivIccProfile> QivApplySrgbProfile(const QivPictureCompanions& companions,
                                                         std::string* problem) {
    if (!companions.HasNonSrgbProfile()) {
        return nullptr;
    }
    std::string refused;
    auto profile = QivIccProfile::FromBytes(companions.iccProfile, refused);
    if (problem != nullptr) {
        *problem = refused;
    }
    return profile && !profile->IsSrgb() ? profile : nullptr;
}

std::string QivApplyProfileKept(const std::string& problem) {
    return "its colour profile " + problem + "; its numbers are kept";
}

std::string QivApplyReadingNote(const QivPictureCompanions& companions) {
    if (companions.roundedFrom16Bits && companions.alphaDropped) {
        return "16-bit samples rounded to 8 bits, alpha dropped";
    }
    if (companions.roundedFrom16Bits) {
        return "16-bit samples rounded to 8 bits";
    }
    return companions.alphaDropped ? "alpha dropped" : "";
}

// One picture on its way from the decoding thread to the encoding one. The
// fields under "shared" are guarded by the decoder's mutex; the others are
// written by the decoding thread before begun is set, and only read after.
struct QivApplyStream::Job {
    std::string picture;

    // shared
    bool begun = false;      // the size is known and the rows are coming
    bool finished = false;   // the decoding has ended; result holds how
    bool abandoned = false;  // the encoding side wants no more rows
    // false: the picture must be turned upright or converted to sRGB. The
    // ordinary way reads it from turnedAway, the file opened here and kept
    // until the picture is done with, so that a picture is opened once
    // whichever way it takes.
    bool streamable = true;
    bool toSrgb = false;  // --to-srgb
    QivPictureFile turnedAway;
    int result = kQivLoadFailed;
    std::string reason;                   // the loader's, with result
    QivDamage damage = QivDamage::kNone;  // and the damage it found
    std::string note;                     // the loader's, of a name that gives another format
    std::int32_t decoded = 0;             // rows above it are in the ring
    std::int32_t released = 0;            // rows above it may be overwritten
    // Why the rows stopped coming: a colour that could not be evaluated, or
    // no memory for the colours met.
    std::string renderProblem;
    // The colours met first in each batch of rows, in order; a batch's rows
    // may be recoloured once every batch up to it is evaluated. Whichever
    // thread has time evaluates the next one waiting: the decoding thread
    // while its ring is full, the encoding thread when it needs the rows.
    struct Batch {
        std::vector<std::uint32_t> fresh;
        enum class State { Waiting, Taken, Done } state = State::Waiting;
    };
    std::deque<Batch> batches;
    std::size_t firstNotDone = 0;  // batches before it are all evaluated

    std::int32_t width = 0;
    std::int32_t height = 0;
    std::size_t rowBytes = 0;
    // kRingRows rows, row y at y % kRingRows; never read before written, so
    // not cleared.
    std::unique_ptr<std::uint8_t[]> ring;
    QivPictureCompanions companions;
    // With --to-srgb, what the rows go through as they are read, and why a
    // profile that cannot be used leaves the numbers as they are.
    std::unique_ptr<const QivSrgbConversion> toSrgbConversion;
    std::string profileKept;

    const QivPixel* RingRow(std::int32_t y) const {
        return reinterpret_cast<const QivPixel*>(
            ring.get() + static_cast<std::size_t>(y % kRingRows) * rowBytes);
    }
};

namespace {

// Evaluates the first batch of job that nobody has taken yet, with lock (on
// the decoder's mutex) let go meanwhile; false when none was waiting. A
// failure stops the job's rows for good.
bool EvaluateWaiting(QivApplyStream::Job& job, QivColorStream& colors,
                     std::unique_lock<std::mutex>& lock, std::condition_variable& changed) {
    using State = QivApplyStream::Job::Batch::State;
    std::size_t i = job.firstNotDone;
    while (i < job.batches.size() && job.batches[i].state != State::Waiting) {
        ++i;
    }
    if (i == job.batches.size() || !job.renderProblem.empty()) {
        return false;
    }
    QivApplyStream::Job::Batch& batch = job.batches[i];  // a deque: growing keeps it in place
    batch.state = State::Taken;
    std::string problem;
    lock.unlock();
    try {
        colors.Evaluate(batch.fresh.data(), batch.fresh.size());
    } catch (const std::bad_alloc&) {
        problem = "not enough memory";
    } catch (const std::exception& error) {
        problem = error.what();
    }
    lock.lock();
    batch.state = State::Done;
    batch.fresh = {};
    if (!problem.empty() && job.renderProblem.empty()) {
        job.renderProblem = problem;
    }
    while (job.firstNotDone < job.batches.size() &&
           job.batches[job.firstNotDone].state == State::Done) {
        ++job.firstNotDone;
    }
    changed.notify_all();
    return true;
}

}  // namespace

// The decoding thread: takes the pictures in order, at most one ahead of
// the one being encoded, and marks the colours of each row as it arrives.
class QivApplyStream::Decoder {
  public:
    Decoder(QivColorStream& colors, const std::vector<std::string>& pictures, bool toSrgb)
        : colors_(colors) {
        for (const std::string& picture : pictures) {
            jobs_.push_back(std::make_unique<Job>());
            jobs_.back()->picture = picture;
            jobs_.back()->toSrgb = toSrgb;
        }
        thread_ = std::thread([this] { Run(); });
    }

    ~Decoder() {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
            for (const std::unique_ptr<Job>& job : jobs_) {
                job->abandoned = true;
            }
        }
        changed_.notify_all();
        thread_.join();
    }

    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    std::size_t Count() const { return jobs_.size(); }
    Job& At(std::size_t i) { return *jobs_[i]; }

    // Job i is not to be streamed: the decoding, if it has begun (one
    // ahead of the encoding), stops, and the file it opened is returned.
    QivPictureFile Withdraw(std::size_t i) {
        std::unique_lock<std::mutex> lock(mutex_);
        jobs_[i]->abandoned = true;
        changed_.notify_all();
        changed_.wait(lock, [&] { return jobs_[i]->finished; });
        return std::move(jobs_[i]->turnedAway);
    }

    // The encoding side has taken up picture i: the next may be decoded.
    void Started(std::size_t i) {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            started_ = i + 1;
        }
        changed_.notify_all();
    }

    std::mutex& Mutex() { return mutex_; }
    std::condition_variable& Changed() { return changed_; }

  private:
    class Sink : public QivRowSink {
      public:
        Sink(Decoder& decoder, Job& job) : decoder_(decoder), job_(job) {}

        bool Begin(std::int32_t width, std::int32_t height) noexcept override {
            // The companions were read from the open file before the rows.
            if (Turned(job_.companions.orientation) || !ConvertsToSrgb()) {
                const std::lock_guard<std::mutex> lock(decoder_.mutex_);
                job_.streamable = false;
                return false;
            }
            try {
                job_.rowBytes = 3 * static_cast<std::size_t>(width);
                job_.ring.reset(new std::uint8_t[job_.rowBytes * kRingRows]);
            } catch (...) {
                return false;
            }
            job_.width = width;
            job_.height = height;
            {
                const std::lock_guard<std::mutex> lock(decoder_.mutex_);
                job_.begun = true;
            }
            decoder_.changed_.notify_all();
            return true;
        }

        std::uint8_t* Row(std::int32_t y) noexcept override {
            std::unique_lock<std::mutex> lock(decoder_.mutex_);
            while (!job_.abandoned && job_.renderProblem.empty() &&
                   y >= job_.released + kRingRows) {
                // The ring is full: time to evaluate instead of waiting.
                if (!EvaluateWaiting(job_, decoder_.colors_, lock, decoder_.changed_)) {
                    decoder_.changed_.wait(lock);
                }
            }
            if (job_.abandoned || !job_.renderProblem.empty()) {
                return nullptr;
            }
            return job_.ring.get() + static_cast<std::size_t>(y % kRingRows) * job_.rowBytes;
        }

        void Decoded(std::int32_t end) noexcept override {
            std::vector<std::uint32_t> fresh;
            try {
                for (std::int32_t y = marked_; job_.toSrgbConversion && y < end; ++y) {
                    job_.toSrgbConversion->Row(
                        job_.ring.get() + static_cast<std::size_t>(y % kRingRows) * job_.rowBytes,
                        static_cast<std::size_t>(job_.width), scratch_);
                }
                for (std::int32_t y = marked_; y < end; ++y) {
                    decoder_.colors_.Mark(job_.RingRow(y), static_cast<std::size_t>(job_.width),
                                          fresh);
                }
                marked_ = end;
                const std::lock_guard<std::mutex> lock(decoder_.mutex_);
                if (!fresh.empty()) {
                    job_.batches.emplace_back().fresh = std::move(fresh);
                }
                job_.decoded = end;
            } catch (const std::bad_alloc&) {
                // Colours marked but in no batch would never be evaluated: no
                // picture may be recoloured through this stream again.
                const std::lock_guard<std::mutex> lock(decoder_.mutex_);
                job_.renderProblem = "not enough memory";
            }
            decoder_.changed_.notify_all();
        }

      private:
        // With --to-srgb, gets the rows' conversion ready and gives the
        // output sRGB's profile; false when the profile cannot be linked to
        // sRGB, which the whole picture's way then says.
        bool ConvertsToSrgb() noexcept {
            if (!job_.toSrgb || !job_.companions.HasNonSrgbProfile()) {
                return true;
            }
            try {
                std::string problem;
                if (const auto profile = QivApplySrgbProfile(job_.companions, &problem)) {
                    job_.toSrgbConversion =
                        QivSrgbConversion::From(*profile, QivIntent::RelativeColorimetric);
                    job_.companions.ConvertedTo(QivIccProfile::Srgb()->Bytes());
                } else if (!problem.empty()) {
                    job_.profileKept = QivApplyProfileKept(problem);
                }
                return true;
            } catch (...) {
                return false;
            }
        }

        Decoder& decoder_;
        Job& job_;
        std::int32_t marked_ = 0;
        std::vector<std::uint16_t> scratch_;
    };

    void Run() {
        for (std::size_t i = 0; i < jobs_.size(); ++i) {
            Job& job = *jobs_[i];
            bool skip = false;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                changed_.wait(lock, [&] { return stop_ || job.abandoned || i <= started_; });
                skip = stop_ || job.abandoned;
            }
            int result = kQivLoadFailed;
            QivLoadDetails details;
            QivPictureFile file;
            if (!skip) {
                file = QivPictureFile::Open(job.picture);
                Sink sink(*this, job);
                result = LoadPictureRows(file, sink, details, &job.companions);
            }
            {
                const std::lock_guard<std::mutex> lock(mutex_);
                job.result = result;
                job.reason = std::move(details.reason);
                job.damage = details.damage;
                job.note = std::move(details.note);
                // Kept until the picture is written: the ordinary way, if
                // the picture goes to it after all, reads from it.
                job.turnedAway = std::move(file);
                job.finished = true;
            }
            changed_.notify_all();
        }
    }

    QivColorStream& colors_;
    std::vector<std::unique_ptr<Job>> jobs_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t started_ = 0;
    bool stop_ = false;
    std::thread thread_;  // last: starts once everything above exists
};

namespace {

// The encoding side of one picture: hands libjpeg recoloured rows, waiting
// for the decoder and evaluating newly met colours as needed.
class RowFeed {
  public:
    RowFeed(QivApplyStream::Job& job, std::mutex& mutex, std::condition_variable& changed,
            QivColorStream& colors, QivApplyProgressBar& bar)
        : job_(job), mutex_(mutex), changed_(changed), colors_(colors), bar_(bar) {}

    // Row y recoloured, once the rows are coming (the job has begun).
    const std::uint8_t* Row(std::int32_t y) {
        if (out_.empty()) {
            out_.resize(static_cast<std::size_t>(kBatchRows) * job_.rowBytes);
        }
        if (y % kBatchRows == 0) {
            Release(y);
            bar_.Show(0.0, 1.0, static_cast<double>(y) / job_.height);
        }
        if (y >= available_) {
            Refill(y);
        }
        auto* out = reinterpret_cast<QivPixel*>(
            out_.data() + static_cast<std::size_t>(y % kBatchRows) * job_.rowBytes);
        colors_.Map(job_.RingRow(y), out, static_cast<std::size_t>(job_.width));
        return reinterpret_cast<const std::uint8_t*>(out);
    }

    // Takes every row still to come without encoding it, so that the
    // decoding reaches its true end.
    void TakeTheRest() {
        for (std::int32_t y = available_; y < job_.height; y = available_) {
            Release(y);
            Refill(y);
        }
        Release(job_.height);
    }

    // Stops the decoding. The colours it met are evaluated all the same,
    // since later pictures count on every colour met being evaluated.
    void Abandon() {
        std::unique_lock<std::mutex> lock(mutex_);
        job_.abandoned = true;
        changed_.notify_all();
        changed_.wait(lock, [&] { return job_.finished; });
        while (EvaluateWaiting(job_, colors_, lock, changed_)) {
        }
    }

    // After the last row: waits for the decoding's result.
    int Result() {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return job_.finished; });
        while (EvaluateWaiting(job_, colors_, lock, changed_)) {
        }
        return job_.result;
    }

  private:
    void Release(std::int32_t y) {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            job_.released = y;
        }
        changed_.notify_all();
    }

    // Waits for row y, then sees every batch of colours of the rows so far
    // evaluated, taking the waiting ones itself.
    void Refill(std::int32_t y) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(
            lock, [&] { return job_.decoded > y || job_.finished || !job_.renderProblem.empty(); });
        const std::int32_t available = job_.decoded;
        const std::size_t needed = job_.batches.size();
        while (job_.firstNotDone < needed && job_.renderProblem.empty()) {
            if (!EvaluateWaiting(job_, colors_, lock, changed_)) {
                changed_.wait(lock);  // the decoding thread has the rest in hand
            }
        }
        if (!job_.renderProblem.empty() || available <= y) {
            throw LoadStopped{};
        }
        available_ = available;
    }

    QivApplyStream::Job& job_;
    std::mutex& mutex_;
    std::condition_variable& changed_;
    QivColorStream& colors_;
    QivApplyProgressBar& bar_;
    std::vector<std::uint8_t> out_;
    std::int32_t available_ = 0;
};

}  // namespace

QivApplyStream::QivApplyStream(QivApplyTransform& transform, const QivApplyOptions& options,
                               std::vector<std::string> pictures)
    : transform_(transform), options_(options) {
    colors_ = std::make_unique<QivColorStream>(transform_.Fit(), options_.bits);
    decoder_ = std::make_unique<Decoder>(*colors_, pictures, options_.toSrgb);
}

QivApplyStream::~QivApplyStream() = default;

std::optional<std::string> QivApplyStream::Apply(const std::string& picture,
                                                 const std::string& output, QivOutputGuard& guard,
                                                 QivApplyProgressBar& bar, std::string& warning) {
    if (next_ >= decoder_->Count() || decoder_->At(next_).picture != picture) {
        return std::nullopt;
    }
    if (broken_) {
        turnedAway_ = decoder_->Withdraw(next_++);
        return std::nullopt;
    }
    Job& job = decoder_->At(next_);
    decoder_->Started(next_);
    ++next_;
    // Every way out waits for the decoding to end; its file is then closed,
    // unless the ordinary way has taken it.
    struct CloseFile {
        Decoder& decoder;
        Job& job;
        ~CloseFile() {
            const std::lock_guard<std::mutex> lock(decoder.Mutex());
            job.turnedAway = QivPictureFile();
        }
    } closeFile{*decoder_, job};
    RowFeed feed(job, decoder_->Mutex(), decoder_->Changed(), *colors_, bar);
    const QivFormatInfo* format = QivFormatInfoOf(QivFileFormatOf(output));
    // A colour met but never evaluated would spoil any later picture that
    // has it: after a failure to evaluate, the rest take the ordinary way.
    const auto abandon = [&] {
        feed.Abandon();
        const std::lock_guard<std::mutex> lock(decoder_->Mutex());
        broken_ = broken_ || !job.renderProblem.empty();
    };
    if (format == nullptr) {
        abandon();
        turnedAway_ = std::move(job.turnedAway);
        return std::nullopt;  // the ordinary way says what is wrong with the name
    }
    // What went wrong is told in the order the ordinary way finds it: the
    // picture, its output, reading, rendering, saving.
    if (std::string problem = QivUnreadableReason(picture); !problem.empty()) {
        abandon();
        return problem;
    }
    if (std::string refused = guard.Check(output); !refused.empty()) {
        abandon();
        return refused;
    }
    {
        std::unique_lock<std::mutex> lock(decoder_->Mutex());
        decoder_->Changed().wait(lock, [&] { return job.begun || job.finished; });
    }
    if (!job.begun) {
        abandon();
        if (!job.streamable) {
            turnedAway_ = std::move(job.turnedAway);
            return std::nullopt;
        }
        return QivReadingWords(job.result, picture, job.reason, job.damage);
    }

    std::unique_ptr<QivSafeSave> save;
    std::string saveProblem;
    try {
        save = std::make_unique<QivSafeSave>(output);
    } catch (const std::exception& error) {
        saveProblem = error.what();
    }
    QivSaveSettings settings;
    settings.format = format->format;
    settings.quality = options_.quality;
    settings.chroma = options_.chroma.value_or(job.companions.chroma);
    settings.keepMetadata = !options_.stripMetadata;
    bool rowsStopped = false;
    if (save) {
        try {
            format->writeRows(
                job.width, job.height, [&feed](std::int32_t y) { return feed.Row(y); }, settings,
                job.companions, *save);
        } catch (const LoadStopped&) {
            rowsStopped = true;  // the decoding's own result says why
        } catch (const std::exception& error) {
            saveProblem = error.what();
        }
    }
    if (!saveProblem.empty()) {
        // Reading and rendering failures come first: the rest of the picture
        // is decoded all the same to learn of them.
        try {
            feed.TakeTheRest();
        } catch (const LoadStopped&) {
            rowsStopped = true;
        }
    }
    const int result = feed.Result();
    std::string renderProblem;
    std::string reason;
    QivDamage damage = QivDamage::kNone;
    std::string misnamed;
    {
        const std::lock_guard<std::mutex> lock(decoder_->Mutex());
        renderProblem = job.renderProblem;
        reason = job.reason;
        damage = job.damage;
        misnamed = job.note;
    }
    if (!renderProblem.empty()) {
        broken_ = true;
        return "rendering failed: " + renderProblem;
    }
    if (result == kQivDataEndsEarly && options_.keepDamaged) {
        warning = QivReadingWords(result, picture, reason, damage) +
                  "; written all the same (--keep-damaged)";
    } else if (result != kQivLoaded) {
        return QivReadingWords(result, picture, reason, damage);
    }
    if (rowsStopped) {
        // A decoding that gave every row cannot stop them; never write a
        // picture whose rows did not all come.
        return QivLoadFailureReason(kQivLoadFailed, picture);
    }
    // What reading gave up is said beside any other warning, and a name that
    // gives another format before either, as the ordinary way says them.
    if (!job.profileKept.empty()) {
        warning = warning.empty() ? job.profileKept : job.profileKept + "; " + warning;
    }
    if (const std::string note = QivApplyReadingNote(job.companions); !note.empty()) {
        warning = warning.empty() ? note : note + "; " + warning;
    }
    if (!misnamed.empty()) {
        warning = warning.empty() ? misnamed : misnamed + "; " + warning;
    }
    if (!saveProblem.empty()) {
        return saveProblem;
    }
    // The ring is no longer needed; the next picture's may be.
    job.ring.reset();
    if (std::string refused = guard.Check(output); !refused.empty()) {
        return refused;
    }
    try {
        if (format->carriesMetadata && settings.keepMetadata && job.companions.metadata) {
            const std::string note =
                job.companions.metadata->WriteInto(*save, job.width, job.height);
            if (!note.empty()) {
                warning = warning.empty() ? note : warning + "; " + note;
            }
        }
        save->Commit();
    } catch (const std::exception& error) {
        return error.what();
    }
    guard.Written(output);
    return std::string();
}
