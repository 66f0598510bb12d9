#pragma once
// A picture kept off the screen, in a framebuffer of its own on a core's
// OpenGL context: the next clip's first frame, drawn ahead, copied to the
// screen at its change (a copy costs far less than drawing the frame with
// a software renderer). Used on one thread at a time, its context
// current there.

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
    // Makes ready its framebuffer, of pixels, for the frame to keep to be
    // rendered straight into (Framebuffer); false when it cannot be made
    // (or the driver cannot copy between framebuffers).
    bool Prepare(QOpenGLContext& context, QSize pixels);
    unsigned Framebuffer() const { return framebuffer_; }
    // The frame rendered into it is the one kept, whole once this returns.
    void Hold(QOpenGLContext& context);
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
    bool made_ = false;  // its framebuffer was made for the frame being kept
};

}  // namespace kestrovane
