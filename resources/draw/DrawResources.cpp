// Draws every picture the program carries: the bitmap resources 1000 to 1005,
// the tool bar images, the fit button's glyph and the program icon. The
// pictures are committed; run this again after changing a drawing:
//
//   cmake --build build --target qiv_drawresources
//   QT_QPA_PLATFORM=offscreen build/src/app/qiv_drawresources resources
//
// Tool bar images are drawn as vectors at 24 and 48 pixels (the second for
// screens with two device pixels per pixel), so both are sharp.

#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <cmath>
#include <cstdio>
#include <functional>

namespace {

// Set from the command line in main before the first Save; every output path is relative to it.
QString outputRoot;

// Creates any missing folders on the way, and lets QImage pick the format from the file's suffix.
// A failed write ends the program with status 1, so a run cannot finish with a picture silently
// missing.
void Save(const QImage& image, const QString& relative) {
    const QString path = outputRoot + QLatin1Char('/') + relative;
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (!image.save(path)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        std::exit(1);
    }
}

// The dark line colour shared by outlines, by the arrow between a pair's swatches and by the
// magnifier handle.
const QColor kOutline(40, 44, 52);

QPen Outline(qreal width = 1.0) {
    // Round caps and joins keep the corners of 1-unit outlines soft at both 24 and 48 pixels.
    return QPen(kOutline, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// A colour swatch as the colour list shows it: a filled square with a dark
// rim and a light inner rim.
void Swatch(QPainter& p, const QRectF& r, const QColor& fill) {
    p.setPen(Outline());
    p.setBrush(fill);
    p.drawRoundedRect(r, 1.5, 1.5);
    // A half-transparent white rim one unit inside the dark one gives the swatch a raised look.
    p.setPen(QPen(QColor(255, 255, 255, 170), 1.0));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(r.adjusted(1, 1, -1, -1), 1, 1);
}

// A shaded disc. The gradient's centre sits a third of the radius up and to the left and reaches
// 1.4 radii, so the upper left is lighter. With radius 6 the light spot is 2 units up and 2 units
// left of the centre.
void Badge(QPainter& p, const QPointF& centre, qreal radius, const QColor& fill) {
    QRadialGradient g(centre - QPointF(radius / 3, radius / 3), radius * 1.4);
    g.setColorAt(0, fill.lighter(140));
    g.setColorAt(1, fill);
    p.setPen(QPen(fill.darker(170), 1.0));
    p.setBrush(g);
    p.drawEllipse(centre, radius, radius);
}

void PlusBadge(QPainter& p, const QPointF& c) {
    Badge(p, c, 5.5, QColor(46, 160, 67));
    // Flat caps keep each arm exactly 3 units from the centre, so the plus stays inside the 5.5
    // radius.
    p.setPen(QPen(Qt::white, 2.0, Qt::SolidLine, Qt::FlatCap));
    p.drawLine(QPointF(c.x() - 3, c.y()), QPointF(c.x() + 3, c.y()));
    p.drawLine(QPointF(c.x(), c.y() - 3), QPointF(c.x(), c.y() + 3));
}

void Arrow(QPainter& p, const QPointF& from, const QPointF& to, const QColor& colour,
           qreal width = 1.6) {
    p.setPen(QPen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawLine(from, to);
    const QPointF d = to - from;
    const qreal length = std::hypot(d.x(), d.y());
    const QPointF u = d / length;
    const QPointF n(-u.y(), u.x());
    QPolygonF head;
    head << to + u * 1.5 << to - u * 3 + n * 3 << to - u * 3 - n * 3;
    p.setBrush(colour);
    // The thin pen in the same colour rounds the head's corners.
    p.setPen(QPen(colour, 0.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPolygon(head);
}

// A small photograph: sky, sun, hills.
void Photo(QPainter& p, const QRectF& r) {
    // The sky is filled first, then the sun and hills are drawn inside a clip, and the outline is
    // drawn again last so the hills cannot cover the rim.
    p.setPen(Outline());
    QLinearGradient sky(r.topLeft(), r.bottomLeft());
    sky.setColorAt(0, QColor(120, 180, 245));
    sky.setColorAt(1, QColor(210, 235, 255));
    p.setBrush(sky);
    p.drawRoundedRect(r, 1.5, 1.5);
    p.save();
    // The clip lies half a unit inside the rectangle, so the sun and hills stop at the middle of
    // the outline's width.
    p.setClipRect(r.adjusted(0.5, 0.5, -0.5, -0.5));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 205, 60));
    // The sun's centre is 28% of the width in from the right and 30% of the height down, with a
    // radius of 11% of the width. At 12 units wide that radius is 1.32.
    p.drawEllipse(QPointF(r.right() - r.width() * 0.28, r.top() + r.height() * 0.3),
                  r.width() * 0.11, r.width() * 0.11);
    // The path starts in the lower left corner and runs up the left side. Two quadratic curves
    // carry it to the right side, and it is closed along the bottom.
    QPainterPath hills;
    hills.moveTo(r.left(), r.bottom());
    hills.lineTo(r.left(), r.top() + r.height() * 0.7);
    hills.quadTo(r.left() + r.width() * 0.3, r.top() + r.height() * 0.35,
                 r.left() + r.width() * 0.55, r.top() + r.height() * 0.68);
    hills.quadTo(r.left() + r.width() * 0.75, r.top() + r.height() * 0.5, r.right(),
                 r.top() + r.height() * 0.62);
    hills.lineTo(r.right(), r.bottom());
    hills.closeSubpath();
    p.setBrush(QColor(70, 150, 70));
    p.drawPath(hills);
    p.restore();
    p.setPen(Outline());
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(r, 1.5, 1.5);
}

void Eyedropper(QPainter& p, const QPointF& tip, qreal size, const QColor& drop) {
    p.save();
    // Qt turns clockwise on screen, so -45 points the +x axis up and to the right: the body rises
    // to the upper right from the tip.
    p.translate(tip);
    p.rotate(-45);
    // Drawn pointing down the +x axis from the tip.
    const qreal s = size;
    p.setPen(Outline());
    p.setBrush(QColor(225, 232, 240));
    // The barrel runs to 0.52 of size and the drop colour fills its first quarter. The collar
    // takes the next 0.12 and the bulb 0.3. With size 14 the bulb ends 13.16 units from the tip.
    p.drawRoundedRect(QRectF(1.5, -1.3, s * 0.52, 2.6), 0.8, 0.8);
    p.setBrush(drop);
    p.drawRoundedRect(QRectF(1.5, -1.3, s * 0.25, 2.6), 0.8, 0.8);
    p.setBrush(QColor(80, 90, 110));
    p.drawRoundedRect(QRectF(s * 0.52, -2.6, s * 0.12, 5.2), 0.8, 0.8);
    p.drawRoundedRect(QRectF(s * 0.64, -1.8, s * 0.3, 3.6), 1.6, 1.6);
    p.setPen(Qt::NoPen);
    p.setBrush(drop);
    // The drop hangs just past the tip, where the frame's origin is.
    p.drawEllipse(QPointF(-0.2, 0), 1.2, 1.2);
    p.restore();
}

// --- tool bar images, drawn on a 24 x 24 grid -----------------------------

void DrawOpen(QPainter& p) {
    // Coordinates end in .5 so that 1-unit lines fall on pixel centres at 24 pixels; at 48 pixels
    // they become 2-pixel lines on pixel edges, sharp in both cases. The back of the folder comes
    // first, the photo next and the flap last; that order gives the layering.
    p.setPen(Outline());
    p.setBrush(QColor(226, 178, 70));
    QPainterPath back;
    back.moveTo(2.5, 5.5);
    back.lineTo(8.5, 5.5);
    back.lineTo(10.5, 7.5);
    back.lineTo(19.5, 7.5);
    back.lineTo(19.5, 19.5);
    back.lineTo(2.5, 19.5);
    back.closeSubpath();
    p.drawPath(back);
    Photo(p, QRectF(6.5, 3.5, 12, 9));
    QLinearGradient front(0, 10, 0, 20);
    front.setColorAt(0, QColor(255, 214, 110));
    front.setColorAt(1, QColor(236, 182, 64));
    p.setBrush(front);
    QPainterPath flap;
    flap.moveTo(2.5, 19.5);
    flap.lineTo(5.5, 10.5);
    flap.lineTo(22.5, 10.5);
    flap.lineTo(19.5, 19.5);
    flap.closeSubpath();
    p.drawPath(flap);
}

void DrawSave(QPainter& p) {
    // A disk with its top right corner cut off, a shutter with a slot, and a label with two ruled
    // lines.
    p.setPen(Outline());
    QLinearGradient body(0, 3, 0, 21);
    body.setColorAt(0, QColor(84, 132, 214));
    body.setColorAt(1, QColor(44, 88, 170));
    p.setBrush(body);
    QPainterPath disk;
    disk.moveTo(3.5, 3.5);
    disk.lineTo(17.5, 3.5);
    disk.lineTo(20.5, 6.5);
    disk.lineTo(20.5, 20.5);
    disk.lineTo(3.5, 20.5);
    disk.closeSubpath();
    p.drawPath(disk);
    p.setBrush(QColor(235, 240, 248));
    p.drawRect(QRectF(6.5, 3.5, 10, 6));
    p.setBrush(QColor(60, 70, 90));
    p.drawRect(QRectF(13.5, 4.5, 2, 4));
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(5.5, 12.5, 13, 8), 1, 1);
    p.setPen(QPen(QColor(160, 170, 190), 1));
    p.drawLine(QPointF(7.5, 15.5), QPointF(16.5, 15.5));
    p.drawLine(QPointF(7.5, 17.5), QPointF(16.5, 17.5));
}

void DrawAddFlat(QPainter& p) {
    Swatch(p, QRectF(2.5, 4.5, 14, 14), QColor(196, 140, 92));
    PlusBadge(p, QPointF(17.5, 17.5));
}

// Swatches of 8 units at x 1.5 and 14.5 leave a 5-unit gap. The short arrow sits in the middle of
// the gap, 4 units below top.
void DrawPair(QPainter& p, qreal top, const QColor& from, const QColor& to) {
    Swatch(p, QRectF(1.5, top, 8, 8), from);
    Swatch(p, QRectF(14.5, top, 8, 8), to);
    Arrow(p, QPointF(10.8, top + 4), QPointF(12.6, top + 4), kOutline, 1.2);
}

void DrawAddColor(QPainter& p) {
    DrawPair(p, 3.5, QColor(90, 150, 220), QColor(230, 120, 60));
    PlusBadge(p, QPointF(12, 17.5));
}

void DrawEdit(QPainter& p) {
    DrawPair(p, 3.5, QColor(90, 150, 220), QColor(230, 120, 60));
    p.save();
    // The pencil is drawn along +x in a frame turned 40 degrees anticlockwise about (8, 20). The
    // body runs 2 to 14, the eraser 14 to 17 and the point reaches back to -2.5.
    p.translate(8, 20);
    p.rotate(-40);
    p.setPen(Outline());
    p.setBrush(QColor(250, 200, 70));
    p.drawRect(QRectF(2, -2, 12, 4));
    p.setBrush(QColor(240, 140, 150));
    p.drawRect(QRectF(14, -2, 3, 4));
    p.setBrush(QColor(240, 220, 180));
    QPolygonF tip;
    tip << QPointF(2, -2) << QPointF(-2.5, 0) << QPointF(2, 2);
    p.drawPolygon(tip);
    p.restore();
}

void DrawDelete(QPainter& p) {
    DrawPair(p, 3.5, QColor(90, 150, 220), QColor(230, 120, 60));
    // The badge matches PlusBadge's position, with a red disc of radius 5.5; the white cross spans
    // 2.2 units each way from (12, 17.5).
    Badge(p, QPointF(12, 17.5), 5.5, QColor(210, 50, 50));
    p.setPen(QPen(Qt::white, 2.0, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(9.8, 15.3), QPointF(14.2, 19.7));
    p.drawLine(QPointF(14.2, 15.3), QPointF(9.8, 19.7));
}

// The pair glyph says which side a pick fills: the filled swatch.
void DrawPick(QPainter& p, bool source) {
    const QColor picked(220, 70, 70);
    const QColor empty(250, 250, 250);
    Swatch(p, QRectF(1.5, 14.5, 8, 8), source ? picked : empty);
    Swatch(p, QRectF(14.5, 14.5, 8, 8), source ? empty : picked);
    Arrow(p, QPointF(10.8, 18.5), QPointF(12.6, 18.5), kOutline, 1.2);
    // The yellow ring lies 1.2 units outside the filled swatch, marking the side the pick fills.
    const QRectF target = source ? QRectF(1.5, 14.5, 8, 8) : QRectF(14.5, 14.5, 8, 8);
    p.setPen(QPen(QColor(255, 200, 0), 1.2));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(target.adjusted(-1.2, -1.2, 1.2, 1.2), 2, 2);
    // The eyedropper's tip sits 3 units above the top of the filled swatch.
    Eyedropper(p, QPointF(source ? 6.5 : 17.5, 11.5), 14, picked);
}

void DrawRender(QPainter& p) {
    Photo(p, QRectF(1.5, 3.5, 17, 13));
    // The play triangle fits within the badge, which has radius 6 at (17, 16.5).
    Badge(p, QPointF(17, 16.5), 6, QColor(46, 120, 210));
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    QPolygonF play;
    play << QPointF(15, 13.3) << QPointF(20.3, 16.5) << QPointF(15, 19.7);
    p.drawPolygon(play);
}

void DrawRenderLast(QPainter& p) {
    Photo(p, QRectF(1.5, 3.5, 17, 13));
    Badge(p, QPointF(17, 16.5), 6, QColor(46, 120, 210));
    p.setPen(QPen(Qt::white, 1.6, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    // Angles are in sixteenths of a degree: the arc starts at 60 degrees and runs 270
    // anticlockwise, and the white head at the upper right closes it.
    p.drawArc(QRectF(13.8, 13.3, 6.4, 6.4), 60 * 16, 270 * 16);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    QPolygonF head;
    head << QPointF(17.6, 11.6) << QPointF(20.6, 13.6) << QPointF(17.4, 15.2);
    p.drawPolygon(head);
}

void DrawPreview(QPainter& p) {
    Photo(p, QRectF(1.5, 2.5, 15, 12));
    // The handle is drawn twice, a wide dark stroke under a narrower brown one, so it shows an
    // outline. The glass is drawn after it and covers its inner end.
    p.setPen(QPen(kOutline, 3.2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(17.5, 17.5), QPointF(21.5, 21.5));
    p.setPen(QPen(QColor(120, 90, 60), 2.2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(17.8, 17.8), QPointF(21.2, 21.2));
    QRadialGradient glass(QPointF(12.5, 12.5), 6);
    glass.setColorAt(0, QColor(255, 255, 255, 150));
    glass.setColorAt(1, QColor(200, 225, 255, 200));
    p.setPen(QPen(kOutline, 1.6));
    p.setBrush(glass);
    p.drawEllipse(QPointF(13.5, 13.5), 5.5, 5.5);
}

void DrawReset(QPainter& p) {
    const QColor colours[5] = {QColor(0, 0, 0), QColor(230, 40, 40), QColor(40, 180, 60),
                               QColor(40, 80, 230), QColor(255, 255, 255)};
    // A three-and-two grid of 6-unit swatches, 7 units apart.
    const QPointF places[5] = {{1.5, 2.5}, {8.5, 2.5}, {15.5, 2.5}, {1.5, 9.5}, {8.5, 9.5}};
    for (int i = 0; i < 5; ++i) {
        Swatch(p, QRectF(places[i], QSizeF(6, 6)), colours[i]);
    }
    Badge(p, QPointF(16.5, 16.5), 6, QColor(120, 120, 130));
    p.setPen(QPen(Qt::white, 1.6, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    // A negative span runs the arc clockwise: from 120 degrees, 270 degrees round.
    p.drawArc(QRectF(13.3, 13.3, 6.4, 6.4), 120 * 16, -270 * 16);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    QPolygonF head;
    head << QPointF(12.4, 12.6) << QPointF(16.2, 12.4) << QPointF(13.6, 15.8);
    p.drawPolygon(head);
}

void DrawLevels(QPainter& p) {
    p.setPen(Outline());
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(1.5, 2.5, 21, 19), 1.5, 1.5);
    // Nine bars 2 units wide from x 3 to 21, all standing on y 20; the curve over them runs from
    // the lower left to the upper right.
    const int heights[9] = {3, 6, 10, 14, 12, 9, 11, 7, 4};
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 9; ++i) {
        p.setBrush(QColor(90, 100, 120));
        p.drawRect(QRectF(3 + i * 2, 20 - heights[i], 2, heights[i]));
    }
    QPainterPath curve;
    curve.moveTo(3, 20);
    curve.cubicTo(8, 8, 14, 5, 21, 4);
    p.setPen(QPen(QColor(220, 60, 40), 1.6, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawPath(curve);
}

void DrawFit(QPainter& p) {
    p.setPen(Outline());
    p.setBrush(QColor(235, 240, 248));
    p.drawRect(QRectF(6.5, 6.5, 11, 11));
    const QColor c(46, 120, 210);
    // Four arrows point from the corners in towards the square.
    Arrow(p, QPointF(2.5, 2.5), QPointF(5.6, 5.6), c, 1.5);
    Arrow(p, QPointF(21.5, 2.5), QPointF(18.4, 5.6), c, 1.5);
    Arrow(p, QPointF(2.5, 21.5), QPointF(5.6, 18.4), c, 1.5);
    Arrow(p, QPointF(21.5, 21.5), QPointF(18.4, 18.4), c, 1.5);
}

// Maps the 24-unit grid onto size pixels; at 48 every unit is 2 pixels. The premultiplied format
// starts fully transparent, so only what draw paints is visible.
QImage Draw24(const std::function<void(QPainter&)>& draw, int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 24.0, size / 24.0);
    draw(p);
    // The painter is ended before the image is returned, so all painting is finished in it.
    p.end();
    return image;
}

// --- the program icon ------------------------------------------------------

void DrawIcon(QPainter& p) {
    // On a 256 grid: a photograph whose right half has been recoloured, and
    // an arrow between two swatches beneath, the program's idea in one look.
    p.setPen(Qt::NoPen);
    QLinearGradient tile(0, 0, 0, 256);
    tile.setColorAt(0, QColor(58, 76, 120));
    tile.setColorAt(1, QColor(30, 38, 64));
    p.setBrush(tile);
    // The tile is inset 8 units on every side, leaving a transparent margin round the rounded
    // square.
    p.drawRoundedRect(QRectF(8, 8, 240, 240), 44, 44);

    const QRectF photo(34, 38, 188, 130);
    p.save();
    QPainterPath clip;
    clip.addRoundedRect(photo, 10, 10);
    p.setClipPath(clip);
    // The same scene is drawn twice, each time clipped to one half. The left half is muted and the
    // right half vivid, so the photograph looks recoloured from the middle.
    for (int half = 0; half < 2; ++half) {
        const QRectF side =
            half == 0 ? QRectF(photo.left(), photo.top(), photo.width() / 2, photo.height())
                      : QRectF(photo.center().x(), photo.top(), photo.width() / 2, photo.height());
        p.save();
        // Intersecting with the rounded clip keeps the photo's rounded corners in each half.
        p.setClipRect(side, Qt::IntersectClip);
        QLinearGradient sky(photo.topLeft(), photo.bottomLeft());
        sky.setColorAt(0, half == 0 ? QColor(150, 160, 170) : QColor(70, 150, 250));
        sky.setColorAt(1, half == 0 ? QColor(205, 205, 195) : QColor(190, 228, 255));
        // The sky fills the whole photo, and the clip limits it to the current half.
        p.fillRect(photo, sky);
        p.setBrush(half == 0 ? QColor(230, 220, 170) : QColor(255, 200, 40));
        p.drawEllipse(QPointF(photo.right() - 44, photo.top() + 36), 17, 17);
        QPainterPath hills;
        hills.moveTo(photo.left(), photo.bottom());
        hills.lineTo(photo.left(), photo.top() + 92);
        hills.quadTo(photo.left() + 55, photo.top() + 40, photo.left() + 104, photo.top() + 88);
        hills.quadTo(photo.left() + 146, photo.top() + 62, photo.right(), photo.top() + 80);
        hills.lineTo(photo.right(), photo.bottom());
        hills.closeSubpath();
        p.setBrush(half == 0 ? QColor(120, 128, 96) : QColor(50, 170, 70));
        p.drawPath(hills);
        p.restore();
    }
    p.restore();
    // Drawn after the clip is restored, so the 6-wide frame straddles the photo's edge uncut.
    p.setPen(QPen(QColor(255, 255, 255), 6));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(photo, 10, 10);
    // The dashed divider stops 6 units short of the top and bottom, inside the frame.
    p.setPen(QPen(QColor(255, 255, 255, 200), 3, Qt::DashLine));
    p.drawLine(QPointF(photo.center().x(), photo.top() + 6),
               QPointF(photo.center().x(), photo.bottom() - 6));

    // Captures the painter by reference, so each call draws on the icon itself.
    const auto swatch = [&](const QRectF& r, const QColor& c) {
        p.setPen(QPen(Qt::white, 5));
        p.setBrush(c);
        p.drawRoundedRect(r, 8, 8);
    };
    // The two swatches repeat the top sky colours of the left and right halves; the arrow runs
    // from the muted one to the vivid one.
    swatch(QRectF(52, 184, 48, 42), QColor(150, 160, 170));
    swatch(QRectF(156, 184, 48, 42), QColor(70, 150, 250));
    p.setPen(QPen(Qt::white, 8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawLine(QPointF(112, 205), QPointF(136, 205));
    p.setBrush(Qt::white);
    QPolygonF head;
    // The head's point is at 148, 12 beyond the end of the shaft at 136, so the round cap is
    // hidden under the head.
    head << QPointF(148, 205) << QPointF(132, 193) << QPointF(132, 217);
    p.drawPolygon(head);
}

// Like Draw24 on a 256-unit grid: at 16 pixels a unit is 0.0625 pixels.
QImage DrawIconAt(int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 256.0, size / 256.0);
    DrawIcon(p);
    p.end();
    return image;
}

// --- bitmap resources --------------------------------------------------------

// 1000: the arrow between the swatches of a colour pair: white with a black
// outline, pointing right, on magenta, which is drawn transparent.
QImage DrawListArrow() {
    // RGB32 has no alpha, so magenta is the only way to mark pixels for the program to leave out.
    QImage image(15, 15, QImage::Format_RGB32);
    image.fill(QColor(255, 0, 255));
    // Inside of the arrow: a shaft from column 1 to 7 on rows 5 to 9 and a
    // head from column 7 to 13 narrowing to a point at row 7.
    const auto inside = [](int x, int y) {
        // Column 7 belongs to both the shaft and the head, so the two join without a gap.
        if (x >= 1 && x <= 7 && y >= 5 && y <= 9) {
            return true;
        }
        if (x >= 7 && x <= 13) {
            // For x 10 the half is 3, so rows 4 to 10 are inside; column 13 has only row 7.
            const int half = 13 - x;  // 6 at the head's base, 0 at the point
            return std::abs(y - 7) <= half;
        }
        return false;
    };
    for (int y = 0; y < 15; ++y) {
        for (int x = 0; x < 15; ++x) {
            if (!inside(x, y)) {
                continue;
            }
            // A pixel is outline if any of its four neighbours is outside. inside returns false
            // beyond the 15 x 15 square as well, so column 1 becomes outline because column 0 is
            // outside.
            bool edge = false;
            for (const QPoint d : {QPoint(1, 0), QPoint(-1, 0), QPoint(0, 1), QPoint(0, -1)}) {
                if (!inside(x + d.x(), y + d.y())) {
                    edge = true;
                }
            }
            image.setPixelColor(x, y, edge ? QColor(0, 0, 0) : QColor(255, 255, 255));
        }
    }
    return image;
}

// 1001: the level dialog's marker, a black triangle pointing up with its apex
// in column 5, on white.
QImage DrawLevelMarker() {
    QImage image(11, 6, QImage::Format_RGB32);
    image.fill(Qt::white);
    for (int y = 0; y < 6; ++y) {
        // Row y covers columns 5 - y to 5 + y: one pixel at the apex, and in row 5 all 11 columns.
        for (int x = 5 - y; x <= 5 + y; ++x) {
            image.setPixelColor(x, y, Qt::black);
        }
    }
    return image;
}

// 1005: the colour editor's marker, a black outer ring around a white inner
// ring, on pure red, which is drawn transparent.
QImage DrawEditorMarker() {
    QImage image(11, 11, QImage::Format_RGB32);
    image.fill(QColor(255, 0, 0));
    for (int y = 0; y < 11; ++y) {
        for (int x = 0; x < 11; ++x) {
            // Distances are measured from the centre pixel (5, 5). (5, 1) at 4 is black, (5, 2) at
            // 3 is white, and (5, 3) at 2 stays red, as do the corners beyond 5.4.
            const double d = std::hypot(x - 5.0, y - 5.0);
            if (d >= 3.9 && d < 5.4) {
                image.setPixelColor(x, y, Qt::black);
            } else if (d >= 2.6 && d < 3.9) {
                image.setPixelColor(x, y, Qt::white);
            }
        }
    }
    return image;
}

void DrawAboutBackground(QPainter& p) {
    // The 264 x 136 size matches the image main draws this on.
    QLinearGradient back(0, 0, 264, 136);
    back.setColorAt(0, QColor(42, 56, 96));
    back.setColorAt(1, QColor(22, 28, 50));
    p.fillRect(QRect(0, 0, 264, 136), back);
    p.save();
    p.translate(14, 16);
    // The icon shrunk to 80 pixels and placed at (14, 16), to the left of the text.
    p.scale(80 / 256.0, 80 / 256.0);
    DrawIcon(p);
    p.restore();
    QFont title(QStringLiteral("DejaVu Sans"));
    title.setPixelSize(22);
    title.setBold(true);
    p.setFont(title);
    p.setPen(Qt::white);
    p.drawText(QRect(108, 16, 150, 30), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("Qiv Color"));
    QFont body(QStringLiteral("DejaVu Sans"));
    body.setPixelSize(12);
    p.setFont(body);
    p.setPen(QColor(200, 210, 235));
    // The version number itself is written by the program at (177, 54).
    p.drawText(QRect(108, 54, 66, 16), Qt::AlignRight | Qt::AlignTop, QStringLiteral("Version"));
    body.setPixelSize(10);
    p.setFont(body);
    p.drawText(QRect(108, 76, 150, 26), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
               QStringLiteral("Colour correction of photographs"));
}

QImage DrawAboutButton(const QImage& background, bool pressed) {
    // The copy keeps the background's pixels from (160, 106) in the corners outside the rounded
    // face.
    QImage image = background.copy(160, 106, 75, 25);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(0.5, 0.5, 74, 24);
    QLinearGradient face(0, 0, 0, 25);
    face.setColorAt(0, pressed ? QColor(150, 170, 210) : QColor(250, 252, 255));
    face.setColorAt(1, pressed ? QColor(190, 205, 235) : QColor(200, 212, 236));
    p.setPen(QPen(QColor(12, 16, 30), 1));
    p.setBrush(face);
    p.drawRoundedRect(r, 5, 5);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(12);
    font.setBold(true);
    p.setFont(font);
    p.setPen(QColor(20, 30, 60));
    // A pressed button shows a darker face and moves its text one pixel down.
    p.drawText(QRectF(0, pressed ? 1 : 0, 75, 25), Qt::AlignCenter, QStringLiteral("OK"));
    return image;
}

}  // namespace

int main(int argc, char* argv[]) {
    // Built before the argument check, so that Qt's own options are taken out of argc and argv
    // first; QPainter text drawing also needs the application.
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <resources folder>\n", argv[0]);
        return 2;
    }
    outputRoot = QString::fromLocal8Bit(argv[1]);

    // The position in this list becomes the file's number, toolbar/00.png to toolbar/12.png, so
    // reordering the list renames the images.
    const std::function<void(QPainter&)> toolbar[13] = {
        DrawOpen,
        DrawSave,
        DrawAddFlat,
        DrawAddColor,
        DrawEdit,
        DrawDelete,
        [](QPainter& p) { DrawPick(p, true); },
        [](QPainter& p) { DrawPick(p, false); },
        DrawRender,
        DrawRenderLast,
        DrawPreview,
        DrawReset,
        DrawLevels,
    };
    for (int i = 0; i < 13; ++i) {
        // Padded to two digits: 7 gives "07".
        const QString name = QStringLiteral("toolbar/%1").arg(i, 2, 10, QLatin1Char('0'));
        Save(Draw24(toolbar[i], 24), name + QStringLiteral(".png"));
        Save(Draw24(toolbar[i], 48), name + QStringLiteral("@2x.png"));
    }
    Save(Draw24(DrawFit, 24), QStringLiteral("glyphs/fit.png"));
    Save(Draw24(DrawFit, 48), QStringLiteral("glyphs/fit@2x.png"));
    for (int size : {16, 24, 32, 48, 64, 128, 256}) {
        Save(DrawIconAt(size), QStringLiteral("icon/qivcolor-%1.png").arg(size));
    }

    Save(DrawListArrow(), QStringLiteral("bitmaps/1000.png"));
    Save(DrawLevelMarker(), QStringLiteral("bitmaps/1001.png"));
    // The background is drawn once: it is saved as 1002 and its pixels are copied into both
    // buttons, so it must be painted before DrawAboutButton.
    QImage background(264, 136, QImage::Format_RGB32);
    {
        // The block ends the painter before the image is saved or copied.
        QPainter p(&background);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        DrawAboutBackground(p);
    }
    Save(background, QStringLiteral("bitmaps/1002.png"));
    Save(DrawAboutButton(background, false), QStringLiteral("bitmaps/1003.png"));
    Save(DrawAboutButton(background, true), QStringLiteral("bitmaps/1004.png"));
    Save(DrawEditorMarker(), QStringLiteral("bitmaps/1005.png"));
    return 0;
}
