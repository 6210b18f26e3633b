// The headless display: the screen in memory. Tests drive it through wintest (platform/win/
// testing.h); batch runs (standard output not a terminal) feed it standard input as key presses.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/display/display.h"

namespace display {

class Headless final : public Display {
public:
    // In batch mode bytes on standard input become key presses, its end a close request, message
    // boxes are printed and answered OK, and each destroyed window's last screen is printed.
    Headless(int cols, int rows, bool batch);
    ~Headless() override;

    bool start(std::string& why) override;
    void stop() override;
    int cols() const override { return cols_; }
    int rows() const override { return rows_; }
    bool take_events(std::vector<Event>& out) override;
    void wait(int timeout_ms, std::span<pollfd> extra) override;
    void present(const Screen& screen, bool force) override;
    void beep() override { ++beeps_; }
    std::optional<int16_t> answer_box(const std::string& caption, const std::string& text,
                                      uint16_t type) override;
    void window_destroyed(const std::string& title,
                          const std::vector<std::string>& client_rows) override;

    // Test controls.
    void push(const Event& event);
    void resize(int cols, int rows);  // also queues the resize event
    void script_answers(std::vector<int16_t> answers);
    int beeps() const { return beeps_; }
    int presents() const { return presents_; }
    const Screen& presented() const { return screen_; }

private:
    bool read_batch_input(std::vector<Event>& out);

    int cols_;
    int rows_;
    bool batch_;
    bool input_ended_ = false;
    std::deque<Event> pending_;
    std::deque<int16_t> answers_;
    Screen screen_;
    int beeps_ = 0;
    int presents_ = 0;
};

}  // namespace display
