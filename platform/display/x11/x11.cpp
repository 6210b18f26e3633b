// The X11 display on Xlib: one state record, X events dispatched through a table indexed by event
// type, an image per window holding what it shows, and only the damaged cells sent at the end of
// a frame (through shared memory when the server offers it).
#include "platform/display/x11/x11.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "platform/display/wait.h"
#include "platform/display/x11/x11_bars.h"
#include "platform/display/x11/x11_draw.h"
#include "platform/display/x11/x11_font.h"
#include "platform/display/x11/x11_image.h"
#include "platform/display/x11/x11_input.h"
#include "platform/display/x11/x11_scale.h"
#include "platform/display/x11/x11_select.h"
#include "platform/posix/setting.h"

namespace display {
namespace {

using x11_font::glyph_height;
using x11_font::glyph_width;

// Grows `damage`, the cells to draw again, by `cols` x `rows` cells at (col, row).
void add(CellRect& damage, int col, int row, int cols, int rows) {
    if (damage.empty()) {
        damage = CellRect{col, row, col + cols, row + rows};
        return;
    }
    damage.left = std::min(damage.left, col);
    damage.top = std::min(damage.top, row);
    damage.right = std::max(damage.right, col + cols);
    damage.bottom = std::max(damage.bottom, row + rows);
}

// An X window and what it shows.
struct Shown {
    Window xid = 0;
    x11_image::Image image;
    std::string title;
    bool message_box = false;
    int x = 0;  // where the window system last placed it, unscaled pixels
    int y = 0;
    int cols = 0;  // the image's size in cells, and the cells it holds
    int rows = 0;
    std::vector<Cell> cells;
    bool fresh = false;  // draw every row next: a new image, or a frame was not drawn
    int bar_cols = -1;   // the size hints' base, in cells
    int bar_rows = -1;
    int max_cols = -1;  // and their largest
    int max_rows = -1;
    int width = 0;  // the X window's size in pixels, as last configured
    int height = 0;
    bool caret = false;  // the caret drawn into the image, unscaled pixels
    int caret_x = 0;
    int caret_y = 0;
    int caret_width = 0;
    int caret_height = 0;
    bool gone = false;  // destroyed by another X client: nothing more is sent to it
    BarView vbar;       // the scroll bars drawn into the image
    BarView hbar;
    int top = 0;                                // the line of its text the first row shows
    std::vector<text_selection::Marked> marks;  // each row's selected cells, drawn inverted
};

// The connection is gone (the server ended, the session closed): Xlib cannot go on, so neither
// can the program. One line, and the platform's failure code.
int connection_lost(::Display*) {
    constexpr char line[] = "wrsh: the connection to the X display was lost\n";
    ssize_t ignored = write(STDERR_FILENO, line, sizeof line - 1);
    static_cast<void>(ignored);
    _exit(255);
}

// A request the server refused. A window may vanish at any time (another client destroys ours, a
// requestor's goes away): what was sent to it is moot, and ours is closed through its
// DestroyNotify. Anything else is a fault the display cannot recover from: one line, and the
// platform's failure code, as for a lost connection.
int request_refused(::Display* dpy, XErrorEvent* error) {
    if (error->error_code == BadWindow || error->error_code == BadDrawable) {
        return 0;
    }
    char text[160] = "";
    XGetErrorText(dpy, error->error_code, text, sizeof text);
    std::string line = std::string("wrsh: the X display refused a request: ") + text + "\n";
    ssize_t ignored = write(STDERR_FILENO, line.data(), line.size());
    static_cast<void>(ignored);
    _exit(255);
}

// A resize of window `id`'s inner area to `cols` x `rows` cells.
Event resize_event(uint32_t id, int cols, int rows) {
    Event r;
    r.kind = Event::Kind::resize;
    r.window = id;
    r.cols = cols;
    r.rows = rows;
    return r;
}

class X11 final : public Display, public WindowOutput {
  public:
    X11() = default;
    ~X11() override { stop(); }

    bool start(std::string& why) override;
    void stop() override;
    int cols() const override { return cols_; }
    int rows() const override { return rows_; }
    std::string screen_identity() const override {
        const char* name = std::getenv("DISPLAY");
        return x11_screen_identity(name != nullptr ? name : "");
    }
    bool take_events(std::vector<Event>& out) override;
    void wait(int timeout_ms, std::span<pollfd> extra, Waiting why) override;
    void beep() override {
        if (dpy_) {
            XBell(dpy_, 0);
            XFlush(dpy_);
        }
    }
    WindowOutput* shown_windows() override { return this; }
    void present(std::span<const View> windows) override;
    bool draws_scroll_bars() const override { return true; }

  private:
    using Handler = void (X11::*)(XEvent&, std::vector<Event>&);
    static const std::array<Handler, LASTEvent> handlers;

    void on_key(XEvent& e, std::vector<Event>& out);
    void on_button(XEvent& e, std::vector<Event>& out);
    void on_motion(XEvent& e, std::vector<Event>& out);
    void on_configure(XEvent& e, std::vector<Event>& out);
    void on_expose(XEvent& e, std::vector<Event>& out);
    void on_focus(XEvent& e, std::vector<Event>& out);
    void on_client_message(XEvent& e, std::vector<Event>& out);
    void on_destroy(XEvent& e, std::vector<Event>& out);

    uint32_t id_of(Window xid) const;
    Shown& open_window(const View& view, Window transient_for);
    void close_window(Shown& w);
    void set_title(Shown& w, const std::string& title);
    void set_size_hints(Shown& w, const View& view);
    bool take_size(Shown& w, int cols, int rows);
    void fit(Shown& w, const View& view);
    void draw(Shown& w, const View& view);
    void draw_cells(Shown& w, const CellRect& damage);
    void draw_bar(Shown& w, BarView& drawn, const BarView& bar, const CellRect& damage);
    void take_marks(Shown& w, uint32_t id, CellRect& damage);
    void show_selection();
    void put(Shown& w, int x, int y, int width, int height);
    void sent();
    int cell_w() const { return glyph_width * scale_; }
    int cell_h() const { return glyph_height * scale_; }

    int scale_ = 1;
    ::Display* dpy_ = nullptr;
    int screen_ = 0;
    Visual* visual_ = nullptr;
    int depth_ = 0;
    GC gc_ = nullptr;
    Colormap colormap_ = 0;  // for the visual, which need not be the screen's default
    bool shm_ = false;
    Atom wm_protocols_ = 0;
    Atom wm_delete_ = 0;
    Atom net_wm_name_ = 0;
    Atom utf8_string_ = 0;
    Atom net_wm_pid_ = 0;
    int cols_ = 0;
    int rows_ = 0;
    x11_font::Font font_;
    x11_draw::Palette palette_{};
    x11_bars::Colours bar_colours_{};
    std::map<uint32_t, Shown> windows_;  // by the window system's id
    x11_select::Selecting selecting_;
    std::vector<pollfd> fds_;
    std::vector<Event> pending_;  // events of the display's own, for the next take_events
};

const std::array<X11::Handler, LASTEvent> X11::handlers = [] {
    std::array<Handler, LASTEvent> table{};
    table[KeyPress] = &X11::on_key;
    table[ButtonPress] = &X11::on_button;
    table[ButtonRelease] = &X11::on_button;
    table[MotionNotify] = &X11::on_motion;
    table[ConfigureNotify] = &X11::on_configure;
    table[Expose] = &X11::on_expose;
    table[FocusIn] = &X11::on_focus;
    table[FocusOut] = &X11::on_focus;
    table[ClientMessage] = &X11::on_client_message;
    table[DestroyNotify] = &X11::on_destroy;
    return table;
}();

// The shift of a colour mask's lowest bit, to pack 8-bit channels into a pixel.
int shift_of(unsigned long mask) {
    int shift = 0;
    while (mask != 0 && (mask & 1) == 0) {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

bool X11::start(std::string& why) {
    if (dpy_) {
        return true;
    }
    if (!x11_scale::read_setting(posix::setting("WRSH_SCALE"), scale_, why)) {
        return false;
    }
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr || *name == '\0') {
        why = "the x11 display needs an X server: DISPLAY is not set";
        return false;
    }
    XSetIOErrorHandler(connection_lost);
    XSetErrorHandler(request_refused);
    dpy_ = XOpenDisplay(nullptr);
    if (dpy_ == nullptr) {
        why = std::string("cannot open the X display DISPLAY=") + name;
        return false;
    }
    screen_ = DefaultScreen(dpy_);
    if (scale_ == 0) {
        scale_ = x11_scale::scale_for_dpi(x11_scale::desktop_dpi(dpy_, screen_));
    }
    XVisualInfo found{};
    if (!XMatchVisualInfo(dpy_, screen_, 24, TrueColor, &found)) {
        why = "the X display has no 24-bit TrueColor visual";
        XCloseDisplay(dpy_);
        dpy_ = nullptr;
        return false;
    }
    visual_ = found.visual;
    depth_ = found.depth;
    int red = shift_of(found.red_mask), green = shift_of(found.green_mask);
    int blue = shift_of(found.blue_mask);
    auto pack = [&](uint32_t rgb) {
        return ((rgb >> 16 & 0xFF) << red) | ((rgb >> 8 & 0xFF) << green) | ((rgb & 0xFF) << blue);
    };
    palette_ = x11_draw::palette(pack);
    bar_colours_ = x11_bars::colours(pack);
    // The GC serves windows of the visual's depth, which the root window need not have.
    Pixmap model =
        XCreatePixmap(dpy_, RootWindow(dpy_, screen_), 1, 1, static_cast<unsigned>(depth_));
    gc_ = XCreateGC(dpy_, model, 0, nullptr);
    XFreePixmap(dpy_, model);
    colormap_ = XCreateColormap(dpy_, RootWindow(dpy_, screen_), visual_, AllocNone);
    shm_ = XShmQueryExtension(dpy_);
    wm_protocols_ = XInternAtom(dpy_, "WM_PROTOCOLS", False);
    wm_delete_ = XInternAtom(dpy_, "WM_DELETE_WINDOW", False);
    net_wm_name_ = XInternAtom(dpy_, "_NET_WM_NAME", False);
    utf8_string_ = XInternAtom(dpy_, "UTF8_STRING", False);
    net_wm_pid_ = XInternAtom(dpy_, "_NET_WM_PID", False);
    if (!selecting_.start(dpy_)) {
        why = std::string("cannot open a connection for the selections to the X display DISPLAY=") +
              name;
        stop();
        return false;
    }
    // The window system keeps to the screen size it can take.
    cols_ = std::max(1, DisplayWidth(dpy_, screen_) / cell_w());
    rows_ = std::max(1, DisplayHeight(dpy_, screen_) / cell_h());
    return true;
}

void X11::stop() {
    if (!dpy_) {
        return;
    }
    for (auto& [id, w] : windows_) {
        close_window(w);
    }
    windows_.clear();
    selecting_.stop();
    XFreeColormap(dpy_, colormap_);
    XFreeGC(dpy_, gc_);
    XCloseDisplay(dpy_);
    dpy_ = nullptr;
}

uint32_t X11::id_of(Window xid) const {
    for (const auto& [id, w] : windows_) {
        if (w.xid == xid) {
            return id;
        }
    }
    return 0;
}

bool X11::take_events(std::vector<Event>& out) {
    size_t before = out.size();
    out.insert(out.end(), pending_.begin(), pending_.end());
    pending_.clear();
    bool taken = false;
    while (XEventsQueued(dpy_, QueuedAfterReading) > 0) {
        XEvent e;
        XNextEvent(dpy_, &e);
        if (e.type >= 0 && e.type < LASTEvent && handlers[e.type] != nullptr) {
            (this->*handlers[e.type])(e, out);
            taken = true;
        }
    }
    taken = selecting_.serve() || taken;
    if (!selecting_.connected()) {
        connection_lost(dpy_);
    }
    if (taken) {
        show_selection();
    }
    selecting_.take_scroll(out);
    return out.size() > before;
}

void X11::wait(int timeout_ms, std::span<pollfd> extra, Waiting) {
    timeout_ms = selecting_.wait_limit(timeout_ms);
    // Events already read from the connections would not wake poll().
    short selections = selecting_.wanted();
    if (!pending_.empty() || XEventsQueued(dpy_, QueuedAfterFlush) > 0 || selections == 0) {
        no_wait(extra);
        return;
    }
    std::array<pollfd, 2> connections{pollfd{ConnectionNumber(dpy_), POLLIN, 0},
                                      pollfd{selecting_.descriptor(), selections, 0}};
    wait_for(connections, extra, timeout_ms, fds_);
}

void X11::on_key(XEvent& e, std::vector<Event>& out) {
    char text[8];
    KeySym sym = NoSymbol;
    int length = XLookupString(&e.xkey, text, sizeof text, &sym, nullptr);
    if (selecting_.key(e.xkey, sym, id_of(e.xkey.window), out)) {
        return;
    }
    int typed = length == 1 ? static_cast<unsigned char>(text[0]) : -1;
    Event key = x11_input::key_event(sym, typed, (e.xkey.state & Mod1Mask) != 0);
    if (key.vk != 0 || key.ch >= 0) {
        key.window = id_of(e.xkey.window);
        out.push_back(key);
    }
}

void X11::on_button(XEvent& e, std::vector<Event>& out) {
    Event m;
    m.window = id_of(e.xbutton.window);
    m.col = e.xbutton.x / cell_w();
    m.row = e.xbutton.y / cell_h();
    m.x = e.xbutton.x / scale_;
    m.y = e.xbutton.y / scale_;
    bool press = e.type == ButtonPress;
    switch (e.xbutton.button) {
        case Button1:
            m.kind = press ? Event::Kind::mouse_down : Event::Kind::mouse_up;
            if (auto it = windows_.find(m.window); it != windows_.end()) {
                const Shown& w = it->second;
                selecting_.button(e.xbutton, m.window,
                                  x11_select::client_area(w.cells, w.cols, w.rows, w.bar_cols,
                                                          w.bar_rows, w.top, w.message_box),
                                  m.col, m.row);
            }
            break;
        case Button4:
        case Button5:
            if (!press) {
                return;
            }
            m.kind = e.xbutton.button == Button4 ? Event::Kind::wheel_up : Event::Kind::wheel_down;
            break;
        default:
            return;
    }
    if (m.window != 0) {
        out.push_back(m);
    }
}

void X11::on_motion(XEvent& e, std::vector<Event>& out) {
    // Only the latest position of a run of motions matters.
    while (XCheckTypedWindowEvent(dpy_, e.xmotion.window, MotionNotify, &e)) {
    }
    Event m;
    m.kind = Event::Kind::mouse_drag;
    m.window = id_of(e.xmotion.window);
    // Past the window's edges the drag goes on, so the cells may be negative.
    m.col = e.xmotion.x >= 0 ? e.xmotion.x / cell_w() : -1 - (-e.xmotion.x - 1) / cell_w();
    m.row = e.xmotion.y >= 0 ? e.xmotion.y / cell_h() : -1 - (-e.xmotion.y - 1) / cell_h();
    m.x = e.xmotion.x >= 0 ? e.xmotion.x / scale_ : -1 - (-e.xmotion.x - 1) / scale_;
    m.y = e.xmotion.y >= 0 ? e.xmotion.y / scale_ : -1 - (-e.xmotion.y - 1) / scale_;
    selecting_.motion(m.window, m.col, m.row);
    if (m.window != 0) {
        out.push_back(m);
    }
}

void X11::on_configure(XEvent& e, std::vector<Event>& out) {
    uint32_t id = id_of(e.xconfigure.window);
    auto it = windows_.find(id);
    if (it == windows_.end()) {
        return;
    }
    Shown& w = it->second;
    w.width = e.xconfigure.width;
    w.height = e.xconfigure.height;
    int cols = std::max(1, w.width / cell_w());
    int rows = std::max(1, w.height / cell_h());
    if (cols != w.cols || rows != w.rows) {
        out.push_back(resize_event(id, cols, rows));
    }
}

void X11::on_expose(XEvent& e, std::vector<Event>&) {
    auto it = windows_.find(id_of(e.xexpose.window));
    if (it != windows_.end()) {
        put(it->second, e.xexpose.x, e.xexpose.y, e.xexpose.width, e.xexpose.height);
    }
}

void X11::on_focus(XEvent& e, std::vector<Event>& out) {
    // The pointer's own focus and moves between our window and its parts are no change of
    // the keyboard's owner.
    if (e.xfocus.detail == NotifyPointer || e.xfocus.detail == NotifyInferior ||
        e.xfocus.mode == NotifyGrab || e.xfocus.mode == NotifyUngrab) {
        return;
    }
    Event f;
    f.kind = e.type == FocusIn ? Event::Kind::focus_in : Event::Kind::focus_out;
    f.window = id_of(e.xfocus.window);
    if (f.window != 0) {
        out.push_back(f);
    }
}

void X11::on_client_message(XEvent& e, std::vector<Event>& out) {
    if (e.xclient.message_type != wm_protocols_ || e.xclient.format != 32 ||
        static_cast<Atom>(e.xclient.data.l[0]) != wm_delete_) {
        return;
    }
    Event c;
    c.kind = Event::Kind::close;
    c.window = id_of(e.xclient.window);
    if (c.window != 0) {
        out.push_back(c);
    }
}

// Another X client destroyed the window: for the user, that is closing it.
void X11::on_destroy(XEvent& e, std::vector<Event>& out) {
    uint32_t id = id_of(e.xdestroywindow.window);
    auto it = windows_.find(id);
    if (it == windows_.end() || it->second.gone) {
        return;
    }
    it->second.gone = true;
    Event c;
    c.kind = Event::Kind::close;
    c.window = id;
    out.push_back(c);
}

Shown& X11::open_window(const View& view, Window transient_for) {
    Shown& w = windows_[view.id];
    w.message_box = view.message_box;
    w.x = view.x;
    w.y = view.y;
    w.width = std::max(1, view.cols) * cell_w();
    w.height = std::max(1, view.rows) * cell_h();
    XSetWindowAttributes attributes{};
    attributes.background_pixel = palette_.bg[static_cast<int>(Role::client)];
    attributes.border_pixel = 0;
    attributes.colormap = colormap_;
    attributes.event_mask = KeyPressMask | ButtonPressMask | ButtonReleaseMask | Button1MotionMask |
                            StructureNotifyMask | ExposureMask | FocusChangeMask;
    w.xid = XCreateWindow(dpy_, RootWindow(dpy_, screen_), view.x * scale_, view.y * scale_,
                          static_cast<unsigned>(w.width), static_cast<unsigned>(w.height), 0,
                          depth_, InputOutput, visual_,
                          CWBackPixel | CWBorderPixel | CWColormap | CWEventMask, &attributes);
    XSetWMProtocols(dpy_, w.xid, &wm_delete_, 1);
    long pid = getpid();
    XChangeProperty(dpy_, w.xid, net_wm_pid_, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pid), 1);
    XClassHint class_hint{const_cast<char*>("wrsh"), const_cast<char*>("Wrsh")};
    XSetClassHint(dpy_, w.xid, &class_hint);
    XWMHints wm_hints{};
    wm_hints.flags = InputHint | StateHint;
    wm_hints.input = True;
    wm_hints.initial_state = NormalState;
    XSetWMHints(dpy_, w.xid, &wm_hints);
    if (view.message_box && transient_for != 0) {
        XSetTransientForHint(dpy_, w.xid, transient_for);
    }
    set_size_hints(w, view);
    set_title(w, view.title);
    XMapWindow(dpy_, w.xid);
    return w;
}

void X11::close_window(Shown& w) {
    x11_image::free(dpy_, w.image);
    if (!w.gone) {
        XDestroyWindow(dpy_, w.xid);
    }
}

void X11::set_title(Shown& w, const std::string& title) {
    w.title = title;
    XChangeProperty(dpy_, w.xid, net_wm_name_, utf8_string_, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(title.data()),
                    static_cast<int>(title.size()));
    XTextProperty text{};
    char* list[] = {const_cast<char*>(title.c_str())};
    if (Xutf8TextListToTextProperty(dpy_, list, 1, XStdICCTextStyle, &text) >= 0) {
        XSetWMName(dpy_, w.xid, &text);
        XFree(text.value);
    }
}

// Resizes go in whole cells: the scroll bars (a message box: its whole body) are the base, a
// cell the increment, the window system's largest the limit. A message box keeps its size.
void X11::set_size_hints(Shown& w, const View& view) {
    w.bar_cols = view.bar_cols;
    w.bar_rows = view.bar_rows;
    w.max_cols = view.max_cols;
    w.max_rows = view.max_rows;
    XSizeHints* hints = XAllocSizeHints();
    if (hints == nullptr) {
        return;
    }
    hints->flags = PPosition | PBaseSize | PResizeInc | PMinSize | PMaxSize | PWinGravity;
    hints->x = view.x * scale_;
    hints->y = view.y * scale_;
    hints->base_width = view.bar_cols * cell_w();
    hints->base_height = view.bar_rows * cell_h();
    hints->width_inc = cell_w();
    hints->height_inc = cell_h();
    hints->min_width = hints->base_width + cell_w();
    hints->min_height = hints->base_height + cell_h();
    hints->max_width = std::max(view.max_cols * cell_w(), hints->min_width);
    hints->max_height = std::max(view.max_rows * cell_h(), hints->min_height);
    hints->win_gravity = NorthWestGravity;
    if (view.message_box) {
        hints->min_width = hints->max_width = view.cols * cell_w();
        hints->min_height = hints->max_height = view.rows * cell_h();
    }
    XSetWMNormalHints(dpy_, w.xid, hints);
    XFree(hints);
}

// Gives `w` an image and cells of `cols` x `rows` cells, with nothing drawn in them yet; false,
// leaving `w` as it was, when there is no memory for them.
bool X11::take_size(Shown& w, int cols, int rows) {
    x11_image::Image image;
    std::vector<Cell> cells;
    std::vector<text_selection::Marked> marks;
    try {
        cells.assign(static_cast<size_t>(cols) * rows, Cell{U'\0', Role::client});
        marks.assign(static_cast<size_t>(rows), text_selection::Marked{});
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (!x11_image::make(dpy_, visual_, depth_, cols * cell_w(), rows * cell_h(), shm_, image)) {
        return false;
    }
    x11_image::free(dpy_, w.image);
    w.image = std::move(image);
    w.cells = std::move(cells);
    w.marks = std::move(marks);
    w.cols = cols;
    w.rows = rows;
    w.fresh = true;
    w.caret = false;
    w.vbar = w.hbar = BarView{};
    return true;
}

// Follows the window system's size and place for the window; a new size starts a new image
// with nothing drawn in it yet.
void X11::fit(Shown& w, const View& view) {
    if (view.x != w.x || view.y != w.y) {
        w.x = view.x;
        w.y = view.y;
        XMoveWindow(dpy_, w.xid, view.x * scale_, view.y * scale_);
    }
    if (view.bar_cols != w.bar_cols || view.bar_rows != w.bar_rows || view.max_cols != w.max_cols ||
        view.max_rows != w.max_rows) {
        set_size_hints(w, view);
    }
    if ((view.cols != w.cols || view.rows != w.rows || w.image.image == nullptr) &&
        !take_size(w, view.cols, view.rows)) {
        // Memory is short: the window keeps the size it had, and the window system follows.
        if (w.image.image != nullptr) {
            pending_.push_back(resize_event(view.id, w.cols, w.rows));
        }
    }
    if (w.image.image == nullptr) {
        return;
    }
    int width = w.cols * cell_w();
    int height = w.rows * cell_h();
    if (width != w.width || height != w.height) {
        w.width = width;
        w.height = height;
        XResizeWindow(dpy_, w.xid, static_cast<unsigned>(std::max(width, 1)),
                      static_cast<unsigned>(std::max(height, 1)));
    }
}

// The rows of `view` it damaged (all of them in a new image), copied into what `w` holds.
CellRect take_damaged_rows(Shown& w, const View& view) {
    CellRect damage;
    for (int row = 0; row < w.rows; ++row) {
        if (w.fresh || view.damage.row(row)) {
            size_t first = static_cast<size_t>(row) * w.cols;
            std::copy_n(view.cells.data() + first, w.cols, w.cells.data() + first);
            add(damage, 0, row, w.cols, 1);
        }
    }
    w.fresh = false;
    return damage;
}

// Adds the cells under a caret rectangle (unscaled pixels) to `damage`.
void add_caret_cells(const Shown& w, int x, int y, int width, int height, CellRect& damage) {
    int left = std::max(0, x / glyph_width);
    int top = std::max(0, y / glyph_height);
    int right = std::min(w.cols, (x + width + glyph_width - 1) / glyph_width);
    int bottom = std::min(w.rows, (y + height + glyph_height - 1) / glyph_height);
    if (left < right && top < bottom) {
        add(damage, left, top, right - left, bottom - top);
    }
}

// A caret that moved, showed or hid takes the cells under its old and its new place with it.
void take_caret(Shown& w, const View& view, CellRect& damage) {
    bool moved = w.caret != view.caret_visible ||
                 (view.caret_visible &&
                  (w.caret_x != view.caret_x || w.caret_y != view.caret_y ||
                   w.caret_width != view.caret_width || w.caret_height != view.caret_height));
    if (!moved) {
        return;
    }
    if (w.caret) {
        add_caret_cells(w, w.caret_x, w.caret_y, w.caret_width, w.caret_height, damage);
    }
    if (view.caret_visible) {
        add_caret_cells(w, view.caret_x, view.caret_y, view.caret_width, view.caret_height, damage);
    }
    w.caret = view.caret_visible;
    w.caret_x = view.caret_x;
    w.caret_y = view.caret_y;
    w.caret_width = view.caret_width;
    w.caret_height = view.caret_height;
}

// Redraws the damaged rows and the cells under the old and the new caret, then sends them.
void X11::draw(Shown& w, const View& view) {
    if (w.image.image == nullptr || view.cols != w.cols || view.rows != w.rows) {
        // The window system has given this frame's damage away: every row is owed to the next
        // draw that can happen.
        w.fresh = true;
        return;
    }
    CellRect damage = take_damaged_rows(w, view);
    take_marks(w, view.id, damage);
    take_caret(w, view, damage);
    draw_cells(w, damage);
    draw_bar(w, w.vbar, view.vbar, damage);
    draw_bar(w, w.hbar, view.hbar, damage);
}

// Redraws a scroll bar that changed or whose cells were drawn over, then sends it.
void X11::draw_bar(Shown& w, BarView& drawn, const BarView& bar, const CellRect& damage) {
    bool covered = !damage.empty() && damage.left * glyph_width < bar.x + bar.width &&
                   damage.right * glyph_width > bar.x &&
                   damage.top * glyph_height < bar.y + bar.height &&
                   damage.bottom * glyph_height > bar.y;
    if (!bar.shown || (bar == drawn && !covered)) {
        return;
    }
    x11_bars::draw(bar, bar_colours_, scale_, x11_draw::Image{w.image.pixels(), w.image.stride()});
    drawn = bar;
    put(w, bar.x * scale_, bar.y * scale_, bar.width * scale_, bar.height * scale_);
}

// Draws the damaged cells, and the caret's part in them, then sends them.
void X11::draw_cells(Shown& w, const CellRect& damage) {
    if (damage.empty()) {
        return;
    }
    x11_draw::Image image{w.image.pixels(), w.image.stride()};
    for (int row = damage.top; row < damage.bottom; ++row) {
        for (int col = damage.left; col < damage.right; ++col) {
            x11_draw::draw_cell(font_, palette_, w.cells[static_cast<size_t>(row) * w.cols + col],
                                col, row, scale_, image);
        }
    }
    for (int row = damage.top; row < damage.bottom; ++row) {
        const text_selection::Marked& m = w.marks[static_cast<size_t>(row)];
        int left = std::max(m.first, damage.left);
        int right = std::min(m.last, damage.right);
        if (left < right) {
            x11_draw::invert(left * glyph_width, row * glyph_height, (right - left) * glyph_width,
                             glyph_height, scale_, image);
        }
    }
    if (w.caret) {
        // Only the part inside the redrawn cells: the rest of it is inverted already.
        int left = std::max(w.caret_x, damage.left * glyph_width);
        int top = std::max(w.caret_y, damage.top * glyph_height);
        int right = std::min(w.caret_x + w.caret_width, damage.right * glyph_width);
        int bottom = std::min(w.caret_y + w.caret_height, damage.bottom * glyph_height);
        if (left < right && top < bottom) {
            x11_draw::invert(left, top, right - left, bottom - top, scale_, image);
        }
    }
    put(w, damage.left * cell_w(), damage.top * cell_h(), (damage.right - damage.left) * cell_w(),
        (damage.bottom - damage.top) * cell_h());
}

// The cells whose selection changed since they were drawn, the old marks' and the new ones'.
void X11::take_marks(Shown& w, uint32_t id, CellRect& damage) {
    for (int row = 0; row < w.rows; ++row) {
        text_selection::Marked now = selecting_.marked(id, row);
        text_selection::Marked& drawn = w.marks[static_cast<size_t>(row)];
        if (now == drawn) {
            continue;
        }
        int left = w.cols, right = 0;
        for (const text_selection::Marked& m : {now, drawn}) {
            if (!m.empty()) {
                left = std::min(left, m.first);
                right = std::max(right, m.last);
            }
        }
        if (left < right) {
            add(damage, left, row, right - left, 1);
        }
        drawn = now;
    }
}

// A selection made, moved or dropped by input is drawn at once, not with the next frame: the
// window system sees no change in it, so a frame need not come.
void X11::show_selection() {
    bool drawn = false;
    for (auto& [id, w] : windows_) {
        if (w.gone || w.fresh || w.image.image == nullptr) {
            continue;  // drawn whole with its next frame
        }
        CellRect damage;
        take_marks(w, id, damage);
        draw_cells(w, damage);
        drawn = drawn || !damage.empty();
    }
    if (drawn) {
        sent();
    }
}

void X11::put(Shown& w, int x, int y, int width, int height) {
    if (w.image.image != nullptr) {
        x11_image::put(dpy_, w.xid, gc_, w.image, x, y, width, height);
    }
}

void X11::present(std::span<const View> windows) {
    if (!dpy_) {
        return;
    }
    Window owner = 0;  // the topmost window that is not a box: message boxes belong to it
    for (const View& view : windows) {
        auto it = windows_.find(view.id);
        Shown& w = it != windows_.end() ? it->second : open_window(view, owner);
        if (!view.message_box) {
            owner = w.xid;
        }
        if (w.gone) {
            continue;
        }
        if (view.title != w.title) {
            set_title(w, view.title);
        }
        fit(w, view);
        w.top = view.vscroll_pos;
        selecting_.frame(view);
        draw(w, view);
    }
    for (auto it = windows_.begin(); it != windows_.end();) {
        bool shown = std::any_of(windows.begin(), windows.end(),
                                 [&](const View& v) { return v.id == it->first; });
        if (shown) {
            ++it;
        } else {
            selecting_.forget(it->first);
            close_window(it->second);
            it = windows_.erase(it);
        }
    }
    sent();
}

// The images are drawn into again later: the server must have read them by then.
void X11::sent() {
    if (shm_) {
        XSync(dpy_, False);
    } else {
        XFlush(dpy_);
    }
}

}  // namespace

std::string x11_screen_identity(std::string_view name) {
    size_t colon = name.rfind(':');
    if (colon == std::string_view::npos) {
        return "";
    }
    std::string_view host = name.substr(0, colon);
    std::string_view rest = name.substr(colon + 1);
    // "host/unix:0" names the transport too; the server is the same.
    if (size_t slash = host.find('/'); slash != std::string_view::npos) {
        host = host.substr(slash + 1);
    }
    if (host == "unix") {
        host = "";
    }
    size_t dot = rest.find('.');
    std::string_view number = rest.substr(0, dot);
    std::string_view screen = dot == std::string_view::npos ? "0" : rest.substr(dot + 1);
    auto digits = [](std::string_view text) {
        return !text.empty() &&
               std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    if (!digits(number) || !digits(screen)) {
        return "";
    }
    return "x11 " + std::string(host) + ":" + std::string(number) + "." + std::string(screen);
}

std::unique_ptr<Display> make_x11() {
    return std::make_unique<X11>();
}

}  // namespace display
