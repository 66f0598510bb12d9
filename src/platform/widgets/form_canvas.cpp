/*
 * Keeps drawn text in an off-screen image and copies it to the form piece by piece. TextOut grows
 * the image through Resize where needed, draws with the current font, colour and brush, then asks
 * the form for an update; the form's paint event later calls PaintOn. The image is at least 1x1
 * from construction on, so font metrics and painters have a device to work with.
 */
#include "platform/widgets/form_canvas.h"

#include <QFontMetrics>
#include <QPainter>
#include <QWidget>

namespace kestrovane {

QColor ColorFromBgr(int bgr) { return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF); }

int BgrFromColor(const QColor& color) { return color.red() | (color.green() << 8) | (color.blue() << 16); }

namespace {

QString Decode(const std::string& text) {
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

// Glyphs as one-colour bitmaps: a second drawing in another colour covers
// exactly the pixels of the first.
QFont Unsmoothed(QFont font) {
    font.setStyleStrategy(QFont::NoAntialias);
    return font;
}

}  // namespace

FormCanvas::FormCanvas(QWidget* form) : form_(form), font_(Unsmoothed(QFont())) { Resize(form->size()); }

void FormCanvas::SetFont(const QFont& font) { font_ = Unsmoothed(font); }

void FormCanvas::SetFontSize(int points) { font_.setPointSize(points); }

void FormCanvas::Resize(const QSize& size) {
    // The picture only grows: shrinking from 800x600 to 400x300 keeps 800x600, so text outside the
    // smaller form is still there when it widens again.
    const QSize wanted = size.expandedTo(image_.size()).expandedTo(QSize(1, 1));
    if (wanted == image_.size()) return;
    QImage larger(wanted, QImage::Format_RGB32);
    larger.fill(Qt::black);
    if (!image_.isNull()) {
        QPainter painter(&larger);
        painter.drawImage(0, 0, image_);
    }
    image_ = std::move(larger);
}

void FormCanvas::TextOut(int x, int y, const std::string& text) {
    if (watcher_) watcher_(TextOutCall{x, y, text, color_, font_});
    const QString line = Decode(text);
    const QFontMetrics metrics(font_, &image_);
    const QRect box(x, y, metrics.horizontalAdvance(line), metrics.height());
    // Bold and italic glyphs may reach past their advance: what is repainted
    // covers their ink too.
    const QRect ink = box.united(metrics.boundingRect(line).translated(x, y + metrics.ascent()));
    // QRect::right() is x + width - 1, so ink at x 10 with width 50 ends at 59 and needs 60
    // columns.
    Resize(QSize(ink.right() + 1, ink.bottom() + 1));
    {
        QPainter painter(&image_);
        painter.setRenderHint(QPainter::TextAntialiasing, false);
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setFont(font_);
        if (brush_ == BrushStyle::Solid) painter.fillRect(box, Qt::black);
        painter.setPen(ColorFromBgr(color_));
        painter.drawText(x, y + metrics.ascent(), line);
    }
    form_->update(ink.adjusted(-2, -2, 2, 2));
}

int FormCanvas::TextWidth(const std::string& text) const {
    return QFontMetrics(font_, &image_).horizontalAdvance(Decode(text));
}

int FormCanvas::TextHeight(const std::string&) const { return QFontMetrics(font_, &image_).height(); }

void FormCanvas::PaintOn(QPainter& painter, const QRect& area) const {
    // The area may reach past the picture's edge, where drawImage has no pixels to copy.
    if (!image_.rect().contains(area)) painter.fillRect(area, Qt::black);
    painter.drawImage(area.topLeft(), image_, area);
}

}  // namespace kestrovane
