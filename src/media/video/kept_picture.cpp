#include "media/video/kept_picture.h"

#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>
#include <utility>

namespace kestrovane {

bool KeptPicture::Prepare(QOpenGLContext& context, QSize pixels) {
    holds_ = false;
    made_ = false;
    // Copying between framebuffers came with OpenGL 3.0 and OpenGL ES 3.0.
    if (context.format().majorVersion() < 3 && !context.hasExtension("GL_ARB_framebuffer_object")) return false;
    QOpenGLExtraFunctions& gl = *context.extraFunctions();
    if (size_ != pixels) Free(context);
    if (framebuffer_ != 0) return true;
    gl.glGenTextures(1, &texture_);
    gl.glBindTexture(GL_TEXTURE_2D, texture_);
    gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, pixels.width(), pixels.height(), 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    gl.glBindTexture(GL_TEXTURE_2D, 0);
    gl.glGenFramebuffers(1, &framebuffer_);
    gl.glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    gl.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture_, 0);
    const bool complete = gl.glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    gl.glBindFramebuffer(GL_FRAMEBUFFER, context.defaultFramebufferObject());
    size_ = pixels;
    if (!complete) {
        Free(context);
        return false;
    }
    made_ = true;
    return true;
}

void KeptPicture::Hold(QOpenGLContext& context) {
    // The way to the screen, as the change takes it, is taken once ahead,
    // into the surface current now, which is never shown: a driver may
    // make its code for a copy the first time it is asked for one (Mesa's
    // software driver takes over 30 ms), and the change would wait for it.
    if (std::exchange(made_, false)) Copy(context, framebuffer_, context.defaultFramebufferObject(), size_);
    // Drawn whole here, so that the change's copy waits for nothing.
    context.extraFunctions()->glFinish();
    holds_ = true;
}

void KeptPicture::Put(QOpenGLContext& context) const {
    Copy(context, framebuffer_, context.defaultFramebufferObject(), size_);
}

void KeptPicture::Free(QOpenGLContext& context) {
    if (framebuffer_ != 0) {
        QOpenGLExtraFunctions& gl = *context.extraFunctions();
        gl.glDeleteFramebuffers(1, &framebuffer_);
        gl.glDeleteTextures(1, &texture_);
    }
    framebuffer_ = 0;
    texture_ = 0;
    size_ = QSize();
    holds_ = false;
}

void KeptPicture::Copy(QOpenGLContext& context, unsigned from, unsigned to, QSize size) {
    QOpenGLExtraFunctions& gl = *context.extraFunctions();
    gl.glBindFramebuffer(GL_READ_FRAMEBUFFER, from);
    gl.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, to);
    gl.glBlitFramebuffer(0, 0, size.width(), size.height(), 0, 0, size.width(), size.height(), GL_COLOR_BUFFER_BIT,
                         GL_NEAREST);
    gl.glBindFramebuffer(GL_FRAMEBUFFER, context.defaultFramebufferObject());
}

}  // namespace kestrovane
