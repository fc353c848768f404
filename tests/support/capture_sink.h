#pragma once
// A status sink for tests: collects every line written, answers each wait
// for Enter at once and echoes it as a line end, as the status window does.

#include <string>
#include <vector>

#include "common/status.h"

namespace ovw::test {

class CaptureSink : public StatusSink {
public:
    void write(std::string_view text) override { current_ += text; }
    void endLine() override {
        lines_.push_back(current_);
        current_.clear();
    }
    void waitForEnter() override {
        ++waits_;
        endLine();
    }

    // Every complete line, waits included (a wait's prompt ends its line).
    const std::vector<std::string>& lines() const { return lines_; }
    int waits() const { return waits_; }
    std::string text() const {
        std::string all;
        for (const auto& l : lines_) all += l + "\n";
        return all + current_;
    }

private:
    std::vector<std::string> lines_;
    std::string current_;
    int waits_ = 0;
};

}  // namespace ovw::test
