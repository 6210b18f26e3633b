// The one caret of the system: its owner, cell, size and hide count (shown at 0).
#include "platform/win/windows/core.h"
#include "platform/win/windows/gate.h"

namespace win::core {

void hide_caret(HWND window) {
    if (state.caret.exists && (window == 0 || window == state.caret.owner)) {
        ++change_caret().hide_count;
    }
}

void show_caret(HWND window) {
    if (state.caret.exists && (window == 0 || window == state.caret.owner) &&
        state.caret.hide_count > 0) {
        --change_caret().hide_count;
    }
}

void destroy_caret() {
    change_caret() = Caret{};
}

}  // namespace win::core

using namespace win::core;

void CreateCaret(HWND window, HANDLE bitmap, int16_t width, int16_t height) {
    gate::call(Reach::marks, window, "CreateCaret", window, bitmap, width, height);
    if (find(window) == nullptr) {
        return;
    }
    // A new caret replaces the old one and starts hidden.
    change_caret() = Caret{true, window, 0, 0, width, height, 1};
}

void DestroyCaret() {
    gate::call(Reach::marks, 0, "DestroyCaret");
    destroy_caret();
}

void SetCaretPos(int16_t x, int16_t y) {
    gate::call(Reach::marks, 0, "SetCaretPos", x, y);
    if (state.caret.exists) {
        Caret& caret = change_caret();
        caret.x = x;
        caret.y = y;
    }
}

void ShowCaret(HWND window) {
    gate::call(Reach::marks, window, "ShowCaret", window);
    show_caret(window);
}

void HideCaret(HWND window) {
    gate::call(Reach::marks, window, "HideCaret", window);
    hide_caret(window);
}
