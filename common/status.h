#pragma once
// Status lines of a run. Every line goes through a StatusSink, which the
// terminal, the status window and the tests implement.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ovw {

class StatusSink {
public:
    virtual ~StatusSink() = default;
    virtual void write(std::string_view text) = 0;  // no line end
    virtual void endLine() = 0;
    // Shows what was written so far and returns once the user pressed Enter.
    virtual void waitForEnter() = 0;
};

constexpr std::string_view StatusPrefix = "OVWCnvt 1.00";

// StatusPrefix + message (which begins with ": ") + line end.
void StatusLine(StatusSink& sink, std::string_view message);
// "  *** Warning: " + text + line end.
void WarningLine(StatusSink& sink, std::string_view text);
// "  *** ERROR! - " + text, a line end and an empty line.
void ShowError(StatusSink& sink, std::string_view text);
// The warning for the items of one kind a run leaves out: it counts them
// and names the first few, so that none is lost without a word.
//   "  *** Warning: <headline>. NNN Appointment Records Skipped!"
//   "      <when> <text>"      the first kLossesShown of them
//   "      and N more"
class LossWarning {
public:
    static constexpr std::size_t kLossesShown = 3;
    explicit LossWarning(std::string headline);
    // `when` as LossWhen gives it; the text as the source holds it.
    void add(std::string_view when, std::string_view text);
    int count() const { return count_; }
    // Writes the warning; nothing when no item was added.
    void report(StatusSink& sink) const;

private:
    std::string headline_;
    int count_ = 0;
    std::vector<std::string> shown_;
};
// "mm/dd/yyyy hh:mm", or "mm/dd/yyyy day  " without a time: a date as a
// file spells it, valid or not.
std::string LossWhen(int month, int day, int year, std::optional<int> minutes);

// The words of every warning about a part of the source that could not be
// read (its items are lost with it): a summary tells the source damaged.
constexpr std::string_view kDamagedOrMissing = "Damaged or Missing";

// Keeps the texts of a run's warning and error lines, without their leads,
// and drops every other line (the progress lines, the lines below a loss
// warning that name its first items): for a front end that shows a summary
// of many runs.
class WarningKeeper final : public StatusSink {
public:
    void write(std::string_view text) override { line_.append(text); }
    void endLine() override;
    void waitForEnter() override {}
    const std::vector<std::string>& warnings() const { return warnings_; }
    // Whether an error line came, or a warning of a damaged part: the run
    // could not read its source whole.
    bool sawDamage() const { return sawDamage_; }

private:
    std::string line_;
    std::vector<std::string> warnings_;
    bool sawDamage_ = false;
};

// Writes the prompt without a line end and waits for Enter.
void WaitForEnter(StatusSink& sink, std::string_view prompt);
// "Press any key to continue..." padded with blanks to 79 characters.
std::string ReaderWaitPrompt();

}  // namespace ovw
