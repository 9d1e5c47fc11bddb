#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "mapping/QivCubeMemory.h"
#include "mapping/QivFit.h"
#include "math/QivKind.h"

// Recolours a picture strip by strip as it goes past: each colour is
// evaluated once, when it is first seen, at the lower corner of its cell of
// the lookup cube. It is the one lookup cube of the program: the render, the
// preview and qivcolor-apply all map through it, so a fit gives the same
// bytes everywhere.
//
// The steps may run on different threads at once: Mark writes only the
// record of seen colours and where their tiles live, Evaluate and Map only
// the entries, and a colour's entry is read only after it has been
// evaluated. Mark must not run on two threads at once; Evaluate may, for
// different entries, and Map may beside both. What Mark gives must reach
// the other threads through a lock. A stream may serve picture after picture of the same transform,
// which then evaluate only the colours the earlier ones did not have.
class QivColorStream {
  public:
    // bits (1 to 8) is the cube's resolution per axis; throws QivError
    // for any other.
    QivColorStream(std::shared_ptr<const QivFit> fit, std::int32_t bits);

    // Appends to fresh the cube entries of the colours among pixels that were
    // never seen before.
    void Mark(const QivPixel* pixels, std::size_t count, std::vector<std::uint32_t>& fresh);

    // Evaluates the entries Mark gave. Throws QivArithmeticError.
    void Evaluate(const std::uint32_t* entries, std::size_t count);
    // For tests of what follows a failed render: the next count
    // evaluations throw as one that meets an unusable colour does.
    static void FailEvaluationsForTests(int count);

    // Writes the recoloured pixels; each colour must have been evaluated.
    void Map(const QivPixel* in, QivPixel* out, std::size_t count) const;

    // Another transform for the same colours: every entry Mark has given
    // must be evaluated again before Map. The record of seen colours stays.
    void Refit(std::shared_ptr<const QivFit> fit) { fit_ = std::move(fit); }
    std::int32_t Bits() const { return bits_; }

    // The same for pixels as the window system keeps them, 0xffRRGGBB in 32
    // bits (the alpha byte is ignored and written as 0xff).
    void Mark(const std::uint32_t* pixels, std::size_t count, std::vector<std::uint32_t>& fresh);
    void Map(const std::uint32_t* in, std::uint32_t* out, std::size_t count) const;

  private:
    template <typename Pixel>
    void MarkPixels(const Pixel* pixels, std::size_t count, std::vector<std::uint32_t>& fresh);
    template <typename Pixel>
    void MapPixels(const Pixel* in, Pixel* out, std::size_t count) const;

    // The cube is cut into tiles of 4 x 4 x 4 cells (fewer at 1 bit), so that
    // the slightly different colours of neighbouring pixels lie close
    // together. Only the tiles a picture uses get room, one after the other
    // in the order they are met: a photograph uses a small part of the cube,
    // and memory never touched is never cleared. An entry (a cell of the
    // cube) is the sum of one table value per component.
    std::uint32_t EntryOf(const QivPixel& p) const { return red_[p.r] + green_[p.g] + blue_[p.b]; }
    // Where an entry's three bytes are, once its tile has room.
    std::size_t PlaceOf(std::uint32_t entry) const {
        return 3 * ((static_cast<std::size_t>(room_[entry >> tileShift_]) << tileShift_) +
                    (entry & tileMask_));
    }
    // Cube indexes (each 0 .. 2^bits - 1) of an entry: red, green, blue.
    void CellOf(std::uint32_t entry, std::uint32_t cell[3]) const;

    std::shared_ptr<const QivFit> fit_;
    std::int32_t bits_;
    std::uint32_t edge_;       // cells along a tile's side
    std::uint32_t tiles_;      // tiles along the cube's side
    std::uint32_t tileShift_;  // log2 of the cells of a tile
    std::uint32_t tileMask_;
    std::uint32_t red_[256];
    std::uint32_t green_[256];
    std::uint32_t blue_[256];
    QivCubeMemory seen_;        // one bit per entry
    QivCubeMemory roomMemory_;  // per tile, its place among the tiles with room
    std::uint32_t* room_;
    std::uint32_t roomsGiven_ = 0;
    QivCubeMemory entries_;  // blue, green, red per cell of the tiles with room
};
