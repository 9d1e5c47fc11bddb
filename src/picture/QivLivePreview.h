#pragma once

#include <QImage>
#include <QObject>
#include <QString>
#include <array>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "base/QivProgressCallbacks.h"
#include "mapping/QivFit.h"
#include "mapping/QivRender.h"

// What a live preview shows a picture through: the colours a fit would use,
// with their rows for messages, and the gammas.
struct QivPreviewColours {
    std::vector<QivControlColor> controls;
    std::vector<std::int32_t> rows;
    QivGammas gammas{1.0L, 1.0L, 1.0L};

    bool operator==(const QivPreviewColours& other) const = default;
};

// The usable colours of a list with the gammas, numbered by list row.
QivPreviewColours QivPreviewColoursOf(const QivPoints& points, const QivGammas& gammas);

// Why a preview shows the original, in the words of the window's status line.
QString QivPreviewProblem(const std::exception& error);

// Recolours what a picture window shows, on a thread of its own, so that the
// picture follows every change while the change is still being made. Only
// the newest request counts: one asked while another is worked on makes
// that one give up at its next look (within a few milliseconds), and a
// request still waiting is replaced. The fit of the colours is kept while
// they stay the same, so scrolling or zooming only maps the new frame.
class QivLivePreview : public QObject {
    Q_OBJECT
  public:
    explicit QivLivePreview(QObject* parent = nullptr);
    ~QivLivePreview() override;
    QivLivePreview(const QivLivePreview&) = delete;
    QivLivePreview& operator=(const QivLivePreview&) = delete;

    // Asks for frame and thumbnail (32-bit images, as the view shows them;
    // either may be null) to be recoloured through colours. Returns the
    // request's number, which Ready gives back. With marks, Ready also
    // gives where the correction clipped the frame.
    std::uint64_t Ask(QImage frame, QImage thumbnail,
                      std::shared_ptr<const QivPreviewColours> colours, bool marks = false);
    // The fit behind the last frame Ready gave, none when it gave a problem.
    std::shared_ptr<const QivFit> ShownFit() const;

  signals:
    // On the thread that made this object. corrected is empty, and problem
    // says why, when the colours cannot be fitted or mapped. marks, when
    // asked for, is one byte per pixel of corrected (Format_Grayscale8),
    // non-zero where the correction clipped; null otherwise.
    void Ready(quint64 request, QImage corrected, QImage thumbnail, QString problem, QImage marks);

  private:
    struct Request {
        std::uint64_t number = 0;
        QImage frame;
        QImage thumbnail;
        std::shared_ptr<const QivPreviewColours> colours;
        bool marks = false;
    };

    void Serve();
    void Work(const Request& request);
    QImage ClipMarks(const Request& request, const QImage& corrected) const;
    // Into an image of its own: one the view has let go of is used again,
    // so that a preview made after every change touches no fresh memory.
    QImage Recolour(QivRender& render, std::array<QImage, 2>& spares, const QImage& source,
                    const QivProgressCallbacks& progress);
    // Throws QivCancelled once a newer request has come.
    void Look(std::uint64_t number) const;

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::optional<Request> waiting_;
    std::uint64_t newest_ = 0;
    bool stopping_ = false;
    // Only the worker touches these.
    std::shared_ptr<const QivPreviewColours> fitted_;
    std::shared_ptr<const QivFit> fit_;
    QivRender frameRender_;
    QivRender thumbnailRender_;
    // Images given out before, the one on the screen and the one before.
    std::array<QImage, 2> frameSpares_;
    std::array<QImage, 2> thumbnailSpares_;
    std::shared_ptr<const QivFit> shownFit_;  // under mutex_
    std::thread worker_;
};
