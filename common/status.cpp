/*
 * Formats the progress, warning and error lines of a run and sends them to a StatusSink.
 * LossWarning gathers skipped items first and writes them as one warning; WarningKeeper works the
 * other way, picking warnings and errors out of finished lines by their leads.
 */
#include "common/status.h"

#include <cstdio>

#include "common/text.h"

namespace ovw {

void StatusLine(StatusSink& sink, std::string_view message) {
    sink.write(StatusPrefix);
    sink.write(message);
    sink.endLine();
}

namespace {
// WarningKeeper::endLine recognises lines by these same leads, so writer and reader stay in step.
constexpr std::string_view kWarningLead = "  *** Warning: ";
constexpr std::string_view kErrorLead = "  *** ERROR! - ";
}  // namespace

void WarningLine(StatusSink& sink, std::string_view text) {
    sink.write(kWarningLead);
    sink.write(text);
    sink.endLine();
}

void ShowError(StatusSink& sink, std::string_view text) {
    sink.write(kErrorLead);
    sink.write(text);
    sink.endLine();
    sink.endLine();
}

void WaitForEnter(StatusSink& sink, std::string_view prompt) {
    sink.write(prompt);
    sink.waitForEnter();
}

LossWarning::LossWarning(std::string headline) : headline_(std::move(headline)) {}

void LossWarning::add(std::string_view when, std::string_view text) {
    ++count_;
    // Later items are only counted; report derives the "more" line from the difference.
    if (shown_.size() >= kLossesShown) return;
    std::string shown = std::string(when) + " " + std::string(TrimBlanks(text));
    // A text from a file must not steer the terminal that shows it.
    for (char& c : shown)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    shown_.push_back(std::move(shown));
}

// With 5 items added, the headline ends in "  5 Appointment Records Skipped!", three items follow,
// and then "and 2 more".
void LossWarning::report(StatusSink& sink) const {
    if (count_ == 0) return;
    WarningLine(sink, headline_ + ". " + RightAligned(count_, 3) + " Appointment Records Skipped!");
    for (const std::string& shown : shown_) {
        sink.write("      " + shown);
        sink.endLine();
    }
    if (count_ > static_cast<int>(shown_.size())) {
        sink.write("      and " + std::to_string(count_ - static_cast<int>(shown_.size())) + " more");
        sink.endLine();
    }
}

// Minutes count from midnight: 810 gives "13:30". The form without a time pads "day" to the same
// five characters, so the texts after it line up.
std::string LossWhen(int month, int day, int year, std::optional<int> minutes) {
    char when[48];
    if (minutes)
        std::snprintf(when, sizeof when, "%02d/%02d/%04d %02d:%02d", month, day, year, *minutes / 60, *minutes % 60);
    else std::snprintf(when, sizeof when, "%02d/%02d/%04d day  ", month, day, year);
    return when;
}

std::string ReaderWaitPrompt() { return PadBlanks("Press any key to continue...", 79); }

// Judges the line only once it is complete, since its lead and text arrive in separate writes. The
// empty line that ends ShowError matches neither lead and is dropped.
void WarningKeeper::endLine() {
    if (line_.starts_with(kWarningLead)) {
        warnings_.push_back(line_.substr(kWarningLead.size()));
        if (warnings_.back().find(kDamagedOrMissing) != std::string::npos) sawDamage_ = true;
    } else if (line_.starts_with(kErrorLead)) {
        warnings_.push_back(line_.substr(kErrorLead.size()));
        // An error counts as damage whatever its text; a warning does so only with the words of
        // kDamagedOrMissing.
        sawDamage_ = true;
    }
    line_.clear();
}

}  // namespace ovw
