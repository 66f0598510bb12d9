/*
 * Keeps drawn text in an off-screen image, so that the form can be repainted without drawing the
 * text again. TextOut draws into the image, growing it when needed, and asks the form to update
 * the touched area; PaintOn copies an area of the image to the same place on the painter.
 */
#include "platform/form_canvas.h"

#include <QFontMetrics>
#include <QPainter>
#include <QWidget>

#include "platform/paths.h"

namespace kestrovane {

// Red is the lowest byte: 0x0000FF is red and 0xFF0000 is blue.
QColor ColorFromBgr(int bgr) { return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF); }

namespace {
QString Decode(const std::string& text) { return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())); }
}  // namespace

FormCanvas::FormCanvas(QWidget* form) : form_(form) {
    font_.setStyleStrategy(QFont::NoAntialias);
    Resize(form->size());
}

void FormCanvas::SetFont(const QFont& font) {
    font_ = font;
    font_.setStyleStrategy(QFont::NoAntialias);
}

void FormCanvas::Resize(const QSize& size) {
    // The image only grows, each side on its own: 300x200 asked for 100x400 becomes 300x400, with
    // the old content kept at the top left. The 1x1 minimum ensures there is an image to paint on.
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
    const QString line = Decode(text);
    const QFontMetrics metrics(font_);
    const int width = metrics.horizontalAdvance(line);
    // Must come before the painter is opened, as it may replace image_.
    Resize(QSize(x + width, y + metrics.height()));
    {
        QPainter painter(&image_);
        painter.setRenderHint(QPainter::TextAntialiasing, false);
        painter.setFont(font_);
        if (brush_ == BrushStyle::Solid) painter.fillRect(x, y, width, metrics.height(), Qt::black);
        painter.setPen(ColorFromBgr(color_));
        painter.drawText(x, y + metrics.ascent(), line);
    }
    form_->update(QRect(x, y, width, metrics.height()).adjusted(-2, -2, 2, 2));
}

int FormCanvas::TextWidth(const std::string& text) const {
    return QFontMetrics(font_).horizontalAdvance(Decode(text));
}

int FormCanvas::TextHeight(const std::string&) const { return QFontMetrics(font_).height(); }

void FormCanvas::PaintOn(QPainter& painter, const QRect& area) const {
    painter.drawImage(area.topLeft(), image_, area);
}

}  // namespace kestrovane
