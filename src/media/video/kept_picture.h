#pragma once
// A picture kept off the screen, in a framebuffer of its own on a core's
// OpenGL context: the next clip's first frame, drawn ahead, copied to the
// screen at its change (a copy costs far less than drawing the frame with
// a software renderer). Used on the drawing thread only, its context
// current.

#include <QSize>

class QOpenGLContext;

namespace kestrovane {

class KeptPicture {
public:
    // Whether it holds the frame at hand of its core.
    bool Holds() const { return holds_; }
    QSize Size() const { return size_; }
    // It no longer holds the frame at hand (its core has gone on).
    void Leave() { holds_ = false; }
    // Copies the frame just drawn into the window's back buffer (of pixels)
    // to the picture; false when it cannot be kept (its framebuffer cannot
    // be made, or the driver cannot copy between framebuffers).
    bool Keep(QOpenGLContext& context, QSize pixels);
    // Copies the picture to the window's back buffer.
    void Put(QOpenGLContext& context) const;
    // Its framebuffer goes.
    void Free(QOpenGLContext& context);

private:
    // Copies a picture of size between two framebuffers.
    static void Copy(QOpenGLContext& context, unsigned from, unsigned to, QSize size);

    unsigned framebuffer_ = 0;
    unsigned texture_ = 0;
    QSize size_;
    bool holds_ = false;
};

}  // namespace kestrovane
