// The window-system calls, records, handles and constants the program uses, declared with the
// widths of the 16-bit platform they model: 16-bit message numbers, word parameters and handles,
// 32-bit long parameters and results. Implemented in platform/win/.
#pragma once

#include <cstdint>

// Scalar types.
using BYTE = uint8_t;
using WORD = uint16_t;
using DWORD = uint32_t;
using UINT = uint16_t;
using BOOL = int16_t;
using LONG = int32_t;
using WPARAM = uint16_t;
using LPARAM = int32_t;
using LRESULT = int32_t;
using LPSTR = char*;
using LPCSTR = const char*;

// Handles are 16-bit; 0 is "no handle".
using HANDLE = uint16_t;
using HWND = HANDLE;
using HINSTANCE = HANDLE;
using HGLOBAL = HANDLE;
using HDC = HANDLE;
using HGDIOBJ = HANDLE;
using HFONT = HANDLE;
using HBRUSH = HANDLE;
using HICON = HANDLE;
using HCURSOR = HANDLE;
using HMENU = HANDLE;

// BOOL is a 16-bit integer, not a bool, so test an answer against zero: a nonzero value other than
// 1 counts as true in an if but does not equal TRUE.
constexpr BOOL TRUE = 1;
constexpr BOOL FALSE = 0;

// A window procedure. `WNDPROC` is the console's own exported procedure, so the pointer type has
// this name instead.
using WINDOWPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);

// 0x00140005 gives 0x0005. An LPARAM passed here first converts to DWORD with its bits unchanged,
// so negative values split correctly too.
constexpr WORD LOWORD(DWORD v) {
    return static_cast<WORD>(v & 0xFFFF);
}
// 0x00140005 gives 0x0014. The result is unsigned: a packed coordinate of -1 comes back as 65535
// and has to be cast to int16_t to be negative again.
constexpr WORD HIWORD(DWORD v) {
    return static_cast<WORD>((v >> 16) & 0xFFFF);
}
// MAKELPARAM(5, 20) is 0x00140005, which LOWORD and HIWORD take apart again. Both words are
// widened to DWORD first, because a bare WORD would be promoted to int and a high word from 0x8000
// up would be shifted into the sign bit.
constexpr LPARAM MAKELPARAM(WORD lo, WORD hi) {
    return static_cast<LPARAM>(static_cast<DWORD>(lo) | (static_cast<DWORD>(hi) << 16));
}
// A resource named by number instead of by string.
inline LPCSTR MAKEINTRESOURCE(WORD id) {
    // The pointer only carries the number and must not be dereferenced. Receivers tell it from a
    // string by its value, at most 0xFFFF, as the call log does; number 0 becomes a null pointer.
    return reinterpret_cast<LPCSTR>(static_cast<uintptr_t>(id));
}

// Records.
struct POINT {
    int16_t x;
    int16_t y;
};

// By the Windows convention right and bottom lie just outside the rectangle, so the width is right
// - left: {0,0,640,400} is 640 wide and its last column is 639.
struct RECT {
    int16_t left;
    int16_t top;
    int16_t right;
    int16_t bottom;
};

// One queued message: PeekMessage fills it, and the message loop hands the same record to
// TranslateMessage and then to DispatchMessage.
struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
};

// BeginPaint fills this record and EndPaint takes it back for the same window; hdc is for drawing
// between those two calls.
struct PAINTSTRUCT {
    HDC hdc;
    BOOL fErase;
    RECT rcPaint;
    BOOL fRestore;
    BOOL fIncUpdate;
    BYTE rgbReserved[16];
};

struct TEXTMETRIC {
    int16_t tmHeight;
    int16_t tmAscent;
    int16_t tmDescent;
    // Internal leading is already part of tmHeight, external leading is not: the distance from one
    // text line to the next is tmHeight + tmExternalLeading.
    int16_t tmInternalLeading;
    int16_t tmExternalLeading;
    int16_t tmAveCharWidth;
    int16_t tmMaxCharWidth;
    int16_t tmWeight;
    BYTE tmItalic;
    BYTE tmUnderlined;
    BYTE tmStruckOut;
    BYTE tmFirstChar;
    BYTE tmLastChar;
    BYTE tmDefaultChar;
    BYTE tmBreakChar;
    BYTE tmPitchAndFamily;
    BYTE tmCharSet;
    int16_t tmOverhang;
    int16_t tmDigitizedAspectX;
    int16_t tmDigitizedAspectY;
};

struct WNDCLASS {
    UINT style;
    WINDOWPROC lpfnWndProc;
    int16_t cbClsExtra;
    int16_t cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    // Both names are a string or a number from MAKEINTRESOURCE, so code that reads them has to
    // check which before following the pointer.
    LPCSTR lpszMenuName;
    LPCSTR lpszClassName;
};

// Messages.
constexpr UINT WM_NULL = 0x0000;
constexpr UINT WM_CREATE = 0x0001;
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_MOVE = 0x0003;
constexpr UINT WM_SIZE = 0x0005;
constexpr UINT WM_ACTIVATE = 0x0006;
constexpr UINT WM_SETFOCUS = 0x0007;
constexpr UINT WM_KILLFOCUS = 0x0008;
constexpr UINT WM_SETTEXT = 0x000C;
constexpr UINT WM_PAINT = 0x000F;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_ERASEBKGND = 0x0014;
constexpr UINT WM_SHOWWINDOW = 0x0018;
constexpr UINT WM_NCDESTROY = 0x0082;
constexpr UINT WM_KEYDOWN = 0x0100;
constexpr UINT WM_KEYUP = 0x0101;
// Carries a character code, where WM_KEYDOWN carries a virtual key; TranslateMessage makes the one
// from the other.
constexpr UINT WM_CHAR = 0x0102;
constexpr UINT WM_SYSKEYDOWN = 0x0104;
constexpr UINT WM_SYSKEYUP = 0x0105;
constexpr UINT WM_SYSCHAR = 0x0106;
constexpr UINT WM_SYSCOMMAND = 0x0112;
constexpr UINT WM_TIMER = 0x0113;
constexpr UINT WM_HSCROLL = 0x0114;
constexpr UINT WM_VSCROLL = 0x0115;
constexpr UINT WM_MOUSEMOVE = 0x0200;
constexpr UINT WM_LBUTTONDOWN = 0x0201;
constexpr UINT WM_LBUTTONUP = 0x0202;
constexpr UINT WM_LBUTTONDBLCLK = 0x0203;
// Numbers from here up are free for a program's own messages; those below belong to the system.
constexpr UINT WM_USER = 0x0400;

// WM_SIZE kinds.
constexpr WPARAM SIZE_RESTORED = 0;
constexpr WPARAM SIZE_MINIMIZED = 1;
constexpr WPARAM SIZE_MAXIMIZED = 2;

// WM_SYSCOMMAND commands.
constexpr WPARAM SC_MAXIMIZE = 0xF030;
// Windows uses the low four bits of the command word itself, so mask before comparing: 0xF063 &
// 0xFFF0 is 0xF060, SC_CLOSE.
constexpr WPARAM SC_CLOSE = 0xF060;
constexpr WPARAM SC_RESTORE = 0xF120;

// Scroll codes, carried in the word parameter of WM_HSCROLL and WM_VSCROLL.
constexpr WPARAM SB_LINEUP = 0;
constexpr WPARAM SB_LINEDOWN = 1;
constexpr WPARAM SB_PAGEUP = 2;
constexpr WPARAM SB_PAGEDOWN = 3;
constexpr WPARAM SB_THUMBPOSITION = 4;
// Sent repeatedly while the thumb is dragged, where SB_THUMBPOSITION comes once when it is let go.
constexpr WPARAM SB_THUMBTRACK = 5;
constexpr WPARAM SB_TOP = 6;
constexpr WPARAM SB_BOTTOM = 7;
constexpr WPARAM SB_ENDSCROLL = 8;

// Scroll bars.
constexpr int16_t SB_HORZ = 0;
// These name the bar in SetScrollRange and SetScrollPos. They share the values 0 and 1 with
// SB_LINEUP and SB_LINEDOWN, and the integer types convert silently, so the compiler does not
// catch a mix-up.
constexpr int16_t SB_VERT = 1;

// Virtual keys.
constexpr WPARAM VK_BACK = 0x08;
constexpr WPARAM VK_TAB = 0x09;
constexpr WPARAM VK_RETURN = 0x0D;
constexpr WPARAM VK_SHIFT = 0x10;
constexpr WPARAM VK_CONTROL = 0x11;
// The Alt key.
constexpr WPARAM VK_MENU = 0x12;
constexpr WPARAM VK_ESCAPE = 0x1B;
constexpr WPARAM VK_SPACE = 0x20;
constexpr WPARAM VK_PRIOR = 0x21;
constexpr WPARAM VK_NEXT = 0x22;
constexpr WPARAM VK_END = 0x23;
constexpr WPARAM VK_HOME = 0x24;
// Virtual keys overlap character codes: 0x25 is the left arrow in WM_KEYDOWN but a percent sign in
// WM_CHAR, so the two messages need separate handling.
constexpr WPARAM VK_LEFT = 0x25;
constexpr WPARAM VK_UP = 0x26;
constexpr WPARAM VK_RIGHT = 0x27;
constexpr WPARAM VK_DOWN = 0x28;
constexpr WPARAM VK_DELETE = 0x2E;
constexpr WPARAM VK_F4 = 0x73;

// System metrics.
constexpr int16_t SM_CXSCREEN = 0;
constexpr int16_t SM_CYSCREEN = 1;
constexpr int16_t SM_CXVSCROLL = 2;
constexpr int16_t SM_CYHSCROLL = 3;
constexpr int16_t SM_CYCAPTION = 4;

// Stock objects.
constexpr int16_t WHITE_BRUSH = 0;
constexpr int16_t OEM_FIXED_FONT = 10;
constexpr int16_t ANSI_FIXED_FONT = 11;
constexpr int16_t SYSTEM_FIXED_FONT = 16;

// Message boxes.
constexpr UINT MB_OK = 0x0000;
constexpr UINT MB_OKCANCEL = 0x0001;
constexpr int16_t IDOK = 1;
constexpr int16_t IDCANCEL = 2;

// PeekMessage.
constexpr UINT PM_NOREMOVE = 0x0000;
// With PM_NOREMOVE the message stays queued and the next peek finds it again; a loop that only
// looks makes no progress through the queue.
constexpr UINT PM_REMOVE = 0x0001;

// ShowWindow.
constexpr int16_t SW_HIDE = 0;
constexpr int16_t SW_SHOWNORMAL = 1;
constexpr int16_t SW_SHOWMINIMIZED = 2;
constexpr int16_t SW_SHOWMAXIMIZED = 3;
constexpr int16_t SW_SHOW = 5;
constexpr int16_t SW_MINIMIZE = 6;
constexpr int16_t SW_RESTORE = 9;

// Window styles.
constexpr DWORD WS_OVERLAPPED = 0x00000000;
constexpr DWORD WS_MAXIMIZEBOX = 0x00010000;
constexpr DWORD WS_MINIMIZEBOX = 0x00020000;
constexpr DWORD WS_THICKFRAME = 0x00040000;
constexpr DWORD WS_SYSMENU = 0x00080000;
constexpr DWORD WS_HSCROLL = 0x00100000;
constexpr DWORD WS_VSCROLL = 0x00200000;
// Two bits, so a test for a caption compares the masked value with WS_CAPTION itself, not just
// with zero.
constexpr DWORD WS_CAPTION = 0x00C00000;
// Comes to 0x00CF0000. Scroll bars are not in it: a window that wants them adds WS_HSCROLL and
// WS_VSCROLL.
constexpr DWORD WS_OVERLAPPEDWINDOW =
    WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;

// Class styles.
constexpr UINT CS_VREDRAW = 0x0001;
constexpr UINT CS_HREDRAW = 0x0002;
constexpr UINT CS_BYTEALIGNCLIENT = 0x1000;

// Cursors.
inline const LPCSTR IDC_ARROW = MAKEINTRESOURCE(32512);

// Global memory.
constexpr UINT GMEM_FIXED = 0x0000;
constexpr UINT GMEM_MOVEABLE = 0x0002;
constexpr UINT GMEM_ZEROINIT = 0x0040;

// USER: classes and windows.
BOOL RegisterClass(const WNDCLASS* wc);
HICON LoadIcon(HINSTANCE instance, LPCSTR name);
HCURSOR LoadCursor(HINSTANCE instance, LPCSTR name);
// The window procedure already receives WM_CREATE during this call, before the caller has the
// handle, so its handler must use the handle it is passed and not a variable the caller assigns
// afterwards.
HWND CreateWindow(LPCSTR class_name, LPCSTR window_name, DWORD style, int16_t x, int16_t y,
                  int16_t width, int16_t height, HWND parent, HMENU menu, HINSTANCE instance,
                  void* param);
BOOL ShowWindow(HWND window, int16_t show);
void UpdateWindow(HWND window);
BOOL DestroyWindow(HWND window);
LRESULT DefWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
void SetWindowText(HWND window, LPCSTR text);
int16_t GetSystemMetrics(int16_t index);

// USER: the message queue.
BOOL PeekMessage(MSG* msg, HWND window, UINT first, UINT last, UINT remove);
// Belongs before DispatchMessage in the loop. The record itself is left unchanged, and the
// character arrives as a separate WM_CHAR.
BOOL TranslateMessage(const MSG* msg);
LONG DispatchMessage(const MSG* msg);
// Runs the window procedure and returns its result, whereas PostMessage only queues the message
// and returns before it is handled.
LRESULT SendMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
BOOL PostMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

// USER: painting.
HDC BeginPaint(HWND window, PAINTSTRUCT* paint);
void EndPaint(HWND window, const PAINTSTRUCT* paint);
HDC GetDC(HWND window);
// Pairs with GetDC; a context from BeginPaint is ended with EndPaint instead.
int16_t ReleaseDC(HWND window, HDC dc);
// A null rect means the whole client area. The call marks the area for a later WM_PAINT and draws
// nothing itself.
void InvalidateRect(HWND window, const RECT* rect, BOOL erase);
void ScrollWindow(HWND window, int16_t dx, int16_t dy, const RECT* scroll, const RECT* clip);

// USER: scroll bars.
void SetScrollRange(HWND window, int16_t bar, int16_t min, int16_t max, BOOL redraw);
int16_t SetScrollPos(HWND window, int16_t bar, int16_t pos, BOOL redraw);

// USER: the caret.
void CreateCaret(HWND window, HANDLE bitmap, int16_t width, int16_t height);
void DestroyCaret();
void SetCaretPos(int16_t x, int16_t y);
void ShowCaret(HWND window);
void HideCaret(HWND window);

// USER: boxes and sounds.
int16_t MessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT type);
void MessageBeep(UINT type);

// GDI.
HGDIOBJ GetStockObject(int16_t object);
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
BOOL GetTextMetrics(HDC dc, TEXTMETRIC* metrics);
BOOL TextOut(HDC dc, int16_t x, int16_t y, LPCSTR text, int16_t count);

// KERNEL: global memory and instances.
HGLOBAL GlobalAlloc(UINT flags, DWORD bytes);
// A handle is not an address: the block is reached through the pointer returned here, which is to
// be used only until the matching GlobalUnlock.
void* GlobalLock(HGLOBAL block);
BOOL GlobalUnlock(HGLOBAL block);
// Returns 0 on success and the handle itself on failure, the reverse of most calls here.
HGLOBAL GlobalFree(HGLOBAL block);
int16_t GetInstanceData(HINSTANCE instance, BYTE* data, int16_t count);
