#pragma once
// The form's canvas: a picture that the form paints in its paint event. Text
// drawn on it stays until it is drawn over; a refresh never wipes it. Text is
// drawn without smoothing (one colour per glyph pixel, no blended edges), so
// drawing the same text again in black at the same place removes every pixel
// of it.

#include <QColor>
#include <QFont>
#include <QImage>
#include <functional>
#include <string>

class QWidget;
class QPainter;

namespace kestrovane {

// A colour as 0x00BBGGRR, red in the low byte.
QColor ColorFromBgr(int bgr);
// The 0x00BBGGRR value of a colour.
int BgrFromColor(const QColor& color);

class FormCanvas {
public:
    explicit FormCanvas(QWidget* form);

    // Clear: text leaves the background around its letters untouched.
    // Solid: text is drawn on a box of the brush colour (black).
    enum class BrushStyle { Solid, Clear };
    void SetBrushStyle(BrushStyle style) { brush_ = style; }
    BrushStyle GetBrushStyle() const { return brush_; }

    void SetFont(const QFont& font);
    void SetFontColor(int bgr) { color_ = bgr; }
    // The font's size in points (the family and style stay).
    void SetFontSize(int points);

    // Draws text with its top-left corner at (x, y) in the form's client area.
    void TextOut(int x, int y, const std::string& text);
    int TextWidth(const std::string& text) const;
    int TextHeight(const std::string& text) const;

    // One TextOut as it was asked for; a watcher sees every one of them.
    struct TextOutCall {
        int x;
        int y;
        std::string text;
        int color;  // 0x00BBGGRR
        QFont font;
    };
    void SetTextOutWatcher(std::function<void(const TextOutCall&)> watcher) { watcher_ = std::move(watcher); }

    // Paints the canvas into the form; called from the form's paint event.
    void PaintOn(QPainter& painter, const QRect& area) const;
    // Keeps the picture the size of the form; new parts are black.
    void Resize(const QSize& size);
    const QImage& Image() const { return image_; }

private:
    QWidget* form_;
    QImage image_;
    QFont font_;
    int color_ = 0;
    BrushStyle brush_ = BrushStyle::Solid;
    std::function<void(const TextOutCall&)> watcher_;
};

}  // namespace kestrovane
