// Asks a window to close as a window manager's close button does: a WM_DELETE_WINDOW client
// message to every window titled TITLE that takes it. Under Xvfb there is no window manager.
//
//   berthlark-close-window [--times N] [--gap-ms MS] TITLE
//
// Exits 0 once every request was sent, 1 when no such window exists, 2 on a usage error.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// Walks the window tree down from the root, gathers the windows that match, then sends each of
// them the same message once per round. The list is built once, before the first round, so a
// window opened later gets nothing.
std::string title_of(Display* d, Window w) {
  char* name = nullptr;
  std::string out;
  if (XFetchName(d, w, &name) && name) {
    out = name;
    XFree(name);
  }
  return out;
}

bool takes_delete(Display* d, Window w, Atom del) {
  Atom* protocols = nullptr;
  int count = 0;
  bool found = false;
  // The array is allocated only when the call succeeds, so it is freed inside this branch.
  if (XGetWMProtocols(d, w, &protocols, &count)) {
    for (int i = 0; i < count; ++i) found = found || protocols[i] == del;
    XFree(protocols);
  }
  return found;
}

// Adds w before its descendants and goes on below a match, so nested windows with the same title
// are all found.
void collect(Display* d, Window w, const std::string& title, Atom del, std::vector<Window>& out) {
  if (title_of(d, w) == title && takes_delete(d, w, del)) out.push_back(w);
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned int n = 0;
  if (!XQueryTree(d, w, &root, &parent, &children, &n)) return;
  for (unsigned int i = 0; i < n; ++i) collect(d, children[i], title, del, out);
  if (children) XFree(children);
}

}  // namespace

int main(int argc, char** argv) {
  int times = 1;
  long gap_ms = 0;
  std::string title;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--times" && i + 1 < argc) {
      times = std::atoi(argv[++i]);
    } else if (arg == "--gap-ms" && i + 1 < argc) {
      gap_ms = std::atol(argv[++i]);
    } else if (title.empty()) {
      title = arg;
    } else {
      std::fputs("usage: berthlark-close-window [--times N] [--gap-ms MS] TITLE\n", stderr);
      return 2;
    }
  }
  // atoi() gives 0 for a word that is not a number, so that ends here too.
  if (title.empty() || times < 1) {
    std::fputs("usage: berthlark-close-window [--times N] [--gap-ms MS] TITLE\n", stderr);
    return 2;
  }
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    std::fputs("berthlark-close-window: cannot open the display\n", stderr);
    return 2;
  }
  Atom protocols = XInternAtom(d, "WM_PROTOCOLS", False);
  Atom del = XInternAtom(d, "WM_DELETE_WINDOW", False);
  std::vector<Window> windows;
  collect(d, DefaultRootWindow(d), title, del, windows);
  if (windows.empty()) {
    std::fprintf(stderr, "berthlark-close-window: no window titled \"%s\"\n", title.c_str());
    XCloseDisplay(d);
    return 1;
  }
  for (int t = 0; t < times; ++t) {
    // The pause falls only between rounds: three rounds with a gap of 100 take about 200 ms.
    if (t > 0 && gap_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(gap_ms));
    for (Window w : windows) {
      XEvent e;
      std::memset(&e, 0, sizeof e);
      e.xclient.type = ClientMessage;
      e.xclient.window = w;
      e.xclient.message_type = protocols;
      // Format 32 makes the receiver read the data as the long values in data.l.
      e.xclient.format = 32;
      e.xclient.data.l[0] = static_cast<long>(del);
      e.xclient.data.l[1] = CurrentTime;
      XSendEvent(d, w, False, NoEventMask, &e);
    }
    // XSendEvent() only queues the request; without a flush per round the messages could leave
    // together after the pauses.
    XFlush(d);
  }
  XCloseDisplay(d);
  return 0;
}
