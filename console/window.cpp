// Opening and closing the console: the two memory blocks, the handler table, the placement and
// creation of the window, and the destroy handler that tears everything down again.
#include "console/internal.h"
#include "platform/runtime.h"

static const char class_name[] = "diduv_class";
static const DWORD window_style = WS_OVERLAPPEDWINDOW | WS_VSCROLL | WS_HSCROLL;

// Both blocks stay locked until on_destroy; a failure leaves whatever was allocated before it.
static int16_t console_allocate(uint16_t size) {
    if (size != 0) {
        console.buffer_size = size < 1024 ? 1024 : size;
    }
    console.text_block = GlobalAlloc(GMEM_MOVEABLE, console.buffer_size);
    if (console.text_block == 0) {
        console_error_box("Could not allocate\nconsole I/O buffer");
        return 0;
    }
    console.text = static_cast<char*>(GlobalLock(console.text_block));
    console.typeahead_block = GlobalAlloc(GMEM_MOVEABLE, console.typeahead_size);
    if (console.typeahead_block == 0) {
        console_error_box("Could not allocate\ntype ahead buffer");
        return 0;
    }
    console.typeahead = static_cast<uint8_t*>(GlobalLock(console.typeahead_block));
    // Keys left unread in an earlier window's ring are gone with its block; the new block holds
    // nothing yet, so the ring starts empty.
    console.typeahead_head = 0;
    console.typeahead_tail = 0;
    // The text is always preceded by a zero byte, which backward line scans stop at.
    console.text[0] = 0;
    console.text++;
    return 1;
}

static void console_install_handlers() {
    console_clear();
    // The new window's first write repaints from the start of the new text, not from where the
    // last write into an earlier window ended.
    console.last_line = 0;
    console.last_column = 0;
    console.close_hook = nullptr;
    handler_reset_all();
    handler_set(WM_PAINT, on_paint);
    handler_set(WM_SIZE, on_size);
    handler_set(WM_DESTROY, on_destroy);
    handler_set(WM_CHAR, on_char);
    handler_set(WM_HSCROLL, on_hscroll);
    handler_set(WM_VSCROLL, on_vscroll);
    handler_set(WM_SETFOCUS, on_setfocus);
    handler_set(WM_KILLFOCUS, on_killfocus);
    handler_set(WM_KEYDOWN, on_keydown);
}

// A later instance cascades from the earlier one's window by one caption height, and starts
// again near the top left once it has drifted past a quarter of the screen.
static void place_after_previous(HINSTANCE previous, int16_t screen_width, int16_t screen_height,
                                 int16_t caption) {
    GetInstanceData(previous, reinterpret_cast<BYTE*>(console.placement), 8);
    int16_t x = static_cast<int16_t>(console.placement[0] + caption);
    int16_t y = static_cast<int16_t>(console.placement[1] + caption);
    if (y > (screen_height >> 2)) {
        y = static_cast<int16_t>(screen_height >> 3);
    }
    if (x > (screen_width >> 2)) {
        x = static_cast<int16_t>(screen_width >> 3);
    }
    console.placement[0] = x;
    console.placement[1] = y;
}

// The first instance takes the middle three quarters of the screen; the quarter is taken before
// it is multiplied, so the size rounds down to a multiple of 3.
static void place_first(int16_t screen_width, int16_t screen_height) {
    console.placement[0] = static_cast<int16_t>(screen_width >> 3);
    console.placement[1] = static_cast<int16_t>(screen_height >> 3);
    console.placement[2] = static_cast<int16_t>((screen_width >> 2) * 3);
    console.placement[3] = static_cast<int16_t>((screen_height >> 2) * 3);
}

static int16_t console_create_window(HINSTANCE instance, HINSTANCE previous, int16_t show) {
    int16_t screen_width = GetSystemMetrics(SM_CXSCREEN);
    int16_t screen_height = GetSystemMetrics(SM_CYSCREEN);
    int16_t caption = GetSystemMetrics(SM_CYCAPTION);
    console.vscroll_width = GetSystemMetrics(SM_CXVSCROLL);
    console.hscroll_height = GetSystemMetrics(SM_CYHSCROLL);

    if (previous != 0) {
        place_after_previous(previous, screen_width, screen_height, caption);
    } else {
        if (!console_register_class(instance)) {
            console_error_box("Could not create class");
            return 0;
        }
        place_first(screen_width, screen_height);
    }

    console.window = CreateWindow(class_name, console.title, window_style, console.placement[0],
                                  console.placement[1], console.placement[2], console.placement[3],
                                  0, 0, instance, nullptr);
    if (console.window == 0) {
        console_error_box("Could not create window");
        return 0;
    }
    // The size and paint messages that showing the window sets off divide by the font's cell.
    console_measure_font();
    ShowWindow(console.window, show);
    UpdateWindow(console.window);
    return 1;
}

BOOL console_register_class(HINSTANCE instance) {
    WNDCLASS wc;
    wc.hIcon = LoadIcon(instance, "diduv_icon");
    wc.hCursor = LoadCursor(0, IDC_ARROW);
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    wc.style = CS_VREDRAW | CS_HREDRAW | CS_BYTEALIGNCLIENT;
    wc.lpfnWndProc = WNDPROC;
    wc.cbClsExtra = 0;
    wc.cbWndExtra = 0;
    wc.hInstance = instance;
    wc.lpszMenuName = nullptr;
    wc.lpszClassName = class_name;
    return RegisterClass(&wc);
}

int16_t console_open(HINSTANCE instance, HINSTANCE previous, int16_t show, uint16_t size) {
    if (console.active) {
        return 0;
    }
    if (!console_allocate(size)) {
        return 0;
    }
    console_install_handlers();
    if (!console_create_window(instance, previous, show)) {
        return 0;
    }
    console.active = 1;
    runtime::atexit(console_wait_closed);
    console_pump();
    return 1;
}

// The one place the console is torn down. Unless console_close_window asked for the
// destruction, the user closed the window and the program ends here; the interrupted code never
// resumes.
LRESULT on_destroy(HWND, UINT, WPARAM, LPARAM) {
    if (console.close_hook != nullptr) {
        console.close_hook();
    }
    GlobalUnlock(console.text_block);
    GlobalUnlock(console.typeahead_block);
    GlobalFree(console.text_block);
    GlobalFree(console.typeahead_block);
    console.active = 0;
    if (console.exit_on_destroy) {
        runtime::exit(0);
    }
    return 0;
}

// With no console open there is no window of ours to destroy (the handle may be stale).
void console_close_window() {
    if (!console.active) {
        return;
    }
    console.exit_on_destroy = 0;
    DestroyWindow(console.window);
    console.exit_on_destroy = 1;
}

// An exit routine: a program that ends with the window open keeps it served until the user
// closes it, which ends the program with exit code 0 from on_destroy.
void console_wait_closed() {
    while (console.active) {
        console_pump();
    }
}

close_hook_fn console_set_close_hook(close_hook_fn hook) {
    console.close_hook = hook;
    return hook;
}

HWND console_window() {
    return console.window;
}
