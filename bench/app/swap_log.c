// Logs every buffer swap of a process, whatever toolkit draws it: preloaded
// (LD_PRELOAD), it stands in for glXSwapBuffers and eglSwapBuffers and
// appends one line per swap to the file named by KESP_SWAP_LOG:
//   <CLOCK_MONOTONIC nanoseconds> <drawable> <hash>
// With KESP_SWAP_HASH=1 the hash is an FNV-1a hash of the back buffer just
// before the swap, so a log tells when the picture changed (reading it back
// costs a few milliseconds a swap); otherwise it is 0. Used by
// bench/app/user_frames.py for the viewer and for PyMOL alike.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <EGL/egl.h>
#include <GL/gl.h>
#include <GL/glx.h>

#ifndef GL_READ_FRAMEBUFFER_BINDING
// Fallback names for enums that older headers lack, so the read-back can save and restore the
// read-framebuffer and pixel-pack bindings.
#define GL_READ_FRAMEBUFFER_BINDING 0x8CAA
#define GL_READ_FRAMEBUFFER 0x8CA8
#define GL_PIXEL_PACK_BUFFER 0x88EB
#define GL_PIXEL_PACK_BUFFER_BINDING 0x88ED
#endif

typedef void (*swap_glx_fn)(Display*, GLXDrawable);
typedef EGLBoolean (*swap_egl_fn)(EGLDisplay, EGLSurface);
// proc is the generic function-pointer type the loader overrides return; get_proc_fn lets
// hash_back_buffer find glBindFramebuffer and glBindBuffer at run time instead of linking them.
typedef void (*proc)(void);
typedef proc (*get_proc_fn)(const GLubyte*);
typedef void (*bind_fb_fn)(GLenum, GLuint);
typedef void (*bind_buffer_fn)(GLenum, GLuint);

// -2 means not opened yet; open_log turns it into a descriptor, or -1 when KESP_SWAP_LOG is unset
// or cannot be opened, so the environment is read once.
static int log_fd = -2;
// Meaningful only after open_log has run.
static int hashing = 0;

static void open_log(void) {
    if (log_fd != -2) return;
    const char* path = getenv("KESP_SWAP_LOG");
    // O_APPEND puts every write at the file's current end; O_CLOEXEC keeps the descriptor out of
    // programs the process execs.
    log_fd = path ? open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644) : -1;
    const char* h = getenv("KESP_SWAP_HASH");
    // Only the exact string "1" turns hashing on.
    hashing = h && strcmp(h, "1") == 0;
}

static uint64_t hash_back_buffer(int width, int height) {
    // A failed size query leaves 0 here, so that swap logs hash 0, as with hashing off.
    if (width <= 0 || height <= 0) return 0;
    static get_proc_fn get_proc;
    // With this library preloaded first, RTLD_DEFAULT can find the override below, which passes
    // these two names through unchanged.
    if (!get_proc) get_proc = (get_proc_fn)dlsym(RTLD_DEFAULT, "glXGetProcAddressARB");
    if (!get_proc) return 0;
    bind_fb_fn bind_fb = (bind_fb_fn)get_proc((const GLubyte*)"glBindFramebuffer");
    bind_buffer_fn bind_buffer = (bind_buffer_fn)get_proc((const GLubyte*)"glBindBuffer");
    GLint read_fb = 0, read_buffer = 0, alignment = 0, pack_buffer = 0;
    // Saves the application's read state so it is restored after the read-back.
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read_fb);
    glGetIntegerv(GL_READ_BUFFER, &read_buffer);
    glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
    glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &pack_buffer);
    // Binding framebuffer 0 makes GL_BACK the window's back buffer, and unbinding any pack buffer
    // makes glReadPixels write into pixels rather than a buffer object.
    if (bind_fb) bind_fb(GL_READ_FRAMEBUFFER, 0);
    if (bind_buffer) bind_buffer(GL_PIXEL_PACK_BUFFER, 0);
    glReadBuffer(GL_BACK);
    // Tight rows make the size exactly width*height*3: at the default alignment of 4, a 641-wide
    // row of 1923 bytes would be padded to 1924.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // A 1920x1080 window reads and hashes 6,220,800 bytes per swap.
    size_t n = (size_t)width * (size_t)height * 3;
    unsigned char* pixels = malloc(n);
    // FNV-1a 64-bit offset basis; if malloc fails it is returned unhashed.
    uint64_t h = 1469598103934665603ull;
    if (pixels) {
        glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, pixels);
        // XOR each byte in, then multiply by the FNV prime, wrapping modulo 2^64.
        for (size_t i = 0; i < n; ++i) h = (h ^ pixels[i]) * 1099511628211ull;
        free(pixels);
    }
    // Restores in the reverse order of the saves.
    glPixelStorei(GL_PACK_ALIGNMENT, alignment);
    glReadBuffer((GLenum)read_buffer);
    if (bind_buffer) bind_buffer(GL_PIXEL_PACK_BUFFER, (GLuint)pack_buffer);
    if (bind_fb) bind_fb(GL_READ_FRAMEBUFFER, (GLuint)read_fb);
    // Drains the errors the read-back may raise so the application's own glGetError calls do not
    // see them.
    while (glGetError() != GL_NO_ERROR) {
    }
    return h;
}

static void log_swap(unsigned long drawable, uint64_t hash) {
    if (log_fd < 0) return;
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    // 96 bytes holds two 20-digit numbers, a 19-digit time, two spaces, a newline and the
    // terminator.
    char line[96];
    int len = snprintf(line, sizeof line, "%lld %lu %llu\n", (long long)t.tv_sec * 1000000000ll + t.tv_nsec,
                       drawable, (unsigned long long)hash);
    // One write per line; a failed write is ignored.
    if (len > 0) (void)!write(log_fd, line, (size_t)len);
}

void glXSwapBuffers(Display* display, GLXDrawable drawable) {
    static swap_glx_fn real;
    // The real swap is looked up with RTLD_NEXT on first use.
    if (!real) real = (swap_glx_fn)dlsym(RTLD_NEXT, "glXSwapBuffers");
    open_log();
    uint64_t hash = 0;
    // Hashing needs an open log too, so KESP_SWAP_HASH alone costs nothing.
    if (hashing && log_fd >= 0) {
        unsigned int w = 0, h = 0;
        glXQueryDrawable(display, drawable, GLX_WIDTH, &w);
        glXQueryDrawable(display, drawable, GLX_HEIGHT, &h);
        hash = hash_back_buffer((int)w, (int)h);
    }
    // The hash is taken before this call because the back buffer's contents are undefined after
    // the swap.
    real(display, drawable);
    log_swap(drawable, hash);
}

EGLBoolean eglSwapBuffers(EGLDisplay display, EGLSurface surface) {
    static swap_egl_fn real;
    if (!real) real = (swap_egl_fn)dlsym(RTLD_NEXT, "eglSwapBuffers");
    open_log();
    uint64_t hash = 0;
    if (hashing && log_fd >= 0) {
        EGLint w = 0, h = 0;
        eglQuerySurface(display, surface, EGL_WIDTH, &w);
        eglQuerySurface(display, surface, EGL_HEIGHT, &h);
        hash = hash_back_buffer(w, h);
    }
    // A failed swap is still logged, and its result is passed back unchanged.
    EGLBoolean ok = real(display, surface);
    // The surface handle's pointer value stands as the drawable column.
    log_swap((unsigned long)(uintptr_t)surface, hash);
    return ok;
}

// Toolkits that look the swap up by name get ours as well.
static proc wrap(const GLubyte* name, proc found) {
    if (!name) return found;
    // Only the GLX swap is substituted here; eglGetProcAddress handles the EGL one.
    if (strcmp((const char*)name, "glXSwapBuffers") == 0) return (proc)glXSwapBuffers;
    return found;
}

proc glXGetProcAddressARB(const GLubyte* name) {
    static get_proc_fn real;
    if (!real) real = (get_proc_fn)dlsym(RTLD_NEXT, "glXGetProcAddressARB");
    return wrap(name, real ? real(name) : NULL);
}

proc glXGetProcAddress(const GLubyte* name) {
    static get_proc_fn real;
    if (!real) real = (get_proc_fn)dlsym(RTLD_NEXT, "glXGetProcAddress");
    return wrap(name, real ? real(name) : NULL);
}

proc eglGetProcAddress(const char* name) {
    static proc (*real)(const char*);
    if (!real) real = (proc(*)(const char*))dlsym(RTLD_NEXT, "eglGetProcAddress");
    // Checked before the real lookup, so ours is returned even without a real eglGetProcAddress.
    if (name && strcmp(name, "eglSwapBuffers") == 0) return (proc)eglSwapBuffers;
    return real ? real(name) : NULL;
}
