/*
 * Runs Xvfb as a child process and acts on its windows over an Xlib connection of its own. The
 * constructor forks the server, reads the chosen display number from a pipe and connects; a
 * failure on the way is kept in error_. The other methods share that connection, and click, close,
 * pixel and windowSize use it without a check, so callers test ok() first.
 */
#include "support/virtual_display.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

namespace {

Display* dpy(void* p) {
  return static_cast<Display*>(p);
}

// Searches direct children of `parent` only. That suffices for top-level windows because no window
// manager is started here that would wrap them in frames. The child list and each fetched name
// belong to the caller and are released with XFree.
unsigned long findIn(Display* d, Window parent, const std::string& title) {
  Window root = 0, parentOut = 0, *children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(d, parent, &root, &parentOut, &children, &count)) return 0;
  unsigned long found = 0;
  for (unsigned int i = 0; i < count && !found; ++i) {
    char* name = nullptr;
    if (XFetchName(d, children[i], &name) && name) {
      if (title == name) found = children[i];
      XFree(name);
    }
  }
  if (children) XFree(children);
  return found;
}

}  // namespace

VirtualDisplay::VirtualDisplay(int width, int height) {
  int fds[2];
  if (pipe(fds) != 0) {
    error_ = "pipe failed";
    return;
  }
  std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
  // The write end survives exec because pipe() sets no close-on-exec flag, so the server can be
  // told its number as text.
  std::string fd = std::to_string(fds[1]);
  pid_ = fork();
  if (pid_ == 0) {
    ::close(fds[0]);
    int devnull = open("/dev/null", O_RDWR);
    if (devnull >= 0) dup2(devnull, 0), dup2(devnull, 1), dup2(devnull, 2);
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten",
           "tcp", static_cast<char*>(nullptr));
    _exit(127);
  }
  ::close(fds[1]);
  if (pid_ < 0) {
    ::close(fds[0]);
    error_ = "fork failed";
    return;
  }
  // The server writes its display number once it accepts connections.
  std::string number;
  pollfd p{fds[0], POLLIN, 0};
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // The number may arrive in pieces, and the newline marks it complete. Polling in 100 ms slices
  // keeps the 20 s limit effective while the pipe is silent.
  while (std::chrono::steady_clock::now() < deadline && number.find('\n') == std::string::npos) {
    if (poll(&p, 1, 100) <= 0) continue;
    char buf[16];
    ssize_t n = read(fds[0], buf, sizeof buf);
    // End of file: the parent has closed its own write end, so this means the child is gone, for
    // example through _exit(127) after a failed exec.
    if (n <= 0) break;
    number.append(buf, static_cast<size_t>(n));
  }
  ::close(fds[0]);
  // pid_ stays set, so the destructor still stops and reaps the child.
  if (number.find('\n') == std::string::npos) {
    error_ = "Xvfb did not start (is the package xvfb installed?)";
    return;
  }
  name_ = ":" + number.substr(0, number.find('\n'));
  display_ = XOpenDisplay(name_.c_str());
  if (!display_) error_ = "cannot connect to Xvfb at " + name_;
}

VirtualDisplay::~VirtualDisplay() {
  // The connection closes before the server stops, because Xlib's default handler for a lost
  // connection ends the whole process.
  if (display_) XCloseDisplay(dpy(display_));
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
}

unsigned long VirtualDisplay::findWindow(const std::string& title, double seconds) {
  if (!display_) return 0;
  auto deadline = std::chrono::steady_clock::now() +
                  std::chrono::milliseconds(static_cast<long>(seconds * 1000));
  for (;;) {
    unsigned long w = findIn(dpy(display_), DefaultRootWindow(dpy(display_)), title);
    if (w) {
      XWindowAttributes a;
      // A window can carry its title before it is mapped, so one that is not yet viewable counts
      // as not found and is looked up again.
      if (XGetWindowAttributes(dpy(display_), w, &a) && a.map_state == IsViewable) return w;
    }
    if (std::chrono::steady_clock::now() > deadline) return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

void VirtualDisplay::click(unsigned long window, int x, int y) {
  Display* d = dpy(display_);
  XWarpPointer(d, None, window, 0, 0, 0, 0, x, y);
  XSync(d, False);
  for (int type : {ButtonPress, ButtonRelease}) {
    XEvent e;
    std::memset(&e, 0, sizeof e);
    e.xbutton.type = type;
    e.xbutton.display = d;
    e.xbutton.window = window;
    e.xbutton.root = DefaultRootWindow(d);
    e.xbutton.x = x;
    e.xbutton.y = y;
    e.xbutton.same_screen = True;
    e.xbutton.button = Button1;
    // X reports the button state from just before the event: empty for the press, Button1 held for
    // the release.
    e.xbutton.state = type == ButtonRelease ? Button1Mask : 0;
    e.xbutton.time = CurrentTime;
    XSendEvent(d, window, True, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &e);
    XSync(d, False);
  }
}

void VirtualDisplay::close(unsigned long window) {
  Display* d = dpy(display_);
  XEvent e;
  std::memset(&e, 0, sizeof e);
  e.xclient.type = ClientMessage;
  e.xclient.window = window;
  e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  // The client gets a request it can handle or ignore; the window is not destroyed from here.
  e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  XSendEvent(d, window, False, NoEventMask, &e);
  XSync(d, False);
}

XRgb VirtualDisplay::pixel(unsigned long window, int x, int y) {
  XImage* image = XGetImage(dpy(display_), window, x, y, 1, 1, AllPlanes, ZPixmap);
  // -1 cannot occur in a real colour, so a failed read never passes for black.
  if (!image) return {-1, -1, -1};
  unsigned long v = XGetPixel(image, 0, 0);
  // The shifts rely on the 24-bit layout with red on top: 0x336699 gives 51, 102, 153.
  XRgb c{static_cast<int>((v & image->red_mask) >> 16),
         static_cast<int>((v & image->green_mask) >> 8), static_cast<int>(v & image->blue_mask)};
  XDestroyImage(image);
  return c;
}

void VirtualDisplay::windowSize(unsigned long window, int& width, int& height) {
  XWindowAttributes a;
  width = height = 0;
  if (!XGetWindowAttributes(dpy(display_), window, &a)) return;
  width = a.width;
  height = a.height;
}
