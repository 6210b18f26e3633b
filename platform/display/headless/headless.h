// The headless display: the screen in memory. Tests drive it through wintest (platform/testing/
// testing.h); batch runs (standard output not a terminal) feed it standard input as key presses.
//
// Batch mode:
// - Bytes on standard input become key presses: 13 Enter, 8 Backspace, 27 Escape, 9 Tab, 10 the
//   character 10 (Ctrl+J); other bytes are keys producing that character, UTF-8 sequences decoded,
//   a byte that is not valid UTF-8 taken as its Latin-1 character.
// - The end of standard input becomes one close request, delivered once the program waits for
//   nothing but input (so `</dev/null` lets a run finish its output before the window closes).
// - A message box is printed on standard output and answered OK:
//       [message box] CAPTION
//       TEXT (as many lines as it holds)
//       [end]
// - A destroyed top-level window's last client rows are printed on standard output, trailing
//   blanks and trailing empty rows removed:
//       [window] TITLE
//       ROW
//       ...
//       [end]
//
// Stream mode (WRSH_BATCH=stream), where standard output carries the command's output and
// standard input goes to the command (both the remote-command library's):
// - No key is read: input has ended from the start, so the window closes once the program waits
//   for input alone.
// - A message box is one line on standard error, its line breaks and other control characters
//   blanks, and is answered OK:
//       wrsh: CAPTION: TEXT
// - Nothing is printed of the windows.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/display/display.h"

namespace display {

// The key press a byte of batch input (decoded) stands for: the key that types it (key_of),
// producing it; a character beyond 16 bits produces '?'.
Event key_for(char32_t ch);

class Headless : public Display, public ComposedOutput, public BatchOutput {
  public:
    // In batch mode bytes on standard input become key presses, its end a close request, message
    // boxes are printed and answered OK, and each destroyed window's last screen is printed;
    // `stream` is batch mode's stream mode.
    Headless(int cols, int rows, bool batch, bool stream = false);
    ~Headless() override;

    bool start(std::string& why) override;
    void stop() override;
    int cols() const override { return cols_; }
    int rows() const override { return rows_; }
    // A batch run's screen is its own; the test display is one screen that test programs share.
    std::string screen_identity() const override { return batch_ ? "" : "headless"; }
    bool take_events(std::vector<Event>& out) override;
    void wait(int timeout_ms, std::span<pollfd> extra, Waiting why) override;
    void beep() override { ++beeps_; }
    ComposedOutput* composed() override { return this; }
    BatchOutput* batch() override { return this; }

    // Keeps the screen in memory as a display keeps what it shows: only damaged rows are taken.
    void present(const Screen& screen) override;
    std::optional<int16_t> answer_box(const std::string& caption, const std::string& text,
                                      uint16_t type) override;
    void window_destroyed(const std::string& title,
                          const std::vector<std::string>& client_rows) override;

    // Test controls.
    void push(const Event& event);
    void resize(int cols, int rows);  // also queues the resize event
    void script_answers(std::vector<int16_t> answers);
    // With `on`, answer_box declines, so that the window system runs message boxes as windows.
    void boxes_as_windows(bool on) { boxes_as_windows_ = on; }
    int beeps() const { return beeps_; }
    int presents() const { return presents_; }
    const Screen& presented() const { return screen_; }

  private:
    void read_batch_input();
    void decode(const unsigned char* bytes, size_t count);
    void push_character(char32_t ch);
    void print(const std::string& text);

    int cols_;
    int rows_;
    bool batch_;
    bool stream_;
    bool boxes_as_windows_ = false;
    // Batch input: whether standard input has ended, whether its close request went out,
    // whether poll() found it readable, and the unfinished UTF-8 sequence carried over to the
    // next read.
    bool input_ended_ = false;
    bool close_delivered_ = false;
    bool input_ready_ = false;
    std::string partial_;
    std::deque<Event> pending_;
    std::deque<int16_t> answers_;
    std::vector<pollfd> fds_;
    bool print_failed_ = false;  // batch output could not be written, and standard error said so
    Screen screen_;
    int beeps_ = 0;
    int presents_ = 0;
};

}  // namespace display
