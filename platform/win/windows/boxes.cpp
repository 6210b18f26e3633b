// Message boxes and beeps. A display with batch output (batch runs, tests) answers boxes itself;
// otherwise the frame runs the box as a window with its own modal loop.
#include <string>

#include "platform/win/call_log.h"
#include "platform/win/frame/frame.h"
#include "platform/win/windows/core.h"
#include "platform/win/windows/gate.h"

using namespace win::core;

int16_t MessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
    gate::call(Reach::everything, owner, "MessageBox", owner, text, caption, type);
    std::string body = text != nullptr ? text : "";
    std::string title = caption != nullptr ? caption : "Error";
    std::optional<int16_t> answer;
    display::BatchOutput* batch = state.display ? state.display->batch() : nullptr;
    if (batch) {
        answer = batch->answer_box(text_utf8(title), text_utf8(body), type);
    }
    int16_t result = 0;
    if (answer) {
        // The box's modal loop still turns once, so other windows paint what is pending.
        take_input();
        drain_except_input();
        result = *answer;
    } else {
        if (state.display) {
            state.display->box_shown(text_utf8(title), text_utf8(body));
        }
        result = win::frame::run_message_box(body.c_str(), title.c_str(), type);
    }
    if (win::log::enabled) {
        state.boxes.push_back(Box{title, body, type, result});
    }
    return result;
}

void MessageBeep(UINT type) {
    win::log::call("MessageBeep", type);
    if (state.display) {
        state.display->beep();
    }
}
